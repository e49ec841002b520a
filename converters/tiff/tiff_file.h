// Owner of one TIFF handle opened for writing. Single-threaded.
#pragma once

#include <tiffio.h>

#include <string>

namespace quilvane::converters {

// Owns a TIFF* and closes it on destruction; Close is idempotent. libtiff's
// errors and warnings for this handle are kept off the console (the program's
// own messages are the only output).
class TiffFile {
public:
    TiffFile() = default;
    ~TiffFile() { Close(); }
    TiffFile(const TiffFile&) = delete;
    TiffFile& operator=(const TiffFile&) = delete;

    // Creates (or replaces) path with TIFFOpen mode "w". Returns false when
    // libtiff cannot create it. REQUIRES: nothing open yet.
    bool Create(const std::string& path);

    bool IsOpen() const { return tiff_ != nullptr; }
    // Borrowed: owned by this object, valid until Close.
    TIFF* Get() const { return tiff_; }

    // Writes out pending strips and the directory. Returns false when that
    // fails, so the caller knows the file is not complete.
    bool Flush();

    // Finishes and closes the file (TIFFClose); nothing when none is open.
    void Close();

private:
    TIFF* tiff_ = nullptr;
};

}  // namespace quilvane::converters
