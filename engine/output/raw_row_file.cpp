#include "output/raw_row_file.h"

#include <new>

namespace quilvane {

bool RawRowFile::Create(const std::string& path) {
    if (file_) return false;
    file_ = std::fopen(path.c_str(), "w+b");
    if (!file_) return false;
    // Without a buffer of our own, the stream keeps its small default one.
    buffer_.reset(new (std::nothrow) char[kBufferBytes]);
    if (buffer_) std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferBytes);
    return true;
}

bool RawRowFile::Append(const uint8_t* data, size_t n) {
    if (!file_) return false;
    return std::fwrite(data, 1, n, file_) == n;
}

int RawRowFile::Close() noexcept {
    if (!file_) return 0;
    std::FILE* f = file_;
    file_ = nullptr;  // cleared whatever fclose says
    const int result = std::fclose(f) == 0 ? 0 : -1;
    buffer_.reset();  // only once the stream has flushed it
    return result;
}

}  // namespace quilvane
