// The table exports as a host sees them: the built library, bound by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/decimal_comma_locale.h"
#include "support/grid_table.h"
#include "support/quilvane_loader.h"
#include "support/temp_dir.h"
#include "worked_table.h"

namespace quilvane::test {
namespace {

const char* kTwoPoints = "Label1 (1,2) (3,4)\nLabel2 (5,6) (7,8)\n";
const char* kCollinear = "Label (1000,2000) (0,0)\nLabel (1010,2000) (10,0)\nLabel (1020,2000) (20,0)\n";
// Raster columns run along map Y: not rectified.
const char* kRotated =
    "Label (1000.0, 2000.0) (0,0)\nLabel (1000.0, 1990.0) (10,0)\n"
    "Label (990.0, 2000.0) (0,10)\nLabel (990.0, 1990.0) (10,10)\n";

// Every test gets the library freshly loaded, so its state is the state right
// after load whatever ran before.
class TableExports : public ::testing::Test {
protected:
    void SetUp() override {
        lib_ = std::make_unique<QuilvaneLibrary>();
        ASSERT_EQ(lib_->TiffInit(), 1);
    }
    void TearDown() override {
        lib_->TiffFree();
        lib_.reset();
    }
    QuilvaneLibrary& Lib() { return *lib_; }

    std::string Table(const std::string& name, const std::string& text) { return dir_.Write(name, text); }
    std::string Example() { return Table("example.txt", quilvane::test::kThreePointTable); }

