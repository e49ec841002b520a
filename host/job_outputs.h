// The files a job writes, as the job sees them: none may be one of its
// inputs, and one the job made is removed again unless the job finishes.
// Single-threaded (it looks at many inputs at once on pooled threads).
#pragma once

#include <string>
#include <vector>

#include "common/status.h"
#include "inputs/job_inputs.h"

namespace quilvane::host {

// Fails with kInvalidArgument, naming both, when one of `outputs` (empty
// ones skipped) is the same file as an input of `inputs`: writing over an
// input would destroy it, and with a source image also the mosaic being read
// from it.
Status RefuseOverwritingInputs(const std::vector<std::string>& outputs, const JobInputs& inputs);

// Removes a file the job made, when the job does not finish. Destroy it only
// after whatever still holds the file (the engine) let it go.
class PartialFile {
public:
    explicit PartialFile(std::string path) : path_(std::move(path)) {}
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // The job made the file: from now on it goes unless kept.
    void Arm() { armed_ = true; }
    // The job finished with it (or handed it on): it stays.
    void Keep() { armed_ = false; }

private:
    std::string path_;
    bool armed_ = false;
};

}  // namespace quilvane::host
