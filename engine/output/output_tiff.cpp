#include "output/output_tiff.h"

#include <algorithm>

namespace quilvane {

bool OutputTiff::Create(const std::string& path, uint32_t width, uint32_t height, uint16_t samples) {
    if (IsOpen()) return false;
    if (!tiff_.Open(path, "w")) return false;
    TIFF* tif = tiff_.Get();
    // Every value goes through the varargs as a 32-bit integer; libtiff reads
    // its 16-bit tags from an int as well.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_ORIENTATION, uint32_t(ORIENTATION_TOPLEFT));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint32_t(samples));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint32_t(8));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint32_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint32_t(COMPRESSION_NONE));
    if (samples == 1) {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint32_t(PHOTOMETRIC_MINISBLACK));
    } else if (samples == 3) {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint32_t(PHOTOMETRIC_RGB));
    } else {
        tiff_.Close();
        return false;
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
    return true;
}

bool OutputTiff::WriteRow(const uint8_t* line, uint32_t row) {
    if (!IsOpen() || row >= height_ || row != nextRow_) return false;
    const int errorsBefore = tiff_.ErrorCount();
    // libtiff takes the buffer as non-const but only reads it for an
    // uncompressed image. Its encoder answers 0, not -1, when flushing a full
    // strip fails (a full disk), so only 1 counts as written.
    bool written = TIFFWriteScanline(tiff_.Get(), const_cast<uint8_t*>(line), row, 0) == 1;
    // After the last row the file is flushed here, where a failure can still
    // be reported; closing cannot report one.
    if (written && row == height_ - 1) written = TIFFFlush(tiff_.Get()) == 1;
    if (!written || tiff_.ErrorCount() != errorsBefore) {
        Close();
        return false;
    }
    nextRow_ = row + 1;
    return true;
}

void OutputTiff::Close() noexcept {
    tiff_.Close();
    width_ = height_ = 0;
    samples_ = 0;
    nextRow_ = 0;
}

}  // namespace quilvane
