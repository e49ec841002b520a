// The converter phase of a job: the raw row file and "inparam.txt" are
// written; a converter turns them into the mosaic. Whatever way it ends, no
// partial image stays behind. Kept on purpose: after a converter fails, the
// raw row file (the only copy of the mosaic) with its "inparam.txt", so the
// conversion can be run again. An interrupted conversion keeps nothing.
// The job's main thread, under its interrupt guard.
#pragma once

#include <string>
#include <vector>

#include "common/status.h"

namespace quilvane::host {

struct ConversionPlan {
    std::string converter;   // the program to run
    std::string name;        // its name in messages: "lindorra" or "ostrevo"
    std::string rawPath;     // the raw row file, "inparam.txt" beside it
    std::string product;     // the image the converter writes beside the raw row file
    std::string output;      // where the user wants the image; the product is renamed to it
    bool checkTiff = false;  // the product is a TIFF of width x height x samples, read back
    int width = 0;
    int height = 0;
    int samples = 0;
    bool quiet = false;
    std::vector<std::string> settings;  // "NAME=VALUE" added to the converter's environment
};

// The converter `name` ("lindorra" or "ostrevo") in `dir` (empty: beside this
// program), for a job that wants its image at `output`. The converter writes
// `product` first and the job renames it: fails when the converter is not
// there, or when `product` (not the output itself) exists and would be
// replaced on the way.
Result<std::string> FindConverter(const std::string& name, const std::string& dir, const std::string& product,
                                  const std::string& output);

// Runs the converter under the caller's InterruptGuard: a SIGINT or SIGTERM
// is passed on to it, waited for, and then the product, the raw row file and
// "inparam.txt" are removed. On success the image is at plan.output and the
// raw row file and "inparam.txt" are gone. The product must not exist
// beforehand unless it is the output itself.
// A failure comes back as one line naming files and reasons.
Status RunConversion(const ConversionPlan& plan);

}  // namespace quilvane::host
