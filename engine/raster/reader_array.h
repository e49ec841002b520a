// The source readers of one composite, element i belonging to table i, with
// the block cache and the pool of open handles they share.
// Threading: used from the engine's calling thread only; OpenAll examines
// sources on threads of its own and joins them before it returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "raster/block_cache.h"
#include "raster/craster_reader.h"
#include "raster/handle_pool.h"

namespace quilvane {

// The shared cache bounds the decoded rows of all readers together (see
// BlockCache), the pool their open files (see HandlePool); the array's
// length never changes after construction.
class ReaderArray {
public:
    // The cache's budget may grow to cacheCeiling as the sources expect
    // more (BlockCache::Expect); never beyond cacheBudget when the ceiling
    // is below it.
    explicit ReaderArray(size_t count, size_t cacheBudget = BlockCache::kDefaultBudget,
                         size_t openHandles = HandlePool::CapacityForFileLimit(),
                         size_t cacheCeiling = BlockCache::kDefaultCeiling);
    ReaderArray(const ReaderArray&) = delete;
    ReaderArray& operator=(const ReaderArray&) = delete;
    ~ReaderArray();

    int32_t Size() const { return int32_t(readers_.size()); }
    // The reader at index, or nullptr outside 0..Size()-1. Owned by the array.
    CRasterReader* At(int32_t index);
    // Opens reader i on pathOf(i) for every i (an empty path leaves it
    // closed): reader 0 first, whose samples per pixel every other source
    // must then have; none other when reader 0 does not open. Returns those
    // samples (0 when reader 0 did not open). The other sources are examined
    // on all the processor's cores at once (those that may still keep a
    // handle, as many as could, then the rest) and taken in index order, so
    // the outcome is the same as opening them one by one. pathOf is called
    // from several threads.
    uint16_t OpenAll(const std::function<std::string(int32_t)>& pathOf);
    // Closes every reader in index order.
    void CloseAll();
    const HandlePool& Handles() const { return pool_; }

private:
    // Declared first: they outlive the readers that borrow them.
    BlockCache cache_;
    HandlePool pool_;
    std::vector<std::unique_ptr<CRasterReader>> readers_;
};

}  // namespace quilvane
