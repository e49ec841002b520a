/*
 * Writes the fixed TIFF tag set through libtiff, each value passed as a 32-bit integer, and picks
 * the photometric interpretation from the sample count.
 */
#include "converters/tiff/output_profile.h"

namespace quilvane::converters {

void SetProfileTags(TIFF* tiff, int32_t width, int32_t height, int32_t samples) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, int32_t{ORIENTATION_TOPLEFT});
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, int32_t{8});
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, int32_t{PLANARCONFIG_CONTIG});
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, int32_t{COMPRESSION_NONE});
}

// Only one or three samples map to a photometric value; any other count sets nothing and is left
// to the caller.
bool SetProfilePhotometric(TIFF* tiff, int32_t samples) {
    if (samples == 1) {
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, int32_t{PHOTOMETRIC_MINISBLACK});
        return true;
    }
    if (samples == 3) {
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, int32_t{PHOTOMETRIC_RGB});
        return true;
    }
    return false;
}

}  // namespace quilvane::converters
