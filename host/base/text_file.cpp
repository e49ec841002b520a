#include "base/text_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/c_file.h"

namespace quilvane::host {

Status WriteTextFile(const std::string& path, const std::string& text) {
    CFile file(path.c_str(), "w");
    if (!file.IsOpen()) return Status::IoError(std::strerror(errno));
    bool written = std::fwrite(text.data(), 1, text.size(), file.Get()) == text.size();
    int error = written ? 0 : errno;
    if (file.Close() != 0 && written) {
        written = false;
        error = errno;
    }
    if (written) return Status::Ok();
    // Half a world file would place the image wrongly, half a table fit
    // another transform.
    std::remove(path.c_str());
    return Status::IoError(std::strerror(error));
}

}  // namespace quilvane::host
