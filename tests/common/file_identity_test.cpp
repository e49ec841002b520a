#include "common/file_identity.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace quilvane::test {
namespace {

// The system stamps files with a coarse clock: a change within one of its
// ticks would carry the time it already had.
void WaitForTheFileClock() {
    timespec start, now;
    clock_gettime(CLOCK_REALTIME_COARSE, &start);
    for (int i = 0; i < 1000; ++i) {
        usleep(1000);
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec != start.tv_sec || now.tv_nsec != start.tv_nsec) return;
    }
}

// What each comparison says about a file looked at twice: the identity the
// engine checks a reopened sheet by (==), one file whatever its content
// (SameFileAs), and whether anything wrote or replaced it (Changed) even when
// the write time was set back.
TEST(FileIdentity, TellsTheSameFileFromARewrittenOrReplacedOne) {
    struct Case {
        const char* name;
        void (*between)(const std::string& path);
        bool identical, sameFile, changed;
    };
    const Case cases[] = {
        {"untouched", [](const std::string&) {}, true, true, false},
        // The status change time cannot tell a new mode from a write: it
        // counts as a change, never as another file.
        {"status changed only", [](const std::string& p) { chmod(p.c_str(), 0600); }, true, true, true},
        {"rewritten, write time set back",
         [](const std::string& p) {
             struct stat st;
             stat(p.c_str(), &st);
             WriteFile(p, "SHEET");
             const timespec times[2] = {st.st_atim, st.st_mtim};
             utimensat(AT_FDCWD, p.c_str(), times, 0);
         },
         true, true, true},
        {"rewritten, other size", [](const std::string& p) { WriteFile(p, "sheet 2"); }, false, true, true},
        {"replaced",
         [](const std::string& p) {
             WriteFile(p + ".new", "sheet");
             std::rename((p + ".new").c_str(), p.c_str());
         },
         false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.Write("sheet.tif", "sheet");
        chmod(path.c_str(), 0644);
        const std::optional<FileIdentity> before = IdentityOfPath(path);
        ASSERT_TRUE(before);
        WaitForTheFileClock();
        c.between(path);
        const std::optional<FileIdentity> after = IdentityOfPath(path);
        ASSERT_TRUE(after);
        EXPECT_EQ(*before == *after, c.identical);
        EXPECT_EQ(before->SameFileAs(*after), c.sameFile);
        EXPECT_EQ(Changed(before, after), c.changed);
    }
    TempDir dir;
    const std::string path = dir.Write("gone.tif", "x");
    const std::optional<FileIdentity> there = IdentityOfPath(path);
    std::remove(path.c_str());
    EXPECT_TRUE(Changed(there, IdentityOfPath(path)));
    EXPECT_TRUE(Changed(std::nullopt, there));
    EXPECT_FALSE(Changed(std::nullopt, std::nullopt));
}

// Without a file number (some Windows volumes) two files are one only when
// everything else about them agrees.
TEST(FileIdentity, WithoutAFileNumberOnlyAFullMatchIsTheSameFile) {
    FileIdentity a;
    a.device = 7;
    a.size = 100;
    a.modifiedSeconds = 5;
    FileIdentity b = a;
    EXPECT_TRUE(a.SameFileAs(b));
    b.size = 101;
    EXPECT_FALSE(a.SameFileAs(b));
    a.inode = b.inode = 42;
    EXPECT_TRUE(a.SameFileAs(b)) << "with a file number, content does not matter";
}

}  // namespace
}  // namespace quilvane::test
