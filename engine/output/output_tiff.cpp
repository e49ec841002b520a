#include "output/output_tiff.h"

#include <algorithm>
#include <string>

#include "common/output_profile.h"

namespace quilvane {

Status OutputTiff::Create(const std::string& path, uint32_t width, uint32_t height, uint16_t samples) {
    if (IsOpen()) return Status::InvalidState("an output TIFF is already open");
    const Status opened = tiff_.Open(path, "w");
    if (!opened.ok()) return opened;
    TIFF* tif = tiff_.Get();
    if (!SetOutputProfile(tif, width, height, samples)) {
        // Closed and left on disk as libtiff leaves it.
        tiff_.Close();
        return Status::Unsupported(std::to_string(samples) + " samples per pixel (1 or 3 needed)");
    }
    // The profile leaves the image one strip, for which libtiff would buffer
    // the whole image before writing; a bounded buffer makes it append to the
    // strip as it fills. Failure here leaves libtiff's own buffer in place.
    const tmsize_t row = TIFFScanlineSize(tif);
    (void)TIFFWriteBufferSetup(tif, nullptr, std::max<tmsize_t>(kWriteBuffer, row));
    width_ = width;
    height_ = height;
    samples_ = samples;
    nextRow_ = 0;
    return Status::Ok();
}

Status OutputTiff::WriteRow(const uint8_t* line, uint32_t row) {
    if (!IsOpen()) return Status::InvalidState("no output TIFF is open");
    if (row >= height_ || row != nextRow_)
        return Status::InvalidState("row " + std::to_string(row) + " where row " + std::to_string(nextRow_) +
                                    " comes next");
    const int errorsBefore = tiff_.ErrorCount();
    // libtiff takes the buffer as non-const but only reads it for an
    // uncompressed image. Its encoder answers 0, not -1, when flushing a full
    // strip fails (a full disk), so only 1 counts as written.
    bool written = TIFFWriteScanline(tiff_.Get(), const_cast<uint8_t*>(line), row, 0) == 1;
    // After the last row the file is flushed here, where a failure can still
    // be reported; closing cannot report one.
    if (written && row == height_ - 1) written = TIFFFlush(tiff_.Get()) == 1;
    if (!written || tiff_.ErrorCount() != errorsBefore) {
        const std::string reason = tiff_.LastError();
        Close();
        return Status::IoError(reason.empty() ? "row " + std::to_string(row) + " could not be written"
                                              : reason);
    }
    nextRow_ = row + 1;
    return Status::Ok();
}

void OutputTiff::Close() noexcept {
    tiff_.Close();
    width_ = height_ = 0;
    samples_ = 0;
    nextRow_ = 0;
}

}  // namespace quilvane
