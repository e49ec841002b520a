// What the host knows about one source: its table, image and placement, and
// its index in the engine. A plain record: one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/control_point.h"
#include "common/table_image.h"
#include "geometry/affine.h"
#include "geometry/footprint.h"

namespace quilvane::host {

struct Source {
    // The table the host reads and names: the user's, or one written from
    // the image's georeferencing into the job's working folder.
    std::string table;
    int index = -1;  // the engine's table index
    unsigned width = 0;
    unsigned height = 0;
    bool written = false;     // `table` was written from the georeferencing of the image
    bool hasInverse = false;  // metersToRaster is valid
    bool rectified = false;   // passes the engine's rectification test
    // Whether the first look at the image found a palette image: 1 yes, 0 no,
    // -1 not looked at (then it is asked when the engine has opened it). One
    // byte, where the record has room: an archive holds one per sheet.
    int8_t palette = -1;
    // The sample value the image declares as nodata, where a byte can hold
    // it; -1 for none.
    int16_t nodata = -1;
    std::vector<ControlPoint> points;  // as the engine reads them; kept for --report only
    Affine rasterToMeters;
    Affine metersToRaster;  // inverse of rasterToMeters; valid when hasInverse
    double slack = 1.0;     // see FitSlack
    Footprint footprint;

    // The image, as the user named it: most sheets' is their table's own
    // (ImagePathForTable), and only a different one is held.
    std::string Image() const {
        return apart && !apart->image.empty() ? apart->image : ImagePathForTable(table);
    }
    void SetImage(std::string image) { Apart().image = std::move(image); }
    // What the engine reads: `table`, or a link to it beside a link to the
    // image, or a table written into the working folder.
    const std::string& EngineTable() const {
        return apart && !apart->engineTable.empty() ? apart->engineTable : table;
    }
    void SetEngineTable(std::string path) { Apart().engineTable = std::move(path); }

private:
    // Paths that only a few sources need apart from `table`: a mosaic of
    // many sheets holds each sheet's path once.
    struct Paths {
        std::string image;
        std::string engineTable;
    };
    Paths& Apart() {
        if (!apart) apart = std::make_unique<Paths>();
        return *apart;
    }
    std::unique_ptr<Paths> apart;
};

}  // namespace quilvane::host
