/*
 * Opens and closes one libtiff handle with its own open options: errors are counted into a
 * heap-held counter that the handle owns, warnings are dropped, and single allocations are capped.
 * Close compares that count before and after TIFFClose, so only errors raised while finishing the
 * file make it return -1.
 */
#include "raster/tiff_handle.h"

#include <cstdarg>

namespace quilvane {

namespace {

// Returning 1 stops libtiff from passing the message on to its global handlers.
int CountError(TIFF*, void* user, const char*, const char*, va_list) {
    if (user) ++*static_cast<int*>(user);
    return 1;
}

int SwallowWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* o) const noexcept { TIFFOpenOptionsFree(o); }
};

}  // namespace

void TiffCloser::operator()(TIFF* tif) const noexcept {
    if (tif) TIFFClose(tif);
}

bool TiffHandle::Open(const std::string& path, const char* mode) {
    // Close runs before the sink is replaced, so a failed open leaves the handle closed, with a
    // fresh error count.
    Close();
    sink_ = std::make_unique<Sink>();
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> opts(TIFFOpenOptionsAlloc());
    if (!opts) return false;
    TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), CountError, &sink_->errors);
    TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), SwallowWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), kMaxSingleAlloc);
    tif_.reset(TIFFOpenExt(path.c_str(), mode, opts.get()));
    return tif_ != nullptr;
}

int TiffHandle::Close() noexcept {
    if (!tif_) return 0;
    const int before = sink_ ? sink_->errors : 0;
    tif_.reset();  // TIFFClose flushes a file being written
    return (sink_ && sink_->errors != before) ? -1 : 0;
}

}  // namespace quilvane
