#include "output/raw_row_file.h"

namespace quilvane {

bool RawRowFile::Create(const std::string& path) {
    if (file_) return false;
    file_ = std::fopen(path.c_str(), "w+b");
    return file_ != nullptr;
}

bool RawRowFile::Append(const uint8_t* data, size_t n) {
    if (!file_) return false;
    return std::fwrite(data, 1, n, file_) == n;
}

int RawRowFile::Close() noexcept {
    if (!file_) return 0;
    std::FILE* f = file_;
    file_ = nullptr;  // cleared whatever fclose says
    return std::fclose(f) == 0 ? 0 : -1;
}

}  // namespace quilvane
