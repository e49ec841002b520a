#include "common/piece_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <utility>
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
    PieceReader reader(buffer);
    EXPECT_TRUE(reader.Open(path).ok());
    Pieces out;
    std::string piece;
    for (;;) {
        const size_t before = reader.LineFeeds();
        if (!reader.Next(piece)) break;
        out.pieces.push_back(piece);
        out.lineFeedsBefore.push_back(before);
    }
    EXPECT_FALSE(reader.Failed());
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

// The file comes in PieceReader::kFill bytes at a time: a piece, a CR LF
// pair or a lone CR that lies across two reads reads as within one.
TEST(PieceReader, ReadsAcrossItsFillsAsWithinOne) {
    TempDir dir;
    const size_t fill = PieceReader::kFill;
    // Lines of ten bytes, then the tail starting `back` bytes before the
    // first fill's end.
    auto Filled = [&](size_t back, const std::string& tail, std::vector<std::string> tailPieces) {
        const size_t before = fill - back;
        std::string bytes;
        std::vector<std::string> pieces;
        while (bytes.size() + 10 <= before) {
            bytes += "xxxxxxxxx\n";
            pieces.push_back("xxxxxxxxx\n");
        }
        const std::string rest(before - bytes.size(), 'a');
        bytes += rest + tail;
        if (!tailPieces.empty()) tailPieces.front() = rest + tailPieces.front();
        pieces.insert(pieces.end(), tailPieces.begin(), tailPieces.end());
        return std::make_pair(bytes, pieces);
    };
    const struct {
        const char* name;
        std::pair<std::string, std::vector<std::string>> file;
    } cases[] = {
        {"crlf_across", Filled(1, "\r\nz\n", {"\n", "z\n"})},
        {"lone_cr_before_the_fill_ends", Filled(1, "\rq\n", {"\rq\n"})},
        {"cr_ending_the_file_at_the_fill", Filled(1, "\r", {"\r"})},
        {"line_across", Filled(5, "bbbbbbbbbb\n", {"bbbbbbbbbb\n"})},
        {"long_line_across",
         Filled(56, std::string(150, 'y') + "\n", {std::string(99, 'y'), std::string(51, 'y') + "\n"})},
        {"nul_before_the_fill_ends", Filled(2, std::string("b\0cd\ne\n", 7), {"b", "e\n"})},
        {"several_fills", Filled(0, std::string(3 * fill, '\n'), std::vector<std::string>(3 * fill, "\n"))},
    };
    for (const auto& c : cases) {
        const Pieces read = Read(dir, c.file.first, PieceReader::kTableBuffer);
        EXPECT_EQ(read.pieces.size(), c.file.second.size()) << c.name;
        EXPECT_EQ(read.pieces, c.file.second) << c.name;
    }
}

TEST(PieceReader, PeekTakesNothing) {
    TempDir dir;
    const std::string path = dir.File("peek.txt");
    ASSERT_TRUE(test::WriteFile(path, std::string("II*\0rest\nmore", 14)));
    PieceReader reader(PieceReader::kTableBuffer);
    ASSERT_TRUE(reader.Open(path).ok());
    char head[4] = {};
    ASSERT_EQ(reader.Peek(head, sizeof head), 4u);
    EXPECT_EQ(std::string(head, 4), std::string("II*\0", 4));
    char all[64] = {};
    EXPECT_EQ(reader.Peek(all, sizeof all), 14u);  // the file is shorter
    std::string piece;
    ASSERT_TRUE(reader.Next(piece));
    EXPECT_EQ(piece, "II*");
    ASSERT_TRUE(reader.Next(piece));
    EXPECT_EQ(piece, "more");
}

// A table handed over through a FIFO (a host's `<(...)`, say) reads as the
// same bytes in a file do, across several fills.
TEST(PieceReader, ReadsAFifoAsAFile) {
    TempDir dir;
    std::string bytes;
    for (int i = 1; i <= 300; ++i)
        bytes += "Label" + std::to_string(i) + " (500000." + std::to_string(i) + ", 4000000.5) (" +
                 std::to_string(i) + "," + std::to_string(2 * i) + ")\r\n";
    ASSERT_GT(bytes.size(), 2 * PieceReader::kFill);
    const Pieces fromFile = Read(dir, bytes, PieceReader::kTableBuffer);

    const std::string fifo = dir.File("table.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        close(fd);
    });
    PieceReader reader(PieceReader::kTableBuffer);
    const Status opened = reader.Open(fifo);
    std::vector<std::string> pieces;
    std::string piece;
    while (opened.ok() && reader.Next(piece)) pieces.push_back(piece);
    // The writer waits in its open until a reader comes; the table fits in
    // the pipe's buffer, so its writes never wait.
    const int release = opened.ok() ? -1 : open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (release >= 0) close(release);
    ASSERT_TRUE(opened.ok()) << opened.message();
    EXPECT_FALSE(reader.Failed()) << std::strerror(reader.Error());
    EXPECT_EQ(pieces, fromFile.pieces);
}

TEST(PieceReader, ADirectoryFailsRatherThanReadingAsEmpty) {
    TempDir dir;
    PieceReader reader(PieceReader::kTableBuffer);
    if (!reader.Open(dir.Path().string()).ok()) GTEST_SKIP() << "a directory does not open for reading here";
    std::string piece;
    EXPECT_FALSE(reader.Next(piece));
    EXPECT_TRUE(reader.Failed());
}

}  // namespace
}  // namespace quilvane::test
