/*
 * Writes an 8-bit TIFF with contiguous samples from a buffer of rows, either as strips filled
 * scanline by scanline or as tiles, depending on the layout. The unique_ptr deleter closes the
 * handle on every path, including the throws. Every tag is set before the first scanline or tile
 * is written, because libtiff fixes the layout at that point.
 */
#include "tiff_writer.h"

#include <tiffio.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace quilvane_sampledata {
namespace {

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

}  // namespace

void WriteTiff(const std::string& path, uint32_t width, uint32_t height, uint16_t samples,
               const std::vector<uint8_t>& pixels, const TiffLayout& layout) {
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(path.c_str(), "w"));
    if (!tiff) throw std::runtime_error("cannot create " + path);
    TIFF* t = tiff.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Any sample count other than 3 is tagged as grey.
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_COMPRESSION, layout.lzw ? COMPRESSION_LZW : COMPRESSION_NONE);
    const size_t rowBytes = static_cast<size_t>(width) * samples;
    if (!layout.tiled) {
        // A value of 0 keeps libtiff's default strip size, which is what main uses for
        // expected.tif.
        if (layout.rowsPerStrip > 0) TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
        std::vector<uint8_t> row(rowBytes);
        for (uint32_t r = 0; r < height; ++r) {
            // TIFFWriteScanline takes a non-const buffer, while pixels is const, so each row is
            // copied first.
            std::copy_n(&pixels[r * rowBytes], rowBytes, row.begin());
            if (TIFFWriteScanline(t, row.data(), r, 0) < 0) throw std::runtime_error("cannot write " + path);
        }
    } else {
        // The TIFF format requires tile sizes that are multiples of 16, as 32, 48 and 64 are.
        TIFFSetField(t, TIFFTAG_TILEWIDTH, layout.tileWidth);
        TIFFSetField(t, TIFFTAG_TILELENGTH, layout.tileLength);
        // Tiles beyond the image's edge are filled with zeros.
        std::vector<uint8_t> tile(static_cast<size_t>(layout.tileWidth) * layout.tileLength * samples);
        for (uint32_t ty = 0; ty < height; ty += layout.tileLength) {
            for (uint32_t tx = 0; tx < width; tx += layout.tileWidth) {
                // Zeroes the tile again each time, so padding in edge tiles never keeps data from
                // the previous tile.
                std::fill(tile.begin(), tile.end(), 0);
                for (uint32_t y = 0; y < layout.tileLength && ty + y < height; ++y) {
                    // Shortens the copy in the last column of tiles. With a width of 300 and
                    // 64-wide tiles, tx = 256 gives n = 44, and the other 20 columns stay zero.
                    const uint32_t n = std::min(layout.tileWidth, width - tx);
                    std::copy_n(&pixels[(ty + y) * rowBytes + tx * samples], n * samples,
                                &tile[static_cast<size_t>(y) * layout.tileWidth * samples]);
                }
                // Tile coordinates are pixel positions, and libtiff picks the tile that contains
                // them.
                if (TIFFWriteTile(t, tile.data(), tx, ty, 0, 0) < 0)
                    throw std::runtime_error("cannot write " + path);
            }
        }
    }
    // Flushing reports write errors, whereas TIFFClose in the deleter returns nothing.
    if (!TIFFFlush(t)) throw std::runtime_error("cannot write " + path);
}

}  // namespace quilvane_sampledata
