/*
 * Opens a read-write temporary file that has no name in the filesystem: first as an O_TMPFILE file
 * in the folder, else as a mkostemp file unlinked right after it is made.
 */
#include "base/temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/paths.h"

namespace quilvane::host {

UniqueFd OpenUnnamedTempFile(std::string* why) {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    const std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    UniqueFd file(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (file) return file;
    // Filesystems without unnamed files: a named one, unlinked at once.
    std::string path = JoinPath(folder, "quilvane-XXXXXX");
    file.Reset(::mkostemp(path.data(), O_CLOEXEC));
    if (!file) {
        *why = "cannot make a temporary file in " + Quoted(folder) + ": " + std::strerror(errno);
        return file;
    }
    ::unlink(path.c_str());
    return file;
}

}  // namespace quilvane::host
