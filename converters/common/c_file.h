// Owner of one C stdio stream. Single-threaded.
#pragma once

#include <cstdio>

namespace quilvane::converters {

// Owns a FILE* from fopen; closes it on destruction. Close is idempotent.
class CFile {
public:
    CFile() = default;
    // Opens path with fopen(path, mode); IsOpen() tells whether it worked.
    CFile(const char* path, const char* mode) : file_(std::fopen(path, mode)) {}
    ~CFile() { Close(); }
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens path with fopen(path, mode) when nothing is open yet; returns
    // whether a stream is open afterwards.
    bool Open(const char* path, const char* mode) {
        if (!file_) file_ = std::fopen(path, mode);
        return file_ != nullptr;
    }

    bool IsOpen() const { return file_ != nullptr; }
    // Borrowed: owned by this object, valid until Close.
    FILE* Get() const { return file_; }

    // Returns fclose's result (0 or EOF), or 0 when nothing is open.
    int Close() {
        if (!file_) return 0;
        FILE* f = file_;
        file_ = nullptr;
        return std::fclose(f);
    }

private:
    FILE* file_ = nullptr;
};

}  // namespace quilvane::converters
