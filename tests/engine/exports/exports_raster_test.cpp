// The raster exports through the built library, bound by name as a host binds
// them: opening sources, composing rows, writing outputs, teardown.
#include <gtest/gtest.h>

#include <cmath>

#include <filesystem>
#include <fstream>

#include "raster_fixtures.h"
#include "support/descriptors.h"
#include "support/grid_table.h"
#include "support/quilvane_loader.h"

namespace quilvane::test {
namespace {

class RasterExports : public ::testing::Test {
protected:
    // The engine state is process-wide: every test starts from a released one.
    void SetUp() override {
        q.TiffFree();
        q.TiffInit();
    }
    void TearDown() override {
        q.TiffFree();
        q.TiffInit();
    }

    // Writes image + table (name.tif / name.txt); returns the table's index.
    int AddSource(const std::string& name, const ImageSpec& spec, const Placement& p) {
        EXPECT_TRUE(WriteImage(dir.File(name + ".tif"), spec));
        EXPECT_TRUE(WriteTable(dir.File(name + ".txt"), p, int32_t(spec.width), int32_t(spec.height)));
        return q.TiffAddTable(dir.File(name + ".txt").c_str());
    }
    void SetOutput(const Placement& p, int32_t w, int32_t h) {
        ASSERT_TRUE(WriteTable(dir.File("output.txt"), p, w, h));
        ASSERT_EQ(q.TiffCreateFile(dir.File("output.txt").c_str()), 1);
    }

    QuilvaneLibrary q;
    TempDir dir;
};

ImageSpec Rgb(uint32_t w, uint32_t h, uint32_t seed = 0) {
    ImageSpec s;
    s.width = w;
    s.height = h;
    s.samples = 3;
    s.seed = seed;
    return s;
}
ImageSpec Grey(uint32_t w, uint32_t h) {
    ImageSpec s;
    s.width = w;
    s.height = h;
    return s;
}

TEST_F(RasterExports, OpenAllRastersOpensWhatIsSafeAndSetsSamples) {
    EXPECT_EQ(q.TiffOpenAllRasters(), 0);  // no tables
    EXPECT_EQ(q.TiffGetSamplesCount(), 0);

    ImageSpec tiled = Rgb(37, 29);
    tiled.tileWidth = tiled.tileLength = 16;
    ASSERT_EQ(AddSource("a", Rgb(7, 5), Placement{}), 0);
    ASSERT_EQ(AddSource("b", Grey(6, 4), Placement{}), 1);  // other samples count
    ASSERT_EQ(AddSource("c", tiled, Placement{}), 2);
    ASSERT_TRUE(WriteTable(dir.File("d.txt"), Placement{}, 4, 4));  // no image beside it
    ASSERT_EQ(q.TiffAddTable(dir.File("d.txt").c_str()), 3);
    // Exactly four characters go: "e.text" looks for "e..tif".
    ASSERT_TRUE(WriteImage(dir.File("e..tif"), Rgb(3, 2)));
    ASSERT_TRUE(WriteTable(dir.File("e.text"), Placement{}, 3, 2));
    ASSERT_EQ(q.TiffAddTable(dir.File("e.text").c_str()), 4);

    ASSERT_EQ(q.TiffOpenAllRasters(), 1);
    EXPECT_EQ(q.TiffGetSamplesCount(), 3);
    struct Size {
        unsigned w, h;
    };
    const Size want[] = {{7, 5}, {0, 0}, {37, 29}, {0, 0}, {3, 2}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(q.TiffGetImageWidth(i), want[i].w) << i;
        EXPECT_EQ(q.TiffGetImageHeight(i), want[i].h) << i;
    }
    for (int bad : {-1, 5, 1 << 30}) {
        EXPECT_EQ(q.TiffGetImageWidth(bad), 0u);
        EXPECT_EQ(q.TiffGetImageHeight(bad), 0u);
    }

    // A second call closes the first readers instead of leaking them.
    const int fds = OpenDescriptors();
    ASSERT_EQ(q.TiffOpenAllRasters(), 1);
    EXPECT_EQ(OpenDescriptors(), fds);
    EXPECT_EQ(q.TiffGetImageWidth(2), 37u);
    // A table added afterwards has no reader.
    ASSERT_EQ(AddSource("f", Rgb(2, 2), Placement{}), 5);
    EXPECT_EQ(q.TiffGetImageWidth(5), 0u);
}

TEST_F(RasterExports, FirstImageMissingLeavesEveryReaderClosed) {
    ASSERT_TRUE(WriteTable(dir.File("gone.txt"), Placement{}, 4, 4));
    ASSERT_EQ(q.TiffAddTable(dir.File("gone.txt").c_str()), 0);
    ASSERT_EQ(AddSource("a", Rgb(7, 5), Placement{}), 1);
    ASSERT_EQ(q.TiffOpenAllRasters(), 1);
    EXPECT_EQ(q.TiffGetSamplesCount(), 0);
    EXPECT_EQ(q.TiffGetImageWidth(1), 0u);
    EXPECT_EQ(q.TiffCreateNewRaster(dir.File("out.tif").c_str(), 4, 4), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.File("out.tif")));  // created, then given up
}

TEST_F(RasterExports, TableNameShorterThanFourCharactersOpensNothing) {
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.File(""));
    ASSERT_TRUE(WriteTable("t1", Placement{}, 4, 4));
    ASSERT_TRUE(WriteImage(".tif", Rgb(4, 4)));  // what a careless stem would find
    const int idx = q.TiffAddTable("t1");
    std::filesystem::current_path(cwd);
    ASSERT_EQ(idx, 0);
    ASSERT_EQ(q.TiffOpenAllRasters(), 1);
    EXPECT_EQ(q.TiffGetImageWidth(0), 0u);
    EXPECT_EQ(q.TiffGetSamplesCount(), 0);
}

