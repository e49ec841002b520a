// Test helper: reads a written TIFF back, tags and pixel rows, with libtiff,
// and lists the tag numbers of its first directory as stored in the file.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console_capture.h"

namespace quilvane_test {

struct TiffContents {
    bool readable = false;
    uint32_t width = 0, height = 0;
    uint16_t samples = 0, bits = 0, photometric = 0, planar = 0, compression = 0, orientation = 0;
    std::string pixels;  // the scanlines one after another
};

inline TiffContents ReadTiff(const std::filesystem::path& path) {
    TiffContents c;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) return c;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &c.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &c.height);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &c.samples);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &c.bits);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &c.photometric);
    TIFFGetField(tiff, TIFFTAG_PLANARCONFIG, &c.planar);
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &c.compression);
    TIFFGetField(tiff, TIFFTAG_ORIENTATION, &c.orientation);
    const tmsize_t line = TIFFScanlineSize(tiff);
    std::vector<char> row(static_cast<std::size_t>(line));
    c.readable = true;
    for (uint32_t r = 0; r < c.height; ++r) {
        if (TIFFReadScanline(tiff, row.data(), r, 0) < 0) {
            c.readable = false;
            break;
        }
        c.pixels.append(row.data(), row.size());
    }
    TIFFClose(tiff);
    return c;
}

// Tag numbers of the first directory in file order (little-endian classic
// TIFF, as written on this platform); empty when the file is not one.
inline std::vector<uint16_t> ListTags(const std::filesystem::path& path) {
    const std::string bytes = ReadFile(path);
    auto u16 = [&](std::size_t at) {
        return static_cast<uint16_t>(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
    };
    std::vector<uint16_t> tags;
    if (bytes.size() < 8 || bytes.compare(0, 4, "II*\0", 4) != 0) return tags;
    const uint32_t ifd = u16(4) | uint32_t(u16(6)) << 16;
    if (ifd + 2 > bytes.size()) return tags;
    const uint16_t count = u16(ifd);
    for (uint16_t i = 0; i < count && ifd + 2 + 12 * (i + 1) <= bytes.size(); ++i)
        tags.push_back(u16(ifd + 2 + 12 * i));
    return tags;
}

}  // namespace quilvane_test
