/*
 * Builds GDAL's PAM side file as XML with CPL's minixml and writes it beside an image. AuxXmlText
 * assembles a PAMDataset tree: the SRS with its axis mapping, the geotransform, and a nodata entry
 * for each band. It then serializes the tree to text. WriteAuxXml only joins the side file's path
 * with that text.
 */
#include "geo/aux_xml.h"

#include <cpl_conv.h>
#include <cpl_minixml.h>

#include <cstdio>

#include "base/text_file.h"
#include "geo/gdal_owners.h"

namespace quilvane::host {

// The suffix is appended to the whole name, so "a.tif" becomes "a.tif.aux.xml".
std::string AuxXmlPath(const std::string& image) { return image + ".aux.xml"; }

std::string AuxXmlText(const Crs& crs, const Affine& t, std::optional<uint8_t> nodata, int bands) {
    XmlTree root(CPLCreateXMLNode(nullptr, CXT_Element, "PAMDataset"));
    if (crs.Known()) {
        CPLXMLNode* srs = CPLCreateXMLElementAndValue(root.get(), "SRS", crs.Wkt().c_str());
        // Which map axis each geotransform axis is, as GDAL records it.
        int count = 0;
        const int* mapping = OSRGetDataAxisToSRSAxisMapping(crs.Get(), &count);
        std::string axes;
        // Joins the mapping with commas; for example, a count of 2 with mapping {2, 1} gives
        // "2,1".
        for (int k = 0; k < count; ++k) axes += (k ? "," : "") + std::to_string(mapping[k]);
        if (!axes.empty()) CPLAddXMLAttributeAndValue(srs, "dataAxisToSRSAxisMapping", axes.c_str());
    }
    // GDAL's own layout of the six numbers.
    char gt[256];
    // Each number uses %24.16e: 17 significant digits, padded to 24 characters, in GDAL's
    // geotransform order a1, a2, a3, b1, b2, b3; six fields and five commas fit easily in 256
    // bytes.
    std::snprintf(gt, sizeof gt, "%24.16e,%24.16e,%24.16e,%24.16e,%24.16e,%24.16e", t.a1, t.a2, t.a3, t.b1,
                  t.b2, t.b3);
    CPLCreateXMLElementAndValue(root.get(), "GeoTransform", gt);
    // Without a nodata value, or with bands at 0, no band entries are written; band numbers start
    // at 1, as GDAL counts them.
    for (int band = 1; nodata && band <= bands; ++band) {
        CPLXMLNode* b = CPLCreateXMLNode(root.get(), CXT_Element, "PAMRasterBand");
        CPLAddXMLAttributeAndValue(b, "band", std::to_string(band).c_str());
        CPLCreateXMLElementAndValue(b, "NoDataValue", std::to_string(*nodata).c_str());
    }
    char* text = CPLSerializeXMLTree(root.get());
    // A null serialization yields an empty text, not a crash.
    const std::string result = text ? text : "";
    CPLFree(text);
    return result;
}

Status WriteAuxXml(const std::string& image, const Crs& crs, const Affine& rasterToMap,
                   std::optional<uint8_t> nodata, int bands) {
    return WriteTextFile(AuxXmlPath(image), AuxXmlText(crs, rasterToMap, nodata, bands));
}

}  // namespace quilvane::host
