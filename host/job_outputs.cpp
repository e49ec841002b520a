#include "job_outputs.h"

#include <cstdio>
#include <optional>

#include "base/paths.h"
#include "common/concurrent_for.h"
#include "common/file_identity.h"

namespace quilvane::host {

Status RefuseOverwritingInputs(const std::vector<std::string>& outputs, const JobInputs& in) {
    // Each file is looked at once, and the inputs (listed) only when an
    // output exists already: a mosaic of many sheets would otherwise pay
    // outputs x inputs.
    std::vector<std::string> inputs;
    std::vector<std::optional<FileIdentity>> identities;
    for (const std::string& out : outputs) {
        if (out.empty()) continue;
        const std::optional<FileIdentity> made = IdentityOfPath(out);
        if (!made) continue;
        if (inputs.empty()) {
            inputs.push_back(in.outputTable);
            for (const SourceInput& s : in.sources) {
                inputs.push_back(s.table);
                inputs.push_back(s.image);
            }
            identities.resize(inputs.size());
            ForEachConcurrently(inputs.size(), FileWorkThreads(), [&](size_t k) {
                if (!inputs[k].empty()) identities[k] = IdentityOfPath(inputs[k]);
            });
        }
        for (size_t k = 0; k < inputs.size(); ++k)
            if (identities[k] && identities[k]->SameFileAs(*made))
                return Status::InvalidArgument(Quoted(out) + " would overwrite the input '" + inputs[k] +
                                               "'");
    }
    return Status::Ok();
}

PartialFile::~PartialFile() {
    // Only a regular file: an output named /dev/something stays alone.
    if (armed_ && FileExists(path_)) std::remove(path_.c_str());
}

}  // namespace quilvane::host
