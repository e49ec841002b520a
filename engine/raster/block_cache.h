// Decoded blocks (a strip, a row of tiles, or a single row) of the open source
// images, shared by all readers of one reader array under one byte budget.
// Threading: none; used from the engine's calling thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>

#include "raster/block_arena.h"

namespace quilvane {

// Cache of decoded blocks with second-chance (clock) replacement, an
// approximation of least-recently-used that costs one store per use.
//
// Bound: the decoded bytes held never exceed max(budget, the largest single
// block inserted). When an insert would go beyond the budget, blocks of any
// owner are dropped, those not used since the clock hand last passed them
// first; the block being inserted is always kept. A composite whose working
// set fits the budget therefore decodes each block once.
//
// Memory: the arena maps at most the budget; a block that finds no free range
// large enough there lives on the heap, so the cache's resident memory stays
// below twice the budget (plus one block larger than the budget).
//
// Each block is reached through a slot in its owner's slot table, so a lookup
// reads the owner's own table and nothing else. The table is made when the
// owner's first block comes in and let go when its last one leaves: an owner
// that holds nothing costs a few words, however many blocks its image has.
// Every operation costs O(1) in the number of owners; dropping an owner
// visits that owner's slots only.
//
// Pins: a block can be pinned so that eviction passes it by and pointers
// into it stay valid while a caller copies from several blocks at once. All
// pins are released together (UnpinAll). The owner that pins knows its block
// size and keeps the pinned blocks plus any block it adds within the budget,
// releasing its pins first where they would not fit, so the bound above holds
// with pins too; the cache counts the pinned blocks, and their bytes for
// ReserveWithinBudget. One owner pins at a time.
class BlockCache {
public:
    struct Block;
    // Where an owner finds one of its blocks: data is nullptr while the
    // block is not held. Setting used spares the block from the next pass
    // of the clock hand.
    // 24 bytes: a rotated source steps through the slots of many rows, and
    // more of them per cache line means fewer misses.
    struct Slot {
        const uint8_t* data = nullptr;
        Block* block = nullptr;
        uint32_t pin = 0;  // pinned while equal to the cache's current pin epoch
        bool used = false;
    };

    // The blocks of one owner (a reader), numbered 0 .. count - 1. Must not
    // hold blocks when it is destroyed or renumbered: the owner drops them
    // first (Drop).
    class Owner {
    public:
        Owner() = default;
        ~Owner() = default;
        Owner(const Owner&) = delete;
        Owner& operator=(const Owner&) = delete;

        // Numbers the blocks 0 .. count - 1. REQUIRES: no block held.
        void SetBlockCount(uint32_t count) { count_ = count; }
        // The slot of block `block` when it is held (marked used), else
        // nullptr. Valid until the next call into the cache that may drop
        // blocks (Reserve, Insert, Drop) unless the block is pinned.
        Slot* Held(uint32_t block) {
            if (lastSlot_ && block == lastBlock_ && lastSlot_->data) return lastSlot_;
            if (!pages_) return nullptr;
            Slot* page = pages_[block / kSlotsPerPage].get();
            if (!page) return nullptr;
            Slot& slot = page[block % kSlotsPerPage];
            if (!slot.data) return nullptr;
            slot.used = true;
            lastBlock_ = block;
            lastSlot_ = &slot;
            return &slot;
        }
        // Whether block `block` is held, leaving its slot as it is.
        bool Holds(uint32_t block) const {
            if (!pages_) return false;
            const Slot* page = pages_[block / kSlotsPerPage].get();
            return page && page[block % kSlotsPerPage].data;
        }
        uint32_t HeldBlocks() const { return held_; }

    private:
        friend class BlockCache;
        // Slots come in pages, made on first use, so a tall image with few
        // blocks held pays for few slots.
        static constexpr uint32_t kSlotsPerPage = 1024;

        Slot* MakeSlot(uint32_t block);
        // Called when the last held block has gone.
        void ReleaseSlots();

        uint32_t count_ = 0;
        uint32_t held_ = 0;
        std::unique_ptr<std::unique_ptr<Slot[]>[]> pages_;
        // The block found last, for the many fetches of one row in a row.
        uint32_t lastBlock_ = 0;
        Slot* lastSlot_ = nullptr;
    };

    // Default budget for all source images of one composite together.
    static constexpr size_t kDefaultBudget = size_t(64) << 20;

    explicit BlockCache(size_t budgetBytes = kDefaultBudget) : budget_(budgetBytes), arena_(budgetBytes) {}
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;

    // Room for a block of `bytes` bytes to decode into: evicts as described
    // above until it fits the budget. The memory comes from the cache's
    // arena (huge pages where available) or, failing that, from the heap.
    BlockBuffer Reserve(size_t bytes);
    // Reserve for a block nobody asked for yet: when the pinned blocks leave
    // too little of the budget, the buffer comes back empty (Data() nullptr)
    // and nothing is dropped; otherwise room is made as Reserve does.
    BlockBuffer ReserveWithinBudget(size_t bytes);
    // Takes decoded block `block` of `owner` (not held yet; block below the
    // owner's count) and returns its slot, valid as Owner::Held's.
    Slot* Insert(Owner& owner, uint32_t block, BlockBuffer&& bytes);
    // Drops every block of one owner (a reader that closes).
    void Drop(Owner& owner);

    // Keeps the held block of `slot` (slot.data set) from eviction until UnpinAll.
    inline void Pin(Slot& slot);
    bool IsPinned(const Slot& slot) const { return slot.data && slot.pin == pinEpoch_; }
    // Releases every pin at once.
    void UnpinAll() {
        pinnedBlocks_ = 0;
        pinnedBytes_ = 0;
        if (++pinEpoch_ == 0) RestartPinEpochs();
    }
    size_t PinnedBlocks() const { return pinnedBlocks_; }

    size_t HeldBytes() const { return held_; }
    // Blocks dropped so far: when unchanged, every block pointer taken
    // since is still valid.
    uint64_t Evictions() const { return evictions_; }
    size_t Budget() const { return budget_; }

private:
    using List = std::list<Block>;  // a ring in insertion order

    // Drops unpinned blocks, second chance first, until `bytes` more fit the
    // budget or only pinned blocks are left.
    void MakeRoom(size_t bytes);
    void EvictOne();
    // Removes one block from the ring and from its owner's table.
    List::iterator Remove(List::iterator it);
    // After the epoch counter wrapped: no slot may keep an old epoch that
    // the counter will reach again.
    void RestartPinEpochs();

    size_t budget_;
    BlockArena arena_;  // declared before ring_: outlives the blocks in it
    size_t held_ = 0;
    uint64_t evictions_ = 0;
    uint32_t pinEpoch_ = 1;  // never 0, the epoch of a slot never pinned
    size_t pinnedBlocks_ = 0;
    size_t pinnedBytes_ = 0;
    List ring_;
    List::iterator hand_ = ring_.end();  // next block to consider for eviction
};

struct BlockCache::Block {
    Owner* owner;
    BlockBuffer bytes;
    Slot* slot;
    List::iterator self;  // where the block sits in the ring
};

void BlockCache::Pin(Slot& slot) {
    if (slot.pin == pinEpoch_) return;
    slot.pin = pinEpoch_;
    ++pinnedBlocks_;
    pinnedBytes_ += slot.block->bytes.Size();
}

}  // namespace quilvane
