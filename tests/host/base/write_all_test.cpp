// Whole writes: a pipe takes a large buffer in many short writes, a file at
// the offset asked for, and a refused write says how far it got.
#include "base/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace quilvane::test {
namespace {

using host::WriteAll;

TEST(WriteAll, TakesEveryByteThroughShortWritesAndAtItsOffset) {
    std::string bytes(1 << 20, '\0');  // far more than a pipe holds at once
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + (i >> 11));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string received;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) received.append(buffer, size_t(n));
    });
    size_t written = 0;
    EXPECT_TRUE(WriteAll(fds[1], bytes.data(), bytes.size(), -1, &written));
    close(fds[1]);
    reader.join();
    close(fds[0]);
    EXPECT_EQ(written, bytes.size());
    EXPECT_TRUE(received == bytes);

    TempDir dir;
    const std::string path = dir.Write("at.bin", "0123456789abcdef");
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(WriteAll(fd, "XYZ", 3, 10));
    EXPECT_TRUE(WriteAll(fd, "pq", 2, 18));
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0) << "a positional write leaves the position";
    close(fd);
    EXPECT_EQ(ReadFile(path), std::string("0123456789XYZdef\0\0pq", 20));
}

TEST(WriteAll, ARefusedWriteSaysWhyAndHowFarItGot) {
    TempDir dir;
    const int fd = open(dir.Write("ro.bin", "x").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    size_t written = 99;
    errno = 0;
    EXPECT_FALSE(WriteAll(fd, "abc", 3, 0, &written));
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(written, 0u);
    close(fd);
}

}  // namespace
}  // namespace quilvane::test
