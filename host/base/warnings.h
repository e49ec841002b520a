// Warnings for the user on standard error, each said once per job: the band
// processes of a job read the same tables and sources as the job itself and
// would otherwise repeat what it already said.
// Process-wide: the job's main thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quilvane::host {

// Says "quilvane-mosaic: warning: TEXT" unless this process said it already.
void Warn(const std::string& text);

// The warnings said since KeepWarnings, for a report of the run: the texts
// of the first `most` of them (an archive's every sheet may warn), and how
// many were said in all.
struct KeptWarnings {
    std::vector<std::string> texts;
    size_t said = 0;
};
void KeepWarnings(size_t most);
const KeptWarnings& Kept();

// The prefix a warning line starts with.
extern const char kWarningPrefix[];

// Says the warnings in `lines` (a band's standard error, whole lines) that
// were not said yet; other lines are left out.
void RepeatWarnings(const std::string& lines);

}  // namespace quilvane::host
