// The quick-look of a mosaic: a small image of it, taken from the rows as
// they are composed (no second pass over the output). Pixel (i, j) of the
// quick-look is output pixel (SourceColumn(i), SourceRow(j)), the pixel that
// gdal_translate -outsize -r nearest takes, so each band of rows can take
// its own quick-look rows without the others.
// A plain value and plain functions: one thread at a time per quick-look.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quilvane::host {

// About this many pixels on the quick-look's long side: enough to see a
// sheet of a large mosaic, small enough to inline in a page.
constexpr int kQuickLookSide = 1500;

struct QuickLookGrid {
    int outputWidth = 0, outputHeight = 0;
    int width = 0, height = 0;  // the quick-look's; 0 when the output has no pixels

    // The output column (row) that quick-look column i (row j) shows: the
    // one holding the centre of its share of the output. Increasing: no two
    // quick-look rows show the same output row.
    int SourceColumn(int i) const;
    int SourceRow(int j) const;
    // The first quick-look row that shows output row `row` or one below it;
    // `height` when there is none. Likewise for columns.
    int FirstRowFrom(int row) const;
    int FirstColumnFrom(int column) const;
};

// The quick-look of a width x height output: the output itself up to
// kQuickLookSide pixels a side, else reduced to kQuickLookSide on its long
// side (the short side in proportion, at least 1).
QuickLookGrid QuickLookFor(int outputWidth, int outputHeight);

// The samples a quick-look pixel keeps of an output of `samples`: 3 (the
// first three as RGB) for three or more, else 1 (the first as grey).
int QuickLookChannels(int samples);

// Samples the quick-look row of output row pixels `row` (outputWidth x
// `samples` bytes) into `out` (grid.width x QuickLookChannels(samples)).
void SampleRow(const QuickLookGrid& grid, int samples, const uint8_t* row, uint8_t* out);

// The quick-look's pixels, row by row as the output's rows come.
class QuickLook {
public:
    QuickLook(QuickLookGrid grid, int samples);

    const QuickLookGrid& Grid() const { return grid_; }
    int Channels() const { return channels_; }
    size_t RowBytes() const { return size_t(grid_.width) * size_t(channels_); }

    // Takes output row `row` (outputWidth x samples bytes): nothing unless
    // the quick-look shows it. Returns the quick-look row it filled, or -1.
    int TakeRow(int row, const uint8_t* pixels);
    // Quick-look row `j` as taken by TakeRow, or given whole (a band's).
    uint8_t* Row(int j) { return pixels_.data() + RowBytes() * size_t(j); }
    const std::vector<uint8_t>& Pixels() const { return pixels_; }
    // Whether every quick-look row was filled; only then is it shown.
    bool Complete() const { return complete_; }
    void SetComplete(bool complete) { complete_ = complete; }

    // Samples quick-look row `j` out of output row pixels into `out`
    // (RowBytes() bytes).
    void Sample(const uint8_t* pixels, uint8_t* out) const;

private:
    QuickLookGrid grid_;
    int samples_;
    int channels_;
    std::vector<uint8_t> pixels_;
    bool complete_ = false;
};

}  // namespace quilvane::host
