// Decoded blocks (a strip, a row of tiles, or a single row) of the open source
// images, shared by all readers of one reader array under one byte budget.
// Threading: none; used from the engine's calling thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

namespace quilvane {

// Least-recently-used cache keyed by (owner, block number).
//
// Bound: the decoded bytes held never exceed max(budget, the largest single
// block inserted). When an insert would go beyond the budget, the blocks used
// longest ago, of any owner, are dropped first; the block being inserted is
// always kept. A composite whose working set fits the budget therefore decodes
// each block once.
class BlockCache {
public:
    // Default budget for all source images of one composite together.
    static constexpr size_t kDefaultBudget = size_t(64) << 20;

    explicit BlockCache(size_t budgetBytes = kDefaultBudget) : budget_(budgetBytes) {}
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;

    // The block's bytes, or nullptr when not held. A hit makes it the most
    // recently used. The pointer stays valid until the next Insert or Drop.
    const uint8_t* Find(const void* owner, uint32_t block);
    // Takes the decoded bytes; returns their new address. Evicts as described
    // above, so earlier pointers from Find may dangle afterwards.
    const uint8_t* Insert(const void* owner, uint32_t block, std::vector<uint8_t>&& bytes);
    // Drops every block of one owner (a reader that closes).
    void Drop(const void* owner);

    size_t HeldBytes() const { return held_; }
    size_t Budget() const { return budget_; }
    // Grows on every eviction or drop: lets a reader know that a pointer it
    // remembered may no longer be valid.
    uint64_t Generation() const { return generation_; }

private:
    struct Key {
        const void* owner;
        uint32_t block;
        bool operator==(const Key& o) const { return owner == o.owner && block == o.block; }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const noexcept {
            return std::hash<const void*>()(k.owner) ^ (size_t(k.block) * 0x9E3779B97F4A7C15ull);
        }
    };
    struct Entry {
        Key key;
        std::vector<uint8_t> bytes;
    };
    using List = std::list<Entry>;  // front = most recently used

    size_t budget_;
    size_t held_ = 0;
    uint64_t generation_ = 0;
    List lru_;
    std::unordered_map<Key, List::iterator, KeyHash> index_;
};

}  // namespace quilvane
