/*
 * Reads at a position it keeps itself. ReadAt makes each system read at an explicit offset: pread
 * on POSIX, a seek then a read on Windows. A heap chunk caches one span of the file for small
 * reads, while reads at least a chunk long go through ReadFullyAt into the caller's memory. Open
 * arms the large opening chunk; after ReleaseChunk, small reads allocate the smaller one. Size and
 * Identity share one cached identity of the descriptor, taken on first demand and forgotten by
 * Close.
 */
#include "common/positional_file_reader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "common/read_only_descriptor.h"

namespace quilvane {

Status PositionalFileReader::Open(const std::string& path) {
    Close();
    const int fd = OpenReadOnly(path);
    // Close already ran and nothing was kept, so a failed open leaves the reader closed.
    if (fd < 0) return Status::NotFound(std::strerror(errno));
    fd_ = fd;
    opening_ = true;
    return Status::Ok();
}

int PositionalFileReader::Close() noexcept {
    ReleaseChunk();
    opening_ = false;
    position_ = 0;
    statted_ = statOk_ = false;
    if (fd_ < 0) return 0;
    const int fd = fd_;
    fd_ = -1;
    return CloseDescriptor(fd);
}

void PositionalFileReader::ReleaseChunk() noexcept {
    chunk_.reset();
    chunkCapacity_ = 0;
    chunkBytes_ = 0;
    chunkOffset_ = 0;
    // Clearing opening_ makes the next chunk kLaterChunk bytes.
    opening_ = false;
}

int64_t PositionalFileReader::ReadAt(void* out, size_t size, uint64_t offset) {
    // Offsets above INT64_MAX cannot be passed on as a signed file offset.
    if (offset > uint64_t(INT64_MAX)) {
        errno = EINVAL;
        return -1;
    }
#if defined(_WIN32)
    if (::_lseeki64(fd_, int64_t(offset), SEEK_SET) < 0) return -1;
    // Not retried, and capped at INT_MAX so the count fits _read's result.
    return ::_read(fd_, out, unsigned(std::min<size_t>(size, INT_MAX)));
#else
    ssize_t n;
    do {
        n = ::pread(fd_, out, std::min<size_t>(size, SSIZE_MAX), off_t(offset));
    } while (n < 0 && errno == EINTR);
    return int64_t(n);
#endif
}

int64_t PositionalFileReader::ReadFullyAt(void* out, size_t size, uint64_t offset) {
    if (NotOpen()) return -1;
    size_t done = 0;
    while (done < size) {
        const int64_t n = ReadAt(static_cast<uint8_t*>(out) + done, size - done, offset + done);
        // An error after some bytes returns the partial count; errno keeps the error.
        if (n < 0) return done > 0 ? int64_t(done) : -1;
        if (n == 0) break;
        done += size_t(n);
    }
    return int64_t(done);
}

int64_t PositionalFileReader::Read(void* out, size_t size) {
    if (NotOpen()) return -1;
    if (size == 0) return 0;
    if (size > size_t(INT64_MAX)) size = size_t(INT64_MAX);
    // Within the chunk: no system call.
    if (chunkBytes_ > 0 && position_ >= chunkOffset_ && position_ - chunkOffset_ <= chunkBytes_ &&
        size <= chunkBytes_ - (position_ - chunkOffset_)) {
        std::memcpy(out, chunk_.get() + (position_ - chunkOffset_), size);
        position_ += size;
        return int64_t(size);
    }
    const size_t capacity = opening_ ? kOpeningChunk : kLaterChunk;
    // A chunk of the wrong size is replaced. A failed allocation leaves chunk_ null, and the test
    // below then reads directly.
    if (size < capacity && chunkCapacity_ != capacity) {
        chunk_.reset(new (std::nothrow) uint8_t[capacity]);
        chunkCapacity_ = chunk_ ? capacity : 0;
        chunkBytes_ = 0;
    }
    // A large piece (a strip, a tile) goes straight to the caller's memory.
    if (size >= capacity || !chunk_) {
        const int64_t n = ReadFullyAt(out, size, position_);
        if (n > 0) position_ += uint64_t(n);
        return n;
    }
    // Zeroed before the read, so a failing ReadAt leaves no stale bytes counted as valid at the
    // old offset.
    chunkBytes_ = 0;
    const int64_t got = ReadAt(chunk_.get(), chunkCapacity_, position_);
    if (got < 0) return -1;
    chunkOffset_ = position_;
    chunkBytes_ = size_t(got);
    size_t n = std::min(size, chunkBytes_);
    std::memcpy(out, chunk_.get(), n);
    // A short chunk is the end of a regular file; anything else may give more.
    if (n > 0 && n < size) {
        const int64_t rest = ReadFullyAt(static_cast<uint8_t*>(out) + n, size - n, position_ + n);
        if (rest > 0) n += size_t(rest);
    }
    position_ += n;
    return int64_t(n);
}

int64_t PositionalFileReader::Seek(int64_t offset, int whence) {
    int64_t base = 0;
    switch (whence) {
        case SEEK_SET: break;
        case SEEK_CUR: base = int64_t(position_); break;
        case SEEK_END:
            base = Size();
            if (base < 0) return -1;
            break;
        default: errno = EINVAL; return -1;
    }
    // Rejects a position below 0 or past INT64_MAX; base 10 with offset -11 fails with EINVAL.
    if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset)) {
        errno = EINVAL;
        return -1;
    }
    position_ = uint64_t(base + offset);
    return int64_t(position_);
}

bool PositionalFileReader::Stat() {
    if (statted_) return statOk_;
    // Without a descriptor nothing is cached. After the first attempt, success or failure stays
    // cached until Close.
    if (fd_ < 0) return false;
    statted_ = true;
    const std::optional<FileIdentity> identity = IdentityOfDescriptor(fd_);
    statOk_ = identity.has_value();
    if (statOk_) identity_ = *identity;
    return statOk_;
}

int64_t PositionalFileReader::Size() { return Stat() ? int64_t(identity_.size) : -1; }

bool PositionalFileReader::Identity(FileIdentity* identity) {
    if (!Stat()) return false;
    *identity = identity_;
    return true;
}

}  // namespace quilvane
