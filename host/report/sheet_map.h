// Which sheet shows at each quick-look pixel, and how many cover it: the
// page's overlap shading, its holes, and the sheet named under the pointer,
// at any sheet count. Asked of the engine's own mapping at the pixels the
// quick-look shows, so a hole on the page is a hole in the mosaic.
// Calls into the engine: the thread that holds the session.
#pragma once

#include <cstdint>
#include <vector>

#include "engine_link/source.h"
#include "geometry/affine.h"
#include "report/quick_look.h"

namespace quilvane::host {

struct SheetMap {
    QuickLookGrid grid;
    // Per quick-look pixel, row by row: 1 + the list position of the sheet
    // the engine takes it from (the last that covers it), 0 for none.
    std::vector<uint32_t> top;
    // Per quick-look pixel: how many sheets cover it, at most 255.
    std::vector<uint8_t> count;
    // Per sheet: quick-look pixels it shows at (on top).
    std::vector<uint32_t> shown;
};

// The map of `sources` (placed, their images open in the engine) over the
// output `outputR2m` as `grid` shows it. A sheet the engine refused covers
// nothing.
SheetMap MapSheets(const std::vector<Source>& sources, const Affine& outputR2m, const QuickLookGrid& grid);

}  // namespace quilvane::host
