// Encodes an 8-bit image into a JP2 file with the high-throughput block coder
// (OpenJPH), a strip of whole tile rows at a time. The tiles of a strip are
// coded in parallel on helper threads, each tile as a code stream of its own
// that is re-emitted under one main header (ht_tile_coder.h), so nothing but
// the strip being coded and its coded tiles is held in memory. The target
// ratio is met by steering the quantisation step strip by strip
// (quantisation_steering.h), coding a strip again when it misses by too much.
// Threading as for every StripEncoder; the callbacks are not its business.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ncs_ecw/ht_geometry.h"
#include "ncs_ecw/ht_tile_coder.h"
#include "ncs_ecw/quantisation_steering.h"
#include "ncs_ecw/strip_encoder.h"

class HtStripEncoder : public StripEncoder {
public:
    HtStripEncoder() = default;
    HtStripEncoder(const HtStripEncoder&) = delete;
    HtStripEncoder& operator=(const HtStripEncoder&) = delete;

    // Writes the JP2 boxes and the main header. A strip is one tile row, or
    // several when one row has too few tiles to keep every thread busy.
    bool Start(std::FILE* out, const Jp2EncodeSettings& settings) override;
    uint32_t StripCount() const override { return stripCount_; }
    uint32_t StripTop(uint32_t strip) const override { return strip * stripRows_; }
    uint32_t StripHeight(uint32_t strip) const override;
    int Slots() const override { return slots_; }
    uint8_t* StripRow(int slot, uint32_t band, uint32_t row) override {
        return strips_[slot].data() + (size_t{band} * stripRows_ + row) * settings_.width;
    }
    bool WriteStrip(uint32_t strip, int slot) override;
    bool Finish() override;
    const std::string& Error() const override { return error_; }

    const HtGeometry& Geometry() const { return geometry_; }

    // Strip buffers are doubled only while both stay within this many bytes.
    static constexpr uint64_t kDoubleBufferBytes = uint64_t{32} << 20;
    // Several tile rows make one strip only while it stays within this.
    static constexpr uint64_t kGroupedStripBytes = uint64_t{16} << 20;

private:
    struct Attempt {
        uint64_t bytes = 0;
        uint64_t pixelsCoded = 0;
        bool failed = false;
        std::string error;
    };

    // Codes every tile of `strip` at `step` into tiles_, stopping early once
    // the coded bytes pass `abandonAbove`.
    Attempt CodeStrip(uint32_t strip, int slot, double step, uint64_t abandonAbove);
    bool CodeAndWriteStrip(uint32_t strip, int slot);
    bool WriteBytes(const void* data, size_t size);

    Jp2EncodeSettings settings_;
    HtGeometry geometry_;
    HtCodingSettings coding_;
    HtMainHeader header_;
    std::unique_ptr<QuantisationSteering> steering_;
    std::FILE* out_ = nullptr;   // borrowed
    int64_t codestreamBox_ = 0;  // file offset of the code-stream box
    uint32_t tileRowsPerStrip_ = 1;
    uint32_t stripRows_ = 0;
    uint32_t stripCount_ = 0;
    int slots_ = 1;
    int threads_ = 1;
    std::vector<uint8_t> strips_[2];           // planar: band, then row, then column
    std::vector<std::vector<uint8_t>> tiles_;  // coded tiles of the strip in hand
    std::string error_;
};
