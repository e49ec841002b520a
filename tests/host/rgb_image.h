// Reads 8-bit stripped or tiled TIFFs and binary PPMs for pixel comparisons.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace quilvane_host_test {

struct Image {
    uint32_t width = 0, height = 0;
    uint16_t samples = 0;
    std::vector<uint8_t> pixels;  // samples side by side, row by row
};

// A stripped 8-bit image with samples side by side (the layout every mosaic
// output has); false for anything else or a read error.
inline bool ReadTiff(const std::string& path, Image* image) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return false;
    uint32_t w = 0, h = 0;
    uint16_t spp = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    bool ok =
        w > 0 && h > 0 && spp > 0 && !TIFFIsTiled(t) && TIFFScanlineSize(t) == static_cast<tmsize_t>(w) * spp;
    if (ok) {
        image->width = w;
        image->height = h;
        image->samples = spp;
        image->pixels.resize(static_cast<size_t>(w) * h * spp);
        for (uint32_t r = 0; r < h && ok; ++r)
            ok = TIFFReadScanline(t, &image->pixels[static_cast<size_t>(r) * w * spp], r, 0) >= 0;
    }
    TIFFClose(t);
    return ok;
}

// Binary PPM (P6) or PGM (P5) with a maximum of 255; header comments allowed.
inline bool ReadPnm(const std::string& path, Image* image) {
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

}  // namespace quilvane_host_test
