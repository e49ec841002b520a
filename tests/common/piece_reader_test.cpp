#include "common/piece_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quilvane::test {
namespace {

struct Pieces {
    std::vector<std::string> pieces;
    std::vector<size_t> lineFeedsBefore;  // LineFeeds() before each piece
};

Pieces Read(const TempDir& dir, const std::string& bytes, size_t buffer) {
    const std::string path = dir.File("pieces.txt");
    EXPECT_TRUE(test::WriteFile(path, bytes));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    Pieces out;
    PieceReader reader(f, buffer);
    std::string piece;
    for (;;) {
        const size_t before = reader.LineFeeds();
        if (!reader.Next(piece)) break;
        out.pieces.push_back(piece);
        out.lineFeedsBefore.push_back(before);
    }
    EXPECT_FALSE(reader.Failed());
    std::fclose(f);
    return out;
}

// The table file's 100-byte buffer and the parameter file's 260-byte one
// cut at 99 and 259 characters; everything else is the same rule.
TEST(PieceReader, DeliversBufferSizedPiecesWithCrLfFolded) {
    TempDir dir;
    for (size_t buffer : {PieceReader::kTableBuffer, PieceReader::kParameterBuffer}) {
        const size_t most = buffer - 1;
        const std::string full(most, 'x'), oneLess(most - 1, 'x'), longer(most + 51, 'x');
        const struct {
            const char* name;
            std::string bytes;
            std::vector<std::string> pieces;
        } cases[] = {
            {"empty", "", {}},
            {"last_line_without_newline", "a\nb", {"a\n", "b"}},
            {"crlf", "a\r\nb\r\n", {"a\n", "b\n"}},
            {"lone_cr_stays", "a\rb\n\r", {"a\rb\n", "\r"}},
            {"cr_cr_lf", "a\r\r\n", {"a\r\n"}},
            {"blank_lines", "\n\n", {"\n", "\n"}},
            {"one_less_than_full_plus_crlf", oneLess + "\r\n", {oneLess + "\n"}},
            {"full", full + "\n", {full, "\n"}},
            {"full_plus_crlf", full + "\r\n", {full, "\n"}},
            {"long_line", longer + "\n", {full, std::string(51, 'x') + "\n"}},
            // A piece is a C string: a NUL ends its text, the rest of the
            // piece is read but not delivered.
            {"nul_ends_the_piece", std::string("a\0b\nc\n", 6), {"a", "c\n"}},
            {"nul_first", std::string("\0Label\nx", 8), {"", "x"}},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Read(dir, c.bytes, buffer).pieces, c.pieces) << c.name << ", buffer " << buffer;
    }
}

TEST(PieceReader, CountsLineFeedsSoPiecesKnowTheirLine) {
    TempDir dir;
    const Pieces read = Read(dir, "a\n" + std::string(150, 'x') + "\nb\r\nc", PieceReader::kTableBuffer);
    // Both pieces of the long second line start on line 2.
    EXPECT_EQ(read.lineFeedsBefore, (std::vector<size_t>{0, 1, 1, 2, 3}));
}

TEST(PieceReader, ADirectoryFailsRatherThanReadingAsEmpty) {
    TempDir dir;
    std::FILE* f = std::fopen(dir.Path().c_str(), "rb");
    if (!f) GTEST_SKIP() << "a directory does not open for reading here";
    PieceReader reader(f, PieceReader::kTableBuffer);
    std::string piece;
    EXPECT_FALSE(reader.Next(piece));
    EXPECT_TRUE(reader.Failed());
    std::fclose(f);
}

}  // namespace
}  // namespace quilvane::test
