#include "report/sheet_map.h"

#include "engine_link/engine_mapping.h"
#include "engine_link/row_assembly.h"
#include "geometry/footprint.h"
#include "geometry/row_schedule.h"

namespace quilvane::host {
namespace {

// The quick-look columns [*first, *last] of output row `row` that `source`
// covers. A sheet's image is convex and the mapping affine, so they are one
// run: the host's estimate narrows it, the engine decides its ends.
bool CoveredRun(const Source& source, const Affine& outputR2m, const QuickLookGrid& grid, int row, int* first,
                int* last) {
    int c = 0, r = 0;
    const auto covers = [&](int i) { return EngineMapsInto(source, grid.SourceColumn(i), row, &c, &r); };
    int i0 = 0, i1 = grid.width - 1;
    if (source.hasInverse) {
        int from = 0, to = 0;
        if (!CandidateColumns(outputR2m, source.metersToRaster, source.width, source.height, source.slack,
                              row, grid.outputWidth, &from, &to))
            return false;
        i0 = grid.FirstColumnFrom(from);
        i1 = grid.FirstColumnFrom(to + 1) - 1;
    }
    while (i0 <= i1 && !covers(i0)) ++i0;
    while (i1 >= i0 && !covers(i1)) --i1;
    if (i0 > i1) return false;
    // The estimate may fall short of the run by a pixel: follow it past.
    while (i0 > 0 && covers(i0 - 1)) --i0;
    while (i1 < grid.width - 1 && covers(i1 + 1)) ++i1;
    *first = i0;
    *last = i1;
    return true;
}

}  // namespace

SheetMap MapSheets(const std::vector<Source>& sources, const Affine& outputR2m, const QuickLookGrid& grid) {
    SheetMap map;
    map.grid = grid;
    const size_t pixels = size_t(grid.width) * size_t(grid.height);
    map.top.assign(pixels, 0);
    map.count.assign(pixels, 0);
    map.shown.assign(sources.size(), 0);
    RowSchedule schedule(SourceRowRanges(sources), grid.outputHeight);
    int scheduled = -1;
    for (int j = 0; j < grid.height; ++j) {
        const int row = grid.SourceRow(j);
        // The schedule follows rows one by one cheaply; a jump would make it
        // look at every sheet again.
        while (scheduled < row - 1) schedule.At(++scheduled);
        scheduled = row;
        uint32_t* top = map.top.data() + size_t(j) * size_t(grid.width);
        uint8_t* count = map.count.data() + size_t(j) * size_t(grid.width);
        for (const uint32_t s : schedule.At(row)) {
            const Source& source = sources[s];
            int first = 0, last = -1;
            if (source.width == 0 || source.height == 0 ||
                !CoveredRun(source, outputR2m, grid, row, &first, &last))
                continue;
            for (int i = first; i <= last; ++i) {
                top[i] = s + 1;
                if (count[i] < 255) ++count[i];
            }
        }
        for (int i = 0; i < grid.width; ++i)
            if (top[i] != 0) ++map.shown[top[i] - 1];
    }
    return map;
}

}  // namespace quilvane::host
