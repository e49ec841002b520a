// Turned sheets composed through the built library, the way a host drives it:
// the mosaic is the one worked out pixel by pixel, whether the rows come in
// ascending or descending order, with a sheet large and turned enough that
// its blocks are split across.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/quilvane_loader.h"
#include "support/temp_dir.h"
#include "sweep_fixtures.h"

namespace quilvane::test {
namespace {

struct Sheet {
    const char* name;
    ImageSpec spec;
    TurnedSheet place;
};

ImageSpec Rgb(uint32_t w, uint32_t h, uint16_t compression, uint32_t rowsPerStrip, uint32_t tile,
              uint32_t seed) {
    ImageSpec s;
    s.width = w;
    s.height = h;
    s.samples = 3;
    s.compression = compression;
    s.rowsPerStrip = rowsPerStrip;
    s.tileWidth = s.tileLength = tile;
    s.seed = seed;
    return s;
}

TEST(TurnedMosaicExports, EqualsThePlainEvaluationInEitherRowOrder) {
    TempDir dir;
    // The first: 4096 x 2048 turned 45 degrees, whose rows one output row
    // crosses (2048 of 12 KiB) exceed an eighth of the cache's ceiling, so
    // it is read in pieces of strips. The others lie across it, on top.
    const std::vector<Sheet> sheets = {
        {"wide", Rgb(4096, 2048, COMPRESSION_NONE, 1, 0, 1), {4096, 2048, 3000.0, 3000.0, 45.0}},
        {"lzw", Rgb(700, 500, COMPRESSION_LZW, 16, 0, 2), {700, 500, 2500.0, 3200.0, 100.0}},
        {"tiled", Rgb(600, 640, COMPRESSION_NONE, 0, 128, 3), {600, 640, 3600.0, 2700.0, -30.0}},
    };
    const uint32_t width = 4400, height = 4400;
    const double x0 = 800.0, y0 = 5200.0;
    ASSERT_TRUE(WriteGridTable(dir.File("out.txt"), x0, y0, width, height));
    for (const Sheet& s : sheets) {
        ASSERT_TRUE(WriteImage(dir.File(std::string(s.name) + ".tif"), s.spec));
        ASSERT_TRUE(WriteSheetTable(dir.File(std::string(s.name) + ".txt"), s.place));
    }

    auto compose = [&](bool descending) {
        QuilvaneLibrary lib;
        EXPECT_EQ(lib.TiffInit(), 1);
        EXPECT_EQ(lib.TiffCreateFile(dir.File("out.txt").c_str()), 1);
        for (const Sheet& s : sheets)
            EXPECT_GE(lib.TiffAddTable(dir.File(std::string(s.name) + ".txt").c_str()), 0);
        EXPECT_EQ(lib.TiffOpenAllRasters(), 1);
        const std::string raw = dir.File(descending ? "descending.kqr" : "ascending.kqr");
        EXPECT_EQ(lib.TiffCreateTmpRaster(raw.c_str()), 1);
        for (uint32_t k = 0; k < height; ++k) {
            const int row = int(descending ? height - 1 - k : k);
            lib.TiffMakeNewLine(width);
            for (int t = 0; t < int(sheets.size()); ++t) lib.TiffTransfomRow(t, row);
            EXPECT_EQ(lib.TiffDumpCurLine(int(width)), 1);
        }
        EXPECT_EQ(lib.TiffCloseTmpRaster(), 0);
        // Rows as written, put back in output order.
        const std::string bytes = ReadFile(raw);
        const size_t rowBytes = size_t(width) * 3;
        std::vector<uint8_t> mosaic(rowBytes * height);
        EXPECT_EQ(bytes.size(), mosaic.size());
        for (uint32_t k = 0; k < height && bytes.size() == mosaic.size(); ++k) {
            const uint32_t row = descending ? height - 1 - k : k;
            std::copy(bytes.begin() + long(k * rowBytes), bytes.begin() + long((k + 1) * rowBytes),
                      mosaic.begin() + long(row * rowBytes));
        }
        lib.TiffCloseAllRasters();
        lib.TiffFree();
        return mosaic;
    };
    const std::vector<uint8_t> ascending = compose(false);

    CGeoTable output;
    std::vector<CGeoTable> tables(sheets.size());
    std::vector<const CGeoTable*> order;
    std::vector<ImageSpec> specs;
    ASSERT_TRUE(LoadTable(dir.File("out.txt"), output));
    for (size_t k = 0; k < sheets.size(); ++k) {
        ASSERT_TRUE(LoadTable(dir.File(std::string(sheets[k].name) + ".txt"), tables[k]));
        order.push_back(&tables[k]);
        specs.push_back(sheets[k].spec);
    }
    std::vector<uint8_t> want;
    size_t covered = 0;
    for (uint32_t row = 0; row < height; ++row) {
        ExpectedLine(output, order, specs, int32_t(row), width, 3, want);
        const auto got = ascending.begin() + long(size_t(row) * width * 3);
        ASSERT_TRUE(std::equal(want.begin(), want.end(), got)) << "output row " << row;
        for (uint8_t v : want) covered += v != 255;
    }
    EXPECT_GT(covered, size_t(width) * height);  // the sheets fill a good part of it
    EXPECT_TRUE(compose(true) == ascending);
}

}  // namespace
}  // namespace quilvane::test
