// Fills one output row through the engine, source by source in table order so
// that later sources win.
// Calls into the engine: the thread that holds the session.
#pragma once

#include <vector>

#include "engine_link/source.h"
#include "geometry/affine.h"
#include "geometry/row_schedule.h"

namespace quilvane::host {

// The output rows each source's footprint reaches, for a RowSchedule; a
// footprint that could not be worked out skips nothing.
std::vector<RowRange> SourceRowRanges(const std::vector<Source>& sources);

class RowAssembler {
public:
    // Borrowed: `sources` and `outputR2m` must outlive the assembler.
    RowAssembler(const std::vector<Source>& sources, const Affine& outputR2m, int width, bool insertRuns);

    // Starts the engine's line for `row` and lets every source that can reach
    // the row write into it. Only those sources are visited; rows asked for
    // one after another cost the least.
    void Assemble(int row);

    // The sources that can reach `row`, in table order (valid until the next
    // call of this or Assemble).
    const std::vector<uint32_t>& SourcesOf(int row) { return schedule_.At(row); }
    // The engine's line started empty (all 255), and source `i` written into
    // it at `row`: Assemble in steps, for callers that choose the sources.
    void StartLine();
    void Add(uint32_t i, int row);

private:
    // Writes the source's pixels of `row` as runs of one source row; false
    // when a run would not give the pixels the engine's mapping gives (the
    // source row changes along the output row, its pixels are not the
    // output's size, or an end lies too near the source's edge to tell), and
    // then the row needs per-pixel mapping.
    bool InsertRuns(const Source& source, int row);

    const std::vector<Source>& sources_;
    const Affine& outputR2m_;
    int width_;
    bool insertRuns_;
    RowSchedule schedule_;
};

}  // namespace quilvane::host
