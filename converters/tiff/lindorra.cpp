#include "converters/tiff/lindorra.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "common/c_file.h"
#include "common/output_profile.h"
#include "common/tiff_file.h"
#include "converters/common/conversion_params.h"
#include "converters/common/progress_meter.h"
#include "converters/common/report_failure.h"
#include "converters/tiff/row_block.h"

namespace quilvane::converters {

namespace {

constexpr const char* kPrompt = "Press ENTER to exit";
constexpr const char* kRawExtension = ".kqr";

// Bytes of one row, or 0 when the dimensions cannot make a TIFF: no pixels
// in a row, a negative row count (it would run for billions of rows), or a row
// larger than a classic TIFF or the address space can hold.
std::size_t RowBytes(const ConversionParams& params) {
    if (params.Width <= 0 || params.Height < 0) return 0;
    const uint64_t bytes = uint64_t(params.Width) * uint64_t(params.SampleCount);
    const uint64_t limit =
        std::min<uint64_t>({std::numeric_limits<uint32_t>::max(), std::numeric_limits<std::size_t>::max(),
                            uint64_t(std::numeric_limits<std::ptrdiff_t>::max())});
    return bytes > limit ? 0 : static_cast<std::size_t>(bytes);
}

}  // namespace

int RunLindorra() {
    std::optional<ConversionParams> params = ReadConversionParams(false);
    if (!params) return 1;

    const std::string::size_type cut = params->RawPath.find(kRawExtension);
    if (cut == std::string::npos) {
        ReportFailure("Error in parameters input file", kPrompt);
        return 1;
    }
    const std::string prefix = params->RawPath.substr(0, cut);
    const std::string tiffName = prefix + ".tif";
    const std::string rawName = prefix + kRawExtension;

    // A directory opens for reading on some systems, and deleting it at the
    // end would remove someone's folder.
    std::error_code ignored;
    CFile raw;
    if (!std::filesystem::is_directory(rawName, ignored)) raw.Open(rawName.c_str(), "rb");
    if (!raw.IsOpen()) {
        ReportFailure("Can't read input raster file", kPrompt);
        return 1;
    }

    // Declared before the TIFF: libtiff borrows the block until it is closed.
    RowBlock rows;
    TiffFile tiff;
    if (!tiff.Open(tiffName, "w").ok()) {
        ReportFailure("Can't create output TIFF file", kPrompt);
        raw.Close();
        return 1;
    }

    WriteLine("Write tags...");
    // The values go to libtiff as they were read, negative ones as their bits.
    const bool samplesOk = SetOutputProfile(tiff.Get(), uint32_t(params->Width), uint32_t(params->Height),
                                            uint32_t(params->SampleCount));
    const std::size_t rowBytes = samplesOk ? RowBytes(*params) : 0;
    const uint32_t height = static_cast<uint32_t>(params->Height);
    if (rowBytes == 0 || !rows.Allocate(rowBytes, height)) {
        ReportFailure("Incorrect input data", kPrompt);
        raw.Close();
        tiff.Close();
        return 1;
    }

    WriteLine("Write rows...");
    // Reads land straight in the block; a stdio buffer would add a copy.
    std::setvbuf(raw.Get(), nullptr, _IONBF, 0);
    rows.LendTo(tiff.Get());
    ProgressMeter progress;
    for (uint32_t r = 0; r < height; ++r) {
        progress.Update(r, height);
        unsigned char* row = rows.Row(r, raw.Get());
        // A short raw row file means the composed image is incomplete: keep it
        // rather than delete the only copy after writing made-up rows.
        if (!row) {
            ReportFailure("Can't read input raster file", kPrompt);
            raw.Close();
            tiff.Close();
            return 1;
        }
        // libtiff returns -1 for a refused call but 0 when its encoder could
        // not write the gathered rows to the file; both lose rows.
        if (TIFFWriteScanline(tiff.Get(), row, r, 0) <= 0) {
            ReportFailure("Error write TIFF rows", kPrompt);
            raw.Close();
            tiff.Close();
            return 1;
        }
    }

    // TIFFClose reports nothing; the last strip and the directory are written
    // here, and the raw row file must outlive a TIFF that did not get them.
    if (!tiff.Flush()) {
        ReportFailure("Error write TIFF rows", kPrompt);
        raw.Close();
        tiff.Close();
        return 1;
    }
    tiff.Close();
    raw.Close();
    std::remove(rawName.c_str());
    WriteLine("Convertation finished");
    return 0;
}

}  // namespace quilvane::converters