TEST_F(RasterExports, LineRowsAndRawFile) {
    ASSERT_EQ(AddSource("a", Grey(20, 4), Placement{}), 0);
    ASSERT_EQ(q.TiffOpenAllRasters(), 1);
    const std::string raw = dir.File("out.kqr");

    EXPECT_EQ(q.TiffDumpCurLine(4), 0);  // no raw row file
    ASSERT_EQ(q.TiffCreateTmpRaster(raw.c_str()), 1);
    EXPECT_EQ(q.TiffCreateTmpRaster(dir.File("other.kqr").c_str()), 0);
    EXPECT_EQ(q.TiffDumpCurLine(4), 0);  // no line yet

    EXPECT_EQ(q.TiffMakeNewLine(8), -1);
    q.TiffInsertRowData(0, 3, 0, 2, 10, 16);  // source columns 10, 12, 14, 16
    q.TiffInsertRowData(0, 3, 1, 2, 10, 16);  // no reader: nothing
    q.TiffInsertRowData(0, 3, -1, 2, 10, 16);
    q.TiffTransfomRow(7, 0);
    ASSERT_EQ(q.TiffDumpCurLine(8), 1);
    EXPECT_EQ(q.TiffDumpCurLine(0), 1);  // writes nothing
    EXPECT_EQ(q.TiffDumpCurLine(9), 0);  // more than the line holds
    EXPECT_EQ(q.TiffDumpCurLine(-1), 0);

    EXPECT_EQ(q.TiffMakeNewLine(3), -1);  // refills its own three bytes only
    ASSERT_EQ(q.TiffDumpCurLine(5), 1);
    EXPECT_EQ(q.TiffMakeNewLine(12), -1);  // grows beyond the first capacity
    ASSERT_EQ(q.TiffDumpCurLine(12), 1);
    q.TiffInsertRowData(0, 0, 0, 2, 10, 10);
    EXPECT_EQ(q.TiffMakeNewLine((1u << 30) + 1), -1);  // more than 1 GiB: ignored, the line stays
    ASSERT_EQ(q.TiffDumpCurLine(12), 1);
    EXPECT_EQ(q.TiffCloseTmpRaster(), 0);
    EXPECT_EQ(q.TiffCloseTmpRaster(), 0);

    std::vector<uint8_t> want = {
        Pattern(10, 2, 0), Pattern(12, 2, 0), Pattern(14, 2, 0), Pattern(16, 2, 0), 255, 255, 255, 255};
    for (int k = 0; k < 3; ++k) want.push_back(255);
    want.push_back(Pattern(16, 2, 0));
    want.push_back(255);
    for (int k = 0; k < 12; ++k) want.push_back(255);
    want.push_back(Pattern(10, 2, 0));
    for (int k = 0; k < 11; ++k) want.push_back(255);
    EXPECT_EQ(ReadBytes(raw), want);
}

