// Small source images and tables written by the tests themselves.
#pragma once

#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace raster_test {

// A fresh directory removed with everything in it at the end of the test.
class TempDir {
public:
    // mkdtemp replaces the trailing six X characters in place, so the template must be a writable
    // buffer ending in them. If no directory can be made, the test process aborts rather than run
    // without one.
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quilvane-raster-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing, and any failure to remove
        // the tree is ignored.
        std::filesystem::remove_all(path_, ec);
    }
    // Copies are deleted so that no two objects ever remove the same directory.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // This only builds a path inside the directory; it creates nothing.
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The sample every fixture image holds at (column, row, sample).
inline uint8_t Pattern(uint32_t x, uint32_t y, uint32_t s, uint32_t seed = 0) {
    // Column, row, sample index and seed are mixed and masked to one byte; the (x*y)>>3 term adds
    // a product of position. For example, x=1, y=2, s=0, seed=0 gives 7+26+0+0+0 = 33.
    return uint8_t((x * 7u + y * 13u + s * 71u + seed * 29u + ((x * y) >> 3)) & 0xFFu);
}

// The defaults describe an uncompressed 8 x 6 image with one 8-bit sample, stored one row per
// strip.
struct ImageSpec {
    uint32_t width = 8;
    uint32_t height = 6;
    uint16_t samples = 1;
    uint16_t bits = 8;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE;
    uint32_t rowsPerStrip = 1;  // stripped images
    // A nonzero tileWidth selects tiles, and tileLength must then be nonzero too, since it is the
    // step of WriteImage's row loop.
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
    // Palette takes precedence over the sample count; otherwise three or more samples mean RGB and
    // fewer mean grey.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 spec.palette        ? PHOTOMETRIC_PALETTE
                 : spec.samples >= 3 ? PHOTOMETRIC_RGB
                                     : PHOTOMETRIC_MINISBLACK);
    if (spec.palette) {
        std::vector<uint16_t> map(256);
        // Entry i is (255 - i) * 257, which widens 8 bits to 16: index 0 maps to 65535 and index
        // 255 to 0. The same map is used for all three channels.
        for (size_t i = 0; i < map.size(); ++i) map[i] = uint16_t((255 - i) * 257);
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    // Samples beyond the colour channels are declared as extra. Two samples give one extra (grey
    // plus one), four give one, five give two, and one or three give none.
    if (spec.samples == 2 || spec.samples > 3) {
        uint16_t extra = uint16_t(spec.samples == 2 ? 1 : spec.samples - 3);
        std::vector<uint16_t> kinds(extra, EXTRASAMPLE_UNSPECIFIED);
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, extra, kinds.data());
    }
    // Only the first byte of each sample is written with the Pattern value; with wider samples the
    // remaining bytes keep what the buffer held.
    const uint32_t bytesPerSample = spec.bits / 8;
    const bool separate = spec.planar == PLANARCONFIG_SEPARATE;
    // With separate planes, each plane holds one sample per pixel, so the buffers and offsets use
    // a stride of one.
    const uint32_t perPixel = separate ? 1 : spec.samples;
    auto sample = [&](uint32_t x, uint32_t y, uint32_t s) { return Pattern(x, y, s, spec.seed); };
    bool ok = true;
    if (spec.tileWidth) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, spec.tileWidth);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, spec.tileLength);
        // One buffer is sized by libtiff for a full tile and reused for every tile.
        std::vector<uint8_t> tile(size_t(TIFFTileSize(tif)), 0);
        for (uint32_t ty = 0; ty < spec.height; ty += spec.tileLength)
            for (uint32_t tx = 0; tx < spec.width; tx += spec.tileWidth) {
                // This refill is needed for every tile, because the previous tile's pixels would
                // otherwise stay in the parts of edge tiles that lie beyond the image.
                std::fill(tile.begin(), tile.end(), 0xEE);  // fill beyond the image
                for (uint32_t j = 0; j < spec.tileLength && ty + j < spec.height; ++j)
                    for (uint32_t i = 0; i < spec.tileWidth && tx + i < spec.width; ++i)
                        for (uint32_t s = 0; s < perPixel; ++s)
                            tile[((size_t(j) * spec.tileWidth + i) * perPixel + s) * bytesPerSample] =
                                sample(tx + i, ty + j, s);
                // ok latches the first failure: && short-circuits, so no tile after a failed one
                // is written.
                ok = ok && TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0) >= 0;
            }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, spec.rowsPerStrip);
        std::vector<uint8_t> row(size_t(spec.width) * perPixel * bytesPerSample, 0);
        const uint32_t planes = separate ? spec.samples : 1;
        // With separate planes, all rows of plane 0 are written, then all rows of plane 1, and so
        // on; the sample value for plane p is Pattern's sample p.
        for (uint32_t p = 0; p < planes; ++p)
            for (uint32_t y = 0; y < spec.height; ++y) {
                for (uint32_t x = 0; x < spec.width; ++x)
                    for (uint32_t s = 0; s < perPixel; ++s)
                        row[(size_t(x) * perPixel + s) * bytesPerSample] = sample(x, y, separate ? p : s);
                // Here too, the first failed scanline stops all later writes.
                ok = ok && TIFFWriteScanline(tif, row.data(), y, uint16_t(p)) >= 0;
            }
    }
    TIFFClose(tif);
    return ok;
}

