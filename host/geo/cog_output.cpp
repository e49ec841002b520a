/*
 * Turns the raw row file into a Cloud Optimized GeoTIFF through GDAL. RawRowFileVrt describes the
 * interleaved byte file as a VRT of raw bands, in XML text. WriteCog opens that text as a dataset,
 * attaches the geotransform, CRS and nodata, and has the COG driver copy it to the output. Our
 * defaults go in first and the user's options override them. Progress goes to the bar, and a
 * failure or interruption removes the output. CheckCogOptions can vet the user's options
 * beforehand, one at a time.
 */
#include "geo/cog_output.h"

#include <cpl_conv.h>
#include <cpl_minixml.h>
#include <gdal.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "base/interrupt.h"
#include "base/paths.h"
#include "geo/gdal_library.h"
#include "geo/gdal_owners.h"
#include "geo/gdal_progress.h"

namespace quilvane::host {
namespace {

// Three samples are read as red, green and blue bands; any other count makes every band gray, e.g.
// one or four samples.
const char* ColourOf(int samples, int band) {
    if (samples != 3) return "Gray";
    return band == 1 ? "Red" : band == 2 ? "Green" : "Blue";
}

}  // namespace

std::string RawRowFileVrt(const std::string& rawPath, int width, int height, int samples) {
    // The VRT is opened from its text, so the source name is made absolute and marked as not
    // relative to a VRT file.
    const std::string absolute = AbsolutePath(rawPath);
    XmlTree root(CPLCreateXMLNode(nullptr, CXT_Element, "VRTDataset"));
    CPLAddXMLAttributeAndValue(root.get(), "rasterXSize", std::to_string(width).c_str());
    CPLAddXMLAttributeAndValue(root.get(), "rasterYSize", std::to_string(height).c_str());
    for (int band = 1; band <= samples; ++band) {
        CPLXMLNode* b = CPLCreateXMLNode(root.get(), CXT_Element, "VRTRasterBand");
        CPLAddXMLAttributeAndValue(b, "dataType", "Byte");
        CPLAddXMLAttributeAndValue(b, "band", std::to_string(band).c_str());
        CPLAddXMLAttributeAndValue(b, "subClass", "VRTRawRasterBand");
        CPLCreateXMLElementAndValue(b, "ColorInterp", ColourOf(samples, band));
        CPLXMLNode* file = CPLCreateXMLElementAndValue(b, "SourceFilename", absolute.c_str());
        CPLAddXMLAttributeAndValue(file, "relativeToVRT", "0");
        // Samples of a pixel side by side, rows one after the other.
        CPLCreateXMLElementAndValue(b, "ImageOffset", std::to_string(band - 1).c_str());
        CPLCreateXMLElementAndValue(b, "PixelOffset", std::to_string(samples).c_str());
        // For example, width 100 with 3 samples gives band 2 at ImageOffset 1, PixelOffset 3,
        // LineOffset 300, so pixel (x, y) sits at byte y*300 + x*3 + 1; the long long keeps
        // width*samples from overflowing int.
        CPLCreateXMLElementAndValue(b, "LineOffset",
                                    std::to_string(static_cast<long long>(width) * samples).c_str());
    }
    char* text = CPLSerializeXMLTree(root.get());
    const std::string result = text ? text : "";
    CPLFree(text);
    return result;
}

Status CheckCogOptions(const std::vector<std::string>& creationOptions) {
    // Constructed first, so the drivers are registered and GDAL's messages are held for Reason.
    GdalMessages messages;
    GDALDriverH cog = GDALGetDriverByName("COG");
    // Without a COG driver nothing can be checked here; WriteCog reports the missing driver
    // itself.
    if (!cog) return Status::Ok();
    // One at a time, so that the refusal names the option it is about.
    for (const std::string& option : creationOptions) {
        StringList one;
        one.Add(option.c_str());
        // Clears the previous option's message, so the reason given belongs to this option;
        // CE_Warning is the level asked for, since a refusal may come as a warning.
        CPLErrorReset();
        if (GDALValidateCreationOptions(cog, one.Get()) == FALSE)
            return Status::InvalidArgument("--co " + option + ": " +
                                           messages.Reason("GDAL's COG driver does not take it", CE_Warning));
    }
    return Status::Ok();
}

Status WriteCog(const CogPlan& plan) {
    GdalMessages messages;
    const std::string what = "cannot write the COG " + Quoted(plan.output) + ": ";
    // Our own VRT points at our own raw row file; newer GDALs refuse raw
    // bands of a VRT given as text unless allowed.
    const ScopedConfig raw("GDAL_VRT_RAWRASTERBAND_ALLOWED_SOURCE", "ALL");
    // GDAL accepts VRT XML text directly in place of a file name.
    GdalDataset source(
        GDALOpen(RawRowFileVrt(plan.rawPath, plan.width, plan.height, plan.samples).c_str(), GA_ReadOnly));
    if (!source) return Status::IoError(what + messages.Reason("GDAL cannot read the raw row file"));
    // Copied in GDAL's geotransform order, matching the Affine fields a1 to b3.
    std::array<double, 6> gt{plan.rasterToMap.a1, plan.rasterToMap.a2, plan.rasterToMap.a3,
                             plan.rasterToMap.b1, plan.rasterToMap.b2, plan.rasterToMap.b3};
    GDALSetGeoTransform(source.get(), gt.data());
    if (plan.crs.Known()) GDALSetSpatialRef(source.get(), plan.crs.Get());
    // The COG driver takes the bands' nodata into its tag, and its overviews
    // average around the uncovered pixels.
    if (plan.nodata)
        for (int band = 1; band <= plan.samples; ++band)
            GDALSetRasterNoDataValue(GDALGetRasterBand(source.get(), band), *plan.nodata);
    GDALDriverH cog = GDALGetDriverByName("COG");
    // Checked only after the source opened, so a missing driver is reported only for a readable
    // raw row file.
    if (!cog) return Status::Unsupported(what + "this GDAL has no COG driver (GDAL 3.1 or later needed)");

    StringList options;
    // The defaults are set before the user's options, and Set replaces an existing name, so a
    // user's COMPRESS=... wins.
    options.Set("COMPRESS", "DEFLATE");
    options.Set("PREDICTOR", "YES");
    options.Set("RESAMPLING", "AVERAGE");
    // The tiles are compressed on every core the job has: the bytes are the
    // same, in about half the time on two.
    options.Set("NUM_THREADS", std::to_string(std::max(plan.threads, 1)).c_str());
    for (const std::string& o : plan.creationOptions) {
        // Splits at the first '=', so "NAME=A=B" gives NAME and "A=B".
        const size_t eq = o.find('=');
        options.Set(o.substr(0, eq).c_str(), o.substr(eq + 1).c_str());
    }
    GdalProgress progress(plan.showProgress, "Writing the COG");
    GdalDataset written(GDALCreateCopy(cog, plan.output.c_str(), source.get(), FALSE, options.Get(),
                                       GdalProgress::Report, &progress));
    progress.Finish();
    // Whether the copy returned a dataset is recorded before closing, because closing it still
    // writes the file and can fail on its own.
    const bool ok = written != nullptr;
    written.reset();  // finishes the file
    const bool interrupted = InterruptSignal() != 0;
    // An error raised while closing shows up only as the last error type, so it counts as a
    // failure even when the copy itself succeeded.
    const bool failedOnClose = CPLGetLastErrorType() >= CE_Failure;
    // Also requires that the file exists.
    if (ok && !interrupted && !failedOnClose && FileExists(plan.output)) return Status::Ok();
    // An interruption takes precedence over GDAL's own message.
    const std::string why = interrupted ? "interrupted" : messages.Reason("GDAL failed");
    // Removes any partial output, so a failed or interrupted run leaves nothing at the output
    // path.
    if (FileExists(plan.output)) std::remove(plan.output.c_str());
    return interrupted ? Status::Interrupted(what + why) : Status::IoError(what + why);
}

}  // namespace quilvane::host
