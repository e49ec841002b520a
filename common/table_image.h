// Where a control-point table's source image lies: the engine opens it, and
// the host looks at it first, by one rule. A plain function: safe on any
// thread.
#pragma once

#include <string>

namespace quilvane {

// The table's name less its last four characters, followed by ".tif"
// ("sheets/a.txt" -> "sheets/a.tif"); "" for a name shorter than four
// characters, which names no image.
std::string ImagePathForTable(const std::string& table);

}  // namespace quilvane
