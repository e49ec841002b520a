/*
 * Reopens a written TIFF, compares its width, height and samples per pixel with the expected
 * values, and reads its final scanline so that an image cut short is reported.
 */
#include "convert/output_check.h"

#include <vector>

#include "base/paths.h"
#include "common/tiff_file.h"

namespace quilvane::host {

Status CheckTiff(const std::string& path, int width, int height, int samples) {
    // libtiff's own complaints stay with the handle: the message says it all.
    TiffFile tiff;
    if (!tiff.Open(path, "r").ok()) return Status::InvalidData(Quoted(path) + " is not a readable TIFF");
    TIFF* t = tiff.Get();
    uint32_t w = 0, h = 0;
    uint16_t spp = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    // Defaulted, so a file without the tag counts as one sample per pixel.
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    if (w != static_cast<uint32_t>(width) || h != static_cast<uint32_t>(height) ||
        spp != static_cast<uint16_t>(samples))
        return Status::InvalidData(Quoted(path) + " does not have the expected size and samples");
    const tmsize_t line = TIFFScanlineSize(t);
    // Tiled files are refused because the check below reads by scanline.
    if (line <= 0 || TIFFIsTiled(t)) return Status::InvalidData(Quoted(path) + " has an unexpected layout");
    std::vector<unsigned char> row(static_cast<size_t>(line));
    // Only the last row of plane 0 is read, as a proof that the image's data reaches its end.
    if (TIFFReadScanline(t, row.data(), h - 1, 0) < 0)
        return Status::IoError(Quoted(path) + " is incomplete (its last row cannot be read)");
    return Status::Ok();
}

}  // namespace quilvane::host
