/*
 * Warns of sources that opened with a size but whose engine width now reads 0. LostSourceImage
 * reads the image name back out of such a warning using the same two fixed pieces, so both
 * functions must keep that wording in step.
 */
#include "engine_link/lost_sources.h"

#include <string>

#include "base/file_reason.h"
#include "base/paths.h"
#include "base/warnings.h"
#include "quilvane/quilvane.h"

namespace quilvane::host {

namespace {

const char kLead[] = "source image '";
const char kLost[] = "' could not be read again while composing (";

}  // namespace

void ReportLostSources(const std::vector<Source>& sources) {
    for (const Source& s : sources) {
        // Skips sources refused at open (width 0) and those the engine still reads.
        if (s.width == 0 || TiffGetImageWidth(s.index) != 0) continue;
        const std::string image = s.Image();
        std::string why = WhyCannotRead(image);
        if (why.empty()) why = "the file was replaced or changed";
        Warn(kLead + image + kLost + why + "): its pixels from then on are missing from the mosaic");
    }
}

std::string LostSourceImage(const std::string& warning) {
    if (warning.rfind(kLead, 0) != 0) return "";
    // sizeof kLead - 1 is the lead's length without its terminator. For example, "source image
    // 'a.tif' could not be read…" yields "a.tif".
    const size_t end = warning.find(kLost, sizeof kLead - 1);
    return end == std::string::npos ? "" : warning.substr(sizeof kLead - 1, end - (sizeof kLead - 1));
}

}  // namespace quilvane::host
