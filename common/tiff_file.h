// The one owner of a libtiff handle. libtiff's errors and warnings for a
// handle stay with that handle (the engine prints nothing, the converters
// print only their own messages): no process-wide handler is ever installed.
// Threading: a handle is used from one thread at a time.
#pragma once

#include <tiffio.h>

#include <memory>
#include <string>

#include "common/status.h"

namespace quilvane {

struct TiffCloser {
    void operator()(TIFF* tif) const noexcept;
};

class TiffFile {
public:
    TiffFile() = default;
    TiffFile(const TiffFile&) = delete;
    TiffFile& operator=(const TiffFile&) = delete;
    TiffFile(TiffFile&&) noexcept = default;
    TiffFile& operator=(TiffFile&&) noexcept = default;
    ~TiffFile() = default;

    // Opens path with libtiff's mode ("r", "rm", "w"); any handle held before
    // is closed first. A failure leaves this closed and says why in libtiff's
    // words ("No such file or directory", "Not a TIFF file, ..."). Single
    // allocations inside libtiff are capped at kMaxSingleAlloc so that a
    // hostile header cannot ask for gigabytes.
    Status Open(const std::string& path, const char* mode);
    // Finishes and closes the file; 0 on success, -1 when libtiff reported an
    // error while finishing it. Idempotent: closing a closed handle gives 0.
    int Close() noexcept;
    // Writes out pending strips and the directory; false when that fails, so
    // the caller knows the file is not complete. False when nothing is open.
    bool Flush();

    // Borrowed: owned by this object, valid until Close.
    TIFF* Get() const { return tif_.get(); }
    bool IsOpen() const { return tif_ != nullptr; }
    // Errors libtiff reported on this handle since it was opened.
    int ErrorCount() const { return sink_ ? sink_->errors : 0; }
    // libtiff's last error message on this handle; empty when there was none.
    std::string LastError() const { return sink_ ? sink_->last : std::string(); }

    // Largest single allocation libtiff may make for one handle.
    static constexpr tmsize_t kMaxSingleAlloc = tmsize_t(512) << 20;

private:
    // Lives on the heap so its address, which libtiff keeps, stays valid
    // when the owner moves.
    struct Sink {
        int errors = 0;
        std::string last;
    };
    static int OnError(TIFF*, void* user, const char* module, const char* format, va_list args);

    std::unique_ptr<Sink> sink_;
    std::unique_ptr<TIFF, TiffCloser> tif_;
};

}  // namespace quilvane
