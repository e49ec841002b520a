// The host's check of a control-point table as the engine reads it: what the
// reading rules drop or change in silence is said, and a table the engine
// could not fit is refused, naming the file. Says warnings: the job's main
// thread.
#pragma once

#include <string>
#include <vector>

#include "common/control_point.h"
#include "common/control_point_file.h"
#include "common/status.h"

namespace quilvane::host {

// One reading of a table with the engine's own reader (ReadControlPointFile
// or ReadControlPoints): its points and warnings, or why it could not be
// read. A job makes one per table, at its first look, and checks it once.
using TableReading = Result<ControlPointTable>;

// Checks the reading of the table at `path`: says its warnings with their
// lines, and gives its points, or why the table cannot serve.
Result<std::vector<ControlPoint>> CheckTable(const std::string& path, TableReading reading);

}  // namespace quilvane::host
