/*
 * Maps quick-look pixels to output pixels and back, and fills a QuickLook as output rows arrive.
 * Centre places quick-look index k on the output position at the middle of its share. FirstFrom
 * inverts Centre by binary search, so TakeRow can tell from an output row number alone whether it
 * feeds a quick-look row, and which one. SampleRow keeps the first one or three samples of the
 * chosen columns.
 */
#include "report/quick_look.h"

#include <algorithm>

namespace quilvane::host {
namespace {

// floor((k + 0.5) * size / reduced) in whole numbers: the centre of share k.
int Centre(int k, int size, int reduced) {
    // Computed in long long so that (2k + 1) × size cannot overflow int. Example with size 10 and
    // reduced 4: k = 0, 1, 2, 3 give 10/8=1, 30/8=3, 50/8=6 and 70/8=8.
    return static_cast<int>((2 * static_cast<long long>(k) + 1) * size /
                            (2 * static_cast<long long>(reduced)));
}

// The first k below `reduced` whose centre is at or past `position`: the
// centres increase with k.
int FirstFrom(int position, int size, int reduced) {
    // `high` starts at `reduced`, which is returned when every centre lies before `position`.
    int low = 0, high = reduced;
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (Centre(mid, size, reduced) < position)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

}  // namespace

// `width` is the quick-look's column count and `outputWidth` the output's; Centre takes them as
// (reduced, size).
int QuickLookGrid::SourceColumn(int i) const { return Centre(i, outputWidth, width); }
int QuickLookGrid::SourceRow(int j) const { return Centre(j, outputHeight, height); }
int QuickLookGrid::FirstRowFrom(int row) const { return FirstFrom(row, outputHeight, height); }
int QuickLookGrid::FirstColumnFrom(int column) const { return FirstFrom(column, outputWidth, width); }

QuickLookGrid QuickLookFor(int outputWidth, int outputHeight) {
    QuickLookGrid g;
    // For an output with no pixels, every field stays 0, so there are no rows or columns to
    // sample.
    if (outputWidth < 1 || outputHeight < 1) return g;
    g.outputWidth = outputWidth;
    g.outputHeight = outputHeight;
    const int longSide = std::max(outputWidth, outputHeight);
    if (longSide <= kQuickLookSide) {
        g.width = outputWidth;
        g.height = outputHeight;
        return g;
    }
    // The short side rounded, in whole numbers.
    const auto scaled = [&](int side) {
        // Rounds side × kQuickLookSide / longSide half up. For 3000 × 1001, the short side is 1001
        // × 1500 / 3000 = 500.5, which becomes 501.
        return std::max(1, static_cast<int>((2LL * side * kQuickLookSide + longSide) / (2LL * longSide)));
    };
    // A square output matches both tests, so each side becomes kQuickLookSide.
    g.width = outputWidth == longSide ? kQuickLookSide : scaled(outputWidth);
    g.height = outputHeight == longSide ? kQuickLookSide : scaled(outputHeight);
    return g;
}

int QuickLookChannels(int samples) { return samples >= 3 ? 3 : 1; }

QuickLook::QuickLook(QuickLookGrid grid, int samples)
    : grid_(grid),
      samples_(samples),
      channels_(QuickLookChannels(samples)),
      pixels_(size_t(grid.width) * size_t(grid.height) * size_t(channels_), 255) {}

void SampleRow(const QuickLookGrid& grid, int samples, const uint8_t* row, uint8_t* out) {
    const int channels = QuickLookChannels(samples);
    for (int i = 0; i < grid.width; ++i) {
        // The column index is scaled by the output's samples per pixel, but only the first
        // `channels` samples are copied.
        const uint8_t* pixel = row + size_t(grid.SourceColumn(i)) * size_t(samples);
        for (int c = 0; c < channels; ++c) out[size_t(i) * size_t(channels) + size_t(c)] = pixel[c];
    }
}

void QuickLook::Sample(const uint8_t* pixels, uint8_t* out) const { SampleRow(grid_, samples_, pixels, out); }

int QuickLook::TakeRow(int row, const uint8_t* pixels) {
    const int j = grid_.FirstRowFrom(row);
    // Because SourceRow increases with j, only the first quick-look row at or past `row` can show
    // it. If that row shows a later output row, this row is not sampled.
    if (j >= grid_.height || grid_.SourceRow(j) != row) return -1;
    Sample(pixels, Row(j));
    return j;
}

}  // namespace quilvane::host
