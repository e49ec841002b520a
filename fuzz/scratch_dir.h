// The scratch directory of one fuzz or replay process, and how a target says
// that a guarantee broke. Directories, files and descriptor counts come from
// tests/support. Single-threaded: fuzz targets run their inputs one at a time.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/console_capture.h"
#include "support/descriptors.h"
#include "support/temp_dir.h"

namespace quilvane::fuzz {

using test::CurrentDir;
using test::Exists;
using test::OpenDescriptors;
using test::ReadBytes;
using test::WriteFile;

// A private directory for this process, removed at exit: under TMPDIR, else
// in memory (/dev/shm) where there is one, else /tmp. Every input rewrites
// files, which costs milliseconds on a disk and microseconds in memory.
inline const test::TempDir& Scratch() {
    static const test::TempDir dir([] {
        const char* tmpdir = std::getenv("TMPDIR");
        if (tmpdir && *tmpdir) return std::string(tmpdir);
        return std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    }());
    return dir;
}

// Stops the process the way a sanitizer report does when a target finds a
// broken guarantee that no sanitizer can see (a wrong result).
[[noreturn]] inline void Violated(const char* what) {
    std::fprintf(stderr, "guarantee violated: %s\n", what);
    std::abort();
}

}  // namespace quilvane::fuzz
