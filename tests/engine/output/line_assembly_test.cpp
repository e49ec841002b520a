// Line assembly: the run stepping of InsertRowData and the pixel choices of
// TransformRow, whose interval evaluation must match the per-pixel one.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <random>
#include <string>

#include "output/column_evaluation.h"
#include "output/line_assembly.h"
#include "output/row_spans.h"
#include "per_pixel_reference.h"
#include "raster/block_cache.h"
#include "raster_fixtures.h"
#include "support/grid_table.h"

namespace quilvane::test {
namespace {

CGeoTable FittedTable(const TempDir& dir, const std::string& name, const Placement& p, int32_t w, int32_t h) {
    const std::string path = dir.File(name);
    EXPECT_TRUE(WriteTable(path, p, w, h));
    CGeoTable t;
    EXPECT_TRUE(t.Load(path));
    EXPECT_TRUE(t.Fit());
    EXPECT_TRUE(t.HasTransforms());
    return t;
}

struct Source {
    ImageSpec spec;
    CRasterReader reader;
};

void OpenSource(const TempDir& dir, const std::string& name, const ImageSpec& spec, CRasterReader& reader) {
    ASSERT_TRUE(WriteImage(dir.File(name), spec));
    ASSERT_TRUE(reader.Open(dir.File(name)));
}

TEST(InsertRowData, StepsThroughTheRunAsWritten) {
    TempDir dir;
    ImageSpec spec;
    spec.width = 20;
    spec.height = 4;
    CRasterReader reader;
    OpenSource(dir, "src.tif", spec, reader);
    const uint32_t row = 2;
    struct Case {
        const char* name;
        int32_t outStart, outEnd, srcRow, srcStart, srcEnd;
        std::vector<std::pair<int, int>> copies;  // (output column, source column)
    };
    const Case cases[] = {
        {"ratio 2", 0, 3, 2, 10, 16, {{0, 10}, {1, 12}, {2, 14}, {3, 16}}},
        {"ratio one half", 0, 2, 2, 0, 1, {{0, 0}, {1, 0}, {2, 1}}},
        {"negative ratio truncates toward zero", 0, 2, 2, 5, 4, {{0, 5}, {1, 5}, {2, 4}}},
        {"single column", 4, 4, 2, 7, 9, {{4, 7}}},
        {"end below start copies nothing", 3, 1, 2, 0, 5, {}},
        {"row above the image", 0, 3, -1, 0, 3, {}},
        {"row at the height", 0, 3, 4, 0, 3, {}},
        {"run starting left of the line", -2, 2, 2, 0, 4, {{0, 2}, {1, 3}, {2, 4}}},
        {"run past the line end", 6, 9, 2, 0, 3, {{6, 0}, {7, 1}}},
        {"source columns past the row", 0, 3, 2, 18, 21, {{0, 18}, {1, 19}}},
        {"source columns left of the row", 0, 3, 2, -2, 1, {{2, 0}, {3, 1}}},
        {"extreme ends", INT_MIN, INT_MAX, 2, INT_MIN, INT_MAX, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> line(10, 0xC7);  // the line is 8 pixels wide; 2 guard bytes
        quilvane::InsertRowData(reader, LineView{line.data(), 8, 1}, c.outStart, c.outEnd, c.srcRow,
                                c.srcStart, c.srcEnd);
        std::vector<uint8_t> want(10, 0xC7);
        for (auto [o, s] : c.copies) want[size_t(o)] = Pattern(uint32_t(s), row, 0);
        if (std::string(c.name) == "extreme ends") {
            // Every output column is reached with some source column; only the guard bytes are known.
            EXPECT_EQ(line[8], 0xC7);
            EXPECT_EQ(line[9], 0xC7);
        } else {
            EXPECT_EQ(line, want);
        }
    }
}

// Every run of up to 200 output columns over up to 200 source columns either
// way: offset i is i x d / n truncated toward zero, worked out in integers.
// The double ratio misses some of them by the last bit (1 / 49 x 49 is below
// 1), which must not move a pixel; the last one is always the run's end.
TEST(InsertRowData, OffsetsAreTheExactQuotientsAndEndOnTheRunsEnd) {
    TempDir dir;
    ImageSpec spec;
    spec.width = 401;
    spec.height = 2;
    CRasterReader reader;
    OpenSource(dir, "src.tif", spec, reader);
    const int32_t srcStart = 200;
    size_t wrong = 0;
    for (int32_t n = 1; n <= 200; ++n) {
        for (int32_t d = -200; d <= 200; ++d) {
            std::vector<uint8_t> line(size_t(n) + 1, 0);
            quilvane::InsertRowData(reader, LineView{line.data(), uint32_t(n) + 1, 1}, 0, n, 1, srcStart,
                                    srcStart + d);
            for (int32_t i = 0; i <= n; ++i)
                wrong += line[size_t(i)] != Pattern(uint32_t(srcStart + int64_t(i) * d / n), 1, 0);
        }
    }
    EXPECT_EQ(wrong, 0u);
}

TEST(InsertRowData, CopiesAtMostThreeSamplesPerPixel) {
    TempDir dir;
    for (uint16_t spp : {1, 2, 3, 4}) {
        SCOPED_TRACE(spp);
        ImageSpec spec;
        spec.width = 6;
        spec.height = 2;
        spec.samples = spp;
        CRasterReader reader;
        OpenSource(dir, "s" + std::to_string(spp) + ".tif", spec, reader);
        std::vector<uint8_t> line(size_t(4) * spp + 1, 0x33);
        quilvane::InsertRowData(reader, LineView{line.data(), 4, spp}, 1, 2, 1, 4, 5);
        std::vector<uint8_t> want(line.size(), 0x33);
        const uint32_t copied = spp < 3 ? spp : 3;
        for (uint32_t k = 0; k < copied; ++k) {
            want[1 * spp + k] = Pattern(4, 1, k);
            want[2 * spp + k] = Pattern(5, 1, k);
        }
        EXPECT_EQ(line, want);
    }
}

TEST(InsertRowData, ClosedReaderOrForeignSamplesLeaveTheLine) {
    TempDir dir;
    CRasterReader closed;
    std::vector<uint8_t> line(4, 1);
    quilvane::InsertRowData(closed, LineView{line.data(), 4, 1}, 0, 3, 0, 0, 3);
    EXPECT_EQ(line, std::vector<uint8_t>(4, 1));
    ImageSpec rgb;
    rgb.samples = 3;
    CRasterReader reader;
    OpenSource(dir, "rgb.tif", rgb, reader);
    quilvane::InsertRowData(reader, LineView{line.data(), 4, 1}, 0, 3, 0, 0, 3);
    EXPECT_EQ(line, std::vector<uint8_t>(4, 1));
}

class TransformRowTest : public ::testing::Test {
protected:
    void SetUp() override {
        spec_.width = 10;
        spec_.height = 8;
        spec_.samples = 3;
        spec_.rowsPerStrip = 3;
        spec_.compression = COMPRESSION_LZW;
        OpenSource(dir_, "src.tif", spec_, reader_);
        output_ = FittedTable(dir_, "out.txt", Placement{}, 16, 16);
    }
    std::vector<uint8_t> Run(const Placement& source, int32_t row, uint32_t width = 16) {
        const CGeoTable src = FittedTable(dir_, "src.txt", source, 10, 8);
        std::vector<uint8_t> line(size_t(width) * 3, 255);
        quilvane::TransformRow(output_, src, reader_, row, LineView{line.data(), width, 3});
        return line;
    }
    std::vector<uint8_t> Pixel(uint32_t c, uint32_t r) const {
        return {Pattern(c, r, 0), Pattern(c, r, 1), Pattern(c, r, 2)};
    }
    std::vector<uint8_t> At(const std::vector<uint8_t>& line, size_t i) const {
        return std::vector<uint8_t>(line.begin() + long(i * 3), line.begin() + long(i * 3 + 3));
    }
    TempDir dir_;
    ImageSpec spec_;
    CRasterReader reader_;
    CGeoTable output_;
};

TEST_F(TransformRowTest, AlignedSourceFillsItsColumnsOnly) {
    // Quarter-pixel offsets keep every position clear of an integer, where
    // the fit's last bit would decide.
    Placement p;
    p.originX += 3.25;  // output column i lands on source column i - 3.25
    p.originY -= 2.25;  // output row 5 lands on source row 2.75
    const auto line = Run(p, 5);
    // Column 3 lands on -0.25, left of the source: it stays.
    for (size_t i = 0; i < 16; ++i) {
        if (i >= 4 && i <= 13)
            EXPECT_EQ(At(line, i), Pixel(uint32_t(i - 4), 2)) << i;
        else
            EXPECT_EQ(At(line, i), std::vector<uint8_t>(3, 255)) << i;
    }
}

// A sheet gives only the pixels that contain the positions: one left of or
// above it (between -1 and 0) lies outside it, as one past its far edge
// does; within the snapping's 1e-5 of 0 it is pixel 0.
TEST_F(TransformRowTest, PositionsBelowZeroLieOutsideTheSource) {
    Placement p;
    p.originX += 0.5;  // output column 0 lands on source column -0.5
    p.originY -= 0.5;  // output row 0 on source row -0.5, row 1 on 0.5
    EXPECT_EQ(Run(p, 0), std::vector<uint8_t>(48, 255));
    const auto line = Run(p, 1);
    EXPECT_EQ(At(line, 0), std::vector<uint8_t>(3, 255));  // -0.5: left of the source
    EXPECT_EQ(At(line, 1), Pixel(0, 0));                   // 0.5
    EXPECT_EQ(At(line, 2), Pixel(1, 0));
    EXPECT_EQ(At(line, 10), Pixel(9, 0));                   // 9.5
    EXPECT_EQ(At(line, 11), std::vector<uint8_t>(3, 255));  // 10.5: beyond the width
    Placement q;
    q.originX += 1e-6;  // output column 0 lands a hair before source column 0
    EXPECT_EQ(At(Run(q, 0), 0), Pixel(0, 0));
}

TEST_F(TransformRowTest, SourceOutsideTheRowCostsNoDecode) {
    Placement p;
    p.originY -= 100;  // the source lies far below the output's rows
    EXPECT_EQ(Run(p, 3), std::vector<uint8_t>(48, 255));
    Placement q;
    q.originX += 1000;  // ... or far to the right
    EXPECT_EQ(Run(q, 3), std::vector<uint8_t>(48, 255));
    EXPECT_EQ(reader_.DecodeCount(), 0u);
}

TEST_F(TransformRowTest, TablesWithoutTransformsContributeNothing) {
    CGeoTable empty;
    std::vector<uint8_t> line(48, 255);
    const CGeoTable src = FittedTable(dir_, "src.txt", Placement{}, 10, 8);
    quilvane::TransformRow(output_, empty, reader_, 0, LineView{line.data(), 16, 3});
    quilvane::TransformRow(empty, src, reader_, 0, LineView{line.data(), 16, 3});
    EXPECT_EQ(line, std::vector<uint8_t>(48, 255));
    CRasterReader closed;
    quilvane::TransformRow(output_, src, closed, 0, LineView{line.data(), 16, 3});
    EXPECT_EQ(line, std::vector<uint8_t>(48, 255));
}

// Every column kernel against the evaluation order
// of the tables (t = c2 x; t = c3 y + t; c1 + t; 1e-5 added away from zero;
// truncated toward zero; below -1e-5 outside). Source offsets put column 5 of
// the chunk either within rounding distance of the snapping threshold next to
// 7, or of the threshold below 0 where a position leaves the source, where
// any change in the order of operations shows, or within rounding distance of
// 7 and 0 themselves, which every path must give exactly.
TEST(TransformRowEquivalence, VectorEvaluationKeepsTheOrderOfOperations) {
    auto eval = [](const double* c, double x, double y) {
        double t = c[1] * x;
        t = c[2] * y + t;
        return c[0] + t;
    };
    auto snapped = [](double v) {
        const double moved = v + std::copysign(1e-5, v);
        if (v < -1e-5) return INT32_MIN;  // left of or above the source
        return (moved > -2147483649.0 && moved < 2147483648.0) ? int32_t(moved) : INT32_MIN;
    };
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const auto kernels = quilvane::RunnableColumnKernels();
    size_t columnsOnSevenSide = 0, rowsInside = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        const bool onThreshold = trial % 2 == 0;
        double out[6] = {1e6 * u(rng), 3 * u(rng), 3 * u(rng), 1e6 * u(rng), 3 * u(rng), 3 * u(rng)};
        double src[6] = {0, 2 * u(rng), 2 * u(rng), 0, 2 * u(rng), 2 * u(rng)};
        const int32_t row = int32_t(5000 * u(rng)), first = int32_t(5000 + 5000 * u(rng));
        const int count = 37;
        const double x5 = eval(out, first + 5, row), y5 = eval(out + 3, first + 5, row);
        const double column5 = onThreshold ? 7.0 - 1e-5 : 7.0, row5 = onThreshold ? -1e-5 : 0.0;
        src[0] = column5 - (src[2] * y5 + src[1] * x5);
        src[3] = row5 - (src[5] * y5 + src[4] * x5);
        int32_t wantC[count], wantR[count];
        for (int k = 0; k < count; ++k) {
            const double x = eval(out, first + k, row), y = eval(out + 3, first + k, row);
            wantC[k] = snapped(eval(src, x, y));
            wantR[k] = snapped(eval(src + 3, x, y));
        }
        ASSERT_NEAR(eval(src, x5, y5), column5, 1e-6);
        if (onThreshold) {
            columnsOnSevenSide += wantC[5] == 7;
            rowsInside += wantR[5] == 0;
        } else {
            ASSERT_EQ(wantC[5], 7);
            ASSERT_EQ(wantR[5], 0);
        }
        const quilvane::RowTransforms t{{out[0], out[1], out[2]},
                                        {out[3], out[4], out[5]},
                                        {src[0], src[1], src[2]},
                                        {src[3], src[4], src[5]}};
        for (const quilvane::NamedColumnKernel& kernel : kernels) {
            int32_t gotC[count], gotR[count];
            kernel.evaluate(t, row, first, count, gotC, gotR);
            for (int k = 0; k < count; ++k) {
                ASSERT_EQ(gotC[k], wantC[k]) << "trial " << trial << " column " << k << " " << kernel.name;
                ASSERT_EQ(gotR[k], wantR[k]) << "trial " << trial << " column " << k << " " << kernel.name;
            }
        }
    }
    // The threshold cases do fall on both sides.
    EXPECT_GT(columnsOnSevenSide, 100u);
    EXPECT_LT(columnsOnSevenSide, 1900u);
    EXPECT_GT(rowsInside, 100u);
    EXPECT_LT(rowsInside, 1900u);
}

// A sheet cut from the output's own grid at real-world map coordinates, with
// every column kernel and through the per-pixel reference: each output pixel
// over the sheet takes the sheet pixel at its place, the others stay.
TEST(TransformRowEquivalence, SheetsOnTheOutputGridAreCopiedWithEveryKernel) {
    TempDir dir;
    ImageSpec spec;
    spec.width = 701;
    spec.height = 9;
    spec.samples = 3;
    CRasterReader reader;
    OpenSource(dir, "src.tif", spec, reader);
    const int64_t offC = 333, offR = 4444;
    const uint32_t width = 1100;
    auto load = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir.File(name)) << text;
        CGeoTable t;
        EXPECT_TRUE(t.Load(dir.File(name)));
        EXPECT_TRUE(t.Fit());
        return t;
    };
    const auto kernels = quilvane::RunnableColumnKernels();
    for (const quilvane::test::MapGrid& grid : quilvane::test::UtmGrids({100, 2500, 100000})) {
        for (PointSet set : {PointSet::Three, PointSet::Four, PointSet::Nine}) {
            SCOPED_TRACE(quilvane::test::Decimal(grid.x0) + " " + quilvane::test::Decimal(grid.y0) +
                         ", pixel " + quilvane::test::Decimal(grid.pixel) + ", " + Name(set));
            const CGeoTable output = load("out.txt", GridTableText(grid, 0, 0, 5000, 9000, set));
            const CGeoTable source = load("src.txt", GridTableText(grid, offC, offR, 701, 9, set));
            for (int32_t row = int32_t(offR) - 1; row <= int32_t(offR) + 9; ++row) {
                std::vector<uint8_t> want(size_t(width) * 3, 255);
                for (uint32_t i = 0; i < width; ++i) {
                    const int64_t c = int64_t(i) - offC, r = row - offR;
                    if (c < 0 || c >= 701 || r < 0 || r >= 9) continue;
                    for (uint32_t k = 0; k < 3; ++k) want[i * 3 + k] = Pattern(uint32_t(c), uint32_t(r), k);
                }
                for (const quilvane::NamedColumnKernel& kernel : kernels) {
                    std::vector<uint8_t> line(size_t(width) * 3, 255);
                    quilvane::TransformRow(output, source, reader, row, LineView{line.data(), width, 3},
                                           kernel.evaluate);
                    ASSERT_EQ(line, want) << "row " << row << " " << kernel.name;
                }
                std::vector<uint8_t> line(size_t(width) * 3, 255);
                TransformRowPerPixel(output, source, reader, row, LineView{line.data(), width, 3});
                ASSERT_EQ(line, want) << "row " << row << " per pixel";
            }
        }
    }
}

