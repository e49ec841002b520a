#include "inputs/table_check.h"

#include <utility>

#include "base/warnings.h"

namespace quilvane::host {
namespace {

// The engine accepts fewer points but then has no transform at all.
constexpr size_t kFewestPoints = 3;

}  // namespace

bool PassesQuietly(const Result<ControlPointTable>& read) {
    return read.ok() && read->warnings.empty() && read->points.size() >= kFewestPoints;
}

Result<std::vector<ControlPoint>> CheckTable(const std::string& path, Result<ControlPointTable> read) {
    if (!read.ok()) {
        const Status& why = read.status();
        if (why.code() == StatusCode::kInvalidData) return why.Prefixed("table '" + path + "', ");
        return why.Prefixed("cannot read table '" + path + "': ");
    }
    for (const TableWarning& w : read->warnings)
        Warn("table '" + path + "', line " + std::to_string(w.line) + ": " + w.message);
    if (read->points.size() < kFewestPoints)
        return Status::InvalidData("table '" + path + "' has " + std::to_string(read->points.size()) +
                                   " control point(s); at least " + std::to_string(kFewestPoints) +
                                   " are needed");
    return std::move(read->points);
}

}  // namespace quilvane::host
