// The row loop: rows [first, end) of the output assembled through the engine
// and written to its open output, stopping at an interruption.
// Calls into the engine: the thread that holds the session.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/status.h"
#include "engine_link/source.h"
#include "geometry/affine.h"

namespace quilvane::host {

struct RowBand {
    int first = 0;
    int end = 0;  // one past the last row
};

// Writes every row of `rows` with TiffDumpCurLineToTiff (toTiff) or
// TiffDumpCurLine; `progress` hears the rows done so far. `path` names the
// output in messages. Stops early, failing, once `stop` says so: where the
// rows go failed, and the caller tells why.
Status ComposeRows(const std::vector<Source>& sources, const Affine& outputR2m, int width, RowBand rows,
                   bool insertRuns, bool toTiff, const std::string& path,
                   const std::function<void(int done)>& progress, const std::function<bool()>& stop = {});

}  // namespace quilvane::host
