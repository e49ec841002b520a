// What a source TIFF holds, read with libtiff on its own: the engine only
// says whether it opened an image, so the host looks itself to tell the user
// what an image it refused has, and whether an image is a palette image.
#pragma once

#include <cstdint>
#include <string>

namespace quilvane::host {

struct ImageFacts {
    bool opened = false;
    std::string error;  // libtiff's reason when !opened
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bitsPerSample = 0;
    uint16_t samplesPerPixel = 0;
    uint16_t photometric = 0;  // a PHOTOMETRIC_* value
    bool separatePlanes = false;
    bool palette = false;  // index values with a colour map
};

// Reads the first directory of the TIFF at `path`; libtiff's messages are
// kept, not printed.
ImageFacts ProbeImage(const std::string& path);

// The facts that decide whether the engine can read it, e.g. "16 bits per
// sample, 3 samples per pixel, 640 x 480 pixels".
std::string DescribeImage(const ImageFacts& facts);

// Why the engine may have refused the image, for a message: libtiff's reason
// when it does not open, else what it has against what is needed.
// `requiredSamples`: the samples per pixel of the first source, or 0 when
// this image is the first.
std::string RefusalReason(const ImageFacts& facts, int requiredSamples);

}  // namespace quilvane::host
