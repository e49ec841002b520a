// The fixed tag set of every TIFF the system writes, the engine's output TIFF
// and lindorra's alike, so that both files carry the same tags in the same
// order with the same values.
// Safe on any thread, one TIFF handle per thread.
#pragma once

#include <tiffio.h>

#include <cstdint>

namespace quilvane {

// Sets ImageWidth, ImageLength, Orientation 1, SamplesPerPixel, BitsPerSample
// 8, PlanarConfiguration 1 and Compression 1, in that order, each value passed
// as a 32-bit integer (libtiff reads its 16-bit tags from an int as well), and
// libtiff's answers are not looked at. Then PhotometricInterpretation: 1
// (grey) for one sample, 2 (RGB) for three. Any other samples count sets no
// photometric tag and gives false: the writer gives up.
// REQUIRES: tiff (borrowed) open for writing, no row written yet.
bool SetOutputProfile(TIFF* tiff, uint32_t width, uint32_t height, uint32_t samples);

}  // namespace quilvane
