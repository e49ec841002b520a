/*
 * Reads a file through one descriptor at a logical position of its own. Read serves small requests
 * from a cached chunk filled by positioned reads and passes large ones straight to the caller's
 * buffer. ReadAt and ReadFullyAt read at any offset without touching that position, Seek only
 * moves it, and ReadSome reads at the descriptor's own offset instead, so it also works on a pipe.
 * Stat caches the file's identity and size once per open; Size, Identity and SEEK_END rely on it.
 * Open must come first: every read returns -1 while nothing is open, and Close resets all state.
 */
#include "common/buffered_file_reader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace quilvane {

Status BufferedFileReader::Open(const std::string& path) {
    // Any earlier file is closed first, so no chunk, position or cached stat carries over to the
    // new one.
    Close();
#if defined(_WIN32)
    const int fd = ::_open(path.c_str(), _O_RDONLY | _O_BINARY);
#else
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
#endif
    // fd_ is still -1 here, left so by Close, so the reader stays closed on failure.
    if (fd < 0) return Status::NotFound(std::strerror(errno));
    fd_ = fd;
    // The first chunk read after Open is sized kOpeningChunk; ReleaseChunk and Close clear this
    // flag, after which chunks are sized kLaterChunk.
    opening_ = true;
    return Status::Ok();
}

int BufferedFileReader::Close() noexcept {
    ReleaseChunk();
    opening_ = false;
    position_ = 0;
    statted_ = statOk_ = false;
    if (fd_ < 0) return 0;
    const int fd = fd_;
    fd_ = -1;
#if defined(_WIN32)
    return ::_close(fd);
#else
    return ::close(fd);
#endif
}

void BufferedFileReader::ReleaseChunk() noexcept {
    chunk_.reset();
    chunkCapacity_ = 0;
    chunkBytes_ = 0;
    chunkOffset_ = 0;
    opening_ = false;
}

int64_t BufferedFileReader::ReadAt(void* out, size_t size, uint64_t offset) {
    // pread and _lseeki64 take a signed offset, so anything above INT64_MAX is refused rather than
    // turned negative.
    if (offset > uint64_t(INT64_MAX)) {
        errno = EINVAL;
        return -1;
    }
#if defined(_WIN32)
    // Unlike pread, this moves the descriptor's own offset.
    if (::_lseeki64(fd_, int64_t(offset), SEEK_SET) < 0) return -1;
    return ::_read(fd_, out, unsigned(std::min<size_t>(size, INT_MAX)));
#else
    ssize_t n;
    do {
        n = ::pread(fd_, out, std::min<size_t>(size, SSIZE_MAX), off_t(offset));
    } while (n < 0 && errno == EINTR);
    return int64_t(n);
#endif
}

int64_t BufferedFileReader::ReadFullyAt(void* out, size_t size, uint64_t offset) {
    if (NotOpen()) return -1;
    size_t done = 0;
    while (done < size) {
        const int64_t n = ReadAt(static_cast<uint8_t*>(out) + done, size - done, offset + done);
        // An error after some bytes reports those bytes, and -1 only when nothing was read; a zero
        // read is end of file and ends the loop with a short count.
        if (n < 0) return done > 0 ? int64_t(done) : -1;
        if (n == 0) break;
        done += size_t(n);
    }
    return int64_t(done);
}

int64_t BufferedFileReader::Read(void* out, size_t size) {
    if (NotOpen()) return -1;
    if (size == 0) return 0;
    if (size > size_t(INT64_MAX)) size = size_t(INT64_MAX);
    // Within the chunk: no system call.
    if (chunkBytes_ > 0 && position_ >= chunkOffset_ && position_ - chunkOffset_ <= chunkBytes_ &&
        size <= chunkBytes_ - (position_ - chunkOffset_)) {
        // A hit needs the whole request inside the chunk: a chunk at 1000 holding 4096 bytes,
        // position 3000 and size 2000 gives 2000 into the chunk with 2096 left, enough.
        std::memcpy(out, chunk_.get() + (position_ - chunkOffset_), size);
        position_ += size;
        return int64_t(size);
    }
    const size_t capacity = opening_ ? kOpeningChunk : kLaterChunk;
    // The chunk is reallocated only when a small read needs a different capacity; a failed
    // allocation leaves no chunk and chunkCapacity_ 0, so the read below goes direct.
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
    // Cleared before the read so that a failed read leaves no stale chunk to serve later hits.
    chunkBytes_ = 0;
    const int64_t got = ReadAt(chunk_.get(), chunkCapacity_, position_);
    if (got < 0) return -1;
    chunkOffset_ = position_;
    chunkBytes_ = size_t(got);
    size_t n = std::min(size, chunkBytes_);
    std::memcpy(out, chunk_.get(), n);
    // A short chunk is the end of a regular file; anything else may give more.
    if (n > 0 && n < size) {
        // This loops until the request is full or the file ends, and a failure here still keeps
        // the bytes already copied.
        const int64_t rest = ReadFullyAt(static_cast<uint8_t*>(out) + n, size - n, position_ + n);
        if (rest > 0) n += size_t(rest);
    }
    position_ += n;
    return int64_t(n);
}

