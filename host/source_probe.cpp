/*
 * Reads the first directory of a source TIFF with libtiff through per-handle open options, so
 * libtiff's first error lands in the returned facts instead of its process-wide handlers, and its
 * warnings are dropped. ProbeImage fills ImageFacts. DescribeImage turns those facts into a
 * phrase, and RefusalReason wraps that phrase with what the engine needs. A failed open carries
 * only `error`, which both text functions return unchanged.
 */
#include "source_probe.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <memory>

namespace quilvane::host {
namespace {

// Keeps libtiff's first error for this handle; returning 1 keeps it from
// libtiff's process-wide handlers.
int KeepFirstError(TIFF*, void* user, const char*, const char* format, va_list args) {
    // `user` is the address of facts.error that ProbeImage registers. Later errors are dropped, so
    // the message names the first cause.
    std::string* error = static_cast<std::string*>(user);
    if (error->empty()) {
        // vsnprintf cuts a longer message to 511 characters.
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        *error = text;
    }
    return 1;
}

int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};
struct TiffClose {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

// Adds "s" unless n is 1, so Count(0, "bit") gives "0 bits" and Count(1, "sample") gives "1
// sample".
std::string Count(unsigned long n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

const char* UnusualPhotometric(uint16_t photometric) {
    switch (photometric) {
        case PHOTOMETRIC_MINISWHITE: return "white is zero";
        case PHOTOMETRIC_SEPARATED: return "separated (CMYK) colours";
        case PHOTOMETRIC_YCBCR: return "YCbCr colours";
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB:
        case PHOTOMETRIC_ITULAB: return "Lab colours";
        default: return nullptr;
    }
}

}  // namespace

ImageFacts ProbeImage(const std::string& path) {
    ImageFacts facts;
    // Declared before `tiff`, so it is destroyed after the handle has closed.
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) {
        facts.error = "out of memory";
        return facts;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepFirstError, &facts.error);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreWarning, nullptr);
    // In "rm", the 'm' tells libtiff not to memory-map the file.
    std::unique_ptr<TIFF, TiffClose> tiff(TIFFOpenExt(path.c_str(), "rm", options.get()));
    if (!tiff) {
        // An open that failed without reporting anything still gets a reason.
        if (facts.error.empty()) facts.error = "not a TIFF";
        return facts;
    }
    facts.opened = true;
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &facts.width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &facts.height);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &facts.bitsPerSample);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &facts.samplesPerPixel);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
    // A missing tag is stored as 0xffff, which matches no case in UnusualPhotometric and is not a
    // palette.
    if (!TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &facts.photometric)) facts.photometric = 0xffff;
    // A one-sample image counts as contiguous whatever its planar tag says.
    facts.separatePlanes = planar == PLANARCONFIG_SEPARATE && facts.samplesPerPixel > 1;
    facts.palette = facts.photometric == PHOTOMETRIC_PALETTE;
    return facts;
}

std::string DescribeImage(const ImageFacts& f) {
    if (!f.opened) return f.error;
    std::string text =
        Count(f.bitsPerSample, "bit") + " per sample, " + Count(f.samplesPerPixel, "sample") + " per pixel";
    if (f.separatePlanes) text += " in separate planes";
    // Only the less common colour models are named; grey, RGB and palette add nothing here.
    if (const char* colours = UnusualPhotometric(f.photometric)) text += std::string(", ") + colours;
    text += ", " + std::to_string(f.width) + " x " + std::to_string(f.height) + " pixels";
    return text;
}

std::string RefusalReason(const ImageFacts& f, int requiredSamples) {
    if (!f.opened) return f.error;
    // With requiredSamples 3 this gives "it has 16 bits per sample, 3 samples per pixel, 640 x 480
    // pixels (an 8-bit TIFF with the 3 samples per pixel of the first source is needed)".
    const std::string needed = requiredSamples > 0
                                   ? "an 8-bit TIFF with the " +
                                         Count(static_cast<unsigned long>(requiredSamples), "sample") +
                                         " per pixel of the first source"
                                   : "an 8-bit TIFF with its samples side by side";
    return "it has " + DescribeImage(f) + " (" + needed + " is needed)";
}

}  // namespace quilvane::host
