/*
 * Reads a source image's header with libtiff to fill an ImageProbe: its photometric
 * interpretation, its size, GDAL's nodata tag, and whether it holds GeoTIFF keys. ProbeImageHeader
 * touches only its own file, so it can run on a pooled thread. LookForSideFiles then runs on the
 * calling thread and asks the shared SideFiles about side files. A probe that could not open the
 * file keeps mayCarryCrs true, which sends the image on to GDAL.
 */
#include "inputs/image_probe.h"

#include <tiffio.h>

#include <cstring>

#include "common/number_text.h"
#include "common/source_image_check.h"
#include "common/tiff_file.h"

namespace quilvane::host {
namespace {

constexpr ttag_t kGeoKeyDirectoryTag = 34735;

// The number in GDAL's nodata tag, whichever way this libtiff defines the
// tag (a known ASCII field, or one it made up on reading); none without one.
std::optional<double> NodataTag(TIFF* tiff) {
    const TIFFField* field = TIFFFieldWithTag(tiff, TIFFTAG_GDAL_NODATA);
    if (field == nullptr) return std::nullopt;
    const char* value = nullptr;
    uint32_t count = 0;
    bool found = false;
    // How TIFFGetField takes its arguments depends on the field's count form: no count, a uint32_t
    // count (TIFF_VARIABLE2), or a uint16_t count.
    if (!TIFFFieldPassCount(field)) {
        found = TIFFGetField(tiff, TIFFTAG_GDAL_NODATA, &value) == 1;
        count = value ? uint32_t(std::strlen(value)) : 0;
    } else if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
        found = TIFFGetField(tiff, TIFFTAG_GDAL_NODATA, &count, &value) == 1;
    } else {
        uint16_t shortCount = 0;
        found = TIFFGetField(tiff, TIFFTAG_GDAL_NODATA, &shortCount, &value) == 1;
        count = shortCount;
    }
    if (!found || value == nullptr) return std::nullopt;
    size_t used = 0;
    // The count bounds the text that is read. `used` tells how many characters formed a number, so
    // text such as "none" gives no nodata.
    const double number = ParseDecimal(std::string_view(value, strnlen(value, count)), &used);
    if (used == 0) return std::nullopt;
    return number;
}

}  // namespace

ImageProbe ProbeImageHeader(const std::string& image) {
    ImageProbe probe;
    TiffFile tiff;
    if (!tiff.Open(image, kSourceReadMode).ok()) return probe;
    probe.opened = true;
    if (!TIFFGetField(tiff.Get(), TIFFTAG_PHOTOMETRIC, &probe.photometric)) probe.photometric = 0xFFFF;
    TIFFGetField(tiff.Get(), TIFFTAG_IMAGEWIDTH, &probe.width);
    TIFFGetField(tiff.Get(), TIFFTAG_IMAGELENGTH, &probe.height);
    probe.nodata = NodataTag(tiff.Get());
    uint16_t count = 0;
    void* keys = nullptr;
    // An empty key directory counts as no keys.
    probe.mayCarryCrs = TIFFGetField(tiff.Get(), kGeoKeyDirectoryTag, &count, &keys) == 1 && count > 0;
    return probe;
}

void LookForSideFiles(const std::string& image, SideFiles& sideFiles, ImageProbe& probe) {
    // An unreadable file already has mayCarryCrs true, and a keyed one needs no side file, so only
    // an opened keyless image is looked up.
    if (probe.opened && !probe.mayCarryCrs) probe.mayCarryCrs = sideFiles.MayExistBeside(image);
}

}  // namespace quilvane::host
