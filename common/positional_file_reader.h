// A file opened for reading at positions of the caller's choosing: small reads
// come out of one buffered chunk and large reads go straight to the file, each
// at an explicit offset. libtiff reads a header and a directory in many pieces
// of a few bytes and seeks between them, which would otherwise cost a system
// call apiece. No memory mapping: a file cut short under a mapping kills the
// process. (A file read once from start to end, a pipe included, takes
// SequentialFileReader.) Threading: one thread at a time per reader.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/file_identity.h"
#include "common/status.h"

namespace quilvane {

class PositionalFileReader {
public:
    // Chunk read while a file's header and directory are read: a small file
    // comes in whole with one read.
    static constexpr size_t kOpeningChunk = size_t(64) << 10;
    // Chunk read for a small piece once the chunk was released.
    static constexpr size_t kLaterChunk = size_t(4) << 10;

    PositionalFileReader() = default;
    ~PositionalFileReader() { Close(); }
    PositionalFileReader(const PositionalFileReader&) = delete;
    PositionalFileReader& operator=(const PositionalFileReader&) = delete;

    // Opens path for reading at position 0, closing whatever was open. A
    // failure leaves this closed and carries the system's reason ("No such
    // file or directory", "Too many open files").
    Status Open(const std::string& path);
    // close's result, or 0 when nothing is open; closed and unbuffered either way.
    int Close() noexcept;
    bool IsOpen() const { return fd_ >= 0; }
    // Borrowed descriptor, valid until Close; -1 when closed.
    int Descriptor() const { return fd_; }

    // Reads up to size bytes at the position and moves past them: the count
    // read (fewer at the end of the file), or -1 on a read error (errno set).
    int64_t Read(void* out, size_t size);
    // Reads up to size bytes at offset, without the chunk and leaving the
    // position: the count (fewer at the end of the file, or when a read
    // error came after some bytes), or -1 on a read error before any byte
    // (errno set).
    int64_t ReadFullyAt(void* out, size_t size, uint64_t offset);
    // Moves the position as lseek would (SEEK_SET, SEEK_CUR, SEEK_END) without
    // touching the file, except that SEEK_END asks for its size; the new
    // position, or -1 for a negative one or an unknown size.
    int64_t Seek(int64_t offset, int whence);
    // The file's size when first asked (one fstat, or on Windows one
    // GetFileInformationByHandle, kept); -1 when unknown.
    int64_t Size();
    // The open file's identity when first asked (the same call as Size);
    // false when the system could not say.
    bool Identity(FileIdentity* identity);

    // Frees the chunk: what an idle open file keeps is then this object and
    // its descriptor. Later small reads use a chunk of kLaterChunk bytes,
    // until the next release.
    void ReleaseChunk() noexcept;
    // Bytes of the chunk held now.
    size_t ChunkBytes() const { return chunk_ ? chunkCapacity_ : 0; }

private:
    // One positional read (retried when interrupted): the count, or -1.
    int64_t ReadAt(void* out, size_t size, uint64_t offset);
    // Asks the system for the identity once; false when it cannot say.
    bool Stat();
    // Whether no file is open; errno is then EBADF, for the caller's -1.
    bool NotOpen() const {
        if (fd_ >= 0) return false;
        errno = EBADF;
        return true;
    }

    int fd_ = -1;
    uint64_t position_ = 0;
    std::unique_ptr<uint8_t[]> chunk_;
    size_t chunkCapacity_ = 0;
    bool opening_ = false;      // the next chunk is kOpeningChunk bytes
    uint64_t chunkOffset_ = 0;  // file offset of chunk_[0]
    size_t chunkBytes_ = 0;     // valid bytes in chunk_
    bool statted_ = false;
    bool statOk_ = false;
    FileIdentity identity_;
};

}  // namespace quilvane
