#include "output/raw_row_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace quilvane {

Status RawRowFile::Create(const std::string& path) {
    if (file_.IsOpen()) return Status::InvalidState("a raw row file is already open");
    if (!file_.Open(path.c_str(), "w+b")) return Status::NotFound(std::strerror(errno));
    // Without a buffer of our own, the stream keeps its small default one.
    buffer_.reset(new (std::nothrow) char[kBufferBytes]);
    if (buffer_) std::setvbuf(file_.Get(), buffer_.get(), _IOFBF, kBufferBytes);
    return Status::Ok();
}

Status RawRowFile::Append(const uint8_t* data, size_t n) {
    if (!file_.IsOpen()) return Status::InvalidState("no raw row file is open");
    if (std::fwrite(data, 1, n, file_.Get()) != n) return Status::IoError(std::strerror(errno));
    return Status::Ok();
}

int RawRowFile::Close() noexcept {
    if (!file_.IsOpen()) return 0;
    const int result = file_.Close() == 0 ? 0 : -1;  // cleared whatever fclose says
    buffer_.reset();                                 // only once the stream has flushed it
    return result;
}

}  // namespace quilvane
