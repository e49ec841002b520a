// BlockArena: decoded blocks' memory, freed ranges merged, the heap beyond it.
#include "raster/block_arena.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quilvane::test {
namespace {

TEST(BlockArena, FreedRangesMergeAndAFullArenaFallsBackToTheHeap) {
    const size_t quarter = 256 * 1024;
    quilvane::BlockArena arena(4 * quarter);
    uint8_t* a = arena.Allocate(quarter);
    if (!a) GTEST_SKIP() << "no arena in this build (sanitizers) or no anonymous mapping";
    uint8_t* b = arena.Allocate(quarter);
    uint8_t* c = arena.Allocate(quarter);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(arena.Allocate(2 * quarter), nullptr);  // only one quarter left
    arena.Free(a, quarter);
    arena.Free(b, quarter);
    uint8_t* ab = arena.Allocate(2 * quarter);  // the two freed neighbours, merged
    EXPECT_EQ(ab, a);
    {
        quilvane::BlockBuffer spill(&arena, 2 * quarter);  // does not fit: heap memory
        ASSERT_NE(spill.Data(), nullptr);
        std::memset(spill.Data(), 7, spill.Size());
        quilvane::BlockBuffer inArena(&arena, quarter);
        EXPECT_GE(inArena.Data(), a);
        EXPECT_LT(inArena.Data(), a + 4 * quarter);
    }
    EXPECT_NE(arena.Allocate(quarter), nullptr);  // returned by the buffer above
}

}  // namespace
}  // namespace quilvane::test
