// The output rows a source can write into, worked out once per output table
// and source, so that a source that does not meet a row costs a comparison
// on that row however many sources the composite has.
// Threading: none; used from the engine's calling thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "output/column_evaluation.h"
#include "tables/cgeotable.h"

namespace quilvane {

// Output rows first .. last (inclusive).
struct RowSpan {
    int32_t first = INT32_MIN;
    int32_t last = INT32_MAX;
    bool Contains(int32_t row) const { return row >= first && row <= last; }
};

// The rows of the output where the exact evaluation of some column may land
// inside a source of srcWidth x srcHeight pixels: every row outside gives no
// pixel from the source, whatever the line width. The span holds the rows
// where the composed transform reaches the source widened by half a source
// pixel (far beyond the snapping tolerance and the rounding that separates
// the composed form from the pixel-by-pixel one), plus two rows each way.
// Every row when the transforms are degenerate or too large to bound safely.
RowSpan SourceRowSpan(const RowTransforms& t, uint32_t srcWidth, uint32_t srcHeight);

// SourceRowSpan of each source, made on first use. Forget them (Clear) when
// the output table changes or the readers open again.
class RowSpans {
public:
    void Clear() { spans_.clear(); }
    // Whether source `index` (0 or more) may write into `row`.
    bool MayMeet(int32_t index, int32_t row, const CGeoTable& output, const CGeoTable& source,
                 uint32_t srcWidth, uint32_t srcHeight) {
        if (size_t(index) >= spans_.size()) spans_.resize(size_t(index) + 1);
        Entry& e = spans_[size_t(index)];
        if (!e.known) {
            e.span = SourceRowSpan(RowTransforms::Of(output, source), srcWidth, srcHeight);
            e.known = true;
        }
        return e.span.Contains(row);
    }

private:
    struct Entry {
        RowSpan span;
        bool known = false;
    };
    std::vector<Entry> spans_;
};

}  // namespace quilvane
