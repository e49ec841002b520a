// The table exports as a host sees them: the built library, bound by name.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "decimal_comma_locale.h"
#include "support/quilvane_loader.h"
#include "temp_dir.h"

namespace {

using quilvane_test::QuilvaneLibrary;
using quilvane_test::TempDir;

// Only two points: both TiffCreateFile and TiffAddTable accept it, but no transforms come from it.
const char* kTwoPoints = "Label1 (1,2) (3,4)\nLabel2 (5,6) (7,8)\n";
// Three points on one line, in map and in raster. TiffCreateFile answers 0 and TiffAddTable -1 for
// it.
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
        // A fresh QuilvaneLibrary per test; TiffInit must answer 1 before anything else runs.
        lib_ = std::make_unique<QuilvaneLibrary>();
        ASSERT_EQ(lib_->TiffInit(), 1);
    }
    void TearDown() override {
        lib_->TiffFree();
        lib_.reset();
    }
    QuilvaneLibrary& Lib() { return *lib_; }

    std::string Table(const std::string& name, const std::string& text) { return dir_.Write(name, text); }
    // Worked example: raster (0,0), (10,0) and (0,10) lie at map (1000,2000), (1010,2000) and
    // (1000,1990). That is 1 m per pixel, with X growing along columns and Y falling along rows.
    std::string Example() { return Table("example.txt", quilvane_test::kThreePointTable); }

    TempDir dir_;

private:
    std::unique_ptr<QuilvaneLibrary> lib_;
};

// With no tables loaded, every integer and double query answers 0.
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
    // The divisor is volatile so the division happens at run time and gives the processor's own
    // NaN.
    const double divided = 0.0 / noTables;
    for (auto middle : {q.TiffGetMiddleAm2r, q.TiffGetMiddleAr2m, q.TiffGetMiddleBm2r, q.TiffGetMiddleBr2m})
        for (int k : {1, 2, 3, 4}) {
            const double mean = middle(k);
            EXPECT_TRUE(std::isnan(mean));
            // NaN never compares equal, so the bits are compared instead.
            EXPECT_EQ(std::memcmp(&mean, &divided, sizeof mean), 0) << k;
        }
    EXPECT_EQ(q.TiffInit(), 1);
}

TEST_F(TableExports, OutputTableAnswersTheWorkedExample) {
    QuilvaneLibrary& q = Lib();
    ASSERT_EQ(q.TiffCreateFile(Example().c_str()), 1);
    // Column = (1005 - 1000) / 1 = 5 and row = (2000 - 1995) / 1 = 5. The raster queries map back
    // exactly.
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
    const std::string dump = dir_.Path("dump.txt");
    ASSERT_EQ(q.TiffDumpAll(dump.c_str()), 0);
    const std::string before = TempDir::Read(dump);

    // A missing file, collinear points, a group without a comma, and a raster value of 2^32 that
    // exceeds int32.
    const std::string failing[] = {
        dir_.Path("missing.txt"),
        Table("collinear.txt", kCollinear),
        Table("malformed.txt", "Label (1,2) (3 4)\n"),
        Table("overflow.txt", "Label (1,2) (3,4294967296)\n"),
    };
    for (const std::string& path : failing) {
        EXPECT_EQ(q.TiffCreateFile(path.c_str()), 0) << path;
        ASSERT_EQ(q.TiffDumpAll(dump.c_str()), 0);
        EXPECT_EQ(TempDir::Read(dump), before) << path;  // same name, same coefficients
    }
    // A null name is refused too, and the example's answer of 5 still holds afterwards.
    EXPECT_EQ(q.TiffCreateFile(nullptr), 0);
    EXPECT_EQ(q.TiffGetNewXByMeters(1005.0, 1995.0), 5);
}

TEST_F(TableExports, ReloadingWithFewerThanThreePointsKeepsTheCoefficients) {
    QuilvaneLibrary& q = Lib();
    ASSERT_EQ(q.TiffCreateFile(Example().c_str()), 1);
    // Both files are accepted (answer 1), yet the example's coefficients stay in place: row 10
    // still maps to Y 1990.
    EXPECT_EQ(q.TiffCreateFile(Table("two.txt", kTwoPoints).c_str()), 1);
    EXPECT_EQ(q.TiffGetNewXByMeters(1005.0, 1995.0), 5);
    EXPECT_EQ(q.TiffCreateFile(Table("none.txt", "no points here\n").c_str()), 1);
    EXPECT_NEAR(q.TiffGetNewYByRaster(0, 10), 1990.0, 1e-9);
}