// The interval evaluation against evaluating every column, over placements
// that put source edges on and near output pixel edges, rotate, mirror and
// scale. Lines start from a pattern so any stray write shows.
TEST(TransformRowEquivalence, IntervalMatchesEveryColumnEvaluated) {
    TempDir dir;
    ImageSpec spec;
    spec.width = 23;
    spec.height = 17;
    spec.samples = 3;
    spec.tileWidth = 16;
    spec.tileLength = 16;
    // One reader with room for everything, one whose cache holds a single
    // block, so that blocks are dropped in the middle of a row.
    quilvane::BlockCache tiny(1);
    CRasterReader roomy, cramped(&tiny);
    OpenSource(dir, "src.tif", spec, roomy);
    ASSERT_TRUE(cramped.Open(dir.File("src.tif")));
    const uint32_t outW = 64, outH = 48;
    Placement out;
    const CGeoTable output = FittedTable(dir, "out.txt", out, int32_t(outW), int32_t(outH));

    std::vector<Placement> placements;
    for (double deg : {0.0, 90.0, 180.0, -90.0, 15.0, -33.3, 1e-7, 89.9999999, 45.0})
        for (double pixel : {1.0, 0.5, 2.0, 1.0 / 3.0, 1.7})
            for (double shift : {0.0, 1.0, 0.999999999, 10.25})
                placements.push_back(
                    Placement{out.originX + 20 + shift, out.originY - 15 - shift, pixel, deg});
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int k = 0; k < 60; ++k)
        placements.push_back(Placement{out.originX + 30 + 40 * u(rng), out.originY - 24 + 30 * u(rng),
                                       1.5 + 1.4 * u(rng), 180.0 * u(rng)});

    const auto kernels = quilvane::RunnableColumnKernels();
    size_t covered = 0;
    for (size_t k = 0; k < placements.size(); ++k) {
        const CGeoTable src = FittedTable(dir, "src.txt", placements[k], 23, 17);
        // Every column kernel the machine runs, against the tables' own evaluation.
        for (const quilvane::NamedColumnKernel& kernel : kernels) {
            for (int32_t row = -2; row < int32_t(outH) + 2; ++row) {
                std::vector<uint8_t> fast(outW * 3), slow(outW * 3);
                for (size_t b = 0; b < fast.size(); ++b) fast[b] = slow[b] = uint8_t(b * 31 + row);
                const std::vector<uint8_t> before = fast;
                std::vector<uint8_t> fastCramped = fast;
                quilvane::TransformRow(output, src, roomy, row, LineView{fast.data(), outW, 3},
                                       kernel.evaluate);
                quilvane::TransformRow(output, src, cramped, row, LineView{fastCramped.data(), outW, 3},
                                       kernel.evaluate);
                TransformRowPerPixel(output, src, roomy, row, LineView{slow.data(), outW, 3});
                ASSERT_EQ(fast, slow) << "placement " << k << " row " << row << " " << kernel.name;
                ASSERT_EQ(fastCramped, slow) << "placement " << k << " row " << row << " " << kernel.name;
                covered += fast != before;
            }
        }
    }
    EXPECT_GT(covered, placements.size() * 30);  // the placements do reach the lines
}

