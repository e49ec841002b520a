/*
 * Asks the file system for a regular file's size and answers -1 in every other case.
 */
#include "ncs_util/ncs_file_size.h"

#include <sys/stat.h>

int64_t NCSFileSizeBytes(const char* path) {
    if (path == nullptr) return -1;
    struct stat info {};
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<int64_t>(info.st_size);
}
