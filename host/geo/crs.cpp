#include "geo/crs.h"

#include <cpl_conv.h>

namespace quilvane::host {

Crs Crs::CopyOf(OGRSpatialReferenceH srs) {
    Crs crs;
    if (!srs) return crs;
    crs.srs_.reset(OSRClone(srs));
    if (!crs.srs_) return crs;
    // GDAL's usual form, WKT1; WKT2 for what WKT1 cannot express.
    char* wkt = nullptr;
    if (OSRExportToWkt(crs.srs_.get(), &wkt) == OGRERR_NONE && wkt) crs.wkt_ = wkt;
    CPLFree(wkt);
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

std::string Crs::Describe() const {
    if (!srs_) return "no CRS";
    const char* name = OSRGetName(srs_.get());
    std::string text = name && *name ? name : "an unnamed CRS";
    const char* authority = OSRGetAuthorityName(srs_.get(), nullptr);
    const char* code = OSRGetAuthorityCode(srs_.get(), nullptr);
    if (authority && code) text += std::string(" (") + authority + ":" + code + ")";
    return text;
}

std::string Crs::Wkt() const { return wkt_; }

bool Crs::SameAs(const Crs& other) const {
    if (!srs_ || !other.srs_) return !srs_ && !other.srs_;
    if (!wkt_.empty() && wkt_ == other.wkt_) return true;
    return OSRIsSame(srs_.get(), other.srs_.get()) != 0;
}

}  // namespace quilvane::host