// The rows a source can reach, worked out once: every row on which the
// per-pixel evaluation takes a pixel lies inside, at any line width, and the
// span is no more than a few rows wider than the rows reached.
TEST(SourceRowSpan, HoldsEveryRowThePixelsReach) {
    TempDir dir;
    ImageSpec spec;
    spec.width = 23;
    spec.height = 17;
    CRasterReader reader;
    OpenSource(dir, "src.tif", spec, reader);
    Placement out;
    const CGeoTable output = FittedTable(dir, "out.txt", out, 300, 200);
    std::vector<Placement> placements;
    for (double deg : {0.0, 90.0, 180.0, 15.0, -33.3, 1e-7, 89.9999999})
        for (double pixel : {1.0, 1.0 / 3.0, 4.0})
            for (double shift : {0.0, 0.999999999, 10.25})
                placements.push_back(
                    Placement{out.originX + 60 + shift, out.originY - 50 - shift, pixel, deg});
    const uint32_t width = 300;
    for (size_t k = 0; k < placements.size(); ++k) {
        const CGeoTable src = FittedTable(dir, "src.txt", placements[k], 23, 17);
        const quilvane::RowSpan span =
            quilvane::SourceRowSpan(quilvane::RowTransforms::Of(output, src), spec.width, spec.height);
        int32_t first = INT32_MAX, last = INT32_MIN;
        for (int32_t row = -150; row < 350; ++row) {
            std::vector<uint8_t> line(width, 7);
            TransformRowPerPixel(output, src, reader, row, LineView{line.data(), width, 1});
            if (line == std::vector<uint8_t>(width, 7)) continue;
            first = std::min(first, row);
            last = std::max(last, row);
            ASSERT_TRUE(span.Contains(row)) << "placement " << k << " row " << row;
        }
        ASSERT_LE(first, last) << "placement " << k;
        EXPECT_GE(first - span.first, 2) << "placement " << k;
        // Two rows and a source pixel and a half each way (the margin, and the
        // pixel before 0 that truncation takes), turned by up to 45 degrees.
        const int32_t slack = 3 + 2 * int32_t(std::ceil(placements[k].pixel));
        EXPECT_LE(first - span.first, slack) << "placement " << k;
        EXPECT_LE(span.last - last, slack) << "placement " << k;
    }
    // Degenerate transforms bound nothing: every row.
    quilvane::RowTransforms flat =
        quilvane::RowTransforms::Of(output, FittedTable(dir, "s.txt", out, 23, 17));
    flat.am2r.c2 = flat.am2r.c3 = 0;
    const quilvane::RowSpan every = quilvane::SourceRowSpan(flat, 23, 17);
    EXPECT_TRUE(every.Contains(INT32_MIN) && every.Contains(INT32_MAX));
}

