// File size query used to report the achieved compression. Thread-safe.
#pragma once

#include <cstdint>

// Returns the size in bytes of the file `path`, or -1 when it cannot be
// examined (missing, not a regular file, null path).
int64_t NCSFileSizeBytes(const char* path);
