// The one owner of a POSIX file descriptor (the host's pipes to its
// converters, the tests' child processes). One thread at a time per owner.
#pragma once

#include <unistd.h>

namespace quilvane {

// Owns one descriptor and closes it on destruction; Close is idempotent.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { Close(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }

    // Borrowed: owned by this object, valid until Close or Reset.
    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes what is held and takes fd.
    void Reset(int fd = -1) {
        Close();
        fd_ = fd;
    }
    // close's result, or 0 when nothing is held; the descriptor is gone either way.
    int Close() {
        if (fd_ < 0) return 0;
        return ::close(Release());
    }

private:
    int fd_;
};

}  // namespace quilvane
