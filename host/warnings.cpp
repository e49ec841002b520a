#include "warnings.h"

#include <cstdio>
#include <set>

namespace quilvane::host {

const char kWarningPrefix[] = "quilvane-mosaic: warning: ";

namespace {

std::set<std::string>& Said() {
    static std::set<std::string> said;
    return said;
}

}  // namespace

void Warn(const std::string& text) {
    if (!Said().insert(text).second) return;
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