// An output whose map X is a large origin cancelled by its row term, so the
// per-pixel evaluation loses the column step to rounding and moves in jumps
// of many source pixels, while the map position of column 0 is near zero.
// The guard band has to follow the magnitudes inside the evaluation, not
// the small result.
TEST(TransformRowEquivalence, IntervalHoldsWhenTheOutputOriginCancels) {
    TempDir dir;
    ImageSpec spec;
    spec.width = 23;
    spec.height = 17;
    CRasterReader reader;
    OpenSource(dir, "src.tif", spec, reader);
    auto table = [&](const std::string& name, const double(*pts)[4]) {
        const std::string path = dir.File(name);
        std::FILE* f = std::fopen(path.c_str(), "w");
        for (int k = 0; k < 3; ++k)
            std::fprintf(f, "Label%d (%.20f,%.20f) (%d,%d)\n", k + 1, pts[k][0], pts[k][1], int(pts[k][2]),
                         int(pts[k][3]));
        std::fclose(f);
        CGeoTable t;
        EXPECT_TRUE(t.Load(path));
        EXPECT_TRUE(t.Fit());
        return t;
    };
    // Column step 1e-8 m on an origin of 1e9 m, which row 1000 takes back to 0.
    const double outPts[3][4] = {{1e9, 0, 0, 0}, {1e9 + 1, 1e-3, 100000000, 0}, {0, 0, 0, 1000}};
    const CGeoTable output = table("out.txt", outPts);
    ASSERT_TRUE(output.HasTransforms());
    const uint32_t width = 64;
    size_t covered = 0;
    for (int k = 0; k < 120; ++k) {
        // Source pixels of 1e-8 m, the left edge swept across several rounding steps of the output.
        const double x = -2e-7 + k * 0.5e-8, y = 5e-8;
        const double srcPts[3][4] = {{x, y, 0, 0}, {x + 23e-8, y, 23, 0}, {x, y - 17e-8, 0, 17}};
        const CGeoTable source = table("src.txt", srcPts);
        ASSERT_TRUE(source.HasTransforms());
        for (int32_t row : {1000}) {
            std::vector<uint8_t> fast(width, 7), slow(width, 7);
            quilvane::TransformRow(output, source, reader, row, LineView{fast.data(), width, 1});
            TransformRowPerPixel(output, source, reader, row, LineView{slow.data(), width, 1});
            ASSERT_EQ(fast, slow) << "offset " << k << " row " << row;
            covered += slow != std::vector<uint8_t>(width, 7);
        }
    }
    EXPECT_GT(covered, 0u);
}

