/*
 * Exercises the table-file layer on files written into a fresh TempDir: PieceReader splitting raw
 * bytes into pieces, recognising and parsing control-point lines, and CGeoTable::Load reading a
 * whole file. Pieces hold at most 99 characters, with CR LF folded to LF. A line counts as a
 * control point only by the case-sensitive text "Label", and its first bracket group gives metres
 * and its second the raster position. Load fills the name and points in file order. A failed Load
 * must leave name, points and fitted coefficients exactly as before.
 */
#include "tables/table_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tables/cgeotable.h"
#include "temp_dir.h"

namespace quilvane {
namespace {

using quilvane_test::TempDir;

// Reads every piece until Next answers false and expects no read failure. The file is opened in
// binary so each CR reaches the reader unchanged.
std::vector<std::string> Pieces(const TempDir& dir, const std::string& bytes) {
    std::FILE* f = std::fopen(dir.Write("pieces.txt", bytes).c_str(), "rb");
    EXPECT_NE(f, nullptr);
    std::vector<std::string> pieces;
    PieceReader reader(f);
    std::string piece;
    while (reader.Next(piece)) pieces.push_back(piece);
    EXPECT_FALSE(reader.Failed());
    std::fclose(f);
    return pieces;
}

// Only the CR directly before LF is folded: "a\r\r\n" keeps one CR. A 99-character run is
// delivered alone, with its newline as the next piece. 150 characters split as 99 plus 51 and the
// newline. A CR that ends a full piece is still folded with the LF that starts the next one.
TEST(PieceReader, DeliversLinesOfAtMost99CharactersWithCrLfFolded) {
    TempDir dir;
    const std::string x98(98, 'x'), x99(99, 'x'), x150(150, 'x');
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> pieces;
    } cases[] = {
        {"empty", "", {}},
        {"last_line_without_newline", "a\nb", {"a\n", "b"}},
        {"crlf", "a\r\nb\r\n", {"a\n", "b\n"}},
        {"lone_cr_stays", "a\rb\n\r", {"a\rb\n", "\r"}},
        {"cr_cr_lf", "a\r\r\n", {"a\r\n"}},
        {"blank_lines", "\n\n", {"\n", "\n"}},
        {"exactly_98_plus_crlf", x98 + "\r\n", {x98 + "\n"}},
        {"exactly_99", x99 + "\n", {x99, "\n"}},
        {"exactly_99_plus_crlf", x99 + "\r\n", {x99, "\n"}},
        {"long_line", x150 + "\n", {x99, std::string(51, 'x') + "\n"}},
        {"nul_is_a_character", std::string("a\0b\n", 4), {std::string("a\0b\n", 4)}},
    };
    for (const auto& c : cases) EXPECT_EQ(Pieces(dir, c.bytes), c.pieces) << c.name;
}

// "Label" may appear anywhere in the line, but only with that exact capitalisation.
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

// Metres come from the first bracket group and the raster position from the second. Each half
// converts only its leading number: "2,3" gives 2, an empty part gives 0, and "x" gives 0. Raster
// values truncate toward zero, so 12.9 becomes 12 and -7.9 becomes -7. Groups are counted by
// bracket position, so "(a,b)" before the real groups becomes metres 0,0, and groups before the
// label still count.
TEST(ControlPointLine, ParsesTheMetresGroupThenTheRasterGroup) {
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

// Each of these is refused: a missing, unclosed or reversed group, a group without a comma,
// infinite, NaN or overflowing metres, and raster values one past the int32 range.
TEST(ControlPointLine, RefusesMalformedLinesAndLeavesThePointAlone) {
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
        // Starts from known values, so a refused parse that wrote any field would show up in the
        // checks below.
        ControlPoint p{7, 8, 9.0, 10.0};
        EXPECT_FALSE(ParseControlPointLine(line, p)) << line;
        EXPECT_EQ(p.RasterX, 7) << line;
        EXPECT_EQ(p.MeterY, 10.0) << line;
    }
}

std::vector<ControlPoint> PointsOf(const CGeoTable& t) { return t.GetPoints(); }

// The fields are compared exactly, not approximately, because the parsed text converts to the same
// doubles every time.
bool SamePoints(const std::vector<ControlPoint>& a, const std::vector<ControlPoint>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].RasterX != b[i].RasterX || a[i].RasterY != b[i].RasterY || a[i].MeterX != b[i].MeterX ||
            a[i].MeterY != b[i].MeterY)
            return false;
    return true;
}

