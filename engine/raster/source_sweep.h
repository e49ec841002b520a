// Which output rows read a part of a source image: the composite's affine
// transforms turned around, so that the block cache knows when a block will
// be read again and the reader how much of a row one output row reads.
// Threading: a value; its functions are pure.
#pragma once

#include <cstdint>

#include "raster/block_cache.h"

namespace quilvane {

// The output position (column i, row y) of a composite lands on source
// position c = c0 + ci * i + cy * y, r = r0 + ri * i + ry * y. Turned
// around, source position (c, r) lies on output row alongColumns * c +
// alongRows * r + offset.
class SourceSweep {
public:
    // No sweep: nothing is known of the rows that read a block.
    SourceSweep() = default;
    // The sweep of the composed transform; none when it is degenerate or
    // not finite.
    static SourceSweep Of(double c0, double ci, double cy, double r0, double ri, double ry);

    bool Known() const { return known_; }
    // The output rows that may read pixels of columns c0 .. c1 - 1 and rows
    // r0 .. r1 - 1: every row whose line passes within a pixel of them,
    // widened by a row each way; unknown without a sweep.
    BlockUses Uses(uint32_t c0, uint32_t c1, uint32_t r0, uint32_t r1) const;
    // Source rows of an image `width` x `height` that one output row reads,
    // at most the height (a row read in full by each output row counts
    // once): how many whole rows a composite keeps in use at once.
    double RowsAtOnce(uint32_t width, uint32_t height) const;
    // Columns of one source row that one output row reads, at most the width.
    double ColumnsPerRow(uint32_t width) const;

    bool operator==(const SourceSweep& o) const {
        return known_ == o.known_ && alongColumns_ == o.alongColumns_ && alongRows_ == o.alongRows_ &&
               offset_ == o.offset_;
    }
    bool operator!=(const SourceSweep& o) const { return !(*this == o); }

private:
    bool known_ = false;
    double alongColumns_ = 0.0;
    double alongRows_ = 0.0;
    double offset_ = 0.0;
};

}  // namespace quilvane
