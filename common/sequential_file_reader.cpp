/*
 * Owns one descriptor and reads it at that descriptor's own position. Open and OpenStandardInput
 * each close what was open first, and Close releases only this descriptor.
 */
#include "common/sequential_file_reader.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "common/read_only_descriptor.h"

namespace quilvane {

Status SequentialFileReader::Open(const std::string& path) {
    Close();
    const int fd = OpenReadOnly(path);
    if (fd < 0) return Status::NotFound(std::strerror(errno));
    fd_ = fd;
    return Status::Ok();
}

Status SequentialFileReader::OpenStandardInput() {
    Close();
#if defined(_WIN32)
    // A duplicate, so Close never closes descriptor 0 itself. Binary mode keeps CR LF from being
    // translated.
    const int fd = ::_dup(0);
    if (fd >= 0) ::_setmode(fd, _O_BINARY);
#else
    // Duplicates onto the lowest free descriptor, with close-on-exec set in the same call.
    const int fd = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
#endif
    if (fd < 0) return Status::NotFound(std::strerror(errno));
    fd_ = fd;
    return Status::Ok();
}

int SequentialFileReader::Close() noexcept {
    if (fd_ < 0) return 0;
    const int fd = fd_;
    fd_ = -1;
    return CloseDescriptor(fd);
}

int64_t SequentialFileReader::Read(void* out, size_t size) {
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    if (size == 0) return 0;
#if defined(_WIN32)
    return ::_read(fd_, out, unsigned(std::min<size_t>(size, INT_MAX)));
#else
    ssize_t n;
    do {
        // Retried when interrupted. Capped at SSIZE_MAX so the count fits the result.
        n = ::read(fd_, out, std::min<size_t>(size, SSIZE_MAX));
    } while (n < 0 && errno == EINTR);
    return int64_t(n);
#endif
}

}  // namespace quilvane
