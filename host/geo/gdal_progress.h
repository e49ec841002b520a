// Progress of a long GDAL operation (overviews, a COG) on the host's
// progress bar, and a Ctrl-C or SIGTERM under the job's interrupt guard
// asking GDAL to stop.
// The thread that runs the GDAL operation.
#pragma once

#include "base/progress_bar.h"

namespace quilvane::host {

class GdalProgress {
public:
    // GDAL tells its progress as a fraction only: the bar shows its share.
    GdalProgress(bool show, const std::string& stage) : bar_(1000, show, stage, "") {}
    // For GDAL's pfnProgress; pData is the GdalProgress. FALSE stops GDAL.
    static int Report(double complete, const char* message, void* self);
    void Finish() { bar_.Finish(); }

private:
    ProgressBar bar_;
};

}  // namespace quilvane::host
