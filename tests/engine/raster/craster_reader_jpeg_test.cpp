// JPEG-compressed sources: the reader's rows against GDAL's decode of the
// same file, for libtiff's own JPEG test image and sheets GDAL writes as
// gdal_translate -co COMPRESS=JPEG -co PHOTOMETRIC=YCBCR does; and the JPEG
// layouts it refuses, with their reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/source_image_check.h"
#include "raster/craster_reader.h"
#include "support/gdal_images.h"
#include "support/temp_dir.h"

namespace quilvane {
namespace {

const std::string kLibtiffImages = std::string(QUILVANE_SOURCE_DIR) + "/tests/data/libtiff/";

struct JpegCase {
    const char* name;
    std::string file;  // libtiff's image, or empty: a sheet written by GDAL
    test::GeoSheet sheet;
};

test::GeoSheet Sheet(int width, int height, int bands, std::vector<std::string> options) {
    test::GeoSheet s;
    s.width = width;
    s.height = height;
    s.bands = bands;
    s.options = std::move(options);
    return s;
}

// Every row in order, then in a shuffled order that goes back into blocks
// already dropped, against GDAL's pixels.
void ExpectRowsAsGdalDecodes(const std::string& path, uint16_t samples) {
    const test::GdalImage reference = test::ReadWithGdal(path);
    ASSERT_TRUE(reference.readable);
    ASSERT_EQ(reference.bands, samples);
    BlockCache small(size_t(64) << 10);  // a few blocks: rows come back after eviction
    CRasterReader reader(&small);
    ASSERT_TRUE(reader.Open(path)) << reader.OpenStatus().message();
    ASSERT_EQ(reader.GetWidth(), uint32_t(reference.width));
    ASSERT_EQ(reader.GetHeight(), uint32_t(reference.height));
    ASSERT_EQ(reader.GetSamples(), samples);
    const size_t rowBytes = size_t(reference.width) * samples;
    ASSERT_EQ(reader.RowBytes(), rowBytes);
    std::vector<uint32_t> rows(reader.GetHeight());
    for (uint32_t r = 0; r < rows.size(); ++r) rows[r] = r;
    std::vector<uint32_t> order = rows;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    order.insert(order.begin(), rows.begin(), rows.end());
    std::vector<uint8_t> row(rowBytes);
    size_t differing = 0;
    for (uint32_t r : order) {
        ASSERT_EQ(reader.ReadRow(r, row.data()), rowBytes) << "row " << r;
        differing += std::memcmp(row.data(), &reference.pixels[r * rowBytes], rowBytes) != 0;
    }
    EXPECT_EQ(differing, 0u) << "rows unlike GDAL's decode";
}

TEST(JpegSource, RowsEqualGdalsDecode) {
    const JpegCase cases[] = {
        {"libtiff quad-tile: YCbCr 2x2, tiles of 128", kLibtiffImages + "quad-tile.jpg.tiff", {}},
        {"YCbCr, strips of 16 rows", "",
         Sheet(157, 91, 3, {"COMPRESS=JPEG", "PHOTOMETRIC=YCBCR", "BLOCKYSIZE=16"})},
        {"YCbCr, strips of 32 rows, the last one short", "",
         Sheet(101, 45, 3, {"COMPRESS=JPEG", "PHOTOMETRIC=YCBCR", "BLOCKYSIZE=32"})},
        {"YCbCr, one strip", "", Sheet(90, 70, 3, {"COMPRESS=JPEG", "PHOTOMETRIC=YCBCR", "BLOCKYSIZE=70"})},
        {"YCbCr, tiles of 64, cut at the edges", "",
         Sheet(157, 91, 3,
               {"COMPRESS=JPEG", "PHOTOMETRIC=YCBCR", "TILED=YES", "BLOCKXSIZE=64", "BLOCKYSIZE=64"})},
        {"RGB JPEG", "", Sheet(77, 40, 3, {"COMPRESS=JPEG", "PHOTOMETRIC=RGB", "BLOCKYSIZE=8"})},
        {"grey JPEG", "", Sheet(77, 40, 1, {"COMPRESS=JPEG", "TILED=YES", "BLOCKXSIZE=32", "BLOCKYSIZE=16"})},
    };
    test::TempDir dir;
    for (const JpegCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = c.file;
        if (path.empty()) {
            path = dir.File(std::to_string(&c - cases) + ".tif");
            ASSERT_TRUE(test::WriteGeoTiff(path, c.sheet));
        }
        ExpectRowsAsGdalDecodes(path, uint16_t(c.file.empty() ? c.sheet.bands : 3));
    }
}

// Uncompressed YCbCr, subsampled: what libtiff hands out is packed blocks of
// luma and chroma, not rows.
bool WriteSubsampledYCbCr(const std::string& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
    // 2x2 blocks of four luma and two chroma samples.
    std::vector<uint8_t> strip(size_t(16 / 2) * (8 / 2) * 6, 128);
    const bool ok = TIFFWriteEncodedStrip(tif, 0, strip.data(), tmsize_t(strip.size())) >= 0;
    TIFFClose(tif);
    return ok;
}

TEST(JpegSource, LayoutsWithoutWholeRowsAreRefusedWithTheReason) {
    test::TempDir dir;
    const std::string ycbcr = dir.File("ycbcr.tif");
    ASSERT_TRUE(WriteSubsampledYCbCr(ycbcr));
    const std::pair<std::string, std::string> cases[] = {
        {kLibtiffImages + "ojpeg_chewey_subsamp21_multi_strip.tiff", "old-style JPEG compression"},
        {kLibtiffImages + "ojpeg_zackthecat_subsamp22_single_strip.tiff", "old-style JPEG compression"},
        {ycbcr, "YCbCr subsampled 2x2 without JPEG compression (not supported)"},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path);
        const Result<SourceImageLayout> checked = CheckSourceImageFile(path, 0);
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(checked.status().message().rfind(reason, 0), 0u) << checked.status().message();
        CRasterReader reader;
        EXPECT_FALSE(reader.Open(path));
        EXPECT_EQ(reader.OpenStatus().message(), checked.status().message());
        EXPECT_EQ(reader.GetHeight(), 0u);
    }
}

}  // namespace
}  // namespace quilvane