    TempDir dir_;

private:
    std::unique_ptr<QuilvaneLibrary> lib_;
};

TEST_F(TableExports, RightAfterLoadEveryQueryAnswersItsEmptyValue) {
    QuilvaneLibrary& q = Lib();
    EXPECT_EQ(q.TiffGetNewXByMeters(1005.0, 1995.0), 0);
    EXPECT_EQ(q.TiffGetNewYByMeters(1005.0, 1995.0), 0);
    EXPECT_EQ(q.TiffGetNewXByRaster(5, 5), 0.0);
    EXPECT_EQ(q.TiffGetNewYByRaster(5, 5), 0.0);
    EXPECT_EQ(q.TiffGetXByMeters(0, 1.0, 1.0), 0);
    EXPECT_EQ(q.TiffGetYByRaster(0, 1, 1), 0.0);
    EXPECT_EQ(q.TiffCheckRectify(0), 0);
    // The NaN of the division 0.0 / 0 itself, bit for bit (its sign differs
    // between processors), not just any NaN.
    volatile double noTables = 0.0;
    const double divided = 0.0 / noTables;
    for (auto middle : {q.TiffGetMiddleAm2r, q.TiffGetMiddleAr2m, q.TiffGetMiddleBm2r, q.TiffGetMiddleBr2m})
        for (int k : {1, 2, 3, 4}) {
            const double mean = middle(k);
            EXPECT_TRUE(std::isnan(mean));
            EXPECT_EQ(std::memcmp(&mean, &divided, sizeof mean), 0) << k;
        }
    EXPECT_EQ(q.TiffInit(), 1);
}

TEST_F(TableExports, OutputTableAnswersTheWorkedExample) {
    QuilvaneLibrary& q = Lib();
    ASSERT_EQ(q.TiffCreateFile(Example().c_str()), 1);
    EXPECT_EQ(q.TiffGetNewXByMeters(1005.0, 1995.0), 5);
    EXPECT_EQ(q.TiffGetNewYByMeters(1005.0, 1995.0), 5);
    EXPECT_NEAR(q.TiffGetNewXByRaster(5, 5), 1005.0, 1e-9);
    EXPECT_NEAR(q.TiffGetNewYByRaster(5, 5), 1995.0, 1e-9);
    // -0.5 is column 0, not -1: truncation, never rounding down.
    EXPECT_EQ(q.TiffGetNewXByMeters(999.5, 2000.0), 0);
    EXPECT_EQ(q.TiffGetNewYByMeters(1000.0, 2000.5), 0);
    EXPECT_EQ(q.TiffGetNewXByMeters(998.5, 2000.0), -1);
    // No int32 holds these columns.
    EXPECT_EQ(q.TiffGetNewXByMeters(1e12, 0.0), INT_MIN);
    EXPECT_EQ(q.TiffGetNewXByMeters(NAN, 0.0), INT_MIN);
    EXPECT_EQ(q.TiffGetNewYByMeters(0.0, INFINITY), INT_MIN);
}

TEST_F(TableExports, OutputTableFailuresLeaveItExactlyAsItWas) {
    QuilvaneLibrary& q = Lib();
    const std::string example = Example();
    ASSERT_EQ(q.TiffCreateFile(example.c_str()), 1);
    const std::string dump = dir_.File("dump.txt");
    ASSERT_EQ(q.TiffDumpAll(dump.c_str()), 0);
    const std::string before = quilvane::test::ReadFile(dump);

    const std::string failing[] = {
        dir_.File("missing.txt"),
        Table("collinear.txt", kCollinear),
        Table("malformed.txt", "Label (1,2) (3 4)\n"),
        Table("overflow.txt", "Label (1,2) (3,4294967296)\n"),
    };
    for (const std::string& path : failing) {
        EXPECT_EQ(q.TiffCreateFile(path.c_str()), 0) << path;
        ASSERT_EQ(q.TiffDumpAll(dump.c_str()), 0);
        EXPECT_EQ(quilvane::test::ReadFile(dump), before) << path;  // same name, same coefficients
    }
    EXPECT_EQ(q.TiffCreateFile(nullptr), 0);
    EXPECT_EQ(q.TiffGetNewXByMeters(1005.0, 1995.0), 5);
}

TEST_F(TableExports, ReloadingWithFewerThanThreePointsKeepsTheCoefficients) {
    QuilvaneLibrary& q = Lib();
    ASSERT_EQ(q.TiffCreateFile(Example().c_str()), 1);
    EXPECT_EQ(q.TiffCreateFile(Table("two.txt", kTwoPoints).c_str()), 1);
    EXPECT_EQ(q.TiffGetNewXByMeters(1005.0, 1995.0), 5);
    EXPECT_EQ(q.TiffCreateFile(Table("none.txt", "no points here\n").c_str()), 1);
    EXPECT_NEAR(q.TiffGetNewYByRaster(0, 10), 1990.0, 1e-9);
}

TEST_F(TableExports, AddTableHandsOutPositionsOnlyForAcceptedTables) {
    QuilvaneLibrary& q = Lib();
    const std::string example = Example();
    EXPECT_EQ(q.TiffAddTable(example.c_str()), 0);
    EXPECT_EQ(q.TiffAddTable(dir_.File("missing.txt").c_str()), -1);
    EXPECT_EQ(q.TiffAddTable(Table("collinear.txt", kCollinear).c_str()), -1);
    EXPECT_EQ(q.TiffAddTable(Table("malformed.txt", "Label (1,2)\n").c_str()), -1);
    EXPECT_EQ(q.TiffAddTable(nullptr), -1);
    EXPECT_EQ(q.TiffAddTable(Table("two.txt", kTwoPoints).c_str()), 1);
    EXPECT_EQ(q.TiffAddTable(Table("empty.txt", "").c_str()), 2);
    EXPECT_EQ(q.TiffAddTable(example.c_str()), 3);
}

TEST_F(TableExports, PerTableQueriesAnswerZeroOutsideTheList) {
    QuilvaneLibrary& q = Lib();
    ASSERT_EQ(q.TiffAddTable(Example().c_str()), 0);
    ASSERT_EQ(q.TiffAddTable(Table("two.txt", kTwoPoints).c_str()), 1);
    EXPECT_EQ(q.TiffGetXByMeters(0, 1005.0, 1995.0), 5);
    EXPECT_EQ(q.TiffGetYByMeters(0, 1005.0, 1995.0), 5);
    EXPECT_NEAR(q.TiffGetXByRaster(0, 10, 0), 1010.0, 1e-9);
    EXPECT_NEAR(q.TiffGetYByRaster(0, 0, 10), 1990.0, 1e-9);
    // A table with two points has no transforms: every evaluation is 0.
    EXPECT_EQ(q.TiffGetXByMeters(1, 1005.0, 1995.0), 0);
    EXPECT_EQ(q.TiffGetYByRaster(1, 10, 10), 0.0);
    for (int table : {-1, 2, INT_MIN, INT_MAX}) {
        EXPECT_EQ(q.TiffGetXByMeters(table, 1005.0, 1995.0), 0) << table;
        EXPECT_EQ(q.TiffGetYByMeters(table, 1005.0, 1995.0), 0) << table;
        EXPECT_EQ(q.TiffGetXByRaster(table, 10, 0), 0.0) << table;
        EXPECT_EQ(q.TiffGetYByRaster(table, 0, 10), 0.0) << table;
        EXPECT_EQ(q.TiffCheckRectify(table), 0) << table;
    }
}

TEST_F(TableExports, MiddleCoefficientsAverageOverEverySourceTable) {
    QuilvaneLibrary& q = Lib();
    ASSERT_EQ(q.TiffAddTable(Example().c_str()), 0);
    // Shifted by 100 m in X: Am2r c1 is -1100, Ar2m c1 1100.
    ASSERT_EQ(q.TiffAddTable(Table("shifted.txt",
                                   "Label (1100.0, 2000.0) (0,0)\nLabel (1110.0, 2000.0) (10,0)\n"
                                   "Label (1100.0, 1990.0) (0,10)\n")
                                 .c_str()),
              1);
    EXPECT_NEAR(q.TiffGetMiddleAm2r(1), -1050.0, 1e-9);
    EXPECT_NEAR(q.TiffGetMiddleAr2m(1), 1050.0, 1e-9);
    EXPECT_NEAR(q.TiffGetMiddleBm2r(1), 2000.0, 1e-9);
    EXPECT_NEAR(q.TiffGetMiddleBr2m(3), -1.0, 1e-9);
    // A table without transforms counts as zeros.
    ASSERT_EQ(q.TiffAddTable(Table("two.txt", kTwoPoints).c_str()), 2);
    EXPECT_NEAR(q.TiffGetMiddleAr2m(1), 2100.0 / 3.0, 1e-9);
    EXPECT_NEAR(q.TiffGetMiddleAm2r(2), 2.0 / 3.0, 1e-12);
    for (int k : {0, 4, -1, INT_MAX}) {
        EXPECT_EQ(q.TiffGetMiddleAr2m(k), 0.0) << k;
        EXPECT_EQ(q.TiffGetMiddleBm2r(k), 0.0) << k;
    }
}

TEST_F(TableExports, CheckRectifyComparesTheTruncatedStepWithTheStoredPosition) {
    QuilvaneLibrary& q = Lib();
    const struct {
        const char* name;
        const char* text;
        int expected;
    } cases[] = {
        {"example_steps_along_x", quilvane::test::kThreePointTable, 1},
        {"columns_along_map_y", kRotated, 0},
        // First two points further apart in Y: the step keeps the column.
        {"steps_along_y",
         "Label (1000.0, 2000.0) (0,0)\nLabel (1000.0, 1990.0) (0,10)\nLabel (1010.0, 2000.0) (10,0)\n", 1},
        {"two_points_without_transforms", kTwoPoints, 0},
        {"one_point", "Label (1,2) (0,0)\n", 0},
        {"no_points", "", 0},
    };
    int index = 0;
    for (const auto& c : cases) {
        ASSERT_EQ(q.TiffAddTable(Table(std::string(c.name) + ".txt", c.text).c_str()), index) << c.name;
        EXPECT_EQ(q.TiffCheckRectify(index), c.expected) << c.name;
        ++index;
    }
}

int CountLines(const std::string& text) {
    int lines = 0;
    for (size_t at = text.find("\r\r\n"); at != std::string::npos; at = text.find("\r\r\n", at + 3)) ++lines;
    return lines;
}

TEST_F(TableExports, DumpAllWritesSourcesThenTheOutputTable) {
    QuilvaneLibrary& q = Lib();
    const std::string source = Table("source.txt", kTwoPoints);
    const std::string output = Example();
    // The host owns its strings: the engine keeps copies of the names.
    std::string hostBuffer = source;
    ASSERT_EQ(q.TiffAddTable(hostBuffer.c_str()), 0);
    hostBuffer = output;
    ASSERT_EQ(q.TiffCreateFile(hostBuffer.c_str()), 1);
    hostBuffer.assign(hostBuffer.size(), 'x');
    const std::string dump = dir_.File("dump.txt");
    ASSERT_EQ(q.TiffDumpAll(dump.c_str()), 0);
    const std::string text = quilvane::test::ReadFile(dump);

    const std::string zeros = "      0.00000000,       0.00000000,       0.00000000\r\r\n";
    const std::string sourceLines =
        source + "\r\r\nAm2r = " + zeros + "Bm2r = " + zeros + "Ar2m = " + zeros + "Br2m = " + zeros;
    ASSERT_EQ(text.compare(0, sourceLines.size(), sourceLines), 0) << text;
    const std::string rest = text.substr(sourceLines.size());
    EXPECT_EQ(rest.rfind(output + "\r\r\nAm2r = ", 0), 0u) << rest;
    EXPECT_EQ(CountLines(text), 10);
    EXPECT_EQ(text.substr(text.size() - 3), "\r\r\n");
    // Every newline of the file belongs to a CR CR LF ending.
    size_t newlines = 0;
    for (char ch : text) newlines += ch == '\n';
    EXPECT_EQ(newlines, 10u);
}

// The output table's five lines with an empty name; an old file is replaced.
TEST_F(TableExports, DumpAllOfAFreshEngineIsFiveEmptyLines) {
    QuilvaneLibrary& q = Lib();
    const std::string dump = Table("dump.txt", "old content that must go\n");
    ASSERT_EQ(q.TiffDumpAll(dump.c_str()), 0);
    const std::string zeros = "      0.00000000,       0.00000000,       0.00000000\r\r\n";
    EXPECT_EQ(quilvane::test::ReadFile(dump),
              "\r\r\nAm2r = " + zeros + "Bm2r = " + zeros + "Ar2m = " + zeros + "Br2m = " + zeros);
}

TEST_F(TableExports, DumpAllToAnUncreatablePathFailsAndWritesNothing) {
    QuilvaneLibrary& q = Lib();
    ASSERT_EQ(q.TiffCreateFile(Example().c_str()), 1);
    const std::string inMissingFolder = dir_.File("no/such/folder/dump.txt");
    EXPECT_EQ(q.TiffDumpAll(inMissingFolder.c_str()), -1);
    EXPECT_FALSE(std::filesystem::exists(dir_.File("no")));
    EXPECT_EQ(q.TiffDumpAll(dir_.File("").c_str()), -1);  // a directory
    EXPECT_EQ(q.TiffDumpAll(""), -1);
    EXPECT_EQ(q.TiffDumpAll(nullptr), -1);
    // A device that refuses every write: robustness/output_device_full_test.cpp.
}

TEST_F(TableExports, ADecimalCommaLocaleChangesNeitherPointsNorDump) {
    QuilvaneLibrary& q = Lib();
    const std::string table = Table("decimals.txt",
                                    "Label (1000.25, 2000.75) (0,0)\nLabel (1010.25, 2000.75) (10,0)\n"
                                    "Label (1000.25, 1990.75) (0,10)\n");
    ASSERT_EQ(q.TiffCreateFile(table.c_str()), 1);
    const std::string classicDump = dir_.File("classic.txt");
    ASSERT_EQ(q.TiffDumpAll(classicDump.c_str()), 0);

    quilvane::test::DecimalCommaLocale locale;
    if (!locale.Active()) GTEST_SKIP() << quilvane::test::DecimalCommaLocale::kMissing;
    ASSERT_EQ(q.TiffCreateFile(table.c_str()), 1);
    EXPECT_NEAR(q.TiffGetNewXByRaster(0, 0), 1000.25, 1e-9);
    EXPECT_NEAR(q.TiffGetNewYByRaster(0, 0), 2000.75, 1e-9);
    const std::string commaDump = dir_.File("comma.txt");
    ASSERT_EQ(q.TiffDumpAll(commaDump.c_str()), 0);
    EXPECT_EQ(quilvane::test::ReadFile(commaDump), quilvane::test::ReadFile(classicDump));
}

// A sheet cut from the output's own grid: every output pixel must take the
// sheet pixel at the same place, at real-world map coordinates and every pixel
// size, for three (exact solve) and more (least squares) control points on
// both tables. The unsnapped positions, worked out from the fitted
// coefficients, must lie within 1e-6 pixel of the whole numbers they stand for.
TEST_F(TableExports, SheetsOnTheOutputGridMapPixelForPixel) {
    QuilvaneLibrary& q = Lib();
    const int64_t sheetW = 2000, sheetH = 2000, offC = 1234, offR = 567;
    std::mt19937 rng(2024);
    // Output pixels inside the sheet, and a ring just around its edges.
    std::vector<std::pair<int, int>> pixels;
    for (int k = 0; k < 20000; ++k)
        pixels.emplace_back(int(offC + int64_t(rng() % sheetW)), int(offR + int64_t(rng() % sheetH)));
    for (int64_t k = -1; k <= sheetW; ++k)
        for (int64_t r : {int64_t(-1), int64_t(0), sheetH - 1, sheetH})
            pixels.emplace_back(int(offC + k), int(offR + r));
    for (int64_t k = -1; k <= sheetH; ++k)
        for (int64_t c : {int64_t(-1), int64_t(0), sheetW - 1, sheetW})
            pixels.emplace_back(int(offC + c), int(offR + k));

    double worst = 0.0;
    for (const MapGrid& grid : quilvane::test::UtmGrids(quilvane::test::AllPixelSizes())) {
        for (PointSet set : {PointSet::Three, PointSet::Four, PointSet::Five, PointSet::Nine}) {
            const std::string what = quilvane::test::Decimal(grid.x0) + " " +
                                     quilvane::test::Decimal(grid.y0) + ", pixel " +
                                     quilvane::test::Decimal(grid.pixel) + ", " + Name(set);
            SCOPED_TRACE(what);
            q.TiffFree();
            q.TiffInit();
            const std::string output = Table("output.txt", GridTableText(grid, 0, 0, 10000, 10000, set));
            const std::string sheet =
                Table("sheet.txt", GridTableText(grid, offC, offR, sheetW, sheetH, set));
            ASSERT_EQ(q.TiffCreateFile(output.c_str()), 1);
            ASSERT_EQ(q.TiffAddTable(sheet.c_str()), 0);
            // With one source table the averages are its own coefficients.
            const double a[3] = {q.TiffGetMiddleAm2r(1), q.TiffGetMiddleAm2r(2), q.TiffGetMiddleAm2r(3)};
            const double b[3] = {q.TiffGetMiddleBm2r(1), q.TiffGetMiddleBm2r(2), q.TiffGetMiddleBm2r(3)};
            size_t off = 0;
            for (const auto& [i, j] : pixels) {
                const double x = q.TiffGetNewXByRaster(i, j), y = q.TiffGetNewYByRaster(i, j);
                const int c = q.TiffGetXByMeters(0, x, y), r = q.TiffGetYByMeters(0, x, y);
                off += c != i - offC || r != j - offR;
                worst = std::max({worst, std::fabs(a[0] + (a[2] * y + a[1] * x) - (i - offC)),
                                  std::fabs(b[0] + (b[2] * y + b[1] * x) - (j - offR))});
                // The output table's own metres-to-raster fit brings it back.
                off += q.TiffGetNewXByMeters(x, y) != i || q.TiffGetNewYByMeters(x, y) != j;
            }
            EXPECT_EQ(off, 0u) << "of " << pixels.size() << " pixels";
            EXPECT_EQ(q.TiffCheckRectify(0), 1);
        }
    }
    std::printf("largest position error: %.3g pixel\n", worst);
    EXPECT_LT(worst, 1e-6);
}

// Map X = column and map Y = -row: every pixel of an odd-sized raster maps
// onto itself both ways, also where the fitted slope is not exactly 1.
TEST_F(TableExports, IdentityTableMapsEveryPixelToItself) {
    QuilvaneLibrary& q = Lib();
    const std::pair<int, int> sizes[] = {{157, 151}, {3, 5}, {49, 97}, {1001, 3}, {641, 479}};
    for (const auto& [w, h] : sizes) {
        for (PointSet set : {PointSet::Three, PointSet::Four, PointSet::Five}) {
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", " + Name(set));
            q.TiffFree();
            q.TiffInit();
            const std::string table =
                Table("identity.txt",
                      GridTableText(MapGrid{0, 0, quilvane::test::kUnitsPerMetre}, 0, 0, w, h, set));
            ASSERT_EQ(q.TiffCreateFile(table.c_str()), 1);
            ASSERT_EQ(q.TiffAddTable(table.c_str()), 0);
            size_t off = 0;
            for (int r = 0; r < h; ++r) {
                for (int c = 0; c < w; ++c) {
                    const double x = q.TiffGetNewXByRaster(c, r), y = q.TiffGetNewYByRaster(c, r);
                    off += std::fabs(x - c) > 1e-9 || std::fabs(y + r) > 1e-9;
                    off += q.TiffGetXByMeters(0, c, -r) != c || q.TiffGetYByMeters(0, c, -r) != r;
                    off += q.TiffGetNewXByMeters(x, y) != c || q.TiffGetNewYByMeters(x, y) != r;
                }
            }
            EXPECT_EQ(off, 0u);
        }
    }
}

// Least squares in long double from centred sums and Cramer's rule: an
// independent reference for c1 + c2 x + c3 y fitted to (x, y) -> t.
struct ReferencePlane {
    long double c1, c2, c3;
    long double At(long double x, long double y) const { return c1 + c2 * x + c3 * y; }
};

ReferencePlane LeastSquares(const std::vector<long double>& x, const std::vector<long double>& y,
                            const std::vector<long double>& t) {
    const long double n = x.size();
    long double mx = 0, my = 0, mt = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        mx += x[i];
        my += y[i];
        mt += t[i];
    }
    mx /= n;
    my /= n;
    mt /= n;
    long double sxx = 0, sxy = 0, syy = 0, sxt = 0, syt = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const long double dx = x[i] - mx, dy = y[i] - my, dt = t[i] - mt;
        sxx += dx * dx;
        sxy += dx * dy;
        syy += dy * dy;
        sxt += dx * dt;
        syt += dy * dt;
    }
    const long double det = sxx * syy - sxy * sxy;
    const long double c2 = (sxt * syy - syt * sxy) / det, c3 = (syt * sxx - sxt * sxy) / det;
    return ReferencePlane{mt - c2 * mx - c3 * my, c2, c3};
}

