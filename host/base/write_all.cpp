/*
 * Loops over pwrite or write, and over pread, until a whole buffer is moved, retrying calls a
 * signal interrupted and stopping at the first failure.
 */
#include "base/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace quilvane::host {

bool WriteAll(int fd, const void* data, size_t size, long long offset, size_t* written) {
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = offset >= 0 ? pwrite(fd, bytes + done, size - done, off_t(offset + (long long)done))
                                      : write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing would loop forever, so it ends as a failure with EIO.
            if (n == 0) errno = EIO;
            break;
        }
        done += size_t(n);
    }
    if (written != nullptr) *written = done;
    return done == size;
}

bool ReadAllAt(int fd, void* data, size_t size, long long offset) {
    char* bytes = static_cast<char*>(data);
    for (size_t done = 0; done < size;) {
        const ssize_t n = pread(fd, bytes + done, size - done, off_t(offset + (long long)done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // errno 0 tells the end of the file apart from a failed read.
            if (n == 0) errno = 0;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

}  // namespace quilvane::host