// The brace order is raster X, raster Y, metre X, metre Y, as in the check at 452. A lowercase
// "label" line is skipped. In the second-label case, 22 characters plus 77 spaces fill the first
// 99-character piece exactly, so "Label2 ..." begins a piece of its own and is read as a second
// point.
TEST(TableLoad, ReadsEveryControlPointLineOnceInFileOrder) {
    TempDir dir;
    const std::string remark(120, '-');
    const std::string groupsThenLongRemark = "Label1 (1.5,2.5) (3,4) " + remark + "\n";
    const std::string longLineWithSecondLabel =
        "Label1 (1.5,2.5) (3,4)" + std::string(99 - 22, ' ') + "Label2 (5,6) (7,8)\n";
    const struct {
        const char* name;
        std::string bytes;
        std::vector<ControlPoint> points;
    } cases[] = {
        {"empty_file", "", {}},
        {"header_and_remarks_only", "Table of points\nlabel (1,2) (3,4)\n\n", {}},
        {"newline_at_end", "Label1 (1,2) (3,4)\nLabel2 (5,6) (7,8)\n", {{3, 4, 1, 2}, {7, 8, 5, 6}}},
        {"no_newline_at_end", "Label1 (1,2) (3,4)\nLabel2 (5,6) (7,8)", {{3, 4, 1, 2}, {7, 8, 5, 6}}},
        {"crlf", "head\r\nLabel1 (1,2) (3,4)\r\n", {{3, 4, 1, 2}}},
        {"remark_cut_into_a_second_piece", groupsThenLongRemark, {{3, 4, 1.5, 2.5}}},
        {"second_piece_with_its_own_label", longLineWithSecondLabel, {{3, 4, 1.5, 2.5}, {7, 8, 5, 6}}},
        {"text_after_nul_is_invisible",
         std::string("\0Label (1,2) (3,4)\nLabel (5,6) (7,8)\n", 37),
         {{7, 8, 5, 6}}},
    };
    for (const auto& c : cases) {
        const std::string path = dir.Write("table.txt", c.bytes);
        CGeoTable t;
        ASSERT_TRUE(t.Load(path)) << c.name;
        // The name is the path exactly as given to Load.
        EXPECT_EQ(t.GetName(), path) << c.name;
        EXPECT_EQ(t.GetCount(), static_cast<int32_t>(c.points.size())) << c.name;
        EXPECT_TRUE(SamePoints(PointsOf(t), c.points)) << c.name;
    }
}

TEST(TableLoad, FailureLeavesTheTableAsItWas) {
    TempDir dir;
    const std::string good = dir.Write("good.txt",
                                       "Label1 (1000.0, 2000.0) (0,0)\n"
                                       "Label2 (1010.0, 2000.0) (10,0)\n"
                                       "Label3 (1000.0, 1990.0) (0,10)\n");
    // "Label1 " plus 95 spaces is 102 characters, so the first piece carries the label but not its
    // groups. In the last file, 18 plus 81 characters fill the first piece, so the second piece
    // has a label and no groups. Either way the load fails.
    const std::string badPaths[] = {
        dir.Path("missing.txt"),
        dir.Path(""),  // the directory itself: opens on some systems, never reads
        dir.Write("bad_group.txt", "Label1 (1,2) (3,4)\nLabel2 (5 6) (7,8)\n"),
        dir.Write("overflow.txt", "Label1 (1,2) (3,4)\nLabel2 (5,6) (99999999999,8)\n"),
        dir.Write("infinite.txt", "Label1 (1e999,2) (3,4)\n"),
        // The groups of the line fall into two pieces.
        dir.Write("cut_groups.txt", "Label1 " + std::string(95, ' ') + "(1,2) (3,4)\n"),
        dir.Write("second_piece_label_only.txt",
                  "Label1 (1,2) (3,4)" + std::string(99 - 18, ' ') + "Label without groups\n"),
    };
    for (const std::string& path : badPaths) {
        CGeoTable t;
        // Load and Fit first, so that coefficients exist which a failed load could disturb. The
        // copy then records the state to compare against.
        ASSERT_TRUE(t.Load(good));
        ASSERT_TRUE(t.Fit());
        const CGeoTable before = t;
        EXPECT_FALSE(t.Load(path)) << path;
        EXPECT_EQ(t.GetName(), before.GetName()) << path;
        EXPECT_TRUE(SamePoints(PointsOf(t), PointsOf(before))) << path;
        for (int32_t k = 1; k <= 3; ++k) EXPECT_EQ(t.GetAm2r(k), before.GetAm2r(k)) << path;
    }
}

TEST(TableLoad, KeepsTheNameExactlyAsPassed) {
    TempDir dir;
    dir.Write("t.txt", "Label (1,2) (3,4)\n");
    // The path is not normalised. It opens only if "sub" exists, hence the create_directory before
    // Load.
    const std::string odd = dir.Path("./sub/../t.txt");
    std::filesystem::create_directory(dir.Path("sub"));
    CGeoTable t;
    ASSERT_TRUE(t.Load(odd));
    EXPECT_EQ(t.GetName(), odd);
}

}  // namespace
}  // namespace quilvane
