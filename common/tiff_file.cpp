/*
 * Owns a libtiff handle together with the file it reads and the sink it reports to. Opens for
 * reading go through libtiff's client interface with a PositionalFileReader as the handle, and the
 * static procedures forward reads, seeks, size and close to it while refusing mapping; other modes
 * let libtiff open the file itself. Each Open makes a fresh Sink whose address is the error
 * handler's user data, so errors are counted per opened file and warnings are dropped. Close and
 * Flush compare that count before and after, because libtiff reports some failures only through
 * the handler.
 */
#include "common/tiff_file.h"

#include <cstdarg>
#include <cstdio>

namespace quilvane {

namespace {

int SwallowWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Frees the open options on every return path of Open.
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
    // Messages longer than 511 characters are cut short; a formatting failure leaves an empty
    // text.
    char text[512];
    const int n = std::vsnprintf(text, sizeof text, format, args);
    try {
        sink->last = n < 0 ? std::string() : std::string(text);
    } catch (...) {
        // No exception may unwind through libtiff; the count still tells.
    }
    return 1;
}

TiffFile& TiffFile::operator=(TiffFile&& other) noexcept {
    if (this != &other) {
        Close();
        sink_ = std::move(other.sink_);
        file_ = std::move(other.file_);
        tif_ = std::move(other.tif_);
    }
    return *this;
}

tmsize_t TiffFile::ReadProc(thandle_t file, void* buffer, tmsize_t size) {
    // A negative size would wrap to a huge size_t, so it fails first.
    if (size < 0) return -1;
    return tmsize_t(static_cast<PositionalFileReader*>(file)->Read(buffer, size_t(size)));
}

tmsize_t TiffFile::WriteProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t TiffFile::SeekProc(thandle_t file, toff_t offset, int whence) {
    // libtiff passes a negative step back as its two's complement.
    const int64_t moved = static_cast<PositionalFileReader*>(file)->Seek(int64_t(offset), whence);
    // A failed seek is returned as toff_t(-1), all bits set.
    return moved < 0 ? toff_t(-1) : toff_t(moved);
}

int TiffFile::CloseProc(thandle_t file) { return static_cast<PositionalFileReader*>(file)->Close(); }

toff_t TiffFile::SizeProc(thandle_t file) {
    const int64_t size = static_cast<PositionalFileReader*>(file)->Size();
    return size < 0 ? 0 : toff_t(size);
}

int TiffFile::MapProc(thandle_t, void**, toff_t*) { return 0; }

void TiffFile::UnmapProc(thandle_t, void*, toff_t) {}

Status TiffFile::Open(const std::string& path, const char* mode) {
    Close();
    // A new sink per Open starts the error count at zero for this file.
    sink_ = std::make_unique<Sink>();
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> opts(TIFFOpenOptionsAlloc());
    if (!opts) return Status::IoError("out of memory");
    TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), OnError, sink_.get());
    TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), SwallowWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), kMaxSingleAlloc);
    // Other modes leave file_ null, so Identity, ReadAt and the read buffer report nothing.
    if (mode[0] == 'r') {
        file_ = std::make_unique<PositionalFileReader>();
        const Status opened = file_->Open(path);
        if (!opened.ok()) {
            file_.reset();
            return opened;
        }
        tif_.reset(TIFFClientOpenExt(path.c_str(), mode, file_.get(), ReadProc, WriteProc, SeekProc,
                                     CloseProc, SizeProc, MapProc, UnmapProc, opts.get()));
        if (tif_) {
            // Callers that ask libtiff for the descriptor get the real one.
            TIFFSetFileno(tif_.get(), file_->Descriptor());
            return Status::Ok();
        }
        file_.reset();
    } else {
        tif_.reset(TIFFOpenExt(path.c_str(), mode, opts.get()));
        if (tif_) return Status::Ok();
    }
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
    // tif_ goes before file_ because TIFFClose calls CloseProc on the reader it points to.
    tif_.reset();  // TIFFClose flushes a file being written, then closes the file
    file_.reset();
    return ErrorCount() != before ? -1 : 0;
}

bool TiffFile::Flush() {
    if (!tif_) return false;
    const int before = ErrorCount();
    // An error reported during the flush counts as failure even when TIFFFlush returns 1.
    return TIFFFlush(tif_.get()) == 1 && ErrorCount() == before;
}

}  // namespace quilvane
