// CRasterReader: rows exactly as libtiff decodes them, the block cache and its
// bound as the reader uses it, and the images it refuses.
#include <gtest/gtest.h>

#include <fstream>

#include <cstring>

#include "raster/block_arena.h"
#include "raster/block_cache.h"
#include "raster/craster_reader.h"
#include "raster_fixtures.h"

namespace quilvane::test {
namespace {

struct LayoutCase {
    const char* name;
    ImageSpec spec;
};

ImageSpec Spec(uint32_t w, uint32_t h, uint16_t samples) {
    ImageSpec s;
    s.width = w;
    s.height = h;
    s.samples = samples;
    return s;
}
ImageSpec Tiled(ImageSpec s, uint32_t tw, uint32_t tl) {
    s.tileWidth = tw;
    s.tileLength = tl;
    return s;
}
ImageSpec Strips(ImageSpec s, uint16_t compression, uint32_t rps) {
    s.compression = compression;
    s.rowsPerStrip = rps;
    return s;
}

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, EveryRowComesOutAsWritten) {
    TempDir dir;
    const ImageSpec& spec = GetParam().spec;
    const std::string path = dir.File("img.tif");
    ASSERT_TRUE(WriteImage(path, spec));

    CRasterReader reader;
    ASSERT_TRUE(reader.Open(path));
    EXPECT_EQ(reader.GetWidth(), spec.width);
    EXPECT_EQ(reader.GetHeight(), spec.height);
    EXPECT_EQ(reader.GetSamples(), spec.samples);
    ASSERT_EQ(reader.RowBytes(), size_t(spec.width) * spec.samples);

    // Bottom-up and then top-down, so blocks are entered from both ends.
    std::vector<uint8_t> row(reader.RowBytes() + 4, 0xAB);
    for (int pass = 0; pass < 2; ++pass)
        for (uint32_t k = 0; k < spec.height; ++k) {
            const uint32_t y = pass == 0 ? spec.height - 1 - k : k;
            ASSERT_EQ(reader.ReadRow(y, row.data()), spec.width * spec.samples) << "row " << y;
            EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.end() - 4), ExpectedRow(spec, y)) << "row " << y;
            // Exactly the row: the tile fill beyond the width is not handed out.
            EXPECT_EQ(row[reader.RowBytes()], 0xAB);
        }
    EXPECT_EQ(reader.ReadRow(spec.height, row.data()), 0u);
    EXPECT_EQ(reader.RowData(spec.height), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutTest,
    ::testing::Values(LayoutCase{"StrippedGrey", Spec(9, 7, 1)}, LayoutCase{"StrippedRgb", Spec(9, 7, 3)},
                      LayoutCase{"StrippedRgbaKeepsFourSamples", Spec(5, 4, 4)},
                      LayoutCase{"TiledGreyExact", Tiled(Spec(32, 32, 1), 16, 16)},
                      LayoutCase{"TiledRgbRagged", Tiled(Spec(37, 29, 3), 16, 16)},
                      LayoutCase{"LzwMultiRowStrips", Strips(Spec(23, 19, 3), COMPRESSION_LZW, 8)},
                      LayoutCase{"DeflateOneStrip", Strips(Spec(23, 19, 1), COMPRESSION_ADOBE_DEFLATE, 19)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RasterReaderCache, DecodesEachBlockOnceWhileItFits) {
    TempDir dir;
    struct Case {
        const char* name;
        ImageSpec spec;
        std::vector<uint32_t> rows;  // fetched in this order
        uint64_t decodes;
    };
    const Case cases[] = {
        // One row per strip: r, r, r+1, r decodes two strips.
        {"single-row strips", Strips(Spec(10, 10, 3), COMPRESSION_NONE, 1), {4, 4, 5, 4}, 2},
        // A multi-row LZW strip is decoded once, whatever the order inside it.
        {"lzw strip of 8", Strips(Spec(10, 20, 3), COMPRESSION_LZW, 8), {7, 0, 5, 3, 1}, 1},
        {"lzw backwards over strips", Strips(Spec(10, 20, 3), COMPRESSION_LZW, 8), {19, 12, 9, 3, 17, 0}, 3},
        // Tile length 16: rows 0..15 are one tile row, 16 starts the next.
        {"tile rows", Tiled(Spec(40, 40, 1), 16, 16), {0, 15, 7, 16, 3, 39}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(std::string(c.name) + ".tif");
        ASSERT_TRUE(WriteImage(path, c.spec));
        CRasterReader reader;
        ASSERT_TRUE(reader.Open(path));
        std::vector<uint8_t> row(reader.RowBytes());
        for (uint32_t y : c.rows) {
            ASSERT_EQ(reader.ReadRow(y, row.data()), reader.RowBytes());
            EXPECT_EQ(row, ExpectedRow(c.spec, y));
        }
        EXPECT_EQ(reader.DecodeCount(), c.decodes);
    }
}

TEST(RasterReaderCache, SharedBudgetSparesRecentlyUsedBlocks) {
    TempDir dir;
    const ImageSpec spec = Strips(Spec(16, 32, 1), COMPRESSION_LZW, 4);  // 64-byte blocks
    ASSERT_TRUE(WriteImage(dir.File("a.tif"), spec));
    ASSERT_TRUE(WriteImage(dir.File("b.tif"), spec));
    BlockCache cache(3 * 64);
    CRasterReader a(&cache), b(&cache);
    ASSERT_TRUE(a.Open(dir.File("a.tif")));
    ASSERT_TRUE(b.Open(dir.File("b.tif")));

    for (uint32_t y : {0u, 4u, 8u}) ASSERT_NE(a.RowData(y), nullptr);  // a: blocks 0, 1, 2
    EXPECT_EQ(a.DecodeCount(), 3u);
    ASSERT_NE(a.RowData(1), nullptr);  // block 0 becomes the most recent
    ASSERT_NE(b.RowData(0), nullptr);  // evicts a's block 1, the oldest
    EXPECT_LE(cache.HeldBytes(), cache.Budget());
    ASSERT_NE(a.RowData(2), nullptr);  // still held
    EXPECT_EQ(a.DecodeCount(), 3u);
    ASSERT_NE(a.RowData(5), nullptr);  // decoded again
    EXPECT_EQ(a.DecodeCount(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(a.RowData(5), a.RowData(5) + 16), ExpectedRow(spec, 5));

    a.Close();  // drops a's blocks from the shared cache
    EXPECT_EQ(cache.HeldBytes(), 64u);
}

// Pinned rows stay in memory whatever else is fetched, within the budget:
// a block that would not fit beside them is not decoded until they go.
TEST(RasterReaderCache, PinnedRowsStayUntilUnpinned) {
    TempDir dir;
    const ImageSpec spec = Strips(Spec(16, 32, 1), COMPRESSION_LZW, 4);  // 64-byte blocks
    ASSERT_TRUE(WriteImage(dir.File("a.tif"), spec));
    ASSERT_TRUE(WriteImage(dir.File("b.tif"), spec));
    BlockCache cache(2 * 64);
    CRasterReader a(&cache), b(&cache);
    ASSERT_TRUE(a.Open(dir.File("a.tif")));
    ASSERT_TRUE(b.Open(dir.File("b.tif")));
    ASSERT_NE(b.RowData(0), nullptr);  // an unpinned block of another reader

    const uint8_t* row1 = a.PinRow(1);  // block 0
    const uint8_t* row6 = a.PinRow(6);  // block 1
    ASSERT_NE(row1, nullptr);
    ASSERT_NE(row6, nullptr);
    EXPECT_EQ(cache.PinnedBlocks(), 2u);
    EXPECT_LE(cache.HeldBytes(), cache.Budget());  // b's block made room
    EXPECT_EQ(a.PinRow(9), nullptr);               // block 2: no room beside the pins
    EXPECT_TRUE(a.NoRoom());
    EXPECT_EQ(a.DecodeCount(), 2u);
    EXPECT_EQ(a.PinRow(2), row1 + 16);  // block 0 again: held, pinned once
    EXPECT_EQ(cache.PinnedBlocks(), 2u);
    EXPECT_EQ(std::vector<uint8_t>(row1, row1 + 16), ExpectedRow(spec, 1));
    EXPECT_EQ(std::vector<uint8_t>(row6, row6 + 16), ExpectedRow(spec, 6));
    EXPECT_EQ(a.PinRow(32), nullptr);  // outside the image: not for want of room
    EXPECT_FALSE(a.NoRoom());

    a.UnpinRows();
    EXPECT_EQ(cache.PinnedBlocks(), 0u);
    const uint8_t* later = a.PinRow(9);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(later, later + 16), ExpectedRow(spec, 9));
    EXPECT_LE(cache.HeldBytes(), cache.Budget());
    a.Close();  // a closing reader takes its pins with it
    EXPECT_EQ(cache.PinnedBlocks(), 0u);

    // A budget below one block still serves the first pin, and no second.
    BlockCache tiny(1);
    CRasterReader c(&tiny);
    ASSERT_TRUE(c.Open(dir.File("a.tif")));
    EXPECT_NE(c.PinRow(0), nullptr);
    EXPECT_EQ(c.PinRow(4), nullptr);
    EXPECT_TRUE(c.NoRoom());
    c.UnpinRows();
    EXPECT_NE(c.PinRow(4), nullptr);
}

TEST(RasterReaderCache, BlockLargerThanBudgetIsStillServed) {
    TempDir dir;
    const ImageSpec spec = Strips(Spec(16, 16, 1), COMPRESSION_LZW, 16);
    ASSERT_TRUE(WriteImage(dir.File("a.tif"), spec));
    BlockCache cache(10);
    CRasterReader reader(&cache);
    ASSERT_TRUE(reader.Open(dir.File("a.tif")));
    std::vector<uint8_t> row(16);
    ASSERT_EQ(reader.ReadRow(9, row.data()), 16u);
    EXPECT_EQ(row, ExpectedRow(spec, 9));
    EXPECT_EQ(cache.HeldBytes(), 256u);
}

// A wide image in tall tiles: its row of tiles is larger than any strip the
// reader decodes in one piece, and it is read all the same.
TEST(RasterReaderCache, RowOfTilesLargerThanABlockIsRead) {
    TempDir dir;
    const ImageSpec spec = Tiled(Spec(16400, 4096, 1), 512, 4096);
    ASSERT_GT(size_t(spec.width) * spec.tileLength, CRasterReader::kMaxBlockBytes);
    ASSERT_TRUE(WriteImage(dir.File("wide.tif"), spec));
    CRasterReader reader;
    ASSERT_TRUE(reader.Open(dir.File("wide.tif")));
    std::vector<uint8_t> row(reader.RowBytes());
    for (uint32_t y : {4095u, 0u, 2047u}) {
        ASSERT_EQ(reader.ReadRow(y, row.data()), spec.width) << y;
        EXPECT_EQ(row, ExpectedRow(spec, y)) << y;
    }
    EXPECT_EQ(reader.DecodeCount(), 1u);
}

TEST(RasterReaderOpen, RefusesImagesItCannotReadSafely) {
    TempDir dir;
    ImageSpec sixteen = Spec(4, 4, 1);
    sixteen.bits = 16;
    ImageSpec planes = Spec(4, 4, 3);
    planes.planar = PLANARCONFIG_SEPARATE;
    struct Case {
        const char* name;
        ImageSpec spec;
        uint16_t required;
        bool opens;
    };
    const Case cases[] = {
        {"16 bits per sample", sixteen, 0, false},
        {"separate planes", planes, 0, false},
        {"samples differ from the required count", Spec(4, 4, 3), 1, false},
        {"samples equal the required count", Spec(4, 4, 3), 3, true},
        {"grey with alpha", Spec(4, 4, 2), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("img.tif");
        ASSERT_TRUE(WriteImage(path, c.spec));
        CRasterReader reader;
        EXPECT_EQ(reader.Open(path, c.required), c.opens);
        EXPECT_EQ(reader.IsOpen(), c.opens);
        if (!c.opens) {
            uint8_t byte = 0x5A;
            EXPECT_EQ(reader.GetWidth(), 0u);
            EXPECT_EQ(reader.GetHeight(), 0u);
            EXPECT_EQ(reader.GetSamples(), 0u);
            EXPECT_EQ(reader.ReadRow(0, &byte), 0u);
            EXPECT_EQ(byte, 0x5A);
        }
    }
}

TEST(RasterReaderOpen, MissingOrForeignFilesAndSecondOpen) {
    TempDir dir;
    CRasterReader reader;
    EXPECT_FALSE(reader.Open(dir.File("missing.tif")));
    { std::ofstream(dir.File("text.tif")) << "not an image at all\n"; }
    EXPECT_FALSE(reader.Open(dir.File("text.tif")));
    EXPECT_FALSE(reader.IsOpen());

    ASSERT_TRUE(WriteImage(dir.File("a.tif"), Spec(3, 2, 1)));
    ASSERT_TRUE(WriteImage(dir.File("b.tif"), Spec(5, 5, 3)));
    ASSERT_TRUE(reader.Open(dir.File("a.tif")));
    EXPECT_FALSE(reader.Open(dir.File("b.tif")));  // the open image stays
    EXPECT_EQ(reader.GetWidth(), 3u);
    reader.Close();
    reader.Close();
    EXPECT_EQ(reader.GetWidth(), 0u);
    ASSERT_TRUE(reader.Open(dir.File("b.tif")));  // reusable after closing
    EXPECT_EQ(reader.GetSamples(), 3u);
}

TEST(RasterReaderDecode, DamagedStripIsNeitherCachedNorHandedOut) {
    TempDir dir;
    const ImageSpec spec = Strips(Spec(32, 16, 1), COMPRESSION_LZW, 8);
    const std::string path = dir.File("img.tif");
    ASSERT_TRUE(WriteImage(path, spec));
    // Overwrite the second strip's compressed bytes with garbage.
    uint64_t offset = 0, count = 0;
    {
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        offset = TIFFGetStrileOffset(tif, 1);
        count = TIFFGetStrileByteCount(tif, 1);
        TIFFClose(tif);
    }
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(offset));
        const std::string junk(size_t(count), '\xFF');
        f.write(junk.data(), std::streamsize(junk.size()));
    }
    CRasterReader reader;
    ASSERT_TRUE(reader.Open(path));
    std::vector<uint8_t> row(32, 0x11);
    EXPECT_EQ(reader.ReadRow(9, row.data()), 0u);
    EXPECT_EQ(row, std::vector<uint8_t>(32, 0x11));
    EXPECT_EQ(reader.ReadRow(12, row.data()), 0u);
    const uint64_t attempts = reader.DecodeCount();
    EXPECT_EQ(reader.ReadRow(10, row.data()), 0u);  // a known failure is not retried
    EXPECT_EQ(reader.DecodeCount(), attempts);
    ASSERT_EQ(reader.ReadRow(3, row.data()), 32u);  // the intact strip still reads
    EXPECT_EQ(row, ExpectedRow(spec, 3));
}

TEST(RasterReaderDecode, DamagedLzwStripDoesNotSpoilTheOthers) {
    // libtiff's LZW decoder keeps a broken table after this file's damaged
    // strip; every strip that decodes on its own must decode after it too.
    const std::string path =
        std::string(QUILVANE_SOURCE_DIR) + "/fuzz/regressions/raster_reader/lzw_state_after_failed_strip.tif";
    CRasterReader probe;
    ASSERT_TRUE(probe.Open(path));
    const uint32_t height = probe.GetHeight();
    const size_t rowBytes = size_t(probe.GetWidth()) * probe.GetSamples();
    probe.Close();

    std::vector<std::vector<uint8_t>> alone(height);
    int intact = 0, damaged = 0;
    for (uint32_t r = 0; r < height; ++r) {
        CRasterReader fresh;
        ASSERT_TRUE(fresh.Open(path));
        std::vector<uint8_t> row(rowBytes);
        if (fresh.ReadRow(r, row.data()) != 0) {
            alone[r] = row;
            ++intact;
        } else {
            ++damaged;
        }
    }
    ASSERT_GT(intact, 0);
    ASSERT_GT(damaged, 0);

    CRasterReader reader;  // last row first: the damaged strip comes before intact ones
    ASSERT_TRUE(reader.Open(path));
    for (uint32_t r = height; r-- > 0;) {
        std::vector<uint8_t> row(rowBytes);
        const uint32_t got = reader.ReadRow(r, row.data());
        EXPECT_EQ(got != 0, !alone[r].empty()) << "row " << r;
        if (got != 0 && !alone[r].empty()) {
            EXPECT_EQ(row, alone[r]) << "row " << r;
        }
    }
}

}  // namespace
}  // namespace quilvane::test
