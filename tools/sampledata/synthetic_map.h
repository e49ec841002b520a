// A deterministic synthetic landscape: fields, a forest, a river, roads and
// buildings, as an orthophoto might show them, with no text.
// A plain function of the position: safe on any thread.
#pragma once

#include <cstdint>

namespace quilvane_sampledata {

struct Rgb {
    uint8_t r, g, b;
};

// Colour at local map position (u metres east, v metres south of the origin).
Rgb MapColour(double u, double v);

}  // namespace quilvane_sampledata