// A scanned sheet at UTM coordinates whose points do not fit an affine
// exactly: every column and row the engine answers is the reference position
// snapped and truncated, up to the rounding between the two; positions within
// 1e-7 of the snapping threshold may go either way.
TEST_F(TableExports, ResidualTableFollowsAnIndependentLeastSquaresFit) {
    QuilvaneLibrary& q = Lib();
    struct Point {
        double x, y;
        long column, row;
    };
    // Pixels of about 0.37 m, turned by about 3 degrees, with errors of up to
    // a metre in the map positions and a pixel or two in the raster ones.
    const Point points[] = {
        {612345.678, 4321987.654, 0, 0},       {613084.112, 4321949.301, 2000, -1},
        {612384.950, 4321248.777, 3, 1999},    {613122.006, 4321209.993, 1998, 2001},
        {612734.500, 4321598.250, 1000, 1001}, {612550.125, 4321410.875, 501, 1502},
        {612923.250, 4321802.500, 1502, 498},
    };
    std::string text;
    std::vector<long double> mx, my, col, row;
    for (const Point& p : points) {
        char line[160];
        std::snprintf(line, sizeof line, "Label (%.3f,%.3f) (%ld,%ld)\n", p.x, p.y, p.column, p.row);
        text += line;
        mx.push_back(p.x);
        my.push_back(p.y);
        col.push_back(p.column);
        row.push_back(p.row);
    }
    ASSERT_EQ(q.TiffAddTable(Table("scanned.txt", text).c_str()), 0);
    const ReferencePlane refC = LeastSquares(mx, my, col), refR = LeastSquares(mx, my, row);
    // The engine's coefficients against the reference, at every corner of the sheet.
    const double a[3] = {q.TiffGetMiddleAm2r(1), q.TiffGetMiddleAm2r(2), q.TiffGetMiddleAm2r(3)};
    const double b[3] = {q.TiffGetMiddleBm2r(1), q.TiffGetMiddleBm2r(2), q.TiffGetMiddleBm2r(3)};
    for (const Point& p : points) {
        EXPECT_NEAR(a[0] + (a[2] * p.y + a[1] * p.x), double(refC.At(p.x, p.y)), 1e-7);
        EXPECT_NEAR(b[0] + (b[2] * p.y + b[1] * p.x), double(refR.At(p.x, p.y)), 1e-7);
    }
    // Map positions over the sheet and beyond it, some on whole reference positions.
    auto expected = [](long double v, int* out) {
        const long double whole = std::nearbyint(v);
        const long double distance = std::fabs(v - whole);
        if (std::fabs(distance - 1e-5L) < 1e-7L) return false;  // undecided
        *out = int(distance <= 1e-5L ? whole : std::trunc(v));
        return true;
    };
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> ux(612200.0, 613300.0), uy(4321100.0, 4322100.0);
    size_t checked = 0;
    for (int k = 0; k < 40000; ++k) {
        double x = ux(rng), y = uy(rng);
        if (k % 2) {
            // Move X so the reference column is a whole number (up to rounding).
            const long double target = std::nearbyint(refC.At(x, y));
            x = double(x + (target - refC.At(x, y)) / refC.c2);
        }
        int wantC = 0, wantR = 0;
        if (expected(refC.At(x, y), &wantC)) {
            EXPECT_EQ(q.TiffGetXByMeters(0, x, y), wantC) << x << " " << y;
            ++checked;
        }
        if (expected(refR.At(x, y), &wantR)) {
            EXPECT_EQ(q.TiffGetYByMeters(0, x, y), wantR) << x << " " << y;
            ++checked;
        }
    }
    EXPECT_GT(checked, 79000u);
}

}  // namespace
}  // namespace quilvane::test
