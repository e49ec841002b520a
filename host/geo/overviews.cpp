/*
 * Builds an external ".ovr" overview file for a finished TIFF by averaging. OverviewFactors
 * doubles the reduction until the coarsest level fits in 256 pixels. BuildOverviews opens the TIFF
 * read-only, so GDAL writes the levels to the side file. It passes nodata for the averaging, sets
 * compression, interleave and threads through scoped options, and builds with progress. On failure
 * or interruption it deletes the ".ovr".
 */
#include "geo/overviews.h"

#include <cpl_conv.h>
#include <gdal.h>

#include <algorithm>
#include <cstdio>

#include "base/interrupt.h"
#include "base/paths.h"
#include "geo/gdal_library.h"
#include "geo/gdal_owners.h"
#include "geo/gdal_progress.h"

namespace quilvane::host {

std::string OverviewPath(const std::string& tiff) { return tiff + ".ovr"; }

std::vector<int> OverviewFactors(int width, int height) {
    std::vector<int> factors;
    // The condition tests the size at the previous factor, rounded up: for a longest side of 1000,
    // f=2 tests 1000 and f=4 tests 500, so both are kept; f=8 tests 250 and stops, giving {2, 4}.
    // A side of 256 or less gives no factors, and f is capped at 2^30.
    for (long long f = 2; (std::max(width, height) + f / 2 - 1) / (f / 2) > 256 && f <= (1 << 30); f *= 2)
        factors.push_back(static_cast<int>(f));
    return factors;
}

Status BuildOverviews(const std::string& tiff, bool showProgress, std::optional<uint8_t> nodata,
                      int threads) {
    GdalMessages messages;
    const std::string ovr = OverviewPath(tiff);
    const char* const drivers[] = {"GTiff", nullptr};
    GdalDataset ds(GDALOpenEx(tiff.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, nullptr));
    if (!ds)
        return Status::IoError("cannot open " + Quoted(tiff) +
                               " for overviews: " + messages.Reason("unknown"));
    std::vector<int> factors = OverviewFactors(GDALGetRasterXSize(ds.get()), GDALGetRasterYSize(ds.get()));
    // Small images get no overviews and no ".ovr" file, and that counts as success.
    if (factors.empty()) return Status::Ok();
    // Known to GDAL for the averaging only: the side file the job writes next
    // replaces what GDAL keeps of it.
    if (nodata)
        for (int band = 1; band <= GDALGetRasterCount(ds.get()); ++band)
            GDALSetRasterNoDataValue(GDALGetRasterBand(ds.get(), band), *nodata);
    const ScopedConfig compress("COMPRESS_OVERVIEW", "DEFLATE");
    const ScopedConfig interleave("INTERLEAVE_OVERVIEW", "PIXEL");
    // Every core the job has reduces and compresses: the same bytes, sooner.
    const ScopedConfig cores("GDAL_NUM_THREADS", std::to_string(std::max(threads, 1)).c_str());
    GdalProgress progress(showProgress, "Building overviews");
    // A band count of 0 with no list means every band.
    const CPLErr built = GDALBuildOverviews(ds.get(), "AVERAGE", static_cast<int>(factors.size()),
                                            factors.data(), 0, nullptr, GdalProgress::Report, &progress);
    progress.Finish();
    ds.reset();  // the overview file is finished on close
    const bool interrupted = InterruptSignal() != 0;
    // Success also requires that the ".ovr" now exists.
    if (built == CE_None && !interrupted && FileExists(ovr)) return Status::Ok();
    const std::string why = interrupted ? "interrupted" : messages.Reason("GDAL failed");
    // Any partial ".ovr" is removed; the call's result is ignored when there is none.
    std::remove(ovr.c_str());
    const std::string message = "cannot build overviews " + Quoted(ovr) + ": " + why;
    return interrupted ? Status::Interrupted(message) : Status::IoError(message);
}

}  // namespace quilvane::host
