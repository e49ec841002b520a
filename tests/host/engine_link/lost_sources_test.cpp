// A sheet that goes while the mosaic is composed is named, and its area keeps
// what lies below it.
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "sheet_grid.h"
#include "sheet_lost_midway.h"

namespace quilvane::test {
namespace {

// A sheet deleted after the sources were opened (while the host writes its
// coefficient dump into a pipe that this test reads) and before its rows are
// composed: its area keeps what lies below, and the host names it.
// Also where the host lays the rows from layers of sheets (--dstnodata).
TEST(ManySheets, SheetDeletedBeforeComposingIsNamedAndLeftOut) {
    for (const bool layered : {false, true}) {
        SCOPED_TRACE(layered ? "in layers" : "by the engine alone");
        TempDir dir;
        const SheetGrid grid(dir.Path().string(), 40, 2);
        const int gone = grid.Count() - 1;  // its handle is closed: the pool holds fewer
        WriteFile(dir.File("list.txt"), SourceList(grid));
        const std::string out = dir.File("mosaic.kqr");
        ChildOptions options;
        options.openFilesLimit = 64;
        options.args = {"-q",
                        "-f",
                        "raw",
                        "-s",
                        grid.Size(),
                        "-o",
                        out,
                        "--dump",
                        dir.File("dump.fifo"),
                        dir.File("output.txt"),
                        "--sources-from",
                        dir.File("list.txt")};
        if (layered) options.args.insert(options.args.begin() + 1, {"--dstnodata", "255"});
        const LostMidway lost =
            RunLosingASheetMidway(QUILVANE_MOSAIC, options, dir.File("dump.fifo"), grid.Image(gone));
        ASSERT_TRUE(lost.piped);
        ASSERT_TRUE(lost.dumping) << "no dump from the host";
        ASSERT_TRUE(lost.removed);
        EXPECT_GT(lost.dumped, 4096u);
        const ChildResult& r = lost.run;
        ASSERT_EQ(r.exitCode, 0) << r.startError << r.err;
        EXPECT_NE(r.err.find("source image '" + grid.Image(gone) +
                             "' could not be read again while composing (No such file"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(ReadFile(out) == grid.Expected(gone));
    }
}

}  // namespace
}  // namespace quilvane::test
