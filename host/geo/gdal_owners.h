// One owner for each GDAL handle the host holds: a dataset closed, a spatial
// reference released, an XML tree or a string list destroyed when its owner
// goes.
// One thread at a time per owner.
#pragma once

#include <cpl_minixml.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <memory>

namespace quilvane::host {

struct DatasetCloser {
    void operator()(void* dataset) const noexcept {
        if (dataset) GDALClose(dataset);
    }
};
using GdalDataset = std::unique_ptr<void, DatasetCloser>;

struct SpatialRefReleaser {
    void operator()(void* srs) const noexcept {
        if (srs) OSRRelease(srs);
    }
};
using SpatialRef = std::unique_ptr<void, SpatialRefReleaser>;

struct XmlTreeDestroyer {
    void operator()(CPLXMLNode* node) const noexcept { CPLDestroyXMLNode(node); }
};
using XmlTree = std::unique_ptr<CPLXMLNode, XmlTreeDestroyer>;

// A NULL-terminated list of strings as GDAL's calls take their options.
class StringList {
public:
    StringList() = default;
    ~StringList() { CSLDestroy(list_); }
    StringList(const StringList&) = delete;
    StringList& operator=(const StringList&) = delete;

    void Add(const char* text) { list_ = CSLAddString(list_, text); }
    void Set(const char* name, const char* value) { list_ = CSLSetNameValue(list_, name, value); }
    // Borrowed: owned by this list.
    char** Get() const { return list_; }

private:
    char** list_ = nullptr;
};

}  // namespace quilvane::host
