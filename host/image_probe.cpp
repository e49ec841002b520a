#include "image_probe.h"

#include <sys/stat.h>
#include <tiffio.h>

#include "common/source_image_check.h"
#include "common/tiff_file.h"

namespace quilvane::host {
namespace {

constexpr ttag_t kGeoKeyDirectoryTag = 34735;

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

ImageProbe ProbeImage(const std::string& image) {
    ImageProbe probe;
    TiffFile tiff;
    if (!tiff.Open(image, kSourceReadMode).ok()) return probe;
    probe.opened = true;
    if (!TIFFGetField(tiff.Get(), TIFFTAG_PHOTOMETRIC, &probe.photometric)) probe.photometric = 0xFFFF;
    TIFFGetField(tiff.Get(), TIFFTAG_IMAGEWIDTH, &probe.width);
    TIFFGetField(tiff.Get(), TIFFTAG_IMAGELENGTH, &probe.height);
    uint16_t count = 0;
    void* keys = nullptr;
    const bool geoKeys = TIFFGetField(tiff.Get(), kGeoKeyDirectoryTag, &count, &keys) == 1 && count > 0;
    tiff.Close();
    if (geoKeys) return probe;
    const size_t dot = image.rfind('.');
    const size_t slash = image.find_last_of("/\\");
    const std::string stem =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? image.substr(0, dot) : image;
    for (const std::string& side : {stem + ".tab", stem + ".TAB", image + ".aux.xml", stem + ".aux", stem + ".AUX",
                                    image + ".aux", image + ".AUX"})
        if (Exists(side)) return probe;
    probe.mayCarryCrs = false;
    return probe;
}

}  // namespace quilvane::host
