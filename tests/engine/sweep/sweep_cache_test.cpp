// A rotated source against a cache smaller than the rows it crosses: the
// block cache's order of eviction by the rows ahead, the rows a block is
// read by, and the decodes of a whole composite, which must stay near the
// blocks the image has instead of growing with every output row.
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

using quilvane::BlockBuffer;
using quilvane::BlockCache;
using quilvane::BlockUses;

// One owner's blocks of 100 bytes each under a budget of three.
class CacheOrder : public ::testing::Test {
protected:
    CacheOrder() : cache_(300) { owner_.SetBlockCount(16); }
    ~CacheOrder() override { cache_.Drop(owner_); }
    void Put(uint32_t block, BlockUses uses) {
        cache_.Insert(owner_, block, cache_.Reserve(100), uses);
        ASSERT_TRUE(owner_.Holds(block));
    }
    std::vector<uint32_t> HeldBlocks() const {
        std::vector<uint32_t> held;
        for (uint32_t b = 0; b < 16; ++b)
            if (owner_.Holds(b)) held.push_back(b);
        return held;
    }
    BlockCache cache_;
    BlockCache::Owner owner_;
};

TEST_F(CacheOrder, DropsBehindThenFarthestAheadThenUnknownThenSoonestEnding) {
    cache_.Advance(10);
    Put(0, BlockUses::Rows(20, 40));  // first read 10 rows ahead
    Put(1, BlockUses::Rows(30, 50));  // 20 rows ahead
    Put(2, BlockUses::Rows(5, 15));   // read now, until row 15
    Put(3, BlockUses::Rows(8, 12));
    EXPECT_EQ(HeldBlocks(), (std::vector<uint32_t>{0, 2, 3}));  // the farthest ahead went
    Put(4, BlockUses{});                                        // of unknown use
    EXPECT_EQ(HeldBlocks(), (std::vector<uint32_t>{2, 3, 4}));  // then the one ahead
    Put(5, BlockUses::Rows(0, 30));
    EXPECT_EQ(HeldBlocks(), (std::vector<uint32_t>{2, 3, 5}));  // then the unknown
    Put(6, BlockUses::Rows(9, 20));
    EXPECT_EQ(HeldBlocks(), (std::vector<uint32_t>{2, 5, 6}));  // then the one read until 12
    Put(7, BlockUses::Rows(2, 4));                              // behind: the first to go
    Put(8, BlockUses::Rows(10, 11));
    EXPECT_EQ(HeldBlocks(), (std::vector<uint32_t>{5, 6, 8}));

    // Moving on drops what no row ahead reads at once, whatever the budget.
    cache_.Advance(12);
    EXPECT_EQ(HeldBlocks(), (std::vector<uint32_t>{5, 6}));
    // Rows coming back: behind is now what lies below the row.
    cache_.Advance(8);
    EXPECT_EQ(HeldBlocks(), (std::vector<uint32_t>{5}));
}

TEST_F(CacheOrder, AdmitsABlockOnlyOverWhatRanksBelowIt) {
    cache_.Advance(10);
    Put(0, BlockUses::Rows(5, 15));
    Put(1, BlockUses::Rows(5, 16));
    Put(2, BlockUses::Rows(40, 60));
    // Ahead of everything held: nothing is dropped for it.
    EXPECT_FALSE(cache_.Admit(100, BlockUses::Rows(80, 90)));
    EXPECT_FALSE(cache_.Admit(100, BlockUses::Rows(1, 9)));  // behind the row
    EXPECT_EQ(HeldBlocks(), (std::vector<uint32_t>{0, 1, 2}));
    // Nearer than block 2: it makes room by dropping that one only.
    EXPECT_TRUE(cache_.Admit(100, BlockUses::Rows(20, 30)));
    EXPECT_EQ(HeldBlocks(), (std::vector<uint32_t>{0, 1}));
    EXPECT_LE(cache_.HeldBytes() + 100, cache_.Budget());
}

TEST(BlockCacheBudget, FollowsWhatTheOwnersExpectWithinTheCeiling) {
    BlockCache cache(1000, 5000);
    BlockCache::Owner a, b;
    EXPECT_EQ(cache.Budget(), 1000u);
    cache.Expect(a, 3000);
    EXPECT_EQ(cache.Budget(), 3000u);
    cache.Expect(b, 4000);
    EXPECT_EQ(cache.Budget(), 5000u);  // the ceiling
    cache.Drop(a);                     // an owner that closes takes its share with it
    EXPECT_EQ(cache.Budget(), 4000u);
    cache.Expect(b, 10);
    EXPECT_EQ(cache.Budget(), 1000u);  // never below the base
    BlockCache fixed(1000);
    fixed.Expect(a, 3000);
    EXPECT_EQ(fixed.Budget(), 1000u);  // no ceiling above the budget: it stays
    fixed.Drop(a);
}

// The rows a block is read by hold every output row whose pixels land in it,
// for turned, scaled and mirrored placements alike.
TEST(SourceSweep, UsesHoldEveryRowThatReadsTheBlock) {
    struct Case {
        const char* name;
        double degrees, scale, mirror;
    };
    const Case cases[] = {{"aligned", 0, 1, 1},    {"turned 7", 7, 1, 1},       {"turned 45", 45, 1, 1},
                          {"turned 90", 90, 1, 1}, {"turned 160", 160, 0.6, 1}, {"mirrored 30", 30, 1.7, -1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const double a = k.degrees * M_PI / 180.0;
        // Output (i, y) to source (c, r): turned, scaled and perhaps mirrored.
        const double ci = k.scale * std::cos(a), cy = k.scale * std::sin(a) * k.mirror;
        const double ri = -k.scale * std::sin(a), ry = k.scale * std::cos(a) * k.mirror;
        const double c0 = 31.25, r0 = 90.5;
        const quilvane::SourceSweep sweep = quilvane::SourceSweep::Of(c0, ci, cy, r0, ri, ry);
        ASSERT_TRUE(sweep.Known());
        const uint32_t block = 16, side = 128;
        for (int32_t y = -200; y < 300; ++y)
            for (int32_t i = -200; i < 300; ++i) {
                const double c = c0 + ci * i + cy * y, r = r0 + ri * i + ry * y;
                if (c < 0 || r < 0 || c >= side || r >= side) continue;
                const uint32_t bc = uint32_t(c) / block * block, br = uint32_t(r) / block * block;
                const BlockUses uses = sweep.Uses(bc, bc + block, br, br + block);
                ASSERT_TRUE(uses.known);
                ASSERT_LE(uses.first, y) << "pixel " << i << ", " << y;
                ASSERT_GE(uses.last, y) << "pixel " << i << ", " << y;
            }
        // Turned by t, one output row crosses about width x tan t source rows.
        if (k.scale == 1 && k.mirror == 1 && k.degrees < 90) {
            EXPECT_NEAR(sweep.RowsAtOnce(side, 4 * side), side * std::tan(a) + 1, 1e-6);
        }
    }
    EXPECT_FALSE(quilvane::SourceSweep::Of(0, 1, 2, 0, 2, 4).Known());  // folds the plane onto a line
}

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
