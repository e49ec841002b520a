// Which source images the engine can compose, and why it refuses the others:
// 8 bits per sample, the samples of a pixel side by side, rows of width x
// samples bytes (YCbCr JPEG through libtiff's conversion to RGB), a codec
// libtiff can decode, blocks of a bounded size, and the samples count of the
// first source. The engine's reader refuses what this check refuses; the host asks
// the same check to tell its user why ("16 bits per sample (8 needed)").
// Safe on any thread: each check reads its own file or handle.
#pragma once

#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/status.h"
#include "common/tiff_file.h"

namespace quilvane {

// The first image directory of an accepted source, as the reader needs it.
struct SourceImageLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t samples = 0;
    size_t rowBytes = 0;  // width x samples
    bool tiled = false;
    uint32_t tileWidth = 0;     // tiled images
    uint32_t tileLength = 0;    // tiled images
    size_t tileBytes = 0;       // tiled images: one decoded tile
    uint32_t rowsPerStrip = 0;  // stripped images, within 1 .. height
    uint16_t photometric = 0;   // PhotometricInterpretation as stored; the engine does not look at it
};

// How the engine opens a source with libtiff: no memory mapping (a mapped
// source would count its whole file as resident memory, beyond the cache
// bound), and strip and tile offsets read when a block needs them, not as
// whole tables (a tall image does not pay for its table up front, nor again
// on every restart after a failed block).
constexpr const char* kSourceReadMode = "rmO";

// Largest block (a strip, a tile or a row) the engine decodes in one piece.
constexpr size_t kMaxSourceBlockBytes = size_t(64) << 20;
// Largest row of tiles: tiles cannot be split into rows without decoding each
// of them once per row, so a wide image with tall tiles is decoded a whole
// row of tiles at a time, as large as that is.
constexpr size_t kMaxSourceTileRowBytes = size_t(512) << 20;

// Opens path for reading source rows (kSourceReadMode) into tiff, any handle
// held before being closed first. YCbCr JPEG is set to come out as RGB,
// upsampled and converted by libtiff's JPEG codec, so that its rows are
// width x 3 bytes like any RGB image's. Every handle that reads source rows
// is opened here. A failure leaves tiff closed and says why, libtiff's or the
// system's reason.
Status OpenSourceImage(TiffFile& tiff, const std::string& path);

// Checks the image libtiff has open in tif (borrowed; opened by
// OpenSourceImage). requiredSamples 0 accepts any samples count (the first
// source sets it for the others). The failure says why, without the file's
// name.
Result<SourceImageLayout> CheckSourceImage(TIFF* tif, uint16_t requiredSamples);

// Opens path as the engine's reader does (OpenSourceImage) and checks it; the
// failure says why.
Result<SourceImageLayout> CheckSourceImageFile(const std::string& path, uint16_t requiredSamples);

}  // namespace quilvane
