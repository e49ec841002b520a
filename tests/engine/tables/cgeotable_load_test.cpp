// Loading a table from its file: CGeoTable::Load over the control-point
// table reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/control_points.h"
#include "support/temp_dir.h"
#include "tables/cgeotable.h"
#include "worked_table.h"

namespace quilvane::test {
namespace {

// Copies the table's points out so that SamePoints can compare them with the expected list.
std::vector<ControlPoint> PointsOf(const CGeoTable& t) { return t.GetPoints(); }

// Each case writes its bytes to the same file and loads them into a fresh table. The table's name
// must equal the path, and the points must come back in file order. An expected point lists the
// second bracket's pair first: "(1,2) (3,4)" gives {3, 4, 1, 2}.
TEST(TableLoad, ReadsEveryControlPointLineOnceInFileOrder) {
    TempDir dir;
    const std::string remark(120, '-');
    const std::string groupsThenLongRemark = "Label1 (1.5,2.5) (3,4) " + remark + "\n";
    // The 22 characters of the first point and 77 spaces put 99 characters before "Label2". The
    // second label therefore begins the second piece of the line and is read as a point of its
    // own.
    const std::string longLineWithSecondLabel =
        "Label1 (1.5,2.5) (3,4)" + std::string(99 - 22, ' ') + "Label2 (5,6) (7,8)\n";
    // An empty list means the bytes load but yield no point. A lowercase "label" line and a header
    // line are both passed over.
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
        EXPECT_EQ(t.GetName(), path) << c.name;
        EXPECT_EQ(t.GetCount(), static_cast<int32_t>(c.points.size())) << c.name;
        EXPECT_TRUE(SamePoints(PointsOf(t), c.points)) << c.name;
    }
}

// Every bad path is tried against a table already loaded and fitted from the good file. The failed
// Load must keep its name, its points and its Am2r coefficients.
TEST(TableLoad, FailureLeavesTheTableAsItWas) {
    TempDir dir;
    const std::string good = dir.Write("good.txt",
                                       "Label1 (1000.0, 2000.0) (0,0)\n"
                                       "Label2 (1010.0, 2000.0) (10,0)\n"
                                       "Label3 (1000.0, 1990.0) (0,10)\n");
    const std::string badPaths[] = {
        dir.File("missing.txt"),
        dir.File(""),  // the directory itself: opens on some systems, never reads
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
        ASSERT_TRUE(t.Load(good));
        ASSERT_TRUE(t.Fit());
        const CGeoTable before = t;
        EXPECT_FALSE(t.Load(path)) << path;
        EXPECT_EQ(t.GetName(), before.GetName()) << path;
        EXPECT_TRUE(SamePoints(PointsOf(t), PointsOf(before))) << path;
        for (int32_t k = 1; k <= 3; ++k) EXPECT_EQ(t.GetAm2r(k), before.GetAm2r(k)) << path;
    }
}

// The sub directory is made after the path is built but before Load opens it. Only then can
// "./sub/../t.txt" resolve, and the name must stay unnormalised.
TEST(TableLoad, KeepsTheNameExactlyAsPassed) {
    TempDir dir;
    dir.Write("t.txt", "Label (1,2) (3,4)\n");
    const std::string odd = dir.File("./sub/../t.txt");
    std::filesystem::create_directory(dir.File("sub"));
    CGeoTable t;
    ASSERT_TRUE(t.Load(odd));
    EXPECT_EQ(t.GetName(), odd);
}

}  // namespace
}  // namespace quilvane::test
