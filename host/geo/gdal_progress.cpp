/*
 * Forwards GDAL's progress fraction to the bar in thousandths, and asks GDAL to stop once an
 * interrupt arrives.
 */
#include "geo/gdal_progress.h"

#include <algorithm>

#include "base/interrupt.h"

namespace quilvane::host {

int GdalProgress::Report(double complete, const char*, void* self) {
    auto* progress = static_cast<GdalProgress*>(self);
    progress->bar_.Update(static_cast<int>(std::clamp(complete, 0.0, 1.0) * 1000));
    return InterruptSignal() == 0;
}

}  // namespace quilvane::host
