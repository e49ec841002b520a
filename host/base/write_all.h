// Writing a whole buffer to a descriptor: the system may take less than asked
// at a time, or be interrupted by a signal. A plain function: safe on any
// thread.
#pragma once

#include <cstddef>

namespace quilvane::host {

// Writes all `size` bytes of `data` to `fd`, at byte `offset` when it is 0 or
// more (the descriptor's position stays), else at the descriptor's position.
// False with errno set when a write fails (EIO when the system took nothing);
// what was written by then stays, and its byte count goes to *written when
// given.
bool WriteAll(int fd, const void* data, size_t size, long long offset, size_t* written = nullptr);

// Reads all `size` bytes at byte `offset` of `fd` into `data`. False when a
// read fails (errno set) or the file ends first (errno 0).
bool ReadAllAt(int fd, void* data, size_t size, long long offset);

}  // namespace quilvane::host
