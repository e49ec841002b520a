// Tables read many at once are checked, their warnings said, in list order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "fixtures.h"
#include "sheet_grid.h"

namespace quilvane::test {
namespace {

// Tables are read many at once, yet said about in list order: the warnings
// of the tables before the first bad one, in order, then that one's error,
// and nothing of the tables after it, even those read at the same time.
TEST(ManySheets, TablesReadManyAtOnceAreCheckedInListOrder) {
    TempDir dir;
    const SheetGrid grid(dir.Path().string(), 1100, 1);
    WriteFile(dir.File("list.txt"), SourceList(grid));
    auto append = [](const std::string& path, const std::string& text) {
        WriteFile(path, ReadFile(path) + text);
    };
    // A point without "Label" is skipped with a warning, on line 4.
    for (const int k : {5, 600, 1050}) append(grid.Table(k), "(1,2) (3,4)\n");
    const std::vector<std::string> args{"-q",
                                        "-f",
                                        "raw",
                                        "-s",
                                        grid.Size(),
                                        "-o",
                                        dir.File("m.kqr"),
                                        dir.File("output.txt"),
                                        "--sources-from",
                                        dir.File("list.txt")};
    auto warning = [&](int k) { return "table '" + grid.Table(k) + "', line 4: control point without"; };

    ChildResult r = RunProgram(QUILVANE_MOSAIC, args);
    ASSERT_EQ(r.exitCode, 0) << r.startError << r.err;
    const size_t first = r.err.find(warning(5)), second = r.err.find(warning(600)),
                 third = r.err.find(warning(1050));
    ASSERT_NE(third, std::string::npos) << r.err;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_TRUE(ReadFile(dir.File("m.kqr")) == grid.Expected());

    for (const int k : {700, 1090}) append(grid.Table(k), "Label4 (oops) (0,0)\n");
    r = RunProgram(QUILVANE_MOSAIC, args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(warning(600)), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("table '" + grid.Table(700) + "', line 4: not a control point"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find(grid.Table(1090)), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(warning(1050)), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quilvane::test
