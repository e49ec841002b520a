// Reads a text file the way a fixed-size line buffer does: in pieces of at
// most bufferSize - 1 characters, each ending after a line feed or where the
// buffer is full. Control-point tables are read with a 100-byte buffer, the
// converters' parameter file with a 260-byte one. Single-threaded.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace quilvane {

class PieceReader {
public:
    // Buffer sizes of the two text formats the system reads.
    static constexpr size_t kTableBuffer = 100;
    static constexpr size_t kParameterBuffer = 260;

    // Borrows file, which must stay open while the reader is used; the reader
    // never closes it. REQUIRES: bufferSize >= 2.
    PieceReader(std::FILE* file, size_t bufferSize) : file_(file), maxPiece_(bufferSize - 1) {}

    // The next piece: characters up to and including a line feed, at most
    // bufferSize - 1 of them, or up to the end of the file. A carriage return
    // right before a line feed is dropped, as a text-mode stream does, so CR LF
    // and LF files read alike on every platform; a lone one stays. Like a C
    // string, the piece ends at an embedded NUL: the characters after it up
    // to the piece's end are consumed but not delivered. False when the file
    // is at its end (or failed, see Failed) and nothing was read.
    bool Next(std::string& piece);
    // Whether a read failed (a directory opened for reading, say), as
    // opposed to reaching the end.
    bool Failed() const { return std::ferror(file_) != 0; }
    // Line feeds read so far: the number of the line the next piece starts
    // on, less one.
    size_t LineFeeds() const { return lineFeeds_; }

private:
    std::FILE* file_;
    size_t maxPiece_;
    size_t lineFeeds_ = 0;
};

}  // namespace quilvane
