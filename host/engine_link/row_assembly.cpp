#include "engine_link/row_assembly.h"

#include <climits>
#include <cstdlib>

#include "engine_link/engine_mapping.h"
#include "quilvane/quilvane.h"

namespace quilvane::host {
std::vector<RowRange> SourceRowRanges(const std::vector<Source>& sources) {
    std::vector<RowRange> ranges(sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
        const Footprint& f = sources[i].footprint;
        if (f.valid) ranges[i] = RowRange{f.firstRow, f.lastRow, true};
    }
    return ranges;
}

RowAssembler::RowAssembler(const std::vector<Source>& sources, const Affine& outputR2m, int width,
                           bool insertRuns)
    : sources_(sources),
      outputR2m_(outputR2m),
      width_(width),
      insertRuns_(insertRuns),
      schedule_(SourceRowRanges(sources), INT_MAX) {}

bool RowAssembler::InsertRuns(const Source& source, int row) {
    int first = 0, last = 0;
    bool sure = true;
    if (!EngineCoveredRun(source, outputR2m_, row, width_, &first, &last, &sure)) return true;
    // Where the host cannot tell which side of a source's edge the engine
    // takes, the engine maps the row itself.
    if (!sure) return false;

    int cFirst, rFirst, cLast, rLast;
    EngineMapsInto(source, first, row, &cFirst, &rFirst);
    EngineMapsInto(source, last, row, &cLast, &rLast);
    if (last - first < 2) {
        if (rFirst != rLast) return false;
        TiffInsertRowData(first, first, source.index, rFirst, cFirst, cFirst);
        TiffInsertRowData(last, last, source.index, rLast, cLast, cLast);
        return true;
    }
    int cIn0, rIn0, cIn1, rIn1;
    EngineMapsInto(source, first + 1, row, &cIn0, &rIn0);
    EngineMapsInto(source, last - 1, row, &cIn1, &rIn1);
    if (rFirst != rLast || rIn0 != rFirst || rIn1 != rFirst) return false;
    // A run steps one source column per output column exactly only where the
    // source's pixels are the output's size (or mirrored); at another scale
    // its evenly spread steps would not be the pixels that contain the
    // positions, and the engine maps the row itself.
    if (std::abs(cIn1 - cIn0) != (last - 1) - (first + 1)) return false;
    // The end pixels go on their own, as the engine maps them (where a
    // source's edge cuts the row, they need not lie on the run's line).
    TiffInsertRowData(first, first, source.index, rFirst, cFirst, cFirst);
    TiffInsertRowData(first + 1, last - 1, source.index, rFirst, cIn0, cIn1);
    TiffInsertRowData(last, last, source.index, rFirst, cLast, cLast);
    return true;
}

void RowAssembler::Assemble(int row) {
    StartLine();
    for (const uint32_t i : schedule_.At(row)) Add(i, row);
}

void RowAssembler::StartLine() { TiffMakeNewLine(static_cast<unsigned>(width_)); }

void RowAssembler::Add(uint32_t i, int row) {
    const Source& source = sources_[i];
    if (insertRuns_ && source.rectified && source.hasInverse && InsertRuns(source, row)) return;
    TiffTransfomRow(source.index, row);
}

}  // namespace quilvane::host
