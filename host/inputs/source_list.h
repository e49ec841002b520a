// A list of sources in a file, one path per line, for more sheets than a
// command line can name (as gdalbuildvrt's -input_file_list).
// A plain function: safe on any thread (standard input aside).
#pragma once

#include <string>
#include <vector>

#include "common/status.h"

namespace quilvane::host {

// The paths listed in `path` ("-": standard input), in their order. A line is
// taken whole, spaces included, less a trailing carriage return; lines that
// are empty or blank and lines starting with '#' are skipped. The failure
// names the file and the system's reason. An empty list is not an error here.
Result<std::vector<std::string>> ReadSourceList(const std::string& path);

}  // namespace quilvane::host
