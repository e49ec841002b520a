// One overview level made from the level above it, a row at a time, as
// GDAL makes its overviews (each from the one before): NEAREST takes the
// source pixel at round(x * ratio); AVERAGE weighs each source pixel by how
// much of it the output pixel covers, leaving out the nodata value when the
// mosaic declares one. Rows go in in order and come out as soon as the rows
// they need are in, so a band holds a few rows of each level, never the
// level. One thread at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "cog/cog_layout.h"
#include "cog/cog_settings.h"

namespace quilvane::host {

class OverviewReducer {
public:
    using Emit = std::function<void(int row, const uint8_t* pixels)>;

    // Makes rows `out` of level `to` from level `from`.
    OverviewReducer(LevelSize from, LevelSize to, int samples, Resampling resampling,
                    std::optional<uint8_t> nodata, LevelRows out);

    // Takes row y of `from`, rows coming in order; emits every row of `to`
    // that is then complete, in order.
    void Take(int y, const uint8_t* row, const Emit& emit);
    // Whether every row of `out` was emitted.
    bool Done() const { return next_ >= out_.end; }

private:
    struct Span {
        int first = 0, end = 0;
        std::vector<double> weights;  // one per source pixel of [first, end)
    };
    static std::vector<Span> Spans(int from, int to, bool nearest);
    void Make(int y, const Emit& emit);

    LevelSize from_, to_;
    int samples_;
    bool nearest_;
    std::optional<uint8_t> nodata_;
    LevelRows out_;
    int next_;                   // the next row of `to` to make
    std::vector<Span> columns_;  // per output column
    std::deque<std::vector<uint8_t>> rows_;
    int firstHeld_ = 0;  // the row of `from` in rows_.front()
    std::vector<double> sums_, weights_;
    std::vector<uint8_t> made_;
};

}  // namespace quilvane::host
