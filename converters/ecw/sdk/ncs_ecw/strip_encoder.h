// What the file view needs from a block coder: the image is handed over in
// strips of whole lines, each strip written as soon as it is complete, so
// memory stays bounded whatever the height. Strip buffers (slots) are filled
// by the caller; WriteStrip may run on another thread than the one filling the
// other slot, but calls to Start, WriteStrip and Finish must not overlap.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct Jp2EncodeSettings {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bands = 0;
    bool rgb = false;           // three bands red, green, blue: colour transform on
    float targetRatio = 10.0f;  // 0 or 1 or less: no rate limit
    uint32_t blockWidth = 64;
    uint32_t blockHeight = 64;
    int threads = -1;  // -1: the coder's own default; 0: the calling thread only
    // A band of the image only: rows firstRow to firstRow + height of an
    // image fullHeight rows high (0: height), coded as a bare code stream
    // whose tiles are the full image's tiles of those rows. firstRow must be
    // a multiple of the full image's tile height (the coder's choice). Used
    // where several processes code one image's bands and one of them puts
    // the tiles together.
    uint32_t firstRow = 0;
    uint32_t fullHeight = 0;
    bool codestreamOnly = false;
};

class StripEncoder {
public:
    virtual ~StripEncoder() = default;

    // Sets up the coder and writes what precedes the image data to `out`
    // (borrowed; it must stay open until Finish or destruction). False when
    // the coder refuses; Error() then says why. Preconditions: width, height,
    // bands at least 1.
    virtual bool Start(std::FILE* out, const Jp2EncodeSettings& settings) = 0;

    // The strips, top to bottom; valid after a successful Start.
    virtual uint32_t StripCount() const = 0;
    virtual uint32_t StripTop(uint32_t strip) const = 0;
    virtual uint32_t StripHeight(uint32_t strip) const = 0;

    // Number of strip buffers: 2 lets the next strip be filled while one is
    // written, 1 means a strip must be written before the next is filled.
    virtual int Slots() const = 0;

    // Row `row` (0-based within a strip) of band `band` in strip buffer
    // `slot`: width bytes.
    virtual uint8_t* StripRow(int slot, uint32_t band, uint32_t row) = 0;

    // Encodes and writes strip `strip`, whose rows are in buffer `slot`.
    // Strips must come in order 0, 1, ... False on a failure.
    virtual bool WriteStrip(uint32_t strip, int slot) = 0;

    // Writes the end of the code stream after the last strip. False on failure.
    virtual bool Finish() = 0;

    virtual const std::string& Error() const = 0;
};
