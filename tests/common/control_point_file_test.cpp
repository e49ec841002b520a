/*
 * Tests the control-point rules: which lines count as control points, how a line's two bracketed
 * groups are read, which lines are refused, and what ReadControlPointFile reports for a whole
 * file. Each test loops over a table of cases and streams the line or the case name into every
 * expectation, so a failure names its input. The file tests write their bytes into a TempDir,
 * compare points with SamePoints, and compare warnings as "line: message" strings.
 */
#include "common/control_point_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "support/control_points.h"
#include "support/temp_dir.h"

namespace quilvane::test {
namespace {

// Only the exact, case-sensitive substring "Label" marks a line, and it may sit anywhere in the
// line.
TEST(ControlPointLine, IsRecognisedByCaseSensitiveLabel) {
    EXPECT_TRUE(IsControlPointLine("Label5 (1,2) (3,4)"));
    EXPECT_TRUE(IsControlPointLine("point Label in the middle"));
    EXPECT_FALSE(IsControlPointLine("label5 (1,2) (3,4)"));
    EXPECT_FALSE(IsControlPointLine("LABEL5 (1,2) (3,4)"));
    EXPECT_FALSE(IsControlPointLine("Labe l"));
}

struct LineCase {
    const char* line;
    int32_t rasterX, rasterY;
    double meterX, meterY;
};

TEST(ControlPointLine, ParsesTheMetresGroupThenTheRasterGroup) {
    // The first bracketed group gives the metres and the second gives the raster position. Text
    // past a group's first comma, a fraction in a raster value (12.9 gives 12, -7.9 gives -7) and
    // an empty half (read as 0) are all accepted. A bracket inside the label becomes the first
    // group, so "Label(a,b) (1,2) (3,4)" reads metres 0,0 from "(a,b)" and raster 1,2. The int32
    // limits parse exactly.
    const LineCase cases[] = {
        {"Label5 (250.50,875.25) (12,34)", 12, 34, 250.5, 875.25},
        {"Label ( 1.5 , -2.5 )   ( -3 , +4 )\n", -3, 4, 1.5, -2.5},
        {"Label (1,2,3) (4,5,6)", 4, 5, 1.0, 2.0},  // right text "2,3" converts to 2
        {"Label (,) (,)", 0, 0, 0.0, 0.0},
        {"Label (1e3,x) (12.9,-7.9)", 12, -7, 1000.0, 0.0},
        {"Label(a,b) (1,2) (3,4)", 1, 2, 0.0, 0.0},  // a bracket in the label shifts the groups
        {"(7,8)Label(9,10)", 9, 10, 7.0, 8.0},
        {"Label (1,2) (2147483647,-2147483648)", 2147483647, INT32_MIN, 1.0, 2.0},
    };
    for (const LineCase& c : cases) {
        ControlPoint p;
        ASSERT_TRUE(ParseControlPointLine(c.line, p)) << c.line;
        EXPECT_EQ(p.RasterX, c.rasterX) << c.line;
        EXPECT_EQ(p.RasterY, c.rasterY) << c.line;
        EXPECT_EQ(p.MeterX, c.meterX) << c.line;
        EXPECT_EQ(p.MeterY, c.meterY) << c.line;
    }
}

TEST(ControlPointLine, RefusesMalformedLinesAndLeavesThePointAlone) {
    // Each case breaks one rule: a missing or unclosed group, a missing comma, reversed brackets,
    // a non-finite or overflowing map value, or a raster value one past int32's range.
    const char* cases[] = {
        "Label",
        "Label (1,2)",
        "Label (1,2) (3,4",
        "Label 1,2) (3,4)",
        "Label (1 2) (3,4)",
        "Label (1,2) (3 4)",
        "Label )1,2( (3,4)",
        "Label (inf,2) (3,4)",
        "Label (1,nan) (3,4)",
        "Label (1e400,2) (3,4)",
        "Label (1,2) (2147483648,4)",
        "Label (1,2) (3,-2147483649)",
    };
    for (const char* line : cases) {
        // The point is seeded with values that no case produces, so a refused line that wrote
        // RasterX or MeterY would show.
        ControlPoint p{7, 8, 9.0, 10.0};
        EXPECT_FALSE(ParseControlPointLine(line, p)) << line;
        EXPECT_EQ(p.RasterX, 7) << line;
        EXPECT_EQ(p.MeterY, 10.0) << line;
    }
}

// Flattens the warnings to "line: message" strings so that whole lists compare with one EXPECT_EQ.
std::vector<std::string> Warnings(const ControlPointTable& table) {
    std::vector<std::string> out;
    for (const TableWarning& w : table.warnings) out.push_back(std::to_string(w.line) + ": " + w.message);
    return out;
}

// What the rules read stays what it was; each thing they drop or change in
// silence is named with its line. Tried as a new user would: points named
// "GCP1" were all ignored, and a raster position of 0.5 was read as 0.
TEST(ReadControlPointFile, WarnsOfWhatTheRulesDropInSilence) {
    TempDir dir;
    // The long remark makes the reader split the line. Its remainder, the last 44 dashes and the
    // two extra groups, comes back as a line without "Label" that still carries number 2.
    const std::string cutRemark = "Label1 (1.5,2.5) (3,4) " + std::string(120, '-') + " (5,6) (7,8)\n";
    // Each case lists its bytes, the points expected in order and the warnings expected. CRLF and
    // LF line endings both appear, and leading blank lines shift the numbers in the warnings.
    const struct {
        const char* name;
        std::string bytes;
        std::vector<ControlPoint> points;
        std::vector<std::string> warnings;
    } cases[] = {
        {"clean",
         "Table\r\nLabel1 (1000.0, 2000.0) (0,0)\r\nLabel2 ( 1.5 , -2.5 ) ( -3 , +4 )\n",
         {{0, 0, 1000.0, 2000.0}, {-3, 4, 1.5, -2.5}},
         {}},
        {"points_without_label",
         "Points: (map X,map Y) (column,row)\nGCP1 (1000.0,2000.0) (0,0)\nLabel2 (1,2) (3,4)\ngcp3 (1,2) "
         "(3.5,4)\n",
         {{3, 4, 1, 2}},
         {"2: control point without \"Label\" ignored: \"GCP1 (1000.0,2000.0) (0,0)\"",
          "4: control point without \"Label\" ignored: \"gcp3 (1,2) (3.5,4)\""}},
        {"raster_decimals_cut",
         "Label1 (1,2) (0.5,12.9)\nLabel2 (1,2) (-7.0,3.)\nLabel3 (1,2) (4.01,5)\n",
         {{0, 12, 1, 2}, {-7, 3, 1, 2}, {4, 5, 1, 2}},
         {"1: raster column \"0.5\" read as 0", "1: raster row \"12.9\" read as 12",
          "3: raster column \"4.01\" read as 4"}},
        {"groups_not_read",
         "\nLabel1 (x,) (,)\nLabel2 (1,2,3) (4 5,6)\n",
         {{0, 0, 0, 0}, {4, 6, 1, 2}},
         {"2: map X \"x\" read as 0", "2: map Y \"\" read as 0", "2: raster column \"\" read as 0",
          "2: raster row \"\" read as 0", "3: map Y \"2,3\" read as 2",
          "3: raster column \"4 5\" read as 4"}},
        {"long_line_keeps_its_number",
         "\n" + cutRemark,
         {{3, 4, 1.5, 2.5}},
         {"2: control point without \"Label\" ignored: \"" + std::string(120 - 76, '-') + " (5,6) (7,8)\""}},
    };
    for (const auto& c : cases) {
        const std::string path = dir.File("table.txt");
        ASSERT_TRUE(test::WriteFile(path, c.bytes));
        const Result<ControlPointTable> read = ReadControlPointFile(path);
        ASSERT_TRUE(read.ok()) << c.name << ": " << read.status().message();
        EXPECT_TRUE(SamePoints(read->points, c.points)) << c.name;
        EXPECT_EQ(Warnings(*read), c.warnings) << c.name;
    }
}

TEST(ReadControlPointFile, FailuresSayWhyAndWhere) {
    TempDir dir;
    const struct {
        const char* name;
        std::string path;
        StatusCode code;
        std::string message;
    } cases[] = {
        {"missing", dir.File("missing.txt"), StatusCode::kNotFound, "No such file or directory"},
        {"directory", dir.Path(), StatusCode::kIoError, std::strerror(EISDIR)},
    };
    // A failure to open maps to a code with the system's text: a missing file gives kNotFound, and
    // a directory gives kIoError with EISDIR's message.
    for (const auto& c : cases) {
        const Result<ControlPointTable> read = ReadControlPointFile(c.path);
        ASSERT_FALSE(read.ok()) << c.name;
        EXPECT_EQ(read.status().code(), c.code) << c.name;
        EXPECT_EQ(read.status().message(), c.message) << c.name;
    }
    const std::string bad = dir.File("bad.txt");
    ASSERT_TRUE(test::WriteFile(bad, "Label1 (1,2) (3,4)\r\nLabel2 (5 6) (7,8)\n"));
    const Result<ControlPointTable> read = ReadControlPointFile(bad);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.status().code(), StatusCode::kInvalidData);
    EXPECT_EQ(read.status().message(),
              "line 2: not a control point of the form (X,Y) (column,row): \"Label2 (5 6) (7,8)\"");
}

}  // namespace
}  // namespace quilvane::test
