#include "engine_link/lost_sources.h"

#include <string>

#include "base/file_reason.h"
#include "base/paths.h"
#include "base/warnings.h"
#include "quilvane/quilvane.h"

namespace quilvane::host {

void ReportLostSources(const std::vector<Source>& sources) {
    for (const Source& s : sources) {
        if (s.width == 0 || TiffGetImageWidth(s.index) != 0) continue;
        const std::string image = s.Image();
        std::string why = WhyCannotRead(image);
        if (why.empty()) why = "the file was replaced or changed";
        Warn("source image " + Quoted(image) + " could not be read again while composing (" + why +
             "): its pixels from then on are missing from the mosaic");
    }
}

}  // namespace quilvane::host
