#include "common/sequential_file_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace quilvane::test {
namespace {

std::string ReadAll(SequentialFileReader& reader) {
    std::string all;
    char buffer[7];  // small reads, so that one file takes many
    for (int64_t n; (n = reader.Read(buffer, sizeof buffer)) > 0;) all.append(buffer, size_t(n));
    return all;
}

// Standard input is read from where it stands through a descriptor of the
// reader's own: closing the reader leaves standard input open.
TEST(SequentialFileReader, ReadsStandardInputAndLeavesItOpen) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const int savedInput = dup(0);
    ASSERT_GE(savedInput, 0);
    ASSERT_EQ(dup2(pipeFds[0], 0), 0);
    close(pipeFds[0]);
    std::string bytes;
    for (int i = 0; i < 20000; ++i) bytes += "line " + std::to_string(i) + "\r\n";  // past a pipe's buffer
    std::thread writer([&] {
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = write(pipeFds[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        close(pipeFds[1]);
    });
    SequentialFileReader reader;
    const Status opened = reader.OpenStandardInput();
    const std::string read = opened.ok() ? ReadAll(reader) : "";
    writer.join();
    EXPECT_TRUE(opened.ok()) << opened.message();
    EXPECT_TRUE(read == bytes);
    EXPECT_EQ(reader.Close(), 0);
    EXPECT_NE(fcntl(0, F_GETFD), -1) << "standard input was closed with the reader";
    dup2(savedInput, 0);
    close(savedInput);
}

TEST(SequentialFileReader, SaysWhyAFileDoesNotOpenOrRead) {
    TempDir dir;
    SequentialFileReader reader;
    const Status missing = reader.Open(dir.File("missing.txt"));
    EXPECT_EQ(missing.code(), StatusCode::kNotFound);
    EXPECT_EQ(missing.message(), "No such file or directory");
    EXPECT_FALSE(reader.IsOpen());
    char byte;
    errno = 0;
    EXPECT_EQ(reader.Read(&byte, 1), -1);
    EXPECT_EQ(errno, EBADF);
    // A directory opens for reading on POSIX, then refuses to be read.
    if (reader.Open(dir.Path()).ok()) {
        EXPECT_EQ(reader.Read(&byte, 1), -1);
        EXPECT_EQ(errno, EISDIR);
    }
    ASSERT_TRUE(reader.Open(dir.Write("a.txt", "abc")).ok());
    EXPECT_EQ(ReadAll(reader), "abc");
    EXPECT_EQ(reader.Read(&byte, 1), 0) << "at the end";
}

}  // namespace
}  // namespace quilvane::test
