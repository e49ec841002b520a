// Encodes an 8-bit image into a JP2 file with OpenJPEG's classic block coder,
// one strip of tiles at a time, so memory stays bounded by 2 x width x tile
// size x bands whatever the height. Two strip buffers (slots) let one be
// filled while the other is encoded. The codec may run its own worker threads
// inside WriteStrip.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "ncs_ecw/opj_handles.h"
#include "ncs_ecw/strip_encoder.h"
#include "ncs_ecw/tile_layout.h"

class Jp2StripEncoder : public StripEncoder {
public:
    Jp2StripEncoder() = default;
    Jp2StripEncoder(const Jp2StripEncoder&) = delete;
    Jp2StripEncoder& operator=(const Jp2StripEncoder&) = delete;

    // A strip is one row of tiles.
    bool Start(std::FILE* out, const Jp2EncodeSettings& settings) override;
    uint32_t StripCount() const override { return layout_.tilesDown; }
    uint32_t StripTop(uint32_t strip) const override { return strip * layout_.tileSize; }
    uint32_t StripHeight(uint32_t strip) const override {
        return layout_.StripHeight(strip, settings_.height);
    }
    int Slots() const override { return kSlots; }
    uint8_t* StripRow(int slot, uint32_t band, uint32_t row) override {
        return strips_[slot].data() + (size_t{band} * stripRows_ + row) * settings_.width;
    }
    bool WriteStrip(uint32_t strip, int slot) override;
    bool Finish() override;
    const std::string& Error() const override { return error_; }

    const TileLayout& Layout() const { return layout_; }
    static constexpr int kSlots = 2;

private:
    static void OnCodecError(const char* message, void* self);

    Jp2EncodeSettings settings_;
    TileLayout layout_;
    uint32_t stripRows_ = 0;  // rows of the tallest strip
    OpjImage image_;
    OpjCodec codec_;
    OpjStream stream_;
    std::vector<uint8_t> strips_[kSlots];  // planar: band, then row, then column
    std::vector<uint8_t> tile_;            // one tile gathered planar for the codec
    std::mutex errorLock_;                 // the codec may report from worker threads
    std::string error_;
};
