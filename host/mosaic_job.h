// One run of quilvane-mosaic: tables in, engine driven in its calling order,
// output written (and converted), world file beside it.
#pragma once

#include <stdexcept>

#include "options.h"

namespace quilvane::host {

// A failure of the job itself (bad table, unreadable image, failed write...);
// the program prints it and exits with code 1.
class JobFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs the job described by `options`. Throws UsageError when an output would
// overwrite one of the inputs, JobFailure for everything else that fails; whatever partial
// output the job made itself is removed before it throws, except a raw row
// file that a converter failed on (it is the only copy of the mosaic).
void RunMosaic(const Options& options);

}  // namespace quilvane::host