int64_t BufferedFileReader::ReadSome(void* out, size_t size) {
    if (NotOpen()) return -1;
    if (size == 0) return 0;
        // At the descriptor's own position, which needs no seek: a pipe reads too.
#if defined(_WIN32)
    const int64_t n = ::_read(fd_, out, unsigned(std::min<size_t>(size, INT_MAX)));
#else
    ssize_t n;
    do {
        n = ::read(fd_, out, std::min<size_t>(size, SSIZE_MAX));
    } while (n < 0 && errno == EINTR);
#endif
    // position_ advances by what was read, yet on POSIX, where Read uses pread, the descriptor's
    // offset and position_ move independently.
    if (n > 0) position_ += uint64_t(n);
    return int64_t(n);
}

int64_t BufferedFileReader::Seek(int64_t offset, int whence) {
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
    // Results below zero and sums past INT64_MAX are refused: at position 100, Seek(-150,
    // SEEK_CUR) would give -50, so it fails with EINVAL and leaves the position as it was.
    if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset)) {
        errno = EINVAL;
        return -1;
    }
    position_ = uint64_t(base + offset);
    return int64_t(position_);
}

bool BufferedFileReader::Stat() {
    // The outcome, a failure included, is cached until Close, so a file changed afterwards is not
    // looked at again.
    if (statted_) return statOk_;
    if (fd_ < 0) return false;
    statted_ = true;
#if defined(_WIN32)
    // The volume and the file's index there stand for device and inode: a
    // file put in place of another (or a copy, which keeps the original's
    // write time) gets an index of its own. Only where files can be opened
    // by that index (NTFS, ReFS) does it last while no one holds the file;
    // elsewhere (FAT, some network drives) size and write time must do.
    BY_HANDLE_FILE_INFORMATION info;
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
    statOk_ = handle != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(handle, &info);
    if (statOk_) {
        auto join = [](DWORD high, DWORD low) { return (uint64_t(high) << 32) | low; };
        DWORD volumeFlags = 0;
        const bool lastingIndex =
            ::GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &volumeFlags, nullptr, 0) &&
            (volumeFlags & FILE_SUPPORTS_OPEN_BY_FILE_ID) != 0;
        identity_.device = info.dwVolumeSerialNumber;
        // Without a lasting index the inode is 0, leaving volume, size and write time to tell
        // files apart.
        identity_.inode = lastingIndex ? join(info.nFileIndexHigh, info.nFileIndexLow) : 0;
        identity_.size = join(info.nFileSizeHigh, info.nFileSizeLow);
        // 100 ns ticks.
        const FILETIME& w = info.ftLastWriteTime;
        const uint64_t written = join(w.dwHighDateTime, w.dwLowDateTime);
        identity_.modifiedSeconds = int64_t(written / 10000000);
        // For example, 25 000 001 ticks give 2 seconds and 500 000 100 nanoseconds.
        identity_.modifiedNanoseconds = int64_t(written % 10000000) * 100;
    }
#else
    struct stat st;
    statOk_ = ::fstat(fd_, &st) == 0;
    if (statOk_) {
        identity_.device = uint64_t(st.st_dev);
        identity_.inode = uint64_t(st.st_ino);
        identity_.size = uint64_t(st.st_size);
        identity_.modifiedSeconds = int64_t(st.st_mtim.tv_sec);
        identity_.modifiedNanoseconds = int64_t(st.st_mtim.tv_nsec);
    }
#endif
    return statOk_;
}

int64_t BufferedFileReader::Size() { return Stat() ? int64_t(identity_.size) : -1; }

bool BufferedFileReader::Identity(FileIdentity* identity) {
    if (!Stat()) return false;
    *identity = identity_;
    return true;
}

}  // namespace quilvane
