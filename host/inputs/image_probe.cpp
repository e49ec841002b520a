#include "inputs/image_probe.h"

#include <tiffio.h>

#include "common/source_image_check.h"
#include "common/tiff_file.h"

namespace quilvane::host {
namespace {

constexpr ttag_t kGeoKeyDirectoryTag = 34735;

}  // namespace

ImageProbe ProbeImageHeader(const std::string& image) {
    ImageProbe probe;
    TiffFile tiff;
    if (!tiff.Open(image, kSourceReadMode).ok()) return probe;
    probe.opened = true;
    if (!TIFFGetField(tiff.Get(), TIFFTAG_PHOTOMETRIC, &probe.photometric)) probe.photometric = 0xFFFF;
    TIFFGetField(tiff.Get(), TIFFTAG_IMAGEWIDTH, &probe.width);
    TIFFGetField(tiff.Get(), TIFFTAG_IMAGELENGTH, &probe.height);
    uint16_t count = 0;
    void* keys = nullptr;
    probe.mayCarryCrs = TIFFGetField(tiff.Get(), kGeoKeyDirectoryTag, &count, &keys) == 1 && count > 0;
    return probe;
}

void LookForSideFiles(const std::string& image, SideFiles& sideFiles, ImageProbe& probe) {
    if (probe.opened && !probe.mayCarryCrs) probe.mayCarryCrs = sideFiles.MayExistBeside(image);
}

}  // namespace quilvane::host
