// The map of the report page: the quick-look with its holes, the sheets'
// footprints in list order, the overlaps shaded in the colour of the sheet
// on top, the residual vectors, map coordinates on the frame, a scale bar
// and a north arrow, all in one SVG in quick-look pixels.
// Plain functions: safe on any thread.
#pragma once

#include <string>
#include <vector>

#include "report/report_content.h"
#include "report/residuals.h"

namespace quilvane::host {

// Past this many sheets the footprints are drawn as one shape, not one
// element each (the page says so): a browser draws and hit-tests 100 000
// separate shapes slowly, and at the quick-look's scale they are a few
// pixels each.
constexpr size_t kFootprintShapesUpTo = 2000;

// The SVG element (id "mosaic-map") for `content`, whose output is known
// and mapped; notes for the legend go to `notes` (HTML).
std::string RenderMap(const ReportContent& content, const Residuals& residuals,
                      std::vector<std::string>* notes);

// The colour of sheet `index` on the page (its outline, its overlaps):
// hues a golden angle apart, so neighbours in the list differ.
void SheetColour(size_t index, uint8_t rgb[3]);
std::string SheetColourText(size_t index);

// The map's images as PNG, base64, for a data: URL; empty when there is
// none. The sheet on top at each quick-look pixel (1 + its list position as
// 24-bit RGB, 0 none) for the page's pointer.
std::string TopMapPng(const SheetMap& map);

}  // namespace quilvane::host
