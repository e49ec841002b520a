// The one owner of a libtiff handle. libtiff's errors and warnings for a
// handle stay with that handle (the engine prints nothing, the converters
// print only their own messages): no process-wide handler is ever installed.
// A file opened for reading is read through a PositionalFileReader, so that
// libtiff's small reads and seeks in its header cost no system call apiece.
// Threading: a handle is used from one thread at a time.
#pragma once

#include <tiffio.h>

#include <memory>
#include <string>

#include "common/positional_file_reader.h"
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
    // Closes what this holds first, while its sink and file still exist.
    TiffFile& operator=(TiffFile&& other) noexcept;
    ~TiffFile() { Close(); }

    // Opens path with libtiff's mode ("r", "rm", "w"); any handle held before
    // is closed first. A failure leaves this closed and says why in the
    // system's or libtiff's words ("No such file or directory", "Not a TIFF
    // file, ..."). Single allocations inside libtiff are capped at
    // kMaxSingleAlloc so that a hostile header cannot ask for gigabytes.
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
    // The identity of the file opened for reading, as of its first asking
    // (one fstat, or its Windows counterpart); false for a file being written, when closed, or when the
    // system could not say.
    bool Identity(FileIdentity* identity) const { return file_ && file_->Identity(identity); }
    // Once the directory was read and a block decoded, the file's read chunk
    // is of no more use: frees it, so that an idle handle stays small.
    void ReleaseReadBuffer() noexcept {
        if (file_) file_->ReleaseChunk();
    }
    // Bytes buffered for the file opened for reading.
    size_t ReadBufferBytes() const { return file_ ? file_->ChunkBytes() : 0; }
    // Reads up to size bytes at offset of the file opened for reading,
    // straight from the file, past libtiff and the chunk (for bytes whose
    // place the caller knows): the count (fewer at the end of the file), or
    // -1 on a read error or when no file is open for reading.
    int64_t ReadAt(void* out, size_t size, uint64_t offset) {
        return file_ ? file_->ReadFullyAt(out, size, offset) : -1;
    }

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

    // libtiff's procedures over a PositionalFileReader.
    static tmsize_t ReadProc(thandle_t file, void* buffer, tmsize_t size);
    static tmsize_t WriteProc(thandle_t file, void* buffer, tmsize_t size);
    static toff_t SeekProc(thandle_t file, toff_t offset, int whence);
    static int CloseProc(thandle_t file);
    static toff_t SizeProc(thandle_t file);
    static int MapProc(thandle_t file, void** base, toff_t* size);
    static void UnmapProc(thandle_t file, void* base, toff_t size);

    // Declared before tif_, so that the handle, which reports to the sink and
    // reads the file, goes first.
    std::unique_ptr<Sink> sink_;
    std::unique_ptr<PositionalFileReader> file_;  // files opened for reading
    std::unique_ptr<TIFF, TiffCloser> tif_;
};

}  // namespace quilvane
