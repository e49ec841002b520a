#include "tables/cgeotable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "loaded_table.h"
#include "support/temp_dir.h"
#include "worked_table.h"

namespace quilvane::test {
namespace {

struct Coefficients {
    double am2r[3], bm2r[3], ar2m[3], br2m[3];
};

void ExpectCoefficients(const CGeoTable& t, const Coefficients& c, double tolerance) {
    for (int32_t k = 1; k <= 3; ++k) {
        EXPECT_NEAR(t.GetAm2r(k), c.am2r[k - 1], tolerance) << "Am2r " << k;
        EXPECT_NEAR(t.GetBm2r(k), c.bm2r[k - 1], tolerance) << "Bm2r " << k;
        EXPECT_NEAR(t.GetAr2m(k), c.ar2m[k - 1], tolerance) << "Ar2m " << k;
        EXPECT_NEAR(t.GetBr2m(k), c.br2m[k - 1], tolerance) << "Br2m " << k;
    }
}

const Coefficients kExample = {{-1000, 1, 0}, {2000, 0, -1}, {1000, 1, 0}, {2000, 0, -1}};

TEST(CGeoTableFit, ThreePointsGiveTheExactTransforms) {
    TempDir dir;
    CGeoTable t = Loaded(dir, quilvane::test::kThreePointTable);
    ASSERT_TRUE(t.Fit());
    EXPECT_TRUE(t.HasTransforms());
    ExpectCoefficients(t, kExample, 1e-9);
    EXPECT_EQ(t.EvalAm2r(1005.0, 1995.0), 5);
    EXPECT_EQ(t.EvalBm2r(1005.0, 1995.0), 5);
    EXPECT_DOUBLE_EQ(t.EvalAr2m(10, 0), 1010.0);
    EXPECT_DOUBLE_EQ(t.EvalBr2m(0, 10), 1990.0);
}

TEST(CGeoTableFit, AConsistentFourthPointGivesTheSameTransforms) {
    TempDir dir;
    CGeoTable t =
        Loaded(dir, std::string(quilvane::test::kThreePointTable) + "Label4 (1010.0, 1990.0) (10,10)\n");
    ASSERT_TRUE(t.Fit());
    ExpectCoefficients(t, kExample, 1e-9);
}

TEST(CGeoTableFit, FourPointsGiveTheLeastSquaresPlane) {
    // Map X is 1 at one corner of a unit square and 0 at the others: the
    // least-squares plane is -0.25 + 0.5 column + 0.5 row.
    TempDir dir;
    CGeoTable t = Loaded(dir,
                         "Label (0,0) (0,0)\nLabel (0,0) (1,0)\n"
                         "Label (0,1) (0,1)\nLabel (1,1) (1,1)\n");
    ASSERT_TRUE(t.FitRasterToMeters());
    for (int32_t k = 1; k <= 3; ++k) {
        const double ar2m[] = {-0.25, 0.5, 0.5}, br2m[] = {0, 0, 1};
        EXPECT_NEAR(t.GetAr2m(k), ar2m[k - 1], 1e-12);
        EXPECT_NEAR(t.GetBr2m(k), br2m[k - 1], 1e-12);
        EXPECT_EQ(t.GetAm2r(k), 0.0);  // the other half has not run
    }
}

TEST(CGeoTableFit, AZeroPivotIsExchangedAway) {
    // The first two points share their first coordinate, so the plain
    // elimination meets a zero pivot in both directions.
    TempDir dir;
    CGeoTable t = Loaded(dir,
                         "Label (500.0, 800.0) (0,0)\n"
                         "Label (500.0, 700.0) (0,10)\n"
                         "Label (600.0, 800.0) (10,0)\n");
    ASSERT_TRUE(t.Fit());
    ExpectCoefficients(t, {{-50, 0.1, 0}, {80, 0, -0.1}, {500, 10, 0}, {800, 0, -10}}, 1e-9);
}

// Three points of sheets at UTM coordinates whose first two lie a few
// micrometres apart in map X (a sheet sheared by a hair): the exact solve
// must not divide by that small difference when a larger one is at hand.
// Positions over the sheet stay within 1e-6 pixel of the exact affine.
TEST(CGeoTableFit, ThreePointsNearlyOnOneMapColumnFitAccurately) {
    TempDir dir;
    std::mt19937 rng(3);
    double worst = 0.0;
    for (int trial = 0; trial < 300; ++trial) {
        // In units of 1e-7 m: X = x0 + p c + s r, Y = y0 - p r.
        const int64_t x0 = 5000000000000 + rng() % 100000000, y0 = 41000000000000 + rng() % 100000000;
        const int64_t p = 1000000 + rng() % 9000000, shear = 1 + rng() % 50;
        auto mx = [&](int64_t c, int64_t r) { return x0 + p * c + shear * r; };
        auto my = [&](int64_t, int64_t r) { return y0 - p * r; };
        auto decimal = [](int64_t units) {
            return std::to_string(units / 10000000) + "." +
                   std::to_string(10000000 + units % 10000000).substr(1);
        };
        std::string text;
        for (const auto& [c, r] : {std::pair<int64_t, int64_t>{0, 0}, {0, 2000}, {2000, 0}})
            text += "Label (" + decimal(mx(c, r)) + "," + decimal(my(c, r)) + ") (" + std::to_string(c) +
                    "," + std::to_string(r) + ")\n";
        CGeoTable t = Loaded(dir, text);
        ASSERT_TRUE(t.Fit()) << text;
        for (int64_t r = 0; r <= 2000; r += 250) {
            for (int64_t c = 0; c <= 2000; c += 250) {
                const double x = double((long double)mx(c, r) / 1e7L),
                             y = double((long double)my(c, r) / 1e7L);
                const double column = t.GetAm2r(1) + (t.GetAm2r(3) * y + t.GetAm2r(2) * x);
                const double row = t.GetBm2r(1) + (t.GetBm2r(3) * y + t.GetBm2r(2) * x);
                worst = std::max({worst, std::fabs(column - double(c)), std::fabs(row - double(r))});
            }
        }
    }
    EXPECT_LT(worst, 1e-6);
}

TEST(CGeoTableFit, FewerThanThreePointsChangeNothing) {
    TempDir dir;
    CGeoTable fresh = Loaded(dir, "Label (1,2) (3,4)\nLabel (5,6) (7,8)\n");
    EXPECT_TRUE(fresh.Fit());
    EXPECT_FALSE(fresh.HasTransforms());
    EXPECT_EQ(fresh.EvalAm2r(5.0, 6.0), 0);
    EXPECT_EQ(fresh.EvalBm2r(5.0, 6.0), 0);
    EXPECT_EQ(fresh.EvalAr2m(7, 8), 0.0);
    EXPECT_EQ(fresh.EvalBr2m(7, 8), 0.0);

    CGeoTable fitted = Loaded(dir, quilvane::test::kThreePointTable, "three.txt");
    ASSERT_TRUE(fitted.Fit());
    ASSERT_TRUE(fitted.Load(dir.File("table.txt")));  // reload keeps the coefficients
    EXPECT_EQ(fitted.GetCount(), 2);
    EXPECT_TRUE(fitted.Fit());
    ExpectCoefficients(fitted, kExample, 1e-9);
}

TEST(CGeoTableFit, UnfittableTablesFailAndKeepTheirCoefficients) {
    TempDir dir;
    const char* cases[] = {
        // Collinear raster positions.
        "Label (1000,2000) (0,0)\nLabel (1010,2000) (10,0)\nLabel (1020,2001) (20,0)\n",
        // Collinear map positions, with decimals that do not add up exactly.
        "Label (0.1,0.2) (0,0)\nLabel (0.3,0.6) (10,0)\nLabel (0.7,1.4) (0,10)\n",
        // Four points on one line: a singular normal matrix.
        "Label (0,0) (0,0)\nLabel (1,1) (1,1)\nLabel (2,2) (2,2)\nLabel (3,3) (3,3)\n",
        // The same point three times.
        "Label (5,5) (1,1)\nLabel (5,5) (1,1)\nLabel (5,5) (1,1)\n",
        // Coefficients beyond double.
        "Label (0,0) (0,0)\nLabel (1e308,0) (1,0)\nLabel (0,-1e308) (0,1)\nLabel (1e308,1e308) (1,1)\n",
    };
    for (const char* text : cases) {
        CGeoTable t = Loaded(dir, quilvane::test::kThreePointTable);
        ASSERT_TRUE(t.Fit());
        ASSERT_TRUE(t.Load(dir.Write("bad.txt", text)));
        EXPECT_FALSE(t.Fit()) << text;
        ExpectCoefficients(t, kExample, 1e-9);
        EXPECT_FALSE(t.FitRasterToMeters() && t.FitMetersToRaster()) << text;
        CGeoTable fresh = Loaded(dir, text, "fresh.txt");
        EXPECT_FALSE(fresh.Fit()) << text;
        EXPECT_FALSE(fresh.HasTransforms()) << text;
    }
}

TEST(CGeoTableFit, ThinButValidTablesStillFit) {
    // A one-pixel-wide diagonal strip 100 km long: nearly, but not, collinear.
    TempDir dir;
    CGeoTable t = Loaded(dir,
                         "Label (0,0) (0,0)\nLabel (100000,100000) (100000,100000)\n"
                         "Label (0,1) (0,1)\n");
    ASSERT_TRUE(t.Fit());
    ExpectCoefficients(t, {{0, 1, 0}, {0, 0, 1}, {0, 1, 0}, {0, 0, 1}}, 1e-6);
}

TEST(CGeoTableEval, MetresToRasterSnapsWholeNumbersAndTruncatesTowardZeroWithinInt32) {
    // Am2r is the identity on X: the evaluation returns X itself. A value
    // within 1e-5 of an integer is that integer; any other is truncated.
    TempDir dir;
    CGeoTable t = Loaded(dir, "Label (0,0) (0,0)\nLabel (1,0) (1,0)\nLabel (0,1) (0,1)\n");
    ASSERT_TRUE(t.Fit());
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, int32_t> cases[] = {
        {-0.5, 0},
        {-0.7, 0},
        {12.99, 12},
        {-3.5, -3},
        {4.999996, 5},
        {4.99998, 4},
        {5.000009, 5},
        {-0.999996, -1},
        {-0.99998, 0},
        {-0.000009, 0},
        {-2.000009, -2},
        {-1.999991, -2},
        {2147483646.999996, INT32_MAX},
        {2147483647.999996, INT32_MIN},
        {-2147483647.999996, -2147483647 - 1},
        {2147483647.9, INT32_MAX},
        {-2147483648.9, INT32_MIN},
        {2147483648.0, INT32_MIN},
        {-2147483649.0, INT32_MIN},
        {1e300, INT32_MIN},
        {inf, INT32_MIN},
        {-inf, INT32_MIN},
        {std::numeric_limits<double>::quiet_NaN(), INT32_MIN},
    };
    for (const auto& [x, column] : cases) {
        EXPECT_EQ(t.EvalAm2r(x, 0.0), column) << x;
        EXPECT_EQ(t.EvalBm2r(0.0, x), column) << x;
    }
}

TEST(CGeoTableEval, EveryStepIsRoundedOnItsOwn) {
    // Ar2m is exactly (0, 0.1, 0.7). At column 6, row 9 the rounded steps give
    // a different last bit than a fused multiply-add of either product.
    TempDir dir;
    CGeoTable t = Loaded(dir, "Label (0,0) (0,0)\nLabel (0.1,0.3) (1,0)\nLabel (0.7,-0.9) (0,1)\n");
    ASSERT_TRUE(t.Fit());
    ASSERT_EQ(t.GetAr2m(1), 0.0);
    ASSERT_EQ(t.GetAr2m(2), 0.1);
    ASSERT_EQ(t.GetAr2m(3), 0.7);
    volatile double t1 = 0.1 * 6.0;
    volatile double t2 = 0.7 * 9.0;
    const double expected = 0.0 + (t2 + t1);
    ASSERT_NE(expected, std::fma(0.7, 9.0, t1));
    ASSERT_NE(expected, std::fma(0.1, 6.0, t2));
    EXPECT_EQ(t.EvalAr2m(6, 9), expected);
}

TEST(CGeoTableEval, CoefficientGettersAnswerZeroOutside1To3) {
    TempDir dir;
    CGeoTable t = Loaded(dir, quilvane::test::kThreePointTable);
    ASSERT_TRUE(t.Fit());
    for (int32_t k : {0, 4, -1, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(t.GetAm2r(k), 0.0);
        EXPECT_EQ(t.GetBm2r(k), 0.0);
        EXPECT_EQ(t.GetAr2m(k), 0.0);
        EXPECT_EQ(t.GetBr2m(k), 0.0);
    }
}

TEST(CGeoTable, GetPointCountsFromOneAndLeavesOutputsOutside) {
    TempDir dir;
    const CGeoTable t = Loaded(dir, quilvane::test::kThreePointTable);
    int32_t rx = -1, ry = -1;
    double mx = -1.0, my = -1.0;
    for (int32_t k : {0, 4, -1, INT32_MIN}) {
        EXPECT_FALSE(t.GetPoint(k, rx, ry, mx, my));
        EXPECT_EQ(rx, -1);
        EXPECT_EQ(my, -1.0);
    }
    ASSERT_TRUE(t.GetPoint(2, rx, ry, mx, my));
    EXPECT_EQ(rx, 10);
    EXPECT_EQ(ry, 0);
    EXPECT_EQ(mx, 1010.0);
    EXPECT_EQ(my, 2000.0);
}

TEST(CGeoTable, ClearDropsNameAndPointsButKeepsCoefficients) {
    TempDir dir;
    CGeoTable t = Loaded(dir, quilvane::test::kThreePointTable);
    ASSERT_TRUE(t.Fit());
    CGeoTable copy = t;
    t.Clear();
    EXPECT_EQ(t.GetName(), "");
    EXPECT_EQ(t.GetCount(), 0);
    ExpectCoefficients(t, kExample, 1e-9);
    EXPECT_EQ(copy.GetCount(), 3);  // the copy was deep
    EXPECT_NE(copy.GetName(), "");
}

TEST(CGeoTableDump, WritesFiveLinesEndingCrCrLf) {
    // Coefficients that the fit computes exactly, one of them wider than the
    // 16-character field.
    TempDir dir;
    const std::string path = dir.Write("exact.txt",
                                       "Label (-1234567890.5, 3) (0,0)\n"
                                       "Label (-1234567889.5, 3) (1,0)\n"
                                       "Label (-1234567890.5, 4) (0,1)\n");
    CGeoTable t;
    ASSERT_TRUE(t.Load(path));
    ASSERT_TRUE(t.Fit());
    std::string text;
    t.AppendDump(text);
    EXPECT_EQ(text, path +
                        "\r\r\n"
                        "Am2r = 1234567890.50000000,       1.00000000,       0.00000000\r\r\n"
                        "Bm2r =      -3.00000000,       0.00000000,       1.00000000\r\r\n"
                        "Ar2m = -1234567890.50000000,       1.00000000,       0.00000000\r\r\n"
                        "Br2m =       3.00000000,       0.00000000,       1.00000000\r\r\n");

    std::string empty;
    CGeoTable().AppendDump(empty);
    const std::string zeros = "      0.00000000,       0.00000000,       0.00000000\r\r\n";
    EXPECT_EQ(empty, "\r\r\nAm2r = " + zeros + "Bm2r = " + zeros + "Ar2m = " + zeros + "Br2m = " + zeros);

    std::FILE* f = std::fopen(dir.File("dump.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(t.Dump(f));
    std::fclose(f);
    EXPECT_EQ(quilvane::test::ReadFile(dir.File("dump.bin")), text);
}

// Fitted coefficients as printed: a tiny negative one keeps its sign, and
// exact ones come out whole with unsigned zeros.
TEST(CGeoTableDump, PrintsTheFittedCoefficients) {
    struct Case {
        const char* name;
        const char* points;
        const char* lines;
    };
    const Case cases[] = {
        // The third point lies 1e-8 m west of the first one's column, so the
        // slopes along the rows come out near -1e-9: printf's -0.00000000.
        {"tiny_negative",
         "Label (1000.0, 2000.0) (0,0)\nLabel (1010.0, 2000.0) (10,0)\nLabel (999.99999999, 1990.0) (0,10)\n",
         "Am2r =    -999.99999800,       1.00000000,      -0.00000000\r\r\n"
         "Bm2r =    2000.00000000,       0.00000000,      -1.00000000\r\r\n"
         "Ar2m =    1000.00000000,       1.00000000,      -0.00000000\r\r\n"
         "Br2m =    2000.00000000,       0.00000000,      -1.00000000\r\r\n"},
        // Raster columns along map Y, by least squares.
        {"columns_along_map_y",
         "Label (1000.0, 2000.0) (0,0)\nLabel (1000.0, 1990.0) (10,0)\n"
         "Label (990.0, 2000.0) (0,10)\nLabel (990.0, 1990.0) (10,10)\n",
         "Am2r =    2000.00000000,       0.00000000,      -1.00000000\r\r\n"
         "Bm2r =    1000.00000000,      -1.00000000,       0.00000000\r\r\n"
         "Ar2m =    1000.00000000,       0.00000000,      -1.00000000\r\r\n"
         "Br2m =    2000.00000000,      -1.00000000,       0.00000000\r\r\n"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.Write(std::string(c.name) + ".txt", c.points);
        CGeoTable t;
        ASSERT_TRUE(t.Load(path));
        ASSERT_TRUE(t.Fit()) << c.name;
        std::string text;
        t.AppendDump(text);
        EXPECT_EQ(text, path + "\r\r\n" + c.lines) << c.name;
    }
}

}  // namespace
}  // namespace quilvane::test
