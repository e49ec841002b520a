// A PNG file in memory, for the images the report page holds inline: 8 bits
// per sample, grey, grey and alpha, RGB or RGBA, no colour profile (so a
// browser shows and hands back the values as they are). Written by GDAL's
// PNG driver.
// The job's main thread, as every GDAL call of the host.
#pragma once

#include <cstdint>
#include <string>

#include "common/status.h"

namespace quilvane::host {

// Encodes `width` x `height` pixels of `channels` (1 grey, 2 grey and alpha,
// 3 RGB, 4 RGBA) samples each, rows top first without padding. Fails with
// GDAL's reason, or when the sizes are out of range.
Result<std::string> EncodePng(int width, int height, int channels, const uint8_t* pixels);

}  // namespace quilvane::host
