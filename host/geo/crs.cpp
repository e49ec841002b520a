/*
 * Wraps an OGR spatial reference together with its cached WKT text. CopyOf, which FromText and
 * copying both use, clones the reference, forces easting-first axis order, and caches the WKT. It
 * tries WKT1 first and falls back to WKT2_2019. Describe and UnitName give readable forms. SameAs
 * compares the cached WKT first, then asks GDAL for equivalence, and last transforms sample places
 * between the two.
 */
#include "geo/crs.h"

#include <cpl_conv.h>

#include <cmath>

namespace quilvane::host {

Crs Crs::CopyOf(OGRSpatialReferenceH srs) {
    Crs crs;
    if (!srs) return crs;
    // Cloned, so this object owns its own reference while the caller's stays borrowed.
    crs.srs_.reset(OSRClone(srs));
    // A failed clone leaves an unknown Crs.
    if (!crs.srs_) return crs;
    // Coordinates as GIS files hold them: easting (longitude) first.
    OSRSetAxisMappingStrategy(crs.srs_.get(), OAMS_TRADITIONAL_GIS_ORDER);
    // GDAL's usual form, WKT1; WKT2 for what WKT1 cannot express.
    char* wkt = nullptr;
    if (OSRExportToWkt(crs.srs_.get(), &wkt) == OGRERR_NONE && wkt) crs.wkt_ = wkt;
    CPLFree(wkt);
    // Only when WKT1 export failed or produced nothing.
    if (crs.wkt_.empty()) {
        const char* const wkt2[] = {"FORMAT=WKT2_2019", nullptr};
        wkt = nullptr;
        if (OSRExportToWktEx(crs.srs_.get(), &wkt, wkt2) == OGRERR_NONE && wkt) crs.wkt_ = wkt;
        CPLFree(wkt);
    }
    return crs;
}

Crs Crs::FromText(const std::string& definition) {
    SpatialRef srs(OSRNewSpatialReference(nullptr));
    if (!srs || OSRSetFromUserInput(srs.get(), definition.c_str()) != OGRERR_NONE) return Crs();
    OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
    return CopyOf(srs.get());
}

std::string Crs::UnitName() const {
    if (!srs_) return "m";
    // Any geographic CRS reports the degree sign, whatever its linear unit.
    if (OSRIsGeographic(srs_.get())) return "\u00b0";
    char* name = nullptr;
    OSRGetLinearUnits(srs_.get(), &name);
    const std::string unit = name != nullptr ? name : "";
    // Both spellings of metre map to "m"; a unit name not listed here is returned as GDAL gives
    // it.
    if (unit.empty() || unit == "metre" || unit == "meter") return "m";
    if (unit == "foot" || unit == "international foot") return "ft";
    if (unit == "US survey foot") return "US ft";
    return unit;
}

std::string Crs::Describe() const {
    if (!srs_) return "no CRS";
    const char* name = OSRGetName(srs_.get());
    const char* authority = OSRGetAuthorityName(srs_.get(), nullptr);
    const char* code = OSRGetAuthorityCode(srs_.get(), nullptr);
    // A name of "unknown" counts as no name.
    const bool named = name && *name && std::string(name) != "unknown";
    if (named && authority && code) return std::string(name) + " (" + authority + ":" + code + ")";
    // A CRS without a name of its own (a PROJ string) is told by its short
    // form, and by the EPSG code it comes closest to.
    std::string text = named ? name : "";
    char* proj = nullptr;
    // The PROJ form is used only when there is no name; a named CRS without an authority code
    // keeps its name.
    if (!named && OSRExportToProj4(srs_.get(), &proj) == OGRERR_NONE && proj && *proj) text = proj;
    CPLFree(proj);
    if (text.empty()) text = "an unnamed CRS";
    int matches = 0;
    int* confidence = nullptr;
    OGRSpatialReferenceH* found = OSRFindMatches(srs_.get(), nullptr, &matches, &confidence);
    // Only the first match is considered, and only at confidence 50 or above; otherwise no "close
    // to" part is added.
    if (matches > 0 && confidence[0] >= 50) {
        const char* matchAuthority = OSRGetAuthorityName(found[0], nullptr);
        const char* matchCode = OSRGetAuthorityCode(found[0], nullptr);
        if (matchAuthority && matchCode)
            text += std::string(" (close to ") + matchAuthority + ":" + matchCode + ")";
    }
    OSRFreeSRSArray(found);
    CPLFree(confidence);
    return text;
}

std::string Crs::Wkt() const { return wkt_; }

bool Crs::SameAs(const Crs& other, const std::vector<std::pair<double, double>>& placesInOther) const {
    // Two unknown CRSs are equal; an unknown one never equals a known one.
    if (!srs_ || !other.srs_) return !srs_ && !other.srs_;
    // A fast path for many sheets sharing one CRS; it is skipped when the WKT is empty, so two
    // failed exports are not taken as equal.
    if (!wkt_.empty() && wkt_ == other.wkt_) return true;
    // As gdalwarp compares: one CRS however it is written (an EPSG code, a
    // PROJ string, a WKT with other names), axis order aside.
    const char* const options[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES",
                                   "CRITERION=EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS", nullptr};
    if (OSRIsSameEx(srs_.get(), other.srs_.get(), options) != 0) return true;
    // The place test runs only when places were given.
    return !placesInOther.empty() && SamePlaces(other, placesInOther);
}

bool Crs::SamePlaces(const Crs& other, const std::vector<std::pair<double, double>>& places) const {
    // Goes from the other CRS's coordinates into this one's.
    OGRCoordinateTransformationH toThis = OCTNewCoordinateTransformation(other.srs_.get(), srs_.get());
    if (!toThis) return false;
    std::vector<double> x, y;
    for (const auto& [px, py] : places) {
        x.push_back(px);
        y.push_back(py);
    }
    // Transformed copies, so the originals remain to compare against.
    std::vector<double> tx = x, ty = y;
    const bool moved = OCTTransform(toThis, int(places.size()), tx.data(), ty.data(), nullptr) == TRUE;
    OCTDestroyCoordinateTransformation(toThis);
    // A millimetre in projected units; in degrees, about as much.
    const double tolerance = OSRIsProjected(srs_.get()) ? 1e-3 : 1e-8;
    // Every place must stay within the tolerance on both axes; in a projected CRS, a shift of
    // 0.002 fails. The negated <= also rejects NaN results.
    for (size_t k = 0; moved && k < places.size(); ++k)
        if (!(std::fabs(tx[k] - x[k]) <= tolerance && std::fabs(ty[k] - y[k]) <= tolerance)) return false;
    // A failed transformation means not the same.
    return moved;
}

}  // namespace quilvane::host
