// Encodes an 8-bit image into a JP2 file one strip of tiles at a time, so
// memory stays bounded by 2 x width x tile size x bands whatever the height.
// There are two strip buffers (slots) so that one can be filled while the
// other is being encoded: WriteStrip may run on another thread than the one
// filling the other slot, but calls to Start, WriteStrip and Finish must not
// overlap. The codec may run its own worker threads inside WriteStrip.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "ncs_ecw/opj_handles.h"
#include "ncs_ecw/tile_layout.h"

struct Jp2EncodeSettings {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bands = 0;
    bool rgb = false;           // three bands red, green, blue: colour transform on
    float targetRatio = 10.0f;  // 0 or 1 or less: no rate limit
    uint32_t blockWidth = 64;
    uint32_t blockHeight = 64;
    int threads = -1;  // -1: the codec's own default (OPJ_NUM_THREADS)
};

class Jp2StripEncoder {
public:
    Jp2StripEncoder() = default;
    Jp2StripEncoder(const Jp2StripEncoder&) = delete;
    Jp2StripEncoder& operator=(const Jp2StripEncoder&) = delete;

    // Sets up the codec and writes the file header to `out` (borrowed; it must
    // stay open until Finish or destruction). False when the codec refuses;
    // Error() then says why. Preconditions: width, height, bands at least 1.
    bool Start(std::FILE* out, const Jp2EncodeSettings& settings);

    const TileLayout& Layout() const { return layout_; }

    static constexpr int kSlots = 2;

    // Row `row` (0-based within a strip) of band `band` in strip buffer `slot`
    // (0 or 1): width bytes.
    uint8_t* StripRow(int slot, uint32_t band, uint32_t row) {
        return strips_[slot].data() + (size_t{band} * stripRows_ + row) * settings_.width;
    }

    // Encodes every tile of strip `strip`, whose rows are in buffer `slot`.
    // Strips must come in order 0, 1, ... False on a codec failure.
    bool WriteStrip(uint32_t strip, int slot);

    // Writes the end of the code stream after the last strip. False on failure.
    bool Finish();

    const std::string& Error() const { return error_; }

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
