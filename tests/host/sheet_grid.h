// A grid of many small grey sheets with their tables, for tests of
// quilvane-mosaic at archive scale, and the mosaic they make worked out pixel
// by pixel.
// For test code, one thread at a time.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "fixtures.h"

namespace quilvane::test {

inline constexpr int kSide = 12;  // pixels a sheet side
inline constexpr int kStep = 10;  // sheets overlap by two pixels, the later winning

// A grid of grey sheets, kStep pixels apart, each sheet its own pattern (and
// every other one LZW-compressed), on an output of 1 m pixels.
class SheetGrid {
public:
    SheetGrid(const std::string& dir, int columns, int rows) : dir_(dir), columns_(columns), rows_(rows) {
        WriteFile(
            dir + "/output.txt",
            "Output\nLabel1 (1000,2000) (0,0)\nLabel2 (1100,2000) (100,0)\nLabel3 (1000,1900) (0,100)\n");
        for (int k = 0; k < columns * rows; ++k) {
            const int x = k % columns * kStep, y = k / columns * kStep;
            char table[256];
            std::snprintf(table, sizeof table,
                          "Label1 (%d,%d) (0,0)\nLabel2 (%d,%d) (%d,0)\nLabel3 (%d,%d) (0,%d)\n", 1000 + x,
                          2000 - y, 1000 + x + kSide, 2000 - y, kSide, 1000 + x, 2000 - y - kSide, kSide);
            WriteFile(Table(k), table);
            EXPECT_TRUE(WriteImage(Image(k), Spec(k)));
        }
    }
    std::string Table(int k) const { return dir_ + "/sheet " + std::to_string(k) + ".txt"; }
    std::string Image(int k) const { return dir_ + "/sheet " + std::to_string(k) + ".tif"; }
    int Count() const { return columns_ * rows_; }
    int Width() const { return (columns_ - 1) * kStep + kSide; }
    int Height() const { return (rows_ - 1) * kStep + kSide; }
    std::string Size() const { return std::to_string(Width()) + "x" + std::to_string(Height()); }

    // The raw mosaic, worked out pixel by pixel: the last sheet over a pixel
    // gives it, except sheet `missing` (none: -1), whose pixels keep what
    // lies below.
    std::string Expected(int missing = -1) const {
        std::string raw(size_t(Width()) * size_t(Height()), '\xFF');
        for (int k = 0; k < Count(); ++k) {
            if (k == missing) continue;
            const int x0 = k % columns_ * kStep, y0 = k / columns_ * kStep;
            for (int r = 0; r < kSide; ++r) {
                const std::vector<uint8_t> row = ExpectedRow(Spec(k), uint32_t(r));
                for (int c = 0; c < kSide; ++c)
                    raw[size_t(y0 + r) * size_t(Width()) + size_t(x0 + c)] = char(row[size_t(c)]);
            }
        }
        return raw;
    }

private:
    static ImageSpec Spec(int k) {
        ImageSpec s;
        s.width = s.height = kSide;
        s.rowsPerStrip = 4;
        s.compression = k % 2 ? COMPRESSION_LZW : COMPRESSION_NONE;
        s.seed = uint32_t(k);
        return s;
    }

    std::string dir_;
    int columns_, rows_;
};

inline std::string SourceList(const SheetGrid& grid) {
    std::string list = "# every sheet, in order\n";
    for (int k = 0; k < grid.Count(); ++k) list += grid.Table(k) + "\n";
    return list;
}

}  // namespace quilvane::test
