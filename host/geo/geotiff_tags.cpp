/*
 * Writes a one-pixel, single-band byte GeoTIFF whose only purpose is to carry the geotransform and
 * CRS tags. Setting either tag fails the call. An error raised while closing, when the tags are
 * written, also fails it, and GDAL's reason names the file.
 */
#include "geo/geotiff_tags.h"

#include <gdal.h>

#include <array>

#include "base/paths.h"
#include "geo/gdal_library.h"
#include "geo/gdal_owners.h"

namespace quilvane::host {

Status WriteGeoTiffTags(const std::string& path, const Affine& rasterToMap, const Crs& crs) {
    GdalMessages messages;
    GDALDriverH gtiff = GDALGetDriverByName("GTiff");
    if (!gtiff) return Status::Unsupported("this GDAL has no GeoTIFF driver");
    GdalDataset tags(GDALCreate(gtiff, path.c_str(), 1, 1, 1, GDT_Byte, nullptr));
    if (!tags)
        return Status::IoError("cannot create " + Quoted(path) + ": " + messages.Reason("GDAL failed"));
    std::array<double, 6> gt{rasterToMap.a1, rasterToMap.a2, rasterToMap.a3,
                             rasterToMap.b1, rasterToMap.b2, rasterToMap.b3};
    bool ok = GDALSetGeoTransform(tags.get(), gt.data()) == CE_None;
    // Chained, so a failed geotransform skips setting the CRS.
    if (crs.Known()) ok = ok && GDALSetSpatialRef(tags.get(), crs.Get()) == CE_None;
    tags.reset();  // writes the tags
    // Closing writes the tags, so failures there show up only as the last error type.
    if (!ok || CPLGetLastErrorType() >= CE_Failure)
        return Status::IoError("cannot place the mosaic in " + Quoted(path) + ": " +
                               messages.Reason("GDAL failed"));
    return Status::Ok();
}

}  // namespace quilvane::host
