// Small 8-bit TIFFs the tests write themselves, with samples that follow
// Pattern, and TIFFs read back the way a reader sees them: tags, pixels, and
// the tag numbers as stored in the file.
// For test code, one thread at a time.
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quilvane::test {

// The sample every fixture image holds at (column, row, sample).
inline uint8_t Pattern(uint32_t x, uint32_t y, uint32_t s, uint32_t seed = 0) {
    return uint8_t((x * 7u + y * 13u + s * 71u + seed * 29u + ((x * y) >> 3)) & 0xFFu);
}

struct ImageSpec {
    uint32_t width = 8;
    uint32_t height = 6;
    uint16_t samples = 1;
    uint16_t bits = 8;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE;
    uint32_t rowsPerStrip = 1;  // stripped images
    uint32_t tileWidth = 0;     // 0: stripped
    uint32_t tileLength = 0;
    uint32_t seed = 0;
    bool palette = false;  // 8-bit index values with a colour map (reversed grey)
};

// Writes an image whose samples follow Pattern; returns false on any failure.
inline bool WriteImage(const std::string& path, const ImageSpec& spec) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, spec.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, spec.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spec.samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, spec.bits);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, spec.planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, spec.compression);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 spec.palette        ? PHOTOMETRIC_PALETTE
                 : spec.samples >= 3 ? PHOTOMETRIC_RGB
                                     : PHOTOMETRIC_MINISBLACK);
    if (spec.palette) {
        std::vector<uint16_t> map(256);
        for (size_t i = 0; i < map.size(); ++i) map[i] = uint16_t((255 - i) * 257);
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    if (spec.samples == 2 || spec.samples > 3) {
        uint16_t extra = uint16_t(spec.samples == 2 ? 1 : spec.samples - 3);
        std::vector<uint16_t> kinds(extra, EXTRASAMPLE_UNSPECIFIED);
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, extra, kinds.data());
    }
    const uint32_t bytesPerSample = spec.bits / 8;
    const bool separate = spec.planar == PLANARCONFIG_SEPARATE;
    const uint32_t perPixel = separate ? 1 : spec.samples;
    auto sample = [&](uint32_t x, uint32_t y, uint32_t s) { return Pattern(x, y, s, spec.seed); };
    bool ok = true;
    if (spec.tileWidth) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, spec.tileWidth);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, spec.tileLength);
        std::vector<uint8_t> tile(size_t(TIFFTileSize(tif)), 0);
        for (uint32_t ty = 0; ty < spec.height; ty += spec.tileLength)
            for (uint32_t tx = 0; tx < spec.width; tx += spec.tileWidth) {
                std::fill(tile.begin(), tile.end(), 0xEE);  // fill beyond the image
                for (uint32_t j = 0; j < spec.tileLength && ty + j < spec.height; ++j)
                    for (uint32_t i = 0; i < spec.tileWidth && tx + i < spec.width; ++i)
                        for (uint32_t s = 0; s < perPixel; ++s)
                            tile[((size_t(j) * spec.tileWidth + i) * perPixel + s) * bytesPerSample] =
                                sample(tx + i, ty + j, s);
                ok = ok && TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0) >= 0;
            }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, spec.rowsPerStrip);
        std::vector<uint8_t> row(size_t(spec.width) * perPixel * bytesPerSample, 0);
        const uint32_t planes = separate ? spec.samples : 1;
        for (uint32_t p = 0; p < planes; ++p)
            for (uint32_t y = 0; y < spec.height; ++y) {
                for (uint32_t x = 0; x < spec.width; ++x)
                    for (uint32_t s = 0; s < perPixel; ++s)
                        row[(size_t(x) * perPixel + s) * bytesPerSample] = sample(x, y, separate ? p : s);
                ok = ok && TIFFWriteScanline(tif, row.data(), y, uint16_t(p)) >= 0;
            }
    }
    TIFFClose(tif);
    return ok;
}

// Row y of an image written with spec (contiguous 8-bit), as the reader should hand it out.
inline std::vector<uint8_t> ExpectedRow(const ImageSpec& spec, uint32_t y) {
    std::vector<uint8_t> row(size_t(spec.width) * spec.samples);
    for (uint32_t x = 0; x < spec.width; ++x)
        for (uint32_t s = 0; s < spec.samples; ++s)
            row[size_t(x) * spec.samples + s] = Pattern(x, y, s, spec.seed);
    return row;
}

// A TIFF read back with libtiff, scanline by scanline.
struct TiffImage {
    bool readable = false;  // it opened and every scanline was read
    uint32_t width = 0, height = 0;
    uint16_t samples = 0, bits = 0, photometric = 0, planar = 0, compression = 0, orientation = 0;
    std::vector<uint8_t> pixels;  // the scanlines one after another
};

inline TiffImage ReadTiff(const std::string& path) {
    TiffImage image;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return image;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &image.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &image.height);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &image.samples);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &image.bits);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &image.photometric);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &image.planar);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &image.compression);
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &image.orientation);
    const tmsize_t line = TIFFScanlineSize(tif);
    std::vector<uint8_t> row(size_t(line > 0 ? line : 0));
    image.readable = line > 0;
    for (uint32_t y = 0; image.readable && y < image.height; ++y) {
        image.readable = TIFFReadScanline(tif, row.data(), y, 0) >= 0;
        if (image.readable) image.pixels.insert(image.pixels.end(), row.begin(), row.end());
    }
    TIFFClose(tif);
    return image;
}

// The tag numbers of the first directory of a classic TIFF in file order, as
// stored in the file (either byte order); empty when it is not one.
inline std::vector<uint16_t> DirectoryTags(const std::string& path) {
    std::vector<uint16_t> tags;
    const std::string bytes = ReadFile(path);
    if (bytes.size() < 8) return tags;
    const bool little = bytes[0] == 'I';
    auto byte = [&](size_t at) { return uint32_t(uint8_t(bytes[at])); };
    auto u16 = [&](size_t at) {
        return uint16_t(little ? byte(at) | byte(at + 1) << 8 : byte(at) << 8 | byte(at + 1));
    };
    auto u32 = [&](size_t at) {
        return little ? uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16
                      : uint32_t(u16(at)) << 16 | uint32_t(u16(at + 2));
    };
    const size_t ifd = u32(4);
    if (ifd + 2 > bytes.size()) return tags;
    const uint16_t count = u16(ifd);
    for (uint16_t i = 0; i < count && ifd + 2 + 12 * (size_t(i) + 1) <= bytes.size(); ++i)
        tags.push_back(u16(ifd + 2 + 12 * size_t(i)));
    return tags;
}

}  // namespace quilvane::test
