/*
 * Reads a source TIFF's photometric tag and size, and decides whether the image may carry a
 * coordinate system. mayCarryCrs is set false only when the image has no GeoTIFF keys and
 * SideFiles reports that no side file may exist beside it.
 */
#include "image_probe.h"

#include <tiffio.h>

#include "common/source_image_check.h"
#include "common/tiff_file.h"

namespace quilvane::host {
namespace {

constexpr ttag_t kGeoKeyDirectoryTag = 34735;

}  // namespace

ImageProbe ProbeImage(const std::string& image, SideFiles& sideFiles) {
    ImageProbe probe;
    TiffFile tiff;
    // An image that cannot be opened comes back with `opened` left unset.
    if (!tiff.Open(image, kSourceReadMode).ok()) return probe;
    probe.opened = true;
    // 0xFFFF marks a missing photometric tag.
    if (!TIFFGetField(tiff.Get(), TIFFTAG_PHOTOMETRIC, &probe.photometric)) probe.photometric = 0xFFFF;
    TIFFGetField(tiff.Get(), TIFFTAG_IMAGEWIDTH, &probe.width);
    TIFFGetField(tiff.Get(), TIFFTAG_IMAGELENGTH, &probe.height);
    uint16_t count = 0;
    void* keys = nullptr;
    const bool geoKeys = TIFFGetField(tiff.Get(), kGeoKeyDirectoryTag, &count, &keys) == 1 && count > 0;
    // The file is closed before the side-file check; `keys` is not used after this.
    tiff.Close();
    if (geoKeys) return probe;
    if (sideFiles.MayExistBeside(image)) return probe;
    probe.mayCarryCrs = false;
    return probe;
}

}  // namespace quilvane::host
