#include "base/warnings.h"

#include <cstdint>
#include <cstdio>
#include <unordered_set>

namespace quilvane::host {

const char kWarningPrefix[] = "quilvane-mosaic: warning: ";

namespace {

// The texts said, by 64-bit hashes (FNV-1a): an archive whose every table
// warns says hundreds of thousands of lines, which kept whole would cost
// memory by the sheet. Two of a million texts share a hash about once in
// 30 million jobs.
uint64_t Fingerprint(const std::string& text) {
    uint64_t hash = 14695981039346656037ULL;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
}

std::unordered_set<uint64_t>& Said() {
    static std::unordered_set<uint64_t> said;
    return said;
}

KeptWarnings& KeptSoFar() {
    static KeptWarnings kept;
    return kept;
}
size_t g_keepMost = 0;

}  // namespace

void Warn(const std::string& text) {
    if (!Said().insert(Fingerprint(text)).second) return;
    std::fprintf(stderr, "%s%s\n", kWarningPrefix, text.c_str());
    KeptWarnings& kept = KeptSoFar();
    if (kept.texts.size() < g_keepMost) kept.texts.push_back(text);
    if (g_keepMost > 0) ++kept.said;
}

void KeepWarnings(size_t most) {
    g_keepMost = most;
    KeptSoFar() = KeptWarnings();
}

const KeptWarnings& Kept() { return KeptSoFar(); }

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
