// CRasterReader reading again a small sheet whose handle the pool closed:
// from its file in one piece, without libtiff, row for row as libtiff reads
// it, within the cache's budget.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "raster/block_cache.h"
#include "raster/craster_reader.h"
#include "raster/handle_pool.h"
#include "raster_fixtures.h"
#include "support/descriptors.h"
#include "support/grey_tiff_image.h"

using namespace quilvane::test;
using quilvane::BlockCache;
using quilvane::CRasterReader;
using quilvane::HandlePool;
using quilvane::test::GreyTiffLayout;
using quilvane::test::MakeGreyTiff;

namespace {

constexpr int kOffsetsPastTheEnd = -2;

// Points the StripOffsets entry of a little-endian TIFF's first directory,
// at offset 8, to `at`.
void PointStripOffsetsAt(std::vector<uint8_t>& tiff, uint32_t at) {
    const uint32_t entries = tiff[8] | uint32_t(tiff[9]) << 8;
    for (uint32_t k = 0; k < entries; ++k) {
        uint8_t* e = &tiff[10 + 12 * k];
        if ((e[0] | e[1] << 8) != 273) continue;
        for (int i = 0; i < 4; ++i) e[8 + i] = uint8_t(at >> (8 * i));
    }
}

// A small uncompressed sheet whose handle the pool closed is read again from
// its file without libtiff. Row for row it gives what a reader that keeps its
// libtiff handle gives, a file cut short inside a strip included, whether the
// cache takes all its strips at once or one at a time; and it never takes a
// handle or leaves a descriptor open.
TEST(HandlePool, SmallSheetsReadAgainWithoutTheirHandleAsLibtiffReadsThem) {
    const struct {
        const char* name;
        uint32_t height, rowsPerStrip;
        int cutStrip;  // the file ends 5 bytes into this strip; -1: whole
    } cases[] = {
        {"one row per strip", 9, 1, -1},
        {"a short last strip", 11, 4, -1},
        {"one strip", 7, 16, -1},
        {"cut in a middle strip", 11, 2, 2},
        {"cut in the last strip", 11, 4, 2},
        {"cut in the only strip", 7, 7, 0},
        {"strip offsets past the end", 11, 2, kOffsetsPastTheEnd},
    };
    auto pixel = [](uint32_t c, uint32_t r) { return uint8_t(c * 13 + r * 7 + 1); };
    for (const auto& k : cases)
        for (size_t budget : {size_t(1), BlockCache::kDefaultBudget}) {
            SCOPED_TRACE(std::string(k.name) + ", cache budget " + std::to_string(budget));
            TempDir dir;
            quilvane::test::GreyTiffBytes sheet =
                MakeGreyTiff({10, k.height, false, k.rowsPerStrip, 16}, pixel);
            if (k.cutStrip == kOffsetsPastTheEnd)
                PointStripOffsetsAt(sheet.bytes, uint32_t(sheet.bytes.size()) + 1000);
            else if (k.cutStrip >= 0)
                sheet.bytes.resize(sheet.dataStart + uint32_t(k.cutStrip) * sheet.blockSize + 5);
            const std::string path = dir.File("sheet.tif");
            ASSERT_TRUE(WriteFile(path, sheet.bytes.data(), sheet.bytes.size()));
            ImageSpec holderSpec = SmallRgbSheet(2);
            holderSpec.samples = 1;
            ASSERT_TRUE(WriteImage(dir.File("holder.tif"), holderSpec));

            CRasterReader alone;  // keeps its libtiff handle
            ASSERT_TRUE(alone.Open(path));
            BlockCache cache(budget);
            HandlePool pool(1);
            CRasterReader holder(&cache, &pool), again(&cache, &pool);
            ASSERT_TRUE(holder.Open(dir.File("holder.tif")));  // the pool's one handle
            const int descriptorsBefore = OpenDescriptors();
            ASSERT_TRUE(again.Open(path));
            ASSERT_FALSE(again.HoldsHandle());
            // Forwards, then backwards: blocks that the cache kept and blocks read again.
            std::vector<uint32_t> rows;
            for (uint32_t y = 0; y < k.height; ++y) rows.push_back(y);
            for (uint32_t y = k.height; y-- > 0;) rows.push_back(y);
            for (uint32_t y : rows) {
                SCOPED_TRACE("row " + std::to_string(y));
                const uint8_t* want = alone.RowData(y);
                std::vector<uint8_t> expected =
                    want ? std::vector<uint8_t>(want, want + alone.RowBytes()) : std::vector<uint8_t>();
                const uint8_t* got = again.RowData(y);
                ASSERT_EQ(got != nullptr, want != nullptr);
                if (got) {
                    EXPECT_EQ(std::vector<uint8_t>(got, got + again.RowBytes()), expected);
                }
                // An offset table libtiff cannot read leaves the sheet to libtiff.
                EXPECT_EQ(again.HoldsHandle(), k.cutStrip == kOffsetsPastTheEnd);
                EXPECT_TRUE(again.IsOpen());
            }
            if (k.cutStrip == -1) {
                EXPECT_NE(alone.RowData(k.height - 1), nullptr);
            } else if (k.cutStrip == kOffsetsPastTheEnd) {
                // libtiff reports the unreadable table: no row is made up from other bytes.
                EXPECT_EQ(again.RowData(0), nullptr);
                EXPECT_EQ(alone.RowData(0), nullptr);
            }
            const uint32_t strips = (k.height + k.rowsPerStrip - 1) / k.rowsPerStrip;
            // With room in the cache every strip is read once, all at the first.
            if (budget > 1 && k.cutStrip == -1) {
                EXPECT_EQ(again.DecodeCount(), strips);
            }
            if (k.cutStrip != kOffsetsPastTheEnd) {
                EXPECT_TRUE(holder.HoldsHandle());
                EXPECT_EQ(pool.Closings(), 0u);
                EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
            }
        }
}

// The strips read beside the one asked for are taken only within the cache's
// budget: with pinned rows filling it, reading a sheet again adds just the
// block asked for, as any decode may.
TEST(HandlePool, StripsReadBesideTheOneAskedForStayWithinTheBudget) {
    TempDir dir;
    auto pixel = [](uint32_t c, uint32_t r) { return uint8_t(c + 10 * r); };
    for (const char* name : {"pinned.tif", "sheet.tif"}) {
        const quilvane::test::GreyTiffBytes image = MakeGreyTiff({10, 8, false, 2, 16}, pixel);
        ASSERT_TRUE(WriteFile(dir.File(name), image.bytes.data(), image.bytes.size()));
    }
    BlockCache cache(40);  // two strips of 2 rows x 10 bytes
    HandlePool pool(1);
    CRasterReader pinned(&cache, &pool), sheet(&cache, &pool), other(&cache, &pool);
    ASSERT_TRUE(pinned.Open(dir.File("pinned.tif")));
    ASSERT_TRUE(sheet.Open(dir.File("sheet.tif")));
    ASSERT_TRUE(other.Open(dir.File("pinned.tif")));
    ASSERT_FALSE(sheet.HoldsHandle());
    ASSERT_NE(pinned.PinRow(0), nullptr);
    ASSERT_NE(pinned.PinRow(2), nullptr);
    ASSERT_NE(other.RowData(0), nullptr);  // beyond the budget, as any block asked for may be
    ASSERT_EQ(cache.HeldBytes(), 60u);

    // No room beside the pins: nothing is dropped for a block nobody asked for.
    const uint64_t evictions = cache.Evictions();
    EXPECT_EQ(cache.ReserveWithinBudget(20).Data(), nullptr);
    EXPECT_EQ(cache.Evictions(), evictions);

    const uint8_t* row = sheet.RowData(5);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row[3], pixel(3, 5));
    EXPECT_EQ(cache.HeldBytes(), 60u);  // the other reader's block made room
    EXPECT_EQ(sheet.DecodeCount(), 1u);

    // Unpinned, the budget has room for the sheet's other strips again.
    sheet.UnpinRows();
    ASSERT_NE(sheet.RowData(7), nullptr);
    EXPECT_LE(cache.HeldBytes(), 40u);
}

}  // namespace
