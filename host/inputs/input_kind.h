// Tables and source TIFFs are told apart by content, not by name: a TIFF
// (classic or BigTIFF, either byte order) starts with its magic number. A
// plain function: safe on any thread.
#pragma once

#include <optional>
#include <string>

#include "inputs/table_check.h"

namespace quilvane::host {

// The first look at an argument, with one opening of the file: whether it
// starts like a TIFF and, when it does not, its reading as a control-point
// table (ReadControlPointFile's result, the failure to open it included). A
// file that cannot be read is not a TIFF; its reading says why.
struct ArgumentLook {
    bool tiff = false;
    std::optional<TableReading> table;  // set when !tiff
};
ArgumentLook LookAtArgument(const std::string& path);

}  // namespace quilvane::host
