// The coordinate reference system of a source or of the mosaic, as GDAL
// knows it. The engine works in map units and does not reproject, so every
// source must be in one CRS; the mosaic carries that CRS in its side files.
// One thread at a time per object.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "geo/gdal_owners.h"

namespace quilvane::host {

class Crs {
public:
    // No CRS.
    Crs() = default;
    // Takes a copy of `srs` (borrowed); none when srs is null.
    static Crs CopyOf(OGRSpatialReferenceH srs);
    // From any definition GDAL reads ("EPSG:32633", WKT, PROJ); none when it
    // reads none.
    static Crs FromText(const std::string& definition);
    Crs(Crs&&) noexcept = default;
    Crs& operator=(Crs&&) noexcept = default;
    Crs(const Crs& other) : Crs(CopyOf(other.Get())) {}
    Crs& operator=(const Crs& other) {
        if (this != &other) *this = CopyOf(other.Get());
        return *this;
    }

    bool Known() const { return srs_ != nullptr; }
    // Borrowed: owned by this object.
    OGRSpatialReferenceH Get() const { return srs_.get(); }
    // Its name and authority code, "WGS 84 / UTM zone 33N (EPSG:32633)".
    std::string Describe() const;
    // The unit of its map coordinates as a scale bar names it ("m", "ft",
    // "°"); "m" when unknown, as the tables' coordinates are metres.
    std::string UnitName() const;
    // Its WKT as GDAL writes it into side files; empty when unknown.
    std::string Wkt() const;
    // Whether both name the same CRS, compared as gdalwarp does (however it
    // is written, axis order aside), or, given places in `other`'s
    // coordinates, whether those coordinates are this CRS's too, within a
    // millimetre (a PROJ string that GDAL cannot match to a name). Two unknown
    // ones are the same, an unknown and a known one are not.
    bool SameAs(const Crs& other, const std::vector<std::pair<double, double>>& placesInOther = {}) const;

private:
    bool SamePlaces(const Crs& other, const std::vector<std::pair<double, double>>& places) const;

    SpatialRef srs_;
    std::string wkt_;  // kept to compare the many sheets of one CRS cheaply
};

}  // namespace quilvane::host
