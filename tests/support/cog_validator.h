// GDAL's own judgement of a COG's layout: the validator Debian ships with
// python3-gdal, run with the tiles' leaders and trailers checked. Exit code
// 0 when the file is a valid COG; its words on standard output otherwise.
#pragma once

#include <string>

#include "support/child_process.h"

namespace quilvane::test {

inline ChildResult ValidateCog(const std::string& path) {
    ChildOptions options;
    options.args = {"-m", "osgeo_utils.samples.validate_cloud_optimized_geotiff", "--full-check=yes", path};
    return RunChild("/usr/bin/python3", options);
}

}  // namespace quilvane::test
