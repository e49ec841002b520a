// Small files the robustness tests make for themselves: control-point tables
// beside the images; directories and whole files come from tests/support.
// For test code, one thread at a time.
#pragma once

#include <cstdio>
#include <string>

#include "support/temp_dir.h"

namespace quilvane::test {

// A table whose raster (0,0) lies at map (x0, y0), one metre per pixel, rows
// running south. Sources are placed half a pixel off the output grid so that
// truncation toward zero picks one pixel unambiguously.
inline std::string TableAt(double x0, double y0) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "Label1 (%.1f,%.1f) (0,0)\nLabel2 (%.1f,%.1f) (10,0)\nLabel3 (%.1f,%.1f) (0,10)\n", x0, y0,
                  x0 + 10, y0, x0, y0 - 10);
    return text;
}

}  // namespace quilvane::test
