// Reads a text file the way a fixed-size line buffer does: in pieces of at
// most bufferSize - 1 characters, each ending after a line feed or where the
// buffer is full. Control-point tables are read with a 100-byte buffer, the
// converters' parameter file with a 260-byte one. One thread at a time per
// reader; tables are read on several threads at once, each with its own.
#pragma once

#include <cstddef>
#include <string>

#include "common/sequential_file_reader.h"
#include "common/status.h"

namespace quilvane {

class PieceReader {
public:
    // Buffer sizes of the two text formats the system reads.
    static constexpr size_t kTableBuffer = 100;
    static constexpr size_t kParameterBuffer = 260;
    // Bytes taken from the file per read: a table or a parameter file comes
    // in with one read, and the one that finds its end.
    static constexpr size_t kFill = 4096;

    // REQUIRES: bufferSize >= 2.
    explicit PieceReader(size_t bufferSize) : maxPiece_(bufferSize - 1) {}
    PieceReader(const PieceReader&) = delete;
    PieceReader& operator=(const PieceReader&) = delete;

    // Opens path for reading from its start; the file stays open until this
    // reader goes. A failure carries the system's reason as kNotFound ("No
    // such file or directory", "Too many open files"). Call once.
    Status Open(const std::string& path);
    // The same for this process's standard input, from where it stands.
    Status OpenStandardInput();

    // The next piece: characters up to and including a line feed, at most
    // bufferSize - 1 of them, or up to the end of the file. A carriage return
    // right before a line feed is dropped, as a text-mode stream does, so CR LF
    // and LF files read alike on every platform; a lone one stays. Like a C
    // string, the piece ends at an embedded NUL: the characters after it up
    // to the piece's end are consumed but not delivered. False when the file
    // is at its end (or failed, see Failed) and nothing was read.
    bool Next(std::string& piece);
    // Copies up to size of the next bytes to out without taking them: fewer
    // only when the file ends (or fails) sooner. At most kFill.
    size_t Peek(void* out, size_t size);
    // Whether a read failed (a directory opened for reading, say), as
    // opposed to reaching the end; Error() is then its errno.
    bool Failed() const { return error_ != 0; }
    int Error() const { return error_; }
    // Line feeds read so far: the number of the line the next piece starts
    // on, less one.
    size_t LineFeeds() const { return lineFeeds_; }

private:
    // Forgets what an earlier file left.
    void Restart();
    // Reads more after what the buffer holds; false at the end or on failure.
    bool Fill();
    // The next byte, or -1 at the end or on failure.
    int Get() {
        if (next_ == end_ && !Fill()) return -1;
        return static_cast<unsigned char>(buffer_[next_++]);
    }

    SequentialFileReader file_;
    size_t maxPiece_;
    size_t lineFeeds_ = 0;
    int error_ = 0;
    bool atEnd_ = false;
    size_t next_ = 0, end_ = 0;  // the unread bytes are buffer_[next_, end_)
    char buffer_[kFill];
};

}  // namespace quilvane
