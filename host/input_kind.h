// Tables and source TIFFs are told apart by content, not by name: a TIFF
// (classic or BigTIFF, either byte order) starts with its magic number.
#pragma once

#include <optional>
#include <string>

#include "common/control_point_file.h"
#include "common/status.h"

namespace quilvane::host {

// Whether `path` starts like a TIFF. A file that cannot be read is not one;
// what reads it next says why.
bool LooksLikeTiff(const std::string& path);

// The first look at an argument, with one opening of the file: whether it
// starts like a TIFF and, when it does not, its reading as a control-point
// table (ReadControlPointFile's result, the failure to open it included).
struct ArgumentLook {
    bool tiff = false;
    std::optional<Result<ControlPointTable>> table;  // set when !tiff
};
ArgumentLook LookAtArgument(const std::string& path);

}  // namespace quilvane::host
