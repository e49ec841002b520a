/*
 * Works out the engine's output TIFF without its pixels by running libtiff's writer against a file
 * kept in memory. EngineTiffFrame writes blank rows with the engine's profile and buffer calls.
 * While those rows go out, WriteProc only tracks the span their bytes cover, and every other write
 * is kept as a piece at its offset. The span is then checked to be one unbroken run of width x
 * height x samples bytes, and WriteFrame lays the kept pieces into a real file around it.
 */
#include "bands/tiff_frame.h"

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/wording.h"
#include "base/write_all.h"
#include "common/output_profile.h"

namespace quilvane::host {
namespace {

// The file as libtiff sees it: the pieces written so far, and the strip's
// bytes counted but not kept while `dropping`.
struct MemoryFile {
    uint64_t position = 0;
    uint64_t size = 0;
    bool dropping = false;
    // Becomes false when a dropped write does not continue the strip, or when a kept write
    // overlaps it; EngineTiffFrame then refuses the layout.
    bool contiguous = true;
    uint64_t dropStart = 0, dropEnd = 0;  // the strip seen so far
    bool dropSeen = false;
    std::vector<TiffFrame::Piece> pieces;
};

MemoryFile* FileOf(thandle_t handle) { return static_cast<MemoryFile*>(handle); }

// Each read is built from every piece that overlaps it, in write order. Example: a 10-byte read at
// 6 with a 4-byte piece at 8 gives from=8 and to=12, which copies 4 bytes to out+2.
tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t n) {
    MemoryFile& f = *FileOf(handle);
    // Unknown bytes read as zero, as in a file with a hole; later pieces
    // override earlier ones.
    auto* out = static_cast<char*>(buffer);
    std::memset(out, 0, static_cast<size_t>(n));
    const uint64_t begin = f.position, end = f.position + static_cast<uint64_t>(n);
    for (const TiffFrame::Piece& p : f.pieces) {
        const uint64_t from = std::max(begin, p.offset), to = std::min(end, p.offset + p.bytes.size());
        if (from < to) std::memcpy(out + (from - begin), p.bytes.data() + (from - p.offset), to - from);
    }
    // The count stops at size, so a read at or past the end returns 0.
    const uint64_t available = f.size > begin ? std::min<uint64_t>(f.size - begin, n) : 0;
    f.position += available;
    return static_cast<tmsize_t>(available);
}

tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t n) {
    MemoryFile& f = *FileOf(handle);
    const uint64_t end = f.position + static_cast<uint64_t>(n);
    // Dropped bytes are not stored; only the first offset and the end of the last write are kept,
    // and a write that starts anywhere but the current end breaks contiguity.
    if (f.dropping) {
        if (!f.dropSeen) {
            f.dropSeen = true;
            f.dropStart = f.dropEnd = f.position;
        }
        if (f.position != f.dropEnd) f.contiguous = false;
        f.dropEnd = end;
    } else {
        // A kept write inside the strip's span would sit where bands write pixels, so it also
        // breaks contiguity.
        if (f.dropSeen && f.position < f.dropEnd && end > f.dropStart) f.contiguous = false;
        f.pieces.push_back(
            {f.position, std::string(static_cast<const char*>(buffer), static_cast<size_t>(n))});
    }
    f.position = end;
    f.size = std::max(f.size, end);
    return n;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    MemoryFile& f = *FileOf(handle);
    if (whence == SEEK_SET) f.position = offset;
    if (whence == SEEK_CUR) f.position += offset;
    // SEEK_END counts from size, the furthest byte ever written.
    if (whence == SEEK_END) f.position = f.size + offset;
    return f.position;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return FileOf(handle)->size; }
// Returning 0 reports that the file cannot be mapped, so libtiff reads through ReadProc.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

}  // namespace

Result<TiffFrame> EngineTiffFrame(uint32_t width, uint32_t height, uint16_t samples) {
    MemoryFile file;
    // file is declared before tiff, so on every early return TIFFClose still writes into a live
    // MemoryFile.
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpen("mosaic frame", "w", &file, ReadProc, WriteProc,
                                                          SeekProc, CloseProc, SizeProc, MapProc, UnmapProc));
    if (!tiff) return Status::IoError("libtiff cannot start the output TIFF");
    if (!SetOutputProfile(tiff.get(), width, height, samples))
        return Status::Unsupported(Counted(samples, "sample") + " per pixel (1 or 3 needed)");
    // The engine's own sequence: a bounded write buffer, one scanline per row,
    // a flush after the last one, then the close.
    const tmsize_t rowBytes = TIFFScanlineSize(tiff.get());
    (void)TIFFWriteBufferSetup(tiff.get(), nullptr, std::max<tmsize_t>(tmsize_t(1) << 20, rowBytes));
    // These bytes are dropped, so their value does not matter; only the calls and the buffer size
    // must match the engine's.
    std::vector<unsigned char> row(static_cast<size_t>(rowBytes), 255);
    // Only the scanline writes and TIFFFlushData run while dropping, so the directory that
    // TIFFFlush writes is kept as pieces.
    file.dropping = true;
    for (uint32_t r = 0; r < height; ++r)
        if (TIFFWriteScanline(tiff.get(), row.data(), r, 0) != 1)
            return Status::IoError("libtiff cannot lay out the output TIFF");
    const bool flushed = TIFFFlushData(tiff.get()) == 1;
    file.dropping = false;
    if (!flushed || TIFFFlush(tiff.get()) != 1)
        return Status::IoError("libtiff cannot lay out the output TIFF");
    // Closing here puts any bytes written on close into pieces before they are moved out.
    tiff.reset();

    // Computed in 64 bits. Example: 1000 x 500 x 3 gives 1,500,000 bytes, and any padding or
    // compression makes the span differ.
    const uint64_t dataBytes = uint64_t(width) * height * samples;
    if (!file.contiguous || !file.dropSeen || file.dropEnd - file.dropStart != dataBytes)
        return Status::Unsupported("the output TIFF's rows are not one contiguous strip");
    TiffFrame frame;
    frame.dataOffset = file.dropStart;
    frame.dataBytes = dataBytes;
    frame.pieces = std::move(file.pieces);
    return frame;
}

// Each piece goes to its own offset in write order, so where pieces overlap the later one wins, as
// it did for libtiff; the strip's bytes are left untouched.
bool WriteFrame(int fd, const TiffFrame& frame) {
    for (const TiffFrame::Piece& p : frame.pieces)
        if (!WriteAll(fd, p.bytes.data(), p.bytes.size(), static_cast<long long>(p.offset))) return false;
    return true;
}

}  // namespace quilvane::host
