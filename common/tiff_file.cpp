#include "common/tiff_file.h"

#include <cstdarg>
#include <cstdio>

namespace quilvane {

namespace {

int SwallowWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* o) const noexcept { TIFFOpenOptionsFree(o); }
};

}  // namespace

void TiffCloser::operator()(TIFF* tif) const noexcept {
    if (tif) TIFFClose(tif);
}

// Returning 1 stops libtiff from passing the message on to its global handlers.
int TiffFile::OnError(TIFF*, void* user, const char*, const char* format, va_list args) {
    Sink* sink = static_cast<Sink*>(user);
    if (!sink) return 1;
    ++sink->errors;
    char text[512];
    const int n = std::vsnprintf(text, sizeof text, format, args);
    try {
        sink->last = n < 0 ? std::string() : std::string(text);
    } catch (...) {
        // No exception may unwind through libtiff; the count still tells.
    }
    return 1;
}

Status TiffFile::Open(const std::string& path, const char* mode) {
    Close();
    sink_ = std::make_unique<Sink>();
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> opts(TIFFOpenOptionsAlloc());
    if (!opts) return Status::IoError("out of memory");
    TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), OnError, sink_.get());
    TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), SwallowWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), kMaxSingleAlloc);
    tif_.reset(TIFFOpenExt(path.c_str(), mode, opts.get()));
    if (tif_) return Status::Ok();
    // libtiff names the file in front of the system's reason; the caller
    // names it already.
    std::string reason = sink_->last;
    const std::string named = path + ": ";
    if (reason.compare(0, named.size(), named) == 0) reason.erase(0, named.size());
    return Status::NotFound(reason.empty() ? std::string("cannot be opened") : reason);
}

int TiffFile::Close() noexcept {
    if (!tif_) return 0;
    const int before = ErrorCount();
    tif_.reset();  // TIFFClose flushes a file being written
    return ErrorCount() != before ? -1 : 0;
}

bool TiffFile::Flush() {
    if (!tif_) return false;
    const int before = ErrorCount();
    return TIFFFlush(tif_.get()) == 1 && ErrorCount() == before;
}

}  // namespace quilvane
