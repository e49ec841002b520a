// GeoTIFFs written and read back through GDAL's C API: the tests' reference
// for georeferencing, CRS and decoding, independent of the code under test.
// Sample values follow Pattern (support/tiff_images.h).
// For test code, one thread at a time.
#pragma once

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/tiff_images.h"

namespace quilvane::test {

inline void RegisterGdal() {
    static const bool registered = [] {
        GDALAllRegister();
        return true;
    }();
    (void)registered;
}

// A geotransform: X = gt[0] + column gt[1] + row gt[2], Y = gt[3] + column
// gt[4] + row gt[5], at pixel corners.
using GeoTransform = std::array<double, 6>;

// What GDAL reads from a raster: its pixels (bands interleaved by pixel),
// its placement and its CRS.
struct GdalImage {
    bool readable = false;
    int width = 0, height = 0, bands = 0;
    std::vector<uint8_t> pixels;
    bool hasTransform = false;
    GeoTransform transform{};
    std::string crsWkt;  // empty: none
    int overviews = 0;   // of band 1
    std::string driver;
};

inline GdalImage ReadWithGdal(const std::string& path, bool pixels = true) {
    RegisterGdal();
    GdalImage image;
    GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!ds) return image;
    image.width = GDALGetRasterXSize(ds);
    image.height = GDALGetRasterYSize(ds);
    image.bands = GDALGetRasterCount(ds);
    image.driver = GDALGetDriverShortName(GDALGetDatasetDriver(ds));
    image.hasTransform = GDALGetGeoTransform(ds, image.transform.data()) == CE_None;
    if (OGRSpatialReferenceH srs = GDALGetSpatialRef(ds)) {
        char* wkt = nullptr;
        if (OSRExportToWkt(srs, &wkt) == OGRERR_NONE && wkt) image.crsWkt = wkt;
        CPLFree(wkt);
    }
    if (image.bands > 0) image.overviews = GDALGetOverviewCount(GDALGetRasterBand(ds, 1));
    image.readable = true;
    if (pixels && image.bands > 0) {
        image.pixels.resize(size_t(image.width) * image.height * image.bands);
        image.readable =
            GDALDatasetRasterIO(ds, GF_Read, 0, 0, image.width, image.height, image.pixels.data(),
                                image.width, image.height, GDT_Byte, image.bands, nullptr, image.bands,
                                image.bands * image.width, 1) == CE_None;
    }
    GDALClose(ds);
    return image;
}

// Overview `index` of a file (-1: full resolution), its pixels interleaved.
inline std::vector<uint8_t> ReadLevelWithGdal(const std::string& path, int index, int* width, int* height) {
    RegisterGdal();
    GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
    std::vector<uint8_t> pixels;
    if (!ds) return pixels;
    const int bands = GDALGetRasterCount(ds);
    for (int b = 1; b <= bands; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(ds, b);
        if (index >= 0) band = GDALGetOverview(band, index);
        *width = GDALGetRasterBandXSize(band);
        *height = GDALGetRasterBandYSize(band);
        pixels.resize(size_t(*width) * *height * bands);
        if (GDALRasterIO(band, GF_Read, 0, 0, *width, *height, pixels.data() + (b - 1), *width, *height,
                         GDT_Byte, bands, bands * *width) != CE_None)
            pixels.clear();
    }
    GDALClose(ds);
    return pixels;
}

// Whether two CRS definitions (WKT, "EPSG:n", ...) name the same CRS.
inline bool SameCrs(const std::string& a, const std::string& b) {
    RegisterGdal();
    OGRSpatialReferenceH x = OSRNewSpatialReference(nullptr);
    OGRSpatialReferenceH y = OSRNewSpatialReference(nullptr);
    const bool same = OSRSetFromUserInput(x, a.c_str()) == OGRERR_NONE &&
                      OSRSetFromUserInput(y, b.c_str()) == OGRERR_NONE && OSRIsSame(x, y);
    OSRDestroySpatialReference(x);
    OSRDestroySpatialReference(y);
    return same;
}

