// A source TIFF cut short in the middle of its strips or tiles, composed
// through the built library: rows that cannot be read leave the output pixels
// as they were (here: a base source composed first), rows that can be read
// are composed, and the sources after the damaged one are composed in full.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "fixture_files.h"
#include "support/grey_tiff_image.h"
#include "support/quilvane_loader.h"

namespace quilvane::test {
namespace {

constexpr uint32_t kSize = 32;   // the output and the damaged source
constexpr uint32_t kNarrow = 8;  // width of the source composed last
constexpr uint8_t kBase = 17;    // every pixel of the source composed first

uint8_t Damaged(uint32_t c, uint32_t r) { return static_cast<uint8_t>((c * 7 + r * 3) % 200 + 20); }
uint8_t Narrow(uint32_t, uint32_t r) { return static_cast<uint8_t>(230 + r % 10); }

enum class Rows { TransformRow, InsertRuns };

struct CutCase {
    const char* name;
    GreyTiffLayout layout;
    uint32_t cutBlock;  // the file ends inside this strip or tile...
    uint32_t cutInto;   // ...this many bytes into it
    Rows rows;
};

// Strips of 4 rows: the cut inside strip 5 loses rows 24..31 and perhaps
// 20..23. Tiles of 16 x 16: the cut inside the last tile loses columns 16..31
// of rows 16..31 and perhaps the rest of those rows.
const CutCase kCases[] = {
    {"strips_transform", {kSize, kSize, false, 4, 16}, 5, 50, Rows::TransformRow},
    {"strips_runs", {kSize, kSize, false, 4, 16}, 5, 50, Rows::InsertRuns},
    {"tiles_transform", {kSize, kSize, true, 1, 16}, 3, 100, Rows::TransformRow},
    {"tiles_runs", {kSize, kSize, true, 1, 16}, 3, 100, Rows::InsertRuns},
};

// What the damaged source may leave at output pixel (c, r): its own value when
// its block is wholly in the file, the base value when wholly cut off, either
// in the block that holds the cut. A tiled image is read a row of tiles at a
// time, so the tiles ahead of the cut in that row of tiles may be lost too.
enum class Expect { Source, Base, Either };

Expect Expected(const CutCase& k, uint32_t c, uint32_t r) {
    const GreyTiffLayout& l = k.layout;
    if (!l.tiled) {
        const uint32_t strip = r / l.rowsPerStrip;
        return strip < k.cutBlock ? Expect::Source : strip > k.cutBlock ? Expect::Base : Expect::Either;
    }
    const uint32_t across = (l.width + l.tileSize - 1) / l.tileSize;
    const uint32_t tile = (r / l.tileSize) * across + c / l.tileSize;
    const uint32_t tileRow = r / l.tileSize, cutTileRow = k.cutBlock / across;
    if (tileRow < cutTileRow) return Expect::Source;
    if (tileRow > cutTileRow || tile > k.cutBlock) return Expect::Base;
    return Expect::Either;
}

class TruncatedSource : public ::testing::TestWithParam<CutCase> {};

TEST_P(TruncatedSource, UnreadableRowsLeavePixelsAndTheRestIsComposed) {
    const CutCase& k = GetParam();
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("out.txt"), TableAt(1000.0, 2000.0)));
    ASSERT_TRUE(WriteFile(dir.File("base.txt"), TableAt(999.5, 2000.5)));
    ASSERT_TRUE(WriteFile(dir.File("cut.txt"), TableAt(999.5, 2000.5)));
    // Output columns 24..31 (23 lands on its -0.5: left of it, though a run
    // of TiffInsertRowData given column 23 copies its column 0 there).
    ASSERT_TRUE(WriteFile(dir.File("narrow.txt"), TableAt(1023.5, 2000.5)));

