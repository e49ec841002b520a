// The fixed tag set of every TIFF the system writes. The engine writes the same
// tags with the same values in the same order.
#pragma once

#include <tiffio.h>

#include <cstdint>

namespace quilvane::converters {

// Sets ImageWidth, ImageLength, Orientation 1, SamplesPerPixel, BitsPerSample 8,
// PlanarConfiguration 1 and Compression 1, in that order, each value passed as
// a 32-bit integer. libtiff may refuse a value; the results are not looked at.
// REQUIRES: tiff open for writing, no row written yet. tiff is borrowed.
void SetProfileTags(TIFF* tiff, int32_t width, int32_t height, int32_t samples);

// Sets PhotometricInterpretation: 1 (grey) for one sample, 2 (RGB) for three.
// Returns false and sets nothing for any other count.
bool SetProfilePhotometric(TIFF* tiff, int32_t samples);

}  // namespace quilvane::converters
