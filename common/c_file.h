// The one owner of a C stdio stream. One thread at a time per owner.
#pragma once

#include <cstdio>

namespace quilvane {

// Owns a FILE* from fopen and closes it on destruction; Close is idempotent.
class CFile {
public:
    CFile() = default;
    // Opens path with fopen(path, mode); IsOpen() tells whether it worked.
    CFile(const char* path, const char* mode) : file_(std::fopen(path, mode)) {}
    ~CFile() { Close(); }
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    CFile(CFile&& other) noexcept : file_(other.file_) { other.file_ = nullptr; }
    CFile& operator=(CFile&& other) noexcept {
        if (this != &other) {
            Close();
            file_ = other.file_;
            other.file_ = nullptr;
        }
        return *this;
    }

    // Opens path with fopen(path, mode) when nothing is open yet; returns
    // whether a stream is open afterwards.
    bool Open(const char* path, const char* mode) {
        if (!file_) file_ = std::fopen(path, mode);
        return file_ != nullptr;
    }

    bool IsOpen() const { return file_ != nullptr; }
    // Borrowed: owned by this object, valid until Close.
    std::FILE* Get() const { return file_; }

    // Returns fclose's result (0, or EOF when buffered bytes could not be
    // written), or 0 when nothing is open. The stream is gone either way.
    int Close() noexcept {
        if (!file_) return 0;
        std::FILE* f = file_;
        file_ = nullptr;
        return std::fclose(f);
    }

private:
    std::FILE* file_ = nullptr;
};

}  // namespace quilvane
