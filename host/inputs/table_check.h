// The host's check of a control-point table as the engine reads it: what the
// reading rules drop or change in silence is said, and a table the engine
// could not fit is refused, naming the file.
#pragma once

#include <string>
#include <vector>

#include "common/control_point.h"
#include "common/control_point_file.h"
#include "common/status.h"

namespace quilvane::host {

// Whether CheckTable passes this reading without a word: it was read, has no
// warnings and enough points.
bool PassesQuietly(const Result<ControlPointTable>& read);

// The reading of the table at `path` (ReadControlPointFile), checked: its
// warnings said with their lines, its points, or why it cannot serve.
Result<std::vector<ControlPoint>> CheckTable(const std::string& path, Result<ControlPointTable> read);

}  // namespace quilvane::host