TEST_F(RasterExports, NewTiffRefusalsAndRows) {
    const std::string path = dir.File("out.tif");
    EXPECT_EQ(q.TiffCreateNewRaster(path.c_str(), 4, 2), 0);  // samples still 0
    EXPECT_TRUE(std::filesystem::exists(path));
    ASSERT_EQ(AddSource("a", Rgb(4, 2), Placement{}), 0);
    ASSERT_EQ(q.TiffOpenAllRasters(), 1);
    EXPECT_EQ(q.TiffCreateNewRaster(nullptr, 4, 2), 0);
    EXPECT_EQ(q.TiffCreateNewRaster(path.c_str(), 0, 2), 0);
    EXPECT_EQ(q.TiffCreateNewRaster(path.c_str(), -4, 2), 0);
    EXPECT_EQ(q.TiffDumpCurLineToTiff(0), 0);  // nothing open
    ASSERT_EQ(q.TiffCreateNewRaster(path.c_str(), 4, 2), 1);
    EXPECT_EQ(q.TiffCreateNewRaster(dir.File("b.tif").c_str(), 4, 2), 0);
    EXPECT_EQ(q.TiffDumpCurLineToTiff(0), 0);  // no line
    q.TiffMakeNewLine(3);
    EXPECT_EQ(q.TiffDumpCurLineToTiff(0), 0);  // the TIFF is wider than the line
    q.TiffMakeNewLine(4);
    q.TiffInsertRowData(0, 3, 0, 1, 3, 0);     // a mirrored run
    EXPECT_EQ(q.TiffDumpCurLineToTiff(2), 0);  // beyond the height: refused
    EXPECT_EQ(q.TiffDumpCurLineToTiff(-1), 0);
    ASSERT_EQ(q.TiffDumpCurLineToTiff(0), 1);
    q.TiffMakeNewLine(4);
    ASSERT_EQ(q.TiffDumpCurLineToTiff(1), 1);
    q.TiffCloseNewRaster();
    q.TiffCloseNewRaster();

    std::vector<uint8_t> want;
    for (uint32_t c : {3u, 2u, 1u, 0u})
        for (uint32_t s = 0; s < 3; ++s) want.push_back(Pattern(c, 1, s));
    want.resize(24, 255);
    const TiffImage written = ReadTiff(path);
    EXPECT_EQ(written.pixels, want);
    EXPECT_EQ(written.photometric, 2u);
}

TEST_F(RasterExports, LineMadeForFewerSamplesIsNeverOverrun) {
    // A grey composite fixes a 10-byte line; the next composite's first image is RGB.
    ASSERT_EQ(AddSource("g", Grey(10, 10), Placement{}), 0);
    SetOutput(Placement{}, 10, 10);
    ASSERT_EQ(q.TiffOpenAllRasters(), 1);
    q.TiffMakeNewLine(10);
    q.TiffCloseAllRasters();
    ASSERT_TRUE(WriteImage(dir.File("g.tif"), Rgb(10, 10)));
    ASSERT_EQ(q.TiffOpenAllRasters(), 1);
    ASSERT_EQ(q.TiffGetSamplesCount(), 3);
    // LineWidth is still 10 but the line holds 3 RGB pixels: only those are filled.
    q.TiffTransfomRow(0, 1);
    q.TiffInsertRowData(0, 9, 0, 1, 0, 9);
    ASSERT_EQ(q.TiffCreateTmpRaster(dir.File("o.kqr").c_str()), 1);
    EXPECT_EQ(q.TiffDumpCurLine(3), 1);
    EXPECT_EQ(q.TiffDumpCurLine(4), 0);
}

