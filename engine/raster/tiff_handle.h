// Owner of one libtiff handle whose errors and warnings stay inside it: the
// engine prints nothing, so libtiff's messages are kept per handle instead of
// going to its process-wide handlers.
// Threading: a handle is used from one thread at a time.
#pragma once

#include <tiffio.h>

#include <memory>
#include <string>

namespace quilvane {

struct TiffCloser {
    void operator()(TIFF* tif) const noexcept;
};

class TiffHandle {
public:
    TiffHandle() = default;
    TiffHandle(const TiffHandle&) = delete;
    TiffHandle& operator=(const TiffHandle&) = delete;
    TiffHandle(TiffHandle&&) noexcept = default;
    TiffHandle& operator=(TiffHandle&&) noexcept = default;
    ~TiffHandle() = default;

    // Opens path with libtiff's mode ("r", "w"); false (and closed) on failure.
    // Any handle held before is closed first. Single allocations inside
    // libtiff are capped so that a hostile header cannot ask for gigabytes.
    bool Open(const std::string& path, const char* mode);
    // Closes the handle; 0 on success, -1 when libtiff reported an error while
    // finishing the file. Idempotent: closing a closed handle returns 0.
    int Close() noexcept;

    TIFF* Get() const { return tif_.get(); }
    bool IsOpen() const { return tif_ != nullptr; }
    // Number of errors libtiff reported on this handle so far.
    int ErrorCount() const { return sink_ ? sink_->errors : 0; }

    // Largest single allocation libtiff may make for one handle.
    static constexpr tmsize_t kMaxSingleAlloc = tmsize_t(512) << 20;

private:
    // Lives on the heap so its address stays valid when the handle moves.
    struct Sink {
        int errors = 0;
    };
    std::unique_ptr<Sink> sink_;
    std::unique_ptr<TIFF, TiffCloser> tif_;
};

}  // namespace quilvane
