// RawRowFile: rows appended one after another, nothing between them.
#include "output/raw_row_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace quilvane::test {
namespace {

TEST(RawRowFile, AppendsRowsWithNothingBetweenThem) {
    TempDir dir;
    const std::string path = dir.File("out.kqr");
    ASSERT_TRUE(WriteFile(path, "old content that must go"));
    RawRowFile raw;
    ASSERT_TRUE(raw.Create(path).ok());
    EXPECT_EQ(std::filesystem::file_size(path), 0u);       // emptied on create
    EXPECT_FALSE(raw.Create(dir.File("other.kqr")).ok());  // one at a time; the first stays
    EXPECT_TRUE(raw.IsOpen());
    EXPECT_FALSE(std::filesystem::exists(dir.File("other.kqr")));

    const std::vector<uint8_t> a{1, 2, 3, 4, 5, 6}, b{7, 8, 9, 10, 11, 12};
    EXPECT_TRUE(raw.Append(a.data(), a.size()).ok());
    EXPECT_TRUE(raw.Append(b.data(), 0).ok());
    EXPECT_TRUE(raw.Append(b.data(), b.size()).ok());
    EXPECT_EQ(raw.Close(), 0);
    EXPECT_EQ(raw.Close(), 0);  // nothing open
    EXPECT_EQ(ReadBytes(path), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_TRUE(raw.Create(path).ok());  // accepted again once closed
}

// A failed close (buffered rows that cannot be written) is in the
// full-device table of the robustness tests.
TEST(RawRowFile, UnopenablePathIsRefused) {
    TempDir dir;
    RawRowFile raw;
    EXPECT_EQ(raw.Create(dir.File("no/such/dir/out.kqr")).code(), quilvane::StatusCode::kNotFound);
    EXPECT_FALSE(raw.IsOpen());
}

}  // namespace
}  // namespace quilvane::test
