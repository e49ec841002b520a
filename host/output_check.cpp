/*
 * Opens a finished TIFF with libtiff and checks its width, height, samples per pixel and strip
 * layout, then reads its last scanline so that a file cut short fails. Libtiff's error and warning
 * handlers are silenced meanwhile and restored on every return.
 */
#include "output_check.h"

#include <tiffio.h>

#include <memory>
#include <vector>

namespace quilvane::host {
namespace {

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

void SilentHandler(const char*, const char*, va_list) {}

}  // namespace

bool CheckTiff(const std::string& path, int width, int height, int samples, std::string* error) {
    // libtiff's own complaints would only repeat what the message says.
    const TIFFErrorHandler previousError = TIFFSetErrorHandler(SilentHandler);
    const TIFFErrorHandler previousWarning = TIFFSetWarningHandler(SilentHandler);
    // Puts both handlers back whichever return the function takes.
    struct Restore {
        TIFFErrorHandler e, w;
        ~Restore() {
            TIFFSetErrorHandler(e);
            TIFFSetWarningHandler(w);
        }
    } restore{previousError, previousWarning};

    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(path.c_str(), "r"));
    if (!tiff) {
        *error = "'" + path + "' is not a readable TIFF";
        return false;
    }
    uint32_t w = 0, h = 0;
    uint16_t spp = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &h);
    // Defaulted, so a file without the tag counts as one sample, the TIFF default.
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    if (w != static_cast<uint32_t>(width) || h != static_cast<uint32_t>(height) ||
        spp != static_cast<uint16_t>(samples)) {
        *error = "'" + path + "' does not have the expected size and samples";
        return false;
    }
    const tmsize_t line = TIFFScanlineSize(tiff.get());
    // Reading by scanline needs strips, so a tiled file is refused here before any read.
    if (line <= 0 || TIFFIsTiled(tiff.get())) {
        *error = "'" + path + "' has an unexpected layout";
        return false;
    }
    std::vector<unsigned char> row(static_cast<size_t>(line));
    // Only the last row is read: a missing tail fails here even when the header parsed.
    if (TIFFReadScanline(tiff.get(), row.data(), h - 1, 0) < 0) {
        *error = "'" + path + "' is incomplete (its last row cannot be read)";
        return false;
    }
    return true;
}

}  // namespace quilvane::host
