/*
 * Writes the tag set to a TIFF before its rows, in a fixed order: 8-bit contiguous samples, no
 * compression, top-left orientation, and grey or RGB chosen by the samples count.
 */
#include "common/output_profile.h"

namespace quilvane {

bool SetOutputProfile(TIFF* tiff, uint32_t width, uint32_t height, uint32_t samples) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, uint32_t(ORIENTATION_TOPLEFT));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint32_t(8));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint32_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint32_t(COMPRESSION_NONE));
    // Only 1 or 3 samples get a photometric tag; any other count returns false after the tags
    // above are already set.
    if (samples == 1) {
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint32_t(PHOTOMETRIC_MINISBLACK));
        return true;
    }
    if (samples == 3) {
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint32_t(PHOTOMETRIC_RGB));
        return true;
    }
    return false;
}

}  // namespace quilvane