// Positions count only accepted tables. Refused files take none, and the same file added twice
// gets a second position.
TEST_F(TableExports, AddTableHandsOutPositionsOnlyForAcceptedTables) {
    QuilvaneLibrary& q = Lib();
    const std::string example = Example();
    EXPECT_EQ(q.TiffAddTable(example.c_str()), 0);
    EXPECT_EQ(q.TiffAddTable(dir_.Path("missing.txt").c_str()), -1);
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
    // Column 10 gives X 1010 and row 10 gives Y 1990, as in the worked example.
    EXPECT_NEAR(q.TiffGetXByRaster(0, 10, 0), 1010.0, 1e-9);
    EXPECT_NEAR(q.TiffGetYByRaster(0, 0, 10), 1990.0, 1e-9);
    // A table with two points has no transforms: every evaluation is 0.
    EXPECT_EQ(q.TiffGetXByMeters(1, 1005.0, 1995.0), 0);
    EXPECT_EQ(q.TiffGetYByRaster(1, 10, 10), 0.0);
    // -1 and 2 lie just outside the two-table list; the int limits test the extremes.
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
    // The column coefficient c1 is -1000 and -1100, mean -1050; Ar2m is the mirror image. Bm2r c1
    // is 2000 in both tables, and Br2m c3 is -1 in both, since Y falls by 1 m per row.
    EXPECT_NEAR(q.TiffGetMiddleAm2r(1), -1050.0, 1e-9);
    EXPECT_NEAR(q.TiffGetMiddleAr2m(1), 1050.0, 1e-9);
    EXPECT_NEAR(q.TiffGetMiddleBm2r(1), 2000.0, 1e-9);
    EXPECT_NEAR(q.TiffGetMiddleBr2m(3), -1.0, 1e-9);
    // A table without transforms counts as zeros.
    ASSERT_EQ(q.TiffAddTable(Table("two.txt", kTwoPoints).c_str()), 2);
    // A third table without transforms adds zeros: (1000 + 1100 + 0) / 3, and Am2r c2 (1 + 1 + 0)
    // / 3.
    EXPECT_NEAR(q.TiffGetMiddleAr2m(1), 2100.0 / 3.0, 1e-9);
    EXPECT_NEAR(q.TiffGetMiddleAm2r(2), 2.0 / 3.0, 1e-12);
    // With tables present, coefficient numbers outside 1..3 answer 0.0, not NaN.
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
        {"example_steps_along_x", quilvane_test::kThreePointTable, 1},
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
        // Every case is accepted, so each new table's position equals the loop counter.
        ASSERT_EQ(q.TiffAddTable(Table(std::string(c.name) + ".txt", c.text).c_str()), index) << c.name;
        EXPECT_EQ(q.TiffCheckRectify(index), c.expected) << c.name;
        ++index;
    }
}

int CountLines(const std::string& text) {
    int lines = 0;
    // Counts CR CR LF endings, the line ending TiffDumpAll writes.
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
    const std::string dump = dir_.Path("dump.txt");
    ASSERT_EQ(q.TiffDumpAll(dump.c_str()), 0);
    const std::string text = TempDir::Read(dump);

    // Each coefficient is 16 characters wide with eight decimals.
    const std::string zeros = "      0.00000000,       0.00000000,       0.00000000\r\r\n";
    // The two-point source comes first: its name line, then four lines of zero coefficients.
    const std::string sourceLines =
        source + "\r\r\nAm2r = " + zeros + "Bm2r = " + zeros + "Ar2m = " + zeros + "Br2m = " + zeros;
    ASSERT_EQ(text.compare(0, sourceLines.size(), sourceLines), 0) << text;
    const std::string rest = text.substr(sourceLines.size());
    EXPECT_EQ(rest.rfind(output + "\r\r\nAm2r = ", 0), 0u) << rest;
    // Five lines per table for two tables.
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
    // Replacing existing content also shows that the dump truncates the file.
    const std::string dump = Table("dump.txt", "old content that must go\n");
    ASSERT_EQ(q.TiffDumpAll(dump.c_str()), 0);
    const std::string zeros = "      0.00000000,       0.00000000,       0.00000000\r\r\n";
    EXPECT_EQ(TempDir::Read(dump),
              "\r\r\nAm2r = " + zeros + "Bm2r = " + zeros + "Ar2m = " + zeros + "Br2m = " + zeros);
}

TEST_F(TableExports, DumpAllToAnUncreatablePathFailsAndWritesNothing) {
    QuilvaneLibrary& q = Lib();
    ASSERT_EQ(q.TiffCreateFile(Example().c_str()), 1);
    // No directories are created on the way, and directories, empty names and null are all refused
    // with -1.
    const std::string inMissingFolder = dir_.Path("no/such/folder/dump.txt");
    EXPECT_EQ(q.TiffDumpAll(inMissingFolder.c_str()), -1);
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("no")));
    EXPECT_EQ(q.TiffDumpAll(dir_.Path("").c_str()), -1);  // a directory
    EXPECT_EQ(q.TiffDumpAll(""), -1);
    EXPECT_EQ(q.TiffDumpAll(nullptr), -1);
    // A device that refuses every write: the failure shows in the result.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_EQ(q.TiffDumpAll("/dev/full"), -1);
    }
}

TEST_F(TableExports, ADecimalCommaLocaleChangesNeitherPointsNorDump) {
    QuilvaneLibrary& q = Lib();
    const std::string table = Table("decimals.txt",
                                    "Label (1000.25, 2000.75) (0,0)\nLabel (1010.25, 2000.75) (10,0)\n"
                                    "Label (1000.25, 1990.75) (0,10)\n");
    // The first load and dump run under the classic locale, before the comma locale is set.
    ASSERT_EQ(q.TiffCreateFile(table.c_str()), 1);
    const std::string classicDump = dir_.Path("classic.txt");
    ASSERT_EQ(q.TiffDumpAll(classicDump.c_str()), 0);

    quilvane_test::DecimalCommaLocale locale;
    if (!locale.Active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
    ASSERT_EQ(q.TiffCreateFile(table.c_str()), 1);
    // The dots still parse: raster (0,0) gives map (1000.25, 2000.75).
    EXPECT_NEAR(q.TiffGetNewXByRaster(0, 0), 1000.25, 1e-9);
    EXPECT_NEAR(q.TiffGetNewYByRaster(0, 0), 2000.75, 1e-9);
    const std::string commaDump = dir_.Path("comma.txt");
    ASSERT_EQ(q.TiffDumpAll(commaDump.c_str()), 0);
    // The dump text is byte for byte the same under both locales.
    EXPECT_EQ(TempDir::Read(commaDump), TempDir::Read(classicDump));
}

}  // namespace
