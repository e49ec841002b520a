/*
 * Opens and closes read-only descriptors: POSIX open and close, or the Windows runtime's _open and
 * _close.
 */
#include "common/read_only_descriptor.h"

#include <fcntl.h>

#include <cerrno>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quilvane {

int OpenReadOnly(const std::string& path) {
#if defined(_WIN32)
    return ::_open(path.c_str(), _O_RDONLY | _O_BINARY);
#else
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
#endif
}

int CloseDescriptor(int fd) noexcept {
#if defined(_WIN32)
    return ::_close(fd);
#else
    return ::close(fd);
#endif
}

}  // namespace quilvane
