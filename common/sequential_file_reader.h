// A file read once from its start to its end, in reads of the caller's size
// at the descriptor's own position: no seek is ever asked for, so a pipe, a
// FIFO or standard input reads like a file. For readers that keep a buffer of
// their own (the table and parameter-file pieces, the source list). Threading:
// one thread at a time per reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/status.h"

namespace quilvane {

class SequentialFileReader {
public:
    SequentialFileReader() = default;
    ~SequentialFileReader() { Close(); }
    SequentialFileReader(const SequentialFileReader&) = delete;
    SequentialFileReader& operator=(const SequentialFileReader&) = delete;

    // Opens path for reading from its start, closing whatever was open. A
    // failure leaves this closed and carries the system's reason as kNotFound
    // ("No such file or directory", "Too many open files").
    Status Open(const std::string& path);
    // Reads this process's standard input from where it stands, through a
    // descriptor of its own (standard input itself stays open after Close).
    // A failure (standard input closed) carries the system's reason.
    Status OpenStandardInput();
    // close's result, or 0 when nothing is open; closed either way.
    int Close() noexcept;
    bool IsOpen() const { return fd_ >= 0; }

    // One read of up to size bytes, the next in sequence: the count (0 only
    // at the end of the file, fewer than asked anywhere), or -1 on a read
    // error (errno set; EBADF when nothing is open).
    int64_t Read(void* out, size_t size);

private:
    int fd_ = -1;
};

}  // namespace quilvane
