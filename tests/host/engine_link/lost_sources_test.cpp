// A sheet that goes while the mosaic is composed is named, and its area keeps
// what lies below it.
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

// A sheet deleted after the sources were opened (while the host writes its
// coefficient dump, here into a pipe that this test reads) and before its
// rows are composed: its area keeps what lies below, and the host names it.
// Also where the host lays the rows from layers of sheets (--dstnodata).
TEST(ManySheets, SheetDeletedBeforeComposingIsNamedAndLeftOut) {
    for (const bool layered : {false, true}) {
        SCOPED_TRACE(layered ? "in layers" : "by the engine alone");
        TempDir dir;
        const SheetGrid grid(dir.Path().string(), 40, 2);
        const int gone = grid.Count() - 1;  // its handle is closed: the pool holds fewer
        const std::string dump = dir.File("dump.fifo");
        ASSERT_EQ(mkfifo(dump.c_str(), 0600), 0);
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
                        dump,
                        dir.File("output.txt"),
                        "--sources-from",
                        dir.File("list.txt")};
        if (layered) options.args.insert(options.args.begin() + 1, {"--dstnodata", "255"});
        // The pipe is made here, as small as it goes: the host's dump (several
        // pages) then waits for this test to read it, so the host cannot
        // compose before the sheet is gone.
        const int fd = open(dump.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        ASSERT_GT(fcntl(fd, F_SETPIPE_SZ, 4096), 0);
        Child child(QUILVANE_MOSAIC, options);
        pollfd waiting{fd, POLLIN, 0};
        ASSERT_EQ(poll(&waiting, 1, 60000), 1) << "no dump from the host";
        ASSERT_EQ(std::remove(grid.Image(gone).c_str()), 0);
        fcntl(fd, F_SETFL, 0);
        char buffer[4096];
        size_t dumped = 0;
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) dumped += size_t(n);
        close(fd);
        EXPECT_GT(dumped, 4096u);
        const ChildResult r = child.Wait();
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
