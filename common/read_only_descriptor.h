// A descriptor opened for reading and closed again, the same way on POSIX and
// Windows, for the two file readers. Plain functions: safe on any thread.
#pragma once

#include <string>

namespace quilvane {

// Opens `path` read-only (binary on Windows, close-on-exec on POSIX): the
// descriptor, or -1 with errno set.
int OpenReadOnly(const std::string& path);

// Closes `fd`: close's result.
int CloseDescriptor(int fd) noexcept;

}  // namespace quilvane
