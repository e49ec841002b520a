// HandlePool and the readers in it: a bounded number of open files whatever
// the number of sources, rows exactly as without a pool, and a source that
// cannot be opened again lost with its reason.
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

TEST(HandlePool, CapacityLeavesRoomForTheHostUnderTheFileLimit) {
    const struct {
        uint64_t limit;
        size_t capacity;
    } cases[] = {{8, 4}, {64, 32}, {160, 80}, {256, 176}, {1024, 768}, {1u << 20, HandlePool::kMaxHandles}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        EXPECT_EQ(HandlePool::CapacityFor(c.limit), c.capacity);
    }
    EXPECT_EQ(HandlePool::CapacityFor(1), 1u);
}

// Twelve sources read in turns through a pool of three handles: every row as
// written, never more than three files open, and reopened handles counted.
TEST(HandlePool, ManySourcesReadInTurnsThroughFewHandles) {
    TempDir dir;
    constexpr int kSources = 12;
    std::vector<ImageSpec> specs;
    for (int i = 0; i < kSources; ++i) {
        specs.push_back(SmallRgbSheet(uint32_t(i)));
        ASSERT_TRUE(WriteImage(dir.File("s" + std::to_string(i) + ".tif"), specs.back()));
    }
    // A cache of one block: every turn decodes again, so needs its file.
    BlockCache cache(1);
    HandlePool pool(3);
    const int descriptorsBefore = OpenDescriptors();
    std::vector<std::unique_ptr<CRasterReader>> readers;
    for (int i = 0; i < kSources; ++i) {
        readers.push_back(std::make_unique<CRasterReader>(&cache, &pool));
        ASSERT_TRUE(readers.back()->Open(dir.File("s" + std::to_string(i) + ".tif"), i ? 3 : 0));
        EXPECT_LE(pool.OpenCount(), 3u);
    }
    // The first sources keep their handles; the later ones wait closed.
    EXPECT_TRUE(readers[0]->HoldsHandle());
    EXPECT_FALSE(readers[kSources - 1]->HoldsHandle());
    for (uint32_t y = 0; y < 9; ++y)
        for (int i = 0; i < kSources; ++i) {
            const uint8_t* row = readers[size_t(i)]->RowData(y);
            ASSERT_NE(row, nullptr) << i << " " << y;
            EXPECT_EQ(std::vector<uint8_t>(row, row + readers[size_t(i)]->RowBytes()),
                      ExpectedRow(specs[size_t(i)], y));
            EXPECT_LE(pool.OpenCount(), 3u);
            EXPECT_LE(OpenDescriptors(), descriptorsBefore + 3);
        }
    EXPECT_GT(pool.Closings(), 0u);
    for (auto& r : readers) r->Close();
    EXPECT_EQ(pool.OpenCount(), 0u);
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
}

// A source whose file goes (or is replaced) while its handle is closed is
// lost: no rows and no sizes from then on, with the system's reason; the
// others read on.
TEST(HandlePool, SourceGoneOrReplacedWhileClosedIsLost) {
    TempDir dir;
    const ImageSpec spec = SmallRgbSheet(1);
    for (const char* name : {"keep.tif", "gone.tif", "replaced.tif", "other.tif"})
        ASSERT_TRUE(WriteImage(dir.File(name), spec));
    BlockCache cache(1);
    HandlePool pool(1);
    CRasterReader keep(&cache, &pool), gone(&cache, &pool), replaced(&cache, &pool);
    ASSERT_TRUE(keep.Open(dir.File("keep.tif")));
    ASSERT_TRUE(gone.Open(dir.File("gone.tif")));
    ASSERT_TRUE(replaced.Open(dir.File("replaced.tif")));
    ASSERT_NE(gone.RowData(0), nullptr);
    ASSERT_NE(replaced.RowData(0), nullptr);
    ASSERT_NE(keep.RowData(0), nullptr);  // takes the one handle back
    ASSERT_FALSE(gone.HoldsHandle());
    ASSERT_FALSE(replaced.HoldsHandle());

    ASSERT_EQ(std::remove(dir.File("gone.tif").c_str()), 0);
    ASSERT_EQ(std::rename(dir.File("other.tif").c_str(), dir.File("replaced.tif").c_str()), 0);

    EXPECT_EQ(gone.RowData(1), nullptr);
    EXPECT_TRUE(gone.IsLost());
    EXPECT_FALSE(gone.IsOpen());
    EXPECT_EQ(gone.GetWidth(), 0u);
    EXPECT_NE(gone.OpenStatus().message().find("No such file"), std::string::npos)
        << gone.OpenStatus().message();

    EXPECT_EQ(replaced.RowData(1), nullptr);
    EXPECT_TRUE(replaced.IsLost());
    EXPECT_NE(replaced.OpenStatus().message().find("changed"), std::string::npos)
        << replaced.OpenStatus().message();

    const uint8_t* row = keep.RowData(5);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(row, row + keep.RowBytes()), ExpectedRow(spec, 5));

    // Closing a lost reader makes it reusable.
    gone.Close();
    EXPECT_FALSE(gone.IsLost());
    ASSERT_TRUE(gone.Open(dir.File("keep.tif")));
    EXPECT_NE(gone.RowData(2), nullptr);
}

}  // namespace
