// Conversion of float band samples to the 8-bit samples that are encoded.
// Plain functions: safe on any thread.
#pragma once

#include <cstdint>

// Rounds to the nearest 8-bit value: whole values 0.0 to 255.0 convert
// exactly, anything below 0 (and NaN) gives 0, anything above 255 gives 255.
inline uint8_t FloatToSample(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 255.0f) return 255;
    return static_cast<uint8_t>(value + 0.5f);
}
