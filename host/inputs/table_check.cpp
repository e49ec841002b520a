/*
 * Turns one reading of a control-point table into its points, or into a failure naming the quoted
 * path. Each reading warning is said with its line, and a table with fewer than
 * kFewestControlPoints points is refused.
 */
#include "inputs/table_check.h"

#include <utility>

#include "base/paths.h"
#include "base/warnings.h"

namespace quilvane::host {

Result<std::vector<ControlPoint>> CheckTable(const std::string& path, TableReading reading) {
    if (!reading.ok()) {
        const Status& why = reading.status();
        // Invalid data puts "table X, " before the reader's own message; any other failure is
        // reported as an unreadable table.
        if (why.code() == StatusCode::kInvalidData) return why.Prefixed("table " + Quoted(path) + ", ");
        return why.Prefixed("cannot read table " + Quoted(path) + ": ");
    }
    for (const TableWarning& w : reading->warnings)
        Warn("table " + Quoted(path) + ", line " + std::to_string(w.line) + ": " + w.message);
    // The engine accepts fewer points but then has no transform at all.
    if (reading->points.size() < kFewestControlPoints)
        return Status::InvalidData("table " + Quoted(path) + " has " +
                                   std::to_string(reading->points.size()) + " control point(s); at least " +
                                   std::to_string(kFewestControlPoints) + " are needed");
    return std::move(reading->points);
}

}  // namespace quilvane::host
