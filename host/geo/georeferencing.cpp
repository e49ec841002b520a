/*
 * Reads a source's size, geotransform, CRS, GCP count and first-band nodata, using GDAL's GTiff
 * driver only.
 */
#include "geo/georeferencing.h"

#include <array>
#include <cmath>

#include "geo/gdal_library.h"

namespace quilvane::host {

Result<Georeferencing> ReadGeoreferencing(const std::string& path) {
    GdalMessages messages;
    const char* const drivers[] = {"GTiff", nullptr};
    GdalDataset ds(GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, nullptr));
    if (!ds) return Status::InvalidData(messages.Reason("GDAL cannot read it"));
    Georeferencing g;
    g.width = GDALGetRasterXSize(ds.get());
    g.height = GDALGetRasterYSize(ds.get());
    std::array<double, 6> gt{};
    // Only a geotransform GDAL actually reports marks the image as placed; otherwise rasterToMap
    // keeps its default.
    if (GDALGetGeoTransform(ds.get(), gt.data()) == CE_None) {
        g.rasterToMap.a1 = gt[0];
        g.rasterToMap.a2 = gt[1];
        g.rasterToMap.a3 = gt[2];
        g.rasterToMap.b1 = gt[3];
        g.rasterToMap.b2 = gt[4];
        g.rasterToMap.b3 = gt[5];
        g.placed = true;
    }
    g.crs = Crs::CopyOf(GDALGetSpatialRef(ds.get()));
    g.groundControlPoints = GDALGetGCPCount(ds.get());
    // Nodata comes from band 1 only; a dataset without bands gives none.
    if (GDALGetRasterCount(ds.get()) > 0) {
        int has = 0;
        const double value = GDALGetRasterNoDataValue(GDALGetRasterBand(ds.get(), 1), &has);
        // The flag separates "no nodata" from a nodata value of 0.
        if (has) g.nodata = value;
    }
    return g;
}

}  // namespace quilvane::host
