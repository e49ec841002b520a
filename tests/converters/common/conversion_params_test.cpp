/*
 * Checks ReadConversionParams, which reads inparam.txt from the current directory as four lines: a
 * path, then sample count, width and height. Each case writes the file into a fresh TempDir,
 * enters it with CurrentDir and captures the console, which must stay empty on success. On failure
 * the full path and a prompt must be printed and exactly one key taken from stdin.
 */
#include "converters/common/conversion_params.h"

#include <gtest/gtest.h>

#include <climits>

#include "support/console_capture.h"

namespace quilvane::test {
namespace {

using namespace quilvane::converters;

// One file's bytes and the values expected from it; repeatMissing is passed straight to
// ReadConversionParams.
struct ParamsCase {
    const char* name;
    std::string file;
    bool repeatMissing;
    ConversionParams expected;
};

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

// Numbers read like atoi with saturation: "x3" gives 0, "\t-7" gives -7, 99999999999 gives
// INT32_MAX. Only line ends are cut from the path, so a trailing space stays, and a NUL ends it.
// With repeatMissing a missing width or height takes the last number read ("p\n3\n" gives 3, 3,
// 3). In line_one_300 the 259 p's fill the read, "12" plus 39 q's then give the count 12, and 480
// is never read.
const ParamsCase kParamsCases[] = {
    {"lf", "in.kqr\n3\n640\n480\n", false, {"in.kqr", 3, 640, 480}},
    {"crlf", "in.kqr\r\n3\r\n640\r\n480\r\n", false, {"in.kqr", 3, 640, 480}},
    {"last_line_without_end", "in.kqr\n1\n64\n48", false, {"in.kqr", 1, 64, 48}},
    {"cr_cr_lf_and_trailing_space", "in.kqr \r\r\n3\n1\n1\n", false, {"in.kqr ", 3, 1, 1}},
    {"atoi_rules", "p\n3\n  640\n480abc\n", false, {"p", 3, 640, 480}},
    {"not_a_number", "p\nx3\n\t-7\n+12\n", false, {"p", 0, -7, 12}},
    {"saturates",
     "p\n99999999999\n-99999999999\n2147483647\n",
     false,
     {"p", INT32_MAX, INT32_MIN, INT32_MAX}},
    {"two_lines_emptied", "p\n3\n", false, {"p", 3, 0, 0}},
    {"two_lines_repeated", "p\n3\n", true, {"p", 3, 3, 3}},
    {"three_lines_repeated", "p\n3\n7", true, {"p", 3, 7, 7}},
    {"one_line", "p\n", false, {"p", 0, 0, 0}},
    {"one_line_repeated", "p\n", true, {"p", 0, 0, 0}},
    {"empty_file", "", true, {"", 0, 0, 0}},
    {"nul_ends_path", std::string("ab\0cd.kqr\n1\n2\n3\n", 16), false, {"ab", 1, 2, 3}},
    // 258 characters and the line feed fill one 260-byte read exactly.
    {"longest_line_one", Repeat('p', 258) + "\n1\n2\n3\n", false, {Repeat('p', 258), 1, 2, 3}},
    {"longest_line_one_crlf", Repeat('p', 258) + "\r\n1\n2\n3\n", false, {Repeat('p', 258), 1, 2, 3}},
    // A 300-character line 1: its rest becomes line 2, the old lines 2 and 3
    // become width and height.
    {"line_one_300",
     Repeat('p', 259) + "12" + Repeat('q', 39) + "\n3\n640\n480\n",
     false,
     {Repeat('p', 259), 12, 3, 640}},
};

class ReadParamsTest : public ::testing::TestWithParam<ParamsCase> {};

TEST_P(ReadParamsTest, ReadsFromCurrentDirectory) {
    const ParamsCase& c = GetParam();
    TempDir dir;
    WriteFile(dir.File("inparam.txt"), c.file);
    CurrentDir cd(dir.Path());
    ConsoleCapture console;
    std::optional<ConversionParams> params = ReadConversionParams(c.repeatMissing);
    ASSERT_TRUE(params.has_value());
    EXPECT_EQ(params->RawPath, c.expected.RawPath);
    EXPECT_EQ(params->SampleCount, c.expected.SampleCount);
    EXPECT_EQ(params->Width, c.expected.Width);
    EXPECT_EQ(params->Height, c.expected.Height);
    EXPECT_EQ(console.Output(), "");
}

// The case's name names the test, so each must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Files, ReadParamsTest, ::testing::ValuesIn(kParamsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadParamsFailure, MissingFileNamesFullPathAndWaitsForKey) {
    TempDir dir;
    CurrentDir cd(dir.Path());
    // Two bytes wait on stdin; taking one key must leave 'y' behind.
    ConsoleCapture console("xy");
    EXPECT_FALSE(ReadConversionParams(false).has_value());
    const std::string path = std::filesystem::current_path().string() + "/inparam.txt";
    EXPECT_EQ(console.Output(), "Open file error: " + path + "\nPress ENTER to exit\n");
    EXPECT_EQ(std::getchar(), 'y');  // exactly one key was taken
}

TEST(ReadParamsFailure, UnreadableFileReportedLikeMissingOne) {
    // Opens for reading on this system, but no line can be read from it.
    TempDir dir;
    // A directory under the file's name opens, but no line can be read from it, even with
    // repeatMissing set.
    std::filesystem::create_directory(dir.File("inparam.txt"));
    CurrentDir cd(dir.Path());
    ConsoleCapture console;
    EXPECT_FALSE(ReadConversionParams(true).has_value());
    const std::string path = std::filesystem::current_path().string() + "/inparam.txt";
    EXPECT_EQ(console.Output(), "Open file error: " + path + "\nPress ENTER to exit\n");
}

TEST(ReadParamsFailure, DirectoryTooLongForPathBuffer) {
    TempDir dir;
    // Adds 50-character components until the path passes 300 characters, beyond what the buffer
    // keeps.
    std::filesystem::path deep = dir.Path();
    while (deep.string().size() <= 300) deep /= Repeat('d', 50);
    std::filesystem::create_directories(deep);
    WriteFile(deep / "inparam.txt", "in.kqr\n1\n1\n1\n");
    CurrentDir cd(deep);
    ConsoleCapture console;
    EXPECT_FALSE(ReadConversionParams(false).has_value());
    // The message shows the directory cut to its first 259 characters, with no file name, and
    // nothing is read.
    const std::string shown = std::filesystem::current_path().string().substr(0, 259);
    EXPECT_EQ(console.Output(), "Open file error: " + shown + "\nPress ENTER to exit\n");
}

TEST(ReadParamsFailure, DirectoryThatFitsIsRead) {
    // 259 characters of directory is the most the buffer takes.
    TempDir dir;
    std::filesystem::path deep = dir.Path();
    // Adds 50-character components while one more still fits, then one 'e' component fills the
    // rest: from a 20-character base, 20, 71, 122, 173, 224, then 34 e's give 224 + 1 + 34 = 259.
    const std::size_t want = 259;
    while (deep.string().size() + 1 + 50 < want) deep /= Repeat('d', 50);
    deep /= Repeat('e', want - deep.string().size() - 1);
    ASSERT_EQ(deep.string().size(), want);
    std::filesystem::create_directories(deep);
    WriteFile(deep / "inparam.txt", "in.kqr\n1\n2\n3\n");
    CurrentDir cd(deep);
    ConsoleCapture console;
    std::optional<ConversionParams> params = ReadConversionParams(false);
    ASSERT_TRUE(params.has_value());
    EXPECT_EQ(params->Height, 3);
}

}  // namespace
}  // namespace quilvane::test
