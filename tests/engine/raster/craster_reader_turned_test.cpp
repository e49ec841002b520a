// CRasterReader on sheets turned far from the output's rows: each block
// decoded about once under a small budget, and a damaged sheet losing only
// what libtiff cannot read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "output/line_assembly.h"
#include "raster/block_cache.h"
#include "raster/craster_reader.h"
#include "raster/source_sweep.h"
#include "support/grey_tiff_image.h"
#include "support/temp_dir.h"
#include "sweep_fixtures.h"

namespace quilvane::test {
namespace {

// Every output row of a sheet turned 45 degrees crosses up to all of its
// rows; whole rows of them take more than the budget. The composite's
// decodes must stay within a small multiple of the blocks the file holds
// (strips, or tiles), where least-recently-used decodes nearly every block
// again on every output row (a piece of strips read in place counts once).
// The pixels are those of the plain evaluation.
TEST(TurnedSheetDecodes, StayNearTheBlocksOfTheFile) {
    struct Case {
        const char* name;
        uint16_t compression;
        uint32_t rowsPerStrip, tile;
        double degrees;
    };
    const Case cases[] = {
        {"strips of one row, 45 degrees", COMPRESSION_NONE, 1, 0, 45},
        {"lzw strips of 16 rows, 45 degrees", COMPRESSION_LZW, 16, 0, 45},
        {"tiles of 64, 45 degrees", COMPRESSION_NONE, 0, 64, 45},
        {"strips of one row, 90 degrees", COMPRESSION_NONE, 1, 0, 90},
        {"lzw strips of 16 rows, 90 degrees", COMPRESSION_LZW, 16, 0, 90},
        {"deflate tiles of 64, 30 degrees", COMPRESSION_ADOBE_DEFLATE, 0, 64, 30},
    };
    const uint32_t side = 1024;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        ImageSpec spec;
        spec.width = spec.height = side;
        spec.samples = 3;
        spec.compression = k.compression;
        spec.rowsPerStrip = k.rowsPerStrip;
        spec.tileWidth = spec.tileLength = k.tile;
        ASSERT_TRUE(WriteImage(dir.File("sheet.tif"), spec));
        const TurnedSheet sheet{side, side, 1000.0, 1000.0, k.degrees};
        ASSERT_TRUE(WriteSheetTable(dir.File("sheet.txt"), sheet));
        const uint32_t out = uint32_t(std::ceil(side * (std::fabs(std::cos(sheet.degrees * M_PI / 180)) +
                                                        std::fabs(std::sin(sheet.degrees * M_PI / 180))))) +
                             2;
        ASSERT_TRUE(WriteGridTable(dir.File("out.txt"), 1000.0 - out / 2.0, 1000.0 + out / 2.0, out, out));
        CGeoTable output, source;
        ASSERT_TRUE(LoadTable(dir.File("out.txt"), output));
        ASSERT_TRUE(LoadTable(dir.File("sheet.txt"), source));

        // 2 MiB: below the 3 MiB of whole rows (or strips, or rows of tiles)
        // that one output row crosses.
        BlockCache cache(size_t(2) << 20);
        CRasterReader reader(&cache);
        ASSERT_TRUE(reader.Open(dir.File("sheet.tif")));
        std::vector<uint8_t> line(size_t(out) * 3), want;
        for (uint32_t row = 0; row < out; ++row) {
            std::fill(line.begin(), line.end(), 255);
            TransformRow(output, source, reader, int32_t(row), LineView{line.data(), out, 3});
            ExpectedLine(output, {&source}, {spec}, int32_t(row), out, 3, want);
            ASSERT_EQ(line, want) << "output row " << row;
            ASSERT_LE(cache.HeldBytes(), cache.Budget());
        }
        const uint64_t fileBlocks =
            k.tile ? uint64_t(side / k.tile) * (side / k.tile) : side / k.rowsPerStrip;
        RecordProperty(std::string(k.name) + ": decodes", std::to_string(reader.DecodeCount()));
        std::printf("%s: %llu decodes for %llu blocks in the file\n", k.name,
                    static_cast<unsigned long long>(reader.DecodeCount()),
                    static_cast<unsigned long long>(fileBlocks));
        EXPECT_GT(reader.DecodeCount(), 0u);  // the sheet was read at all
        EXPECT_LE(reader.DecodeCount(), 3 * fileBlocks);
    }
}

// A turned sheet cut short, read split across: what libtiff can read of it
// is composed, and nothing more. Strips are lost one by one even inside
// pieces of several strips; a tiled sheet read tile by tile loses the tiles
// the file does not hold, not their whole row of tiles.
TEST(TurnedSheetDamage, LosesOnlyWhatLibtiffCannotRead) {
    struct Case {
        const char* name;
        bool tiled;
        uint32_t cutBlock;  // the file ends 10 bytes into this strip or tile
    };
    const Case cases[] = {{"strips of one row", false, 600}, {"tiles of 64", true, 598}};
    const uint32_t width = 4096, height = 1024, tile = 64;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        // The directory ahead of the pixels, so that the cut file still opens.
        GreyTiffBytes image = MakeGreyTiff({width, height, k.tiled, 1, tile},
                                           [](uint32_t c, uint32_t r) { return Pattern(c, r, 0); });
        image.bytes.resize(size_t(image.dataStart) + size_t(k.cutBlock) * image.blockSize + 10);
        const std::string path = dir.File("sheet.tif");
        ASSERT_TRUE(WriteFile(path, image.bytes.data(), image.bytes.size()));
        // Blocks lie in order: those before the cut are whole in the file.
        auto readable = [&](uint32_t c, uint32_t r) {
            return k.tiled ? (r / tile) * (width / tile) + c / tile < k.cutBlock : r < k.cutBlock;
        };
        ImageSpec spec;
        spec.width = width;
        spec.height = height;
        spec.samples = 1;
        const TurnedSheet sheet{width, height, 5000.0, 5000.0, 45.0};
        ASSERT_TRUE(WriteSheetTable(dir.File("sheet.txt"), sheet));
        const uint32_t out = 3624;
        ASSERT_TRUE(WriteGridTable(dir.File("out.txt"), 5000.0 - out / 2.0, 5000.0 + out / 2.0, out, out));
        CGeoTable output, source;
        ASSERT_TRUE(LoadTable(dir.File("out.txt"), output));
        ASSERT_TRUE(LoadTable(dir.File("sheet.txt"), source));

        BlockCache cache(size_t(2) << 20);
        CRasterReader reader(&cache);
        ASSERT_TRUE(reader.Open(path));
        std::vector<uint8_t> line(out), want;
        size_t kept = 0;
        for (uint32_t row = 0; row < out; ++row) {
            std::fill(line.begin(), line.end(), 255);
            TransformRow(output, source, reader, int32_t(row), LineView{line.data(), out, 1});
            if (row == 0) {
                ASSERT_TRUE(reader.Split());  // the path meant: read split across
            }
            ExpectedLine(output, {&source}, {spec}, int32_t(row), out, 1, want, readable);
            ASSERT_EQ(line, want) << "output row " << row;
            for (uint8_t v : want) kept += v != 255;
        }
        EXPECT_GT(kept, size_t(width) * height / 4);  // a good part of the sheet was composed
    }
}

}  // namespace
}  // namespace quilvane::test
