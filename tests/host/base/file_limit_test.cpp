// quilvane-mosaic with more sheets than it may keep open: the same bytes
// under a low file limit, whatever limit the host raises to.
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

// 300 sheets, more than a third of which a row meets, with 64 files allowed:
// the same bytes as without a limit, and both the exact mosaic.
TEST(ManySheets, LowFileLimitGivesTheSameBytes) {
    TempDir dir;
    const SheetGrid grid(dir.Path().string(), 50, 6);
    WriteFile(dir.File("list.txt"), SourceList(grid));
    std::string outputs[2];
    for (int limited = 0; limited < 2; ++limited) {
        SCOPED_TRACE(limited ? "64 files" : "no limit");
        ChildOptions options;
        if (limited) options.openFilesLimit = 64;
        const std::string out = dir.File("mosaic" + std::to_string(limited) + ".kqr");
        const ChildResult r = RunProgram(QUILVANE_MOSAIC,
                                         {"-q", "-f", "raw", "-s", grid.Size(), "-o", out,
                                          dir.File("output.txt"), "--sources-from", dir.File("list.txt")},
                                         options);
        ASSERT_EQ(r.exitCode, 0) << r.startError << r.err;
        EXPECT_EQ(r.err, "");
        outputs[limited] = ReadFile(out);
    }
    EXPECT_TRUE(outputs[1] == outputs[0]);
    EXPECT_TRUE(outputs[0] == grid.Expected());
}

}  // namespace
}  // namespace quilvane::test