// Row y of an image written with spec (contiguous 8-bit), as the reader should hand it out.
inline std::vector<uint8_t> ExpectedRow(const ImageSpec& spec, uint32_t y) {
    // The row is contiguous, with width * samples bytes; a 12-pixel RGB row, for example, is 36
    // bytes.
    std::vector<uint8_t> row(size_t(spec.width) * spec.samples);
    for (uint32_t x = 0; x < spec.width; ++x)
        for (uint32_t s = 0; s < spec.samples; ++s)
            row[size_t(x) * spec.samples + s] = Pattern(x, y, s, spec.seed);
    return row;
}

// An affine placement of a raster on the map: metres of raster position (c, r).
struct Placement {
    double originX = 1000.0;
    double originY = 5000.0;
    double pixel = 1.0;    // metres per pixel
    double degrees = 0.0;  // rotation of the raster's axes on the map
    // Rows run down the map: y subtracts cos·r. With the defaults, (c=3, r=2) gives (1003, 4998).
    double MeterX(double c, double r) const {
        const double a = degrees * M_PI / 180.0;
        return originX + pixel * (std::cos(a) * c + std::sin(a) * r);
    }
    double MeterY(double c, double r) const {
        const double a = degrees * M_PI / 180.0;
        return originY + pixel * (std::sin(a) * c - std::cos(a) * r);
    }
};

// Writes a control-point table with the four corners of a width x height raster.
inline bool WriteTable(const std::string& path, const Placement& p, int32_t width, int32_t height) {
    // The result of fclose is returned, so write errors that only show when the file is flushed
    // still fail the call.
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "Control points\n");
    // The corners are the raster's outer edges (width, height), not the centres of its last
    // pixels.
    const int32_t corners[4][2] = {{0, 0}, {width, 0}, {0, height}, {width, height}};
    for (int k = 0; k < 4; ++k) {
        const int32_t c = corners[k][0], r = corners[k][1];
        // With the default placement and an 8 x 6 raster, the fourth line reads "Label4
        // (1008.000000000,4994.000000000) (8,6)".
        std::fprintf(f, "Label%d (%.9f,%.9f) (%d,%d)\n", k + 1, p.MeterX(c, r), p.MeterY(c, r), c, r);
    }
    return std::fclose(f) == 0;
}

// The tag numbers of the first directory of a classic TIFF, read from the file.
inline std::vector<uint32_t> DirectoryTags(const std::string& path) {
    std::vector<uint32_t> tags;
    std::ifstream in(path, std::ios::binary);
    unsigned char h[8] = {};
    if (!in.read(reinterpret_cast<char*>(h), 8)) return tags;
    // The first header byte selects the byte order: 'I' means little-endian, and anything else is
    // read as big-endian. Bytes 4 to 7 give the offset of the first directory.
    const bool little = h[0] == 'I';
    auto u16 = [&](const unsigned char* b) {
        return little ? uint32_t(b[0] | b[1] << 8) : uint32_t(b[0] << 8 | b[1]);
    };
    auto u32 = [&](const unsigned char* b) {
        return little ? uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24
                      : uint32_t(b[3]) | uint32_t(b[2]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[0]) << 24;
    };
    // If the offset lies past the end of the file, the following read fails and the empty list is
    // returned.
    in.seekg(std::streamoff(u32(h + 4)));
    unsigned char c[2] = {};
    if (!in.read(reinterpret_cast<char*>(c), 2)) return tags;
    const uint32_t n = u16(c);
    // Each 12-byte entry begins with its two-byte tag number; a truncated directory stops with the
    // tags read so far.
    for (uint32_t i = 0; i < n; ++i) {
        unsigned char e[12] = {};
        if (!in.read(reinterpret_cast<char*>(e), 12)) break;
        tags.push_back(u16(e));
    }
    return tags;
}

// The profile's tag values of a TIFF, by tag number, read with libtiff.
inline std::map<uint32_t, uint64_t> ReadProfileTags(const std::string& path) {
    // The keys are the numeric TIFF tag codes, for example 256 for width and 277 for samples per
    // pixel; a tag that libtiff does not report is absent from the map.
    std::map<uint32_t, uint64_t> values;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return values;
    // The variable's width must match the type libtiff gives each tag: width and length take 32
    // bits, the others 16.
    uint32_t u32 = 0;
    uint16_t u16 = 0;
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &u32)) values[256] = u32;
    if (TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &u32)) values[257] = u32;
    if (TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &u16)) values[258] = u16;
    if (TIFFGetField(tif, TIFFTAG_COMPRESSION, &u16)) values[259] = u16;
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &u16)) values[262] = u16;
    if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &u16)) values[274] = u16;
    if (TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &u16)) values[277] = u16;
    if (TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &u16)) values[284] = u16;
    TIFFClose(tif);
    return values;
}

// All scanlines of an 8-bit contiguous TIFF, concatenated.
inline std::vector<uint8_t> ReadAllRows(const std::string& path) {
    std::vector<uint8_t> out;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return out;
    // Only plane 0 is read. Without a height the loop does nothing, and the first failed scanline
    // ends the output early, so a damaged file gives a shorter vector.
    uint32_t h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
    for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(tif, row.data(), y, 0) < 0) break;
        out.insert(out.end(), row.begin(), row.end());
    }
    TIFFClose(tif);
    return out;
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file gives an empty vector. The extra parentheses stop the declaration from being
    // parsed as a function.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace raster_test
