// How a COG's tiles are cut, coded and reduced, as the COG creation options
// (--co NAME=VALUE) say it: the settings the bands and the job share, and
// their one-word form on a band's command line. Plain values: any thread.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/status.h"

namespace quilvane::host {

enum class Resampling { kNearest, kAverage };

struct CogSettings {
    int blockSize = 512;
    uint16_t compression = 8;  // libtiff's COMPRESSION_*: DEFLATE by default
    int level = -1;            // DEFLATE, ZSTD or LZMA level; -1: the codec's default
    int predictor = 2;         // 1 none, 2 horizontal differencing
    Resampling resampling = Resampling::kAverage;
    bool overviewResamplingGiven = false;  // OVERVIEW_RESAMPLING, which RESAMPLING does not override
    bool overviews = true;
    // BIGTIFF: "YES", "NO", or "IF_NEEDED" (the sizes, known before the
    // file is laid out, decide).
    std::string bigTiff = "IF_NEEDED";
    std::optional<uint8_t> nodata;  // the mosaic's declared nodata value
};

// The settings for `creationOptions` (NAME=VALUE, after our defaults), or
// the first option the band-built COG does not handle, as "NAME=VALUE"
// (GDAL's COG driver then writes the mosaic).
struct CogChoice {
    CogSettings settings;
    std::string unsupported;  // empty: every option is handled
};
CogChoice ChooseCogSettings(const std::vector<std::string>& creationOptions, std::optional<uint8_t> nodata);

// The photometric, compression and codec tags of `settings` on the current
// directory of `t`, for `samples` samples a pixel; false when this libtiff
// cannot code that compression.
bool SetTiffCoding(TIFF* t, const CogSettings& settings, int samples);

// The settings as one argument for a band, and back (kInvalidArgument for a
// text that is not one).
std::string EncodeCogSettings(const CogSettings& settings);
Result<CogSettings> DecodeCogSettings(const std::string& text);

}  // namespace quilvane::host