TEST_F(RasterExports, TeardownReleasesAndAllowsRecreation) {
    const int baseline = OpenDescriptors();
    ASSERT_EQ(AddSource("a", Rgb(6, 6), Placement{}), 0);
    SetOutput(Placement{}, 6, 6);
    ASSERT_EQ(q.TiffOpenAllRasters(), 1);
    ASSERT_EQ(q.TiffCreateTmpRaster(dir.File("o.kqr").c_str()), 1);
    ASSERT_EQ(q.TiffCreateNewRaster(dir.File("o.tif").c_str(), 6, 6), 1);
    q.TiffMakeNewLine(6);
    q.TiffTransfomRow(0, 0);
    ASSERT_EQ(q.TiffDumpCurLine(6), 1);
    EXPECT_GT(OpenDescriptors(), baseline);

    // Readers and outputs go; tables, line and samples stay.
    q.TiffCloseAllRasters();
    q.TiffCloseAllRasters();
    EXPECT_EQ(OpenDescriptors(), baseline);
    EXPECT_EQ(std::filesystem::file_size(dir.File("o.kqr")), 18u);  // the row written so far
    EXPECT_EQ(q.TiffGetImageWidth(0), 0u);
    EXPECT_EQ(q.TiffGetXByMeters(0, 1003.5, 4998.5), 3);
    EXPECT_EQ(q.TiffDumpCurLine(6), 0);
    ASSERT_EQ(q.TiffOpenAllRasters(), 1);
    EXPECT_EQ(q.TiffGetImageWidth(0), 6u);
    ASSERT_EQ(q.TiffCreateTmpRaster(dir.File("o.kqr").c_str()), 1);
    EXPECT_EQ(q.TiffDumpCurLine(6), 1);  // the line survived

    const double newX = q.TiffGetNewXByRaster(3, 2), newY = q.TiffGetNewYByRaster(3, 2);
    q.TiffFree();
    q.TiffFree();
    EXPECT_EQ(OpenDescriptors(), baseline);
    EXPECT_EQ(q.TiffGetSamplesCount(), 3);  // kept until the next TiffInit
    // The output table loses its name and points, not its coefficients.
    EXPECT_EQ(q.TiffGetNewXByRaster(3, 2), newX);
    EXPECT_EQ(q.TiffGetNewYByRaster(3, 2), newY);
    EXPECT_NE(newX, 0.0);
    EXPECT_EQ(q.TiffOpenAllRasters(), 0);  // no tables any more
    EXPECT_EQ(q.TiffGetXByMeters(0, 1003.5, 4998.5), 0);
    EXPECT_EQ(q.TiffCreateTmpRaster(dir.File("p.kqr").c_str()), 1);
    EXPECT_EQ(q.TiffDumpCurLine(0), 0);  // the line is gone
    q.TiffMakeNewLine(2);                // ... and made anew
    EXPECT_EQ(q.TiffDumpCurLine(2), 1);

    // TiffInit releases what is still held rather than leaking it.
    ASSERT_EQ(AddSource("a", Rgb(6, 6), Placement{}), 0);
    ASSERT_EQ(q.TiffOpenAllRasters(), 1);
    EXPECT_EQ(q.TiffInit(), 1);
    EXPECT_EQ(q.TiffInit(), 1);
    EXPECT_EQ(OpenDescriptors(), baseline);
    EXPECT_EQ(q.TiffGetSamplesCount(), 0);
    EXPECT_EQ(q.TiffCloseTmpRaster(), 0);  // closed by TiffInit
}

// The per-pixel rule, computed here from the exported coordinate queries and
// the fixtures' own pixel function, with no use of the engine's readers. The
// queries truncate toward zero; where they answer 0, the sheet's placement
// tells a position left of or above it (below 0), which takes nothing.
void ReferencePixels(QuilvaneLibrary& q, int table, const ImageSpec& spec, const Placement& placed,
                     int32_t row, uint32_t width, std::vector<uint8_t>& line) {
    for (uint32_t i = 0; i < width; ++i) {
        const double x = q.TiffGetNewXByRaster(int32_t(i), row);
        const double y = q.TiffGetNewYByRaster(int32_t(i), row);
        const int32_t c = q.TiffGetXByMeters(table, x, y);
        const int32_t r = q.TiffGetYByMeters(table, x, y);
        if (uint32_t(r) >= spec.height || uint32_t(c) >= spec.width) continue;
        double exactC = 0, exactR = 0;
        placed.RasterOf(x, y, &exactC, &exactR);
        if ((c == 0 && exactC < 0) || (r == 0 && exactR < 0)) continue;
        for (uint32_t s = 0; s < 3; ++s) line[i * 3 + s] = Pattern(uint32_t(c), uint32_t(r), s, spec.seed);
    }
}