// A georeferenced sheet for GDAL to write.
struct GeoSheet {
    int width = 64, height = 48, bands = 3;
    uint32_t seed = 0;
    GeoTransform transform{500000, 1, 0, 4100000, 0, -1};
    bool georeferenced = true;
    std::string crs = "EPSG:32633";  // empty: none
    // GTiff creation options ("COMPRESS=JPEG", "TILED=YES", ...).
    std::vector<std::string> options;
    // Placement in a world file beside the TIFF only: no GeoTIFF tags, no CRS.
    bool worldFileOnly = false;
    // Pixels outside the diamond inscribed in the sheet take this value in
    // every band (the collar a turned or reprojected sheet has); -1: none.
    int collar = -1;
    std::optional<double> nodata;  // declared on every band
};

// Pattern's samples, bands interleaved by pixel.
inline std::vector<uint8_t> SheetPixels(const GeoSheet& sheet) {
    std::vector<uint8_t> pixels(size_t(sheet.width) * sheet.height * sheet.bands);
    for (int y = 0; y < sheet.height; ++y)
        for (int x = 0; x < sheet.width; ++x)
            for (int b = 0; b < sheet.bands; ++b)
                pixels[(size_t(y) * sheet.width + x) * sheet.bands + b] =
                    sheet.collar >= 0 && std::abs(2 * x + 1 - sheet.width) * sheet.height +
                                                 std::abs(2 * y + 1 - sheet.height) * sheet.width >
                                             sheet.width * sheet.height
                        ? uint8_t(sheet.collar)
                        : Pattern(uint32_t(x), uint32_t(y), uint32_t(b), sheet.seed);
    return pixels;
}

// Writes the sheet as a GeoTIFF through GDAL's GTiff driver, the way
// gdal_translate does; false on any failure.
inline bool WriteGeoTiff(const std::string& path, const GeoSheet& sheet) {
    RegisterGdal();
    CPLErrorReset();
    GDALDriverH mem = GDALGetDriverByName("MEM");
    GDALDriverH gtiff = GDALGetDriverByName("GTiff");
    if (!mem || !gtiff) return false;
    GDALDatasetH src = GDALCreate(mem, "", sheet.width, sheet.height, sheet.bands, GDT_Byte, nullptr);
    if (!src) return false;
    std::vector<uint8_t> pixels = SheetPixels(sheet);
    bool ok = GDALDatasetRasterIO(src, GF_Write, 0, 0, sheet.width, sheet.height, pixels.data(), sheet.width,
                                  sheet.height, GDT_Byte, sheet.bands, nullptr, sheet.bands,
                                  sheet.bands * sheet.width, 1) == CE_None;
    for (int b = 1; ok && sheet.nodata && b <= sheet.bands; ++b)
        ok = GDALSetRasterNoDataValue(GDALGetRasterBand(src, b), *sheet.nodata) == CE_None;
    if (sheet.georeferenced) {
        GeoTransform gt = sheet.transform;
        ok = ok && GDALSetGeoTransform(src, gt.data()) == CE_None;
        if (!sheet.crs.empty() && !sheet.worldFileOnly) {
            OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
            ok = ok && OSRSetFromUserInput(srs, sheet.crs.c_str()) == OGRERR_NONE &&
                 GDALSetSpatialRef(src, srs) == CE_None;
            OSRDestroySpatialReference(srs);
        }
    }
    char** options = nullptr;
    for (const std::string& o : sheet.options) options = CSLAddString(options, o.c_str());
    if (sheet.worldFileOnly) {
        options = CSLSetNameValue(options, "PROFILE", "BASELINE");
        options = CSLSetNameValue(options, "TFW", "YES");
    }
    GDALDatasetH out =
        ok ? GDALCreateCopy(gtiff, path.c_str(), src, FALSE, options, nullptr, nullptr) : nullptr;
    CSLDestroy(options);
    ok = out != nullptr;
    if (out) GDALClose(out);
    GDALClose(src);
    // GDAL may report a failed block and still hand back the dataset.
    ok = ok && CPLGetLastErrorType() < CE_Failure;
    // A baseline TIFF keeps what has no tag in GDAL's .aux.xml: not wanted here.
    if (sheet.worldFileOnly) std::remove((path + ".aux.xml").c_str());
    return ok;
}

}  // namespace quilvane::test
