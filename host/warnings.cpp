#include "warnings.h"

#include <cstdio>
#include <functional>
#include <unordered_set>

namespace quilvane::host {

const char kWarningPrefix[] = "quilvane-mosaic: warning: ";

namespace {

// The texts said, by their hashes: an archive whose every table warns
// says hundreds of thousands of lines, which kept whole would cost memory by
// the sheet.
std::unordered_set<size_t>& Said() {
    static std::unordered_set<size_t> said;
    return said;
}

}  // namespace

void Warn(const std::string& text) {
    if (!Said().insert(std::hash<std::string>{}(text)).second) return;
    std::fprintf(stderr, "%s%s\n", kWarningPrefix, text.c_str());
}

void RepeatWarnings(const std::string& lines) {
    const std::string prefix = kWarningPrefix;
    size_t start = 0;
    while (start < lines.size()) {
        size_t end = lines.find('\n', start);
        if (end == std::string::npos) end = lines.size();
        if (lines.compare(start, prefix.size(), prefix) == 0)
            Warn(lines.substr(start + prefix.size(), end - start - prefix.size()));
        start = end + 1;
    }
}

}  // namespace quilvane::host