// Rotated sources wide enough for several chunks of columns, with one strip that fails
// to decode, at every pixel size: the columns on rows that decode take their
// pixels exactly as column by column, those on the damaged rows keep theirs,
// and a fourth sample of the line is never written.
TEST(TransformRowEquivalence, RotatedChunksSkipRowsThatFailToDecode) {
    TempDir dir;
    for (uint16_t samples : {1, 3, 4}) {
        ImageSpec spec;
        spec.width = 700;
        spec.height = 120;
        spec.samples = samples;
        spec.rowsPerStrip = 4;
        spec.compression = COMPRESSION_LZW;
        const std::string path = dir.File("src" + std::to_string(samples) + ".tif");
        ASSERT_TRUE(WriteImage(path, spec));
        uint64_t offset = 0, count = 0;
        {
            TIFF* tif = TIFFOpen(path.c_str(), "r");
            ASSERT_NE(tif, nullptr);
            offset = TIFFGetStrileOffset(tif, 5);  // rows 20 to 23
            count = TIFFGetStrileByteCount(tif, 5);
            TIFFClose(tif);
        }
        {
            std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(std::streamoff(offset));
            const std::string junk(size_t(count), '\xFF');
            f.write(junk.data(), std::streamsize(junk.size()));
        }
        CRasterReader fastReader, slowReader;
        ASSERT_TRUE(fastReader.Open(path));
        ASSERT_TRUE(slowReader.Open(path));
        const uint32_t outW = 800, outH = 300;
        Placement out;
        const CGeoTable output = FittedTable(dir, "out.txt", out, int32_t(outW), int32_t(outH));
        for (const Placement& p : {Placement{out.originX + 60.25, out.originY - 2.5, 1.1, 15.0},
                                   Placement{out.originX + 10.5, out.originY - 140.25, 0.9, -10.0}}) {
            const CGeoTable src = FittedTable(dir, "src.txt", p, 700, 120);
            size_t covered = 0, widest = 0;
            for (int32_t row = 0; row < int32_t(outH); ++row) {
                std::vector<uint8_t> fast(size_t(outW) * samples), slow;
                for (size_t b = 0; b < fast.size(); ++b) fast[b] = uint8_t(b * 31 + row);
                slow = fast;
                const std::vector<uint8_t> before = fast;
                quilvane::TransformRow(output, src, fastReader, row, LineView{fast.data(), outW, samples});
                TransformRowPerPixel(output, src, slowReader, row, LineView{slow.data(), outW, samples});
                ASSERT_EQ(fast, slow) << "samples " << samples << " row " << row;
                for (size_t b = 3; samples == 4 && b < fast.size(); b += 4) ASSERT_EQ(fast[b], before[b]);
                size_t changed = 0;
                for (size_t b = 0; b < fast.size(); b += samples) changed += fast[b] != before[b];
                covered += changed > 0;
                widest = std::max(widest, changed);
            }
            EXPECT_GT(covered, 20u) << "samples " << samples;
            EXPECT_GT(widest, 300u) << "samples " << samples;  // rows of several chunks
        }
    }
}

}  // namespace
}  // namespace quilvane::test
