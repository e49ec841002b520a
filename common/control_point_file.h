// The control-point table file: text read in pieces of at most 99 characters
// (PieceReader), where every piece holding "Label" carries a control point as
// (map X, map Y) (column, row). The engine fits what this reader reads, and
// the host reports from the same reading, so both always see the same points.
// Tables may be read on several threads at once, each through its own reader.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/control_point.h"
#include "common/piece_reader.h"
#include "common/status.h"

namespace quilvane {

// Something the reading rules drop or change without a failure, such as a
// line that looks like a control point but lacks "Label", or a raster number
// whose decimals are cut. What is read stays the same; the warning only says
// so.
struct TableWarning {
    size_t line = 0;  // counted from 1
    std::string message;
};

struct ControlPointTable {
    std::vector<ControlPoint> points;  // in file order
    std::vector<TableWarning> warnings;
};

// True when the piece is a control-point line (holds "Label", case-sensitive).
bool IsControlPointLine(std::string_view piece);

// Parses the first bracketed group as metres X,Y and the next one as raster
// column,row: each group split at its first comma, the metres read with the
// atof rules, the raster numbers with the atoi rules. False when a bracket or
// a group's comma is missing, a map value is not finite or a raster value lies
// outside int32; point is then untouched.
bool ParseControlPointLine(std::string_view piece, ControlPoint& point);

// Reads every control point of a table in file order from a reader opened
// with PieceReader::kTableBuffer, as ReadControlPointFile does from its
// opening on: for a caller that first looks at the file's first bytes.
Result<ControlPointTable> ReadControlPoints(PieceReader& reader);

// Reads every control point of a table file in file order, with a warning for
// each thing the rules drop or change in silence. Fails when the file cannot
// be opened or read, or a control-point line is malformed (the message names
// its line).
Result<ControlPointTable> ReadControlPointFile(const std::string& path);

}  // namespace quilvane
