// Reads binary PPMs and PGMs (what OpenJPEG's decoder writes) into the
// image record the TIFF read-back fills, for pixel comparisons.
// For test code, one thread at a time.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/tiff_images.h"

namespace quilvane::test {

// Binary PPM (P6) or PGM (P5) with a maximum of 255; header comments allowed.
inline bool ReadPnm(const std::string& path, TiffImage* image) {
    std::ifstream in(path, std::ios::binary);
    auto token = [&in]() {
        std::string t;
        while (in >> t && t[0] == '#') std::getline(in, t);
        return t;
    };
    const std::string magic = token();
    const int w = std::atoi(token().c_str()), h = std::atoi(token().c_str());
    const int max = std::atoi(token().c_str());
    in.get();
    if (!in || (magic != "P6" && magic != "P5") || w <= 0 || h <= 0 || max != 255) return false;
    image->width = static_cast<uint32_t>(w);
    image->height = static_cast<uint32_t>(h);
    image->samples = magic == "P6" ? 3 : 1;
    image->pixels.resize(static_cast<size_t>(w) * h * image->samples);
    in.read(reinterpret_cast<char*>(image->pixels.data()),
            static_cast<std::streamsize>(image->pixels.size()));
    return static_cast<size_t>(in.gcount()) == image->pixels.size();
}

}  // namespace quilvane::test
