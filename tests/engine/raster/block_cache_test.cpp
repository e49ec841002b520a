// BlockCache: its order of eviction by the rows ahead when room is short,
// what it admits, and the budget that follows what its owners expect.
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

}  // namespace
}  // namespace quilvane::test
