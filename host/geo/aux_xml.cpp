#include "geo/aux_xml.h"

#include <cpl_conv.h>
#include <cpl_minixml.h>

#include <cstdio>

#include "base/text_file.h"
#include "geo/gdal_owners.h"

namespace quilvane::host {

std::string AuxXmlPath(const std::string& image) { return image + ".aux.xml"; }

std::string AuxXmlText(const Crs& crs, const Affine& t) {
    XmlTree root(CPLCreateXMLNode(nullptr, CXT_Element, "PAMDataset"));
    CPLXMLNode* srs = CPLCreateXMLElementAndValue(root.get(), "SRS", crs.Wkt().c_str());
    // Which map axis each geotransform axis is, as GDAL records it.
    int count = 0;
    const int* mapping = OSRGetDataAxisToSRSAxisMapping(crs.Get(), &count);
    std::string axes;
    for (int k = 0; k < count; ++k) axes += (k ? "," : "") + std::to_string(mapping[k]);
    if (!axes.empty()) CPLAddXMLAttributeAndValue(srs, "dataAxisToSRSAxisMapping", axes.c_str());
    // GDAL's own layout of the six numbers.
    char gt[256];
    std::snprintf(gt, sizeof gt, "%24.16e,%24.16e,%24.16e,%24.16e,%24.16e,%24.16e", t.a1, t.a2, t.a3, t.b1,
                  t.b2, t.b3);
    CPLCreateXMLElementAndValue(root.get(), "GeoTransform", gt);
    char* text = CPLSerializeXMLTree(root.get());
    const std::string result = text ? text : "";
    CPLFree(text);
    return result;
}

Status WriteAuxXml(const std::string& image, const Crs& crs, const Affine& rasterToMap) {
    return WriteTextFile(AuxXmlPath(image), AuxXmlText(crs, rasterToMap));
}

}  // namespace quilvane::host
