/*
 * Re-examines the source images after the engine has opened them, because the engine refuses an
 * image without giving a reason and reads a palette image's indices as grey. CheckOpenedImages
 * treats a source with zero width or height as refused. For a refused image it builds an
 * Unsupported status from CheckSourceImageFile's reason and the gdal_translate command that
 * ConversionHint derives from the TIFF header. Each palette finding is stored in Source::palette,
 * so a later pass warns without reading the header again.
 */
#include "engine_link/opened_images.h"

#include <string>

#include "base/paths.h"
#include "base/warnings.h"
#include "common/source_image_check.h"
#include "common/tiff_file.h"

namespace quilvane::host {
namespace {

void WarnPalette(const std::string& image) {
    Warn("source image " + Quoted(image) +
         " is a palette image: its colours are not applied, the mosaic takes its index values as grey");
}

}  // namespace

std::string ConversionHint(const std::string& image, int firstSamples) {
    TiffFile tiff;
    // An unreadable header only drops the hint; the caller's message still stands.
    if (!tiff.Open(image, "r").ok()) return "";
    // These starting values only matter if TIFFGetFieldDefaulted fails, since it otherwise fills
    // libtiff's default for an absent tag.
    uint16_t bits = 8, samples = 1, planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff.Get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff.Get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff.Get(), TIFFTAG_PLANARCONFIG, &planar);
    std::string options;
    // The values' range stretched onto 0..255, as a viewer shows them.
    if (bits != 8) options += " -ot Byte -scale";
    if (samples == 2) options += " -b 1";                                 // grey and alpha: the grey
    if (samples == 4) options += " -b 1 -b 2 -b 3";                       // RGB and alpha: the colours
    if (samples == 1 && firstSamples == 3) options += " -b 1 -b 1 -b 1";  // grey as RGB
    // Only a result of three bands needs pixel interleaving; a one-band or two-band source reduced
    // to grey does not.
    const bool severalBands = samples == 3 || samples == 4 || (samples == 1 && firstSamples == 3);
    // GDAL keeps a source's planes apart unless told otherwise.
    if (severalBands && (planar != PLANARCONFIG_CONTIG || !options.empty()))
        options += " -co INTERLEAVE=PIXEL";
    // A contiguous 8-bit image with one or three samples, or with one sample when the first source
    // is not RGB, gets no options and so no hint.
    if (options.empty()) return "";
    const std::string name = BaseName(image);
    // A name whose only dot leads it, such as ".tif", keeps its whole name, giving
    // ".tif-8bit.tif".
    const size_t dot = name.rfind('.');
    const std::string copy = JoinPath(
        DirName(image), (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + "-8bit.tif");
    // Example: a 16-bit grey "a/b.tif" with firstSamples 3 gives " -ot Byte -scale -b 1 -b 1 -b 1
    // -co INTERLEAVE=PIXEL" and the copy "a/b-8bit.tif".
    return "; convert it with: gdal_translate" + options + " " + Quoted(image) + " " + Quoted(copy);
}

Status CheckOpenedImages(std::vector<Source>& sources, int samples) {
    for (Source& s : sources) {
        // An image the engine took needs no second look when its header was
        // read before (the palette warning).
        const bool accepted = s.width != 0 && s.height != 0;
        // A palette value of 0 or 1 means an earlier header read already decided the warning.
        if (accepted && s.palette >= 0) {
            if (s.palette == 1) WarnPalette(s.Image());
            continue;
        }
        // The first source sets the samples count, so it is checked against none (0); every later
        // source must match it.
        const uint16_t required = &s == &sources.front() ? 0 : uint16_t(samples);
        const Result<SourceImageLayout> checked = CheckSourceImageFile(s.Image(), required);
        // The first refused source ends the loop, so later sources are neither checked nor warned
        // about.
        if (!accepted)
            return Status::Unsupported(
                "cannot read source image " + Quoted(s.Image()) + ": " +
                (checked.ok() ? std::string("the engine could not open it") : checked.status().message()) +
                ConversionHint(s.Image(), required));
        // A failed check on an accepted image leaves palette at -1, which gives no warning.
        if (checked.ok()) s.palette = checked->photometric == PHOTOMETRIC_PALETTE ? 1 : 0;
        if (s.palette == 1) WarnPalette(s.Image());
    }
    // This runs only when every source was accepted, so a message naming a refused image takes
    // precedence.
    if (samples < 1)
        return Status::Unsupported("cannot read source image " + Quoted(sources.front().Image()));
    return Status::Ok();
}

}  // namespace quilvane::host
