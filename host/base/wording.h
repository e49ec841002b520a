// Counts in messages, in the number their noun takes ("1 sample per pixel",
// "3 samples per pixel"). A plain function: safe on any thread.
#pragma once

#include <string>

namespace quilvane::host {

// "1 sample", "3 samples": `count` and the noun, plural unless count is 1.
inline std::string Counted(long long count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace quilvane::host