// Two sheets side by side, the output grid offset across their seam, or one
// sheet of twice the pixel size: each output pixel takes the pixel that
// contains its corner (worked out here from the placements), the later sheet
// on top, and no sheet reaches past its edge onto the other's pixels.
TEST_F(RasterExports, SheetsMeetWhereTheirPixelsMeet) {
    struct Case {
        const char* name;
        double offsetX, offsetY;  // of the output, in metres
        double secondPixel;
        bool reversed;
    };
    const Case cases[] = {
        {"0.3 across", 0.3, 0, 1, false},
        {"0.7 across, right first", 0.7, 0, 1, true},
        {"0.3 down", 0, 0.3, 1, false},
        {"1 m beside 2 m", 0, 0, 2, false},
        {"2 m beside 1 m, 0.3 across", 0.3, 0, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        q.TiffFree();
        q.TiffInit();
        const uint32_t W = 40, H = 12;
        const Placement out{1000.0 + c.offsetX, 2000.0 - c.offsetY, 1.0, 0.0};
        SetOutput(out, int32_t(W), int32_t(H));
        const ImageSpec left = Rgb(20, 14, 1);
        const ImageSpec right = Rgb(uint32_t(20 / c.secondPixel), uint32_t(14 / c.secondPixel), 2);
        const Placement leftAt{1000.0, 2000.0, 1.0, 0.0}, rightAt{1020.0, 2000.0, c.secondPixel, 0.0};
        const ImageSpec specs[2] = {c.reversed ? right : left, c.reversed ? left : right};
        const Placement placed[2] = {c.reversed ? rightAt : leftAt, c.reversed ? leftAt : rightAt};
        for (int t = 0; t < 2; ++t)
            ASSERT_EQ(AddSource("seam" + std::to_string(&c - cases) + char('a' + t), specs[t], placed[t]), t);
        ASSERT_EQ(q.TiffOpenAllRasters(), 1);
        const std::string raw = dir.File("seam" + std::to_string(&c - cases) + ".kqr");
        ASSERT_EQ(q.TiffCreateTmpRaster(raw.c_str()), 1);
        std::vector<uint8_t> expected;
        for (uint32_t row = 0; row < H; ++row) {
            EXPECT_EQ(q.TiffMakeNewLine(W), -1);
            for (int t = 0; t < 2; ++t) q.TiffTransfomRow(t, int32_t(row));
            ASSERT_EQ(q.TiffDumpCurLine(int32_t(W)), 1);
            std::vector<uint8_t> line(W * 3, 255);
            for (uint32_t i = 0; i < W; ++i)
                for (int t = 0; t < 2; ++t) {
                    double u = 0, v = 0;
                    placed[t].RasterOf(out.MeterX(i, row), out.MeterY(i, row), &u, &v);
                    if (!(u >= 0 && v >= 0 && u < specs[t].width && v < specs[t].height)) continue;
                    for (uint32_t k = 0; k < 3; ++k)
                        line[i * 3 + k] =
                            Pattern(uint32_t(std::floor(u)), uint32_t(std::floor(v)), k, specs[t].seed);
                }
            expected.insert(expected.end(), line.begin(), line.end());
        }
        EXPECT_EQ(q.TiffCloseTmpRaster(), 0);
        EXPECT_TRUE(ReadBytes(raw) == expected);
    }
}

TEST_F(RasterExports, MosaicOfSeveralSourcesMatchesThePerPixelRule) {
    const uint32_t W = 90, H = 70;
    Placement out{5000.0, 9000.0, 1.0, 0.0};
    SetOutput(out, int32_t(W), int32_t(H));

    ImageSpec a = Rgb(40, 30, 1);  // stripped, axis-aligned, top left
    ImageSpec b = Rgb(45, 37, 2);  // tiled, rotated, over the middle
    b.tileWidth = b.tileLength = 16;
    ImageSpec c = Rgb(33, 50, 3);  // LZW strips of 8 rows, finer pixels, mirrored
    c.compression = COMPRESSION_LZW;
    c.rowsPerStrip = 8;
    const ImageSpec specs[] = {a, b, c};
    const Placement placed[] = {{out.originX - 3.3, out.originY + 2.6, 1.0, 0.0},
                                {out.originX + 25.1, out.originY - 12.7, 1.1, 23.0},
                                {out.originX + 86.2, out.originY - 66.4, 0.8, 180.0 + 7.5}};
    for (int t = 0; t < 3; ++t) ASSERT_EQ(AddSource(std::string(1, char('a' + t)), specs[t], placed[t]), t);
    ASSERT_EQ(q.TiffOpenAllRasters(), 1);
    ASSERT_EQ(q.TiffCreateNewRaster(dir.File("mosaic.tif").c_str(), int32_t(W), int32_t(H)), 1);
    ASSERT_EQ(q.TiffCreateTmpRaster(dir.File("mosaic.kqr").c_str()), 1);

    std::vector<uint8_t> expected;
    for (uint32_t row = 0; row < H; ++row) {
        EXPECT_EQ(q.TiffMakeNewLine(W), -1);
        std::vector<uint8_t> line(W * 3, 255);
        for (int t = 0; t < 3; ++t) {
            q.TiffTransfomRow(t, int32_t(row));
            ReferencePixels(q, t, specs[t], placed[t], int32_t(row), W, line);
        }
        ASSERT_EQ(q.TiffDumpCurLineToTiff(int32_t(row)), 1);
        ASSERT_EQ(q.TiffDumpCurLine(int32_t(W)), 1);
        expected.insert(expected.end(), line.begin(), line.end());
    }
    q.TiffCloseNewRaster();
    EXPECT_EQ(q.TiffCloseTmpRaster(), 0);
    q.TiffCloseAllRasters();

    EXPECT_EQ(ReadBytes(dir.File("mosaic.kqr")), expected);
    EXPECT_EQ(ReadTiff(dir.File("mosaic.tif")).pixels, expected);
    // Every source shows, and some of the output stays uncovered.
    size_t white = 0;
    for (size_t p = 0; p < expected.size(); p += 3)
        white += expected[p] == 255 && expected[p + 1] == 255 && expected[p + 2] == 255;
    EXPECT_GT(white, 100u);
    EXPECT_LT(white, size_t(W) * H / 2);
}

// A sheet cut from the output's own grid at real-world map coordinates is
// copied pixel for pixel, at pixel sizes from 1 cm to 10 m, with the exact
// solve and with least squares; the columns and rows around it stay 255.
TEST_F(RasterExports, SheetsOnTheOutputGridAreCopiedPixelForPixel) {
    const int64_t sheetW = 1000, sheetH = 120, offC = 1234, offR = 567;
    const ImageSpec sheet = Grey(uint32_t(sheetW), uint32_t(sheetH));
    ASSERT_TRUE(WriteImage(dir.File("sheet.tif"), sheet));
    const uint32_t width = uint32_t(offC + sheetW + 2);
    const int32_t firstRow = int32_t(offR - 1), rows = int32_t(sheetH + 2);
    // The expected rows firstRow .. firstRow + rows - 1.
    std::vector<uint8_t> expected(size_t(width) * size_t(rows), 255);
    for (int32_t k = 0; k < rows; ++k)
        for (uint32_t i = 0; i < width; ++i) {
            const int64_t c = int64_t(i) - offC, r = int64_t(firstRow + k) - offR;
            if (c >= 0 && c < sheetW && r >= 0 && r < sheetH)
                expected[size_t(k) * width + i] = Pattern(uint32_t(c), uint32_t(r), 0);
        }
    for (const quilvane::test::MapGrid& grid : quilvane::test::UtmGrids({100, 1000, 5000, 100000})) {
        for (PointSet set : {PointSet::Three, PointSet::Five}) {
            SCOPED_TRACE(quilvane::test::Decimal(grid.x0) + " " + quilvane::test::Decimal(grid.y0) +
                         ", pixel " + quilvane::test::Decimal(grid.pixel) + ", " + Name(set));
            q.TiffFree();
            q.TiffInit();
            std::ofstream(dir.File("output.txt")) << GridTableText(grid, 0, 0, 10000, 10000, set);
            std::ofstream(dir.File("sheet.txt")) << GridTableText(grid, offC, offR, sheetW, sheetH, set);
            ASSERT_EQ(q.TiffCreateFile(dir.File("output.txt").c_str()), 1);
            ASSERT_EQ(q.TiffAddTable(dir.File("sheet.txt").c_str()), 0);
            ASSERT_EQ(q.TiffOpenAllRasters(), 1);
            ASSERT_EQ(q.TiffCreateTmpRaster(dir.File("mosaic.kqr").c_str()), 1);
            for (int32_t k = 0; k < rows; ++k) {
                q.TiffMakeNewLine(width);
                q.TiffTransfomRow(0, firstRow + k);
                ASSERT_EQ(q.TiffDumpCurLine(int32_t(width)), 1);
            }
            ASSERT_EQ(q.TiffCloseTmpRaster(), 0);
            const std::vector<uint8_t> got = ReadBytes(dir.File("mosaic.kqr"));
            ASSERT_EQ(got.size(), expected.size());
            size_t differing = 0;
            for (size_t b = 0; b < got.size(); ++b) differing += got[b] != expected[b];
            EXPECT_EQ(differing, 0u);
        }
    }
}

}  // namespace
}  // namespace quilvane::test
