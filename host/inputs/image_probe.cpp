#include "inputs/image_probe.h"

#include <tiffio.h>

#include "common/source_image_check.h"
#include "common/tiff_file.h"

namespace quilvane::host {
namespace {

constexpr ttag_t kGeoKeyDirectoryTag = 34735;

// Whether the directory holds GDAL's nodata tag, whichever way this libtiff
// defines it (a known ASCII field, or one it made up on reading).
bool HasNodataTag(TIFF* tiff) {
    const TIFFField* field = TIFFFieldWithTag(tiff, TIFFTAG_GDAL_NODATA);
    if (field == nullptr) return false;
    void* value = nullptr;
    if (!TIFFFieldPassCount(field)) return TIFFGetField(tiff, TIFFTAG_GDAL_NODATA, &value) == 1;
    if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
        uint32_t count = 0;
        return TIFFGetField(tiff, TIFFTAG_GDAL_NODATA, &count, &value) == 1;
    }
    uint16_t count = 0;
    return TIFFGetField(tiff, TIFFTAG_GDAL_NODATA, &count, &value) == 1;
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
    probe.nodata = HasNodataTag(tiff.Get());
    uint16_t count = 0;
    void* keys = nullptr;
    probe.mayCarryCrs = TIFFGetField(tiff.Get(), kGeoKeyDirectoryTag, &count, &keys) == 1 && count > 0;
    return probe;
}

void LookForSideFiles(const std::string& image, SideFiles& sideFiles, ImageProbe& probe) {
    if (probe.opened && !probe.mayCarryCrs) probe.mayCarryCrs = sideFiles.MayExistBeside(image);
}

}  // namespace quilvane::host
