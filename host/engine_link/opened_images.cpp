#include "engine_link/opened_images.h"

#include <string>

#include "base/paths.h"
#include "base/warnings.h"
#include "common/source_image_check.h"

namespace quilvane::host {
namespace {

void WarnPalette(const std::string& image) {
    Warn("source image " + Quoted(image) +
         " is a palette image: its colours are not applied, the mosaic takes its index values as grey");
}

}  // namespace

Status CheckOpenedImages(const std::vector<Source>& sources, int samples) {
    for (const Source& s : sources) {
        // An image the engine took needs no second look when its header was
        // read before (the palette warning).
        const bool accepted = s.width != 0 && s.height != 0;
        if (accepted && s.palette >= 0) {
            if (s.palette == 1) WarnPalette(s.Image());
            continue;
        }
        const uint16_t required = &s == &sources.front() ? 0 : uint16_t(samples);
        const Result<SourceImageLayout> checked = CheckSourceImageFile(s.Image(), required);
        if (!accepted)
            return Status::Unsupported(
                "cannot read source image " + Quoted(s.Image()) + ": " +
                (checked.ok() ? std::string("the engine could not open it") : checked.status().message()));
        if (checked.ok() && checked->photometric == PHOTOMETRIC_PALETTE) WarnPalette(s.Image());
    }
    if (samples < 1)
        return Status::Unsupported("cannot read source image " + Quoted(sources.front().Image()));
    return Status::Ok();
}

}  // namespace quilvane::host