    auto base =
        quilvane::test::MakeGreyTiff({kSize, kSize, false, 8, 16}, [](uint32_t, uint32_t) { return kBase; });
    auto cut = quilvane::test::MakeGreyTiff(k.layout, Damaged);
    auto narrow = quilvane::test::MakeGreyTiff({kNarrow, kSize, false, 32, 16}, Narrow);
    const size_t cutAt = cut.dataStart + k.cutBlock * cut.blockSize + k.cutInto;
    ASSERT_LT(cutAt, cut.bytes.size());
    cut.bytes.resize(cutAt);
    ASSERT_TRUE(WriteFile(dir.File("base.tif"), base.bytes.data(), base.bytes.size()));
    ASSERT_TRUE(WriteFile(dir.File("cut.tif"), cut.bytes.data(), cut.bytes.size()));
    ASSERT_TRUE(WriteFile(dir.File("narrow.tif"), narrow.bytes.data(), narrow.bytes.size()));

    quilvane::test::QuilvaneLibrary lib;
    ASSERT_EQ(lib.TiffInit(), 1);
    ASSERT_EQ(lib.TiffCreateFile(dir.File("out.txt").c_str()), 1);
    ASSERT_EQ(lib.TiffAddTable(dir.File("base.txt").c_str()), 0);
    ASSERT_EQ(lib.TiffAddTable(dir.File("cut.txt").c_str()), 1);
    ASSERT_EQ(lib.TiffAddTable(dir.File("narrow.txt").c_str()), 2);
    ASSERT_EQ(lib.TiffOpenAllRasters(), 1);
    // The directory survived the cut: the damaged image opens with its size.
    ASSERT_EQ(lib.TiffGetImageWidth(1), kSize);
    ASSERT_EQ(lib.TiffGetImageHeight(1), kSize);
    const std::string raw = dir.File("out.kqr");
    ASSERT_EQ(lib.TiffCreateTmpRaster(raw.c_str()), 1);
    for (uint32_t row = 0; row < kSize; ++row) {
        EXPECT_EQ(lib.TiffMakeNewLine(kSize), -1);
        const int r = static_cast<int>(row);
        if (k.rows == Rows::TransformRow) {
            for (int t = 0; t < 3; ++t) lib.TiffTransfomRow(t, r);
        } else {
            lib.TiffInsertRowData(0, kSize - 1, 0, r, 0, kSize - 1);
            lib.TiffInsertRowData(0, kSize - 1, 1, r, 0, kSize - 1);
            lib.TiffInsertRowData(23, kSize - 1, 2, r, 0, kNarrow - 1);
        }
        ASSERT_EQ(lib.TiffDumpCurLine(kSize), 1);
    }
    ASSERT_EQ(lib.TiffCloseTmpRaster(), 0);
    lib.TiffCloseAllRasters();
    lib.TiffFree();

    const std::vector<uint8_t> out = quilvane::test::ReadBytes(raw);
    ASSERT_EQ(out.size(), size_t(kSize) * kSize);
    for (uint32_t r = 0; r < kSize; ++r) {
        for (uint32_t c = 0; c < kSize; ++c) {
            const uint8_t got = out[r * kSize + c];
            SCOPED_TRACE("output column " + std::to_string(c) + ", row " + std::to_string(r));
            if (c >= 24 || (c == 23 && k.rows != Rows::TransformRow)) {
                // The narrow source, whole, is composed last in every row.
                const uint32_t sc = c == 23 ? 0 : static_cast<uint32_t>(std::floor(c - 23.5));
                ASSERT_EQ(got, Narrow(sc, r));
                continue;
            }
            switch (Expected(k, c, r)) {
                case Expect::Source: ASSERT_EQ(got, Damaged(c, r)); break;
                case Expect::Base: ASSERT_EQ(got, kBase); break;
                case Expect::Either:
                    ASSERT_TRUE(got == Damaged(c, r) || got == kBase) << "invented pixel " << int(got);
                    break;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, TruncatedSource, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CutCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quilvane::test
