#include "converters/tiff/tiff_file.h"

#include <cstdarg>

namespace quilvane::converters {

namespace {

// Returning 1 tells libtiff the message is handled, so its process-wide
// handlers (which print to stderr) are not called.
int SilentHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Owner of the open options, freed once the file is open.
class OpenOptions {
public:
    OpenOptions() : options_(TIFFOpenOptionsAlloc()) {
        if (options_) {
            TIFFOpenOptionsSetErrorHandlerExtR(options_, SilentHandler, nullptr);
            TIFFOpenOptionsSetWarningHandlerExtR(options_, SilentHandler, nullptr);
        }
    }
    ~OpenOptions() {
        if (options_) TIFFOpenOptionsFree(options_);
    }
    OpenOptions(const OpenOptions&) = delete;
    OpenOptions& operator=(const OpenOptions&) = delete;
    TIFFOpenOptions* Get() const { return options_; }

private:
    TIFFOpenOptions* options_;
};

}  // namespace

bool TiffFile::Create(const std::string& path) {
    if (tiff_) return false;
    OpenOptions options;
    tiff_ = TIFFOpenExt(path.c_str(), "w", options.Get());
    return tiff_ != nullptr;
}

bool TiffFile::Flush() { return tiff_ && TIFFFlush(tiff_) == 1; }

void TiffFile::Close() {
    if (!tiff_) return;
    TIFF* t = tiff_;
    tiff_ = nullptr;
    TIFFClose(t);
}

}  // namespace quilvane::converters
