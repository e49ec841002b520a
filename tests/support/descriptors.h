// How many file descriptors this process holds, for tests that check that
// nothing stays open after a release.
// For test code, one thread at a time.
#pragma once

#include <dirent.h>

namespace quilvane::test {

// Entries of /proc/self/fd (the count includes the one used to read it); -1
// when it cannot be read.
inline int OpenDescriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    int count = 0;
    while (readdir(dir)) ++count;
    closedir(dir);
    return count;
}

}  // namespace quilvane::test
