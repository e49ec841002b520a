// The host's own reading of a control-point table, for validation and the
// report: the engine hands out coefficients but not the points themselves.
#pragma once

#include <string>
#include <vector>

namespace quilvane::host {

struct ControlPointEntry {
    double mapX = 0.0;
    double mapY = 0.0;
    long column = 0;
    long row = 0;
};

// Reads every line holding "Label" as "(mapX,mapY) (column,row)". Returns
// false with a message in *error when the file cannot be read (with the
// system's reason) or a control point line is malformed (the engine refuses
// such tables as well).
bool ReadControlPointFile(const std::string& path, std::vector<ControlPointEntry>* points,
                          std::string* error);

}  // namespace quilvane::host
