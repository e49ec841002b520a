// Decoded blocks (a strip, a row of tiles, or a single row) of the open source
// images, shared by all readers of one reader array under one byte budget.
// Threading: none; used from the engine's calling thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "raster/block_arena.h"

namespace quilvane {

// When the output rows that will read a block are known (its Uses, from the
// affine transforms of the composite), the cache chooses what to drop by
// them: a block no row ahead reads goes first, then the block whose first
// reading row lies farthest ahead, and among blocks the current row reads,
// the one whose last reading row comes first. A rotated source sweeps through
// its blocks once per output row, a cycle that least-recently-used drops
// exactly ahead of its next use; this order keeps a steady share of such a
// cycle instead, so decodes grow with the part that does not fit, never at
// once to every block. Blocks no output row ahead reads are dropped as soon
// as the composite moves on (Advance), so the memory held follows what the
// rows ahead need rather than the budget. Blocks of unknown use (rows asked
// for directly, runs of TiffInsertRowData) are dropped between the two, by
// second chance (clock), an approximation of least-recently-used that costs
// one store per use.
//
// Bound: the decoded bytes held never exceed max(budget, the largest single
// block inserted). When an insert would go beyond the budget, blocks of any
// owner are dropped in the order above; the block being inserted is always
// kept (Admit lets a block that nobody asked for in only where it ranks
// above what it would push out). A
// composite whose working set fits the budget therefore decodes each block
// once. The budget is the base budget, raised to the bytes the owners expect
// to need together (Expect), up to the ceiling.
//
// Memory: the arena maps at most the ceiling; a block that finds no free
// range large enough there lives on the heap, so the cache's resident memory
// stays below the ceiling plus the budget (plus one block larger than both).
//
// Each block is reached through a slot in its owner's slot table, so a lookup
// reads the owner's own table and nothing else. The table is made when the
// owner's first block comes in and let go when its last one leaves: an owner
// that holds nothing costs a few words, however many blocks its image has.
// Dropping a block costs O(log n) in the blocks held; dropping an owner
// visits that owner's slots only.
//
// Pins: a block can be pinned so that eviction passes it by and pointers
// into it stay valid while a caller copies from several blocks at once. All
// pins are released together (UnpinAll). The owner that pins knows its block
// size and keeps the pinned blocks plus any block it adds within the budget,
// releasing its pins first where they would not fit, so the bound above holds
// with pins too; the cache counts the pinned blocks, and their bytes for
// ReserveWithinBudget. One owner pins at a time.
// The output rows that may read a block, first .. last; unknown for a block
// fetched outside a sweep (see BlockCache).
struct BlockUses {
    int32_t first = 0;
    int32_t last = -1;
    bool known = false;
    static BlockUses Rows(int32_t first, int32_t last) { return BlockUses{first, last, true}; }
};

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
        // blocks (Reserve, Insert, Admit, Advance, Drop) unless the block is
        // pinned.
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
        size_t expected_ = 0;  // what the owner said it needs (Expect)
        std::unique_ptr<std::unique_ptr<Slot[]>[]> pages_;
        // The block found last, for the many fetches of one row in a row.
        uint32_t lastBlock_ = 0;
        Slot* lastSlot_ = nullptr;
    };

    // Default budget for all source images of one composite together.
    static constexpr size_t kDefaultBudget = size_t(64) << 20;
    // Most a reader array's budget grows to when its sources expect more.
    static constexpr size_t kDefaultCeiling = size_t(192) << 20;

    // A budget that Expect may raise up to ceilingBytes (never below the budget).
    explicit BlockCache(size_t budgetBytes = kDefaultBudget, size_t ceilingBytes = 0)
        : baseBudget_(budgetBytes),
          ceiling_(ceilingBytes > budgetBytes ? ceilingBytes : budgetBytes),
          budget_(budgetBytes),
          arena_(ceiling_) {}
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
    // owner's count), read by the output rows `uses`, and returns its slot,
    // valid as Owner::Held's.
    Slot* Insert(Owner& owner, uint32_t block, BlockBuffer&& bytes, BlockUses uses = {});
    // For a block decoded along with another (the rest of a strip): drops
    // only blocks that rank below one of `bytes` bytes read by `uses` in the
    // order of eviction until it fits the budget; true when it then fits
    // (Reserve and Insert then drop nothing more), false when it would push
    // out a block it ranks below, or no output row ahead reads it.
    bool Admit(size_t bytes, const BlockUses& uses);
    // Drops every block of one owner (a reader that closes), and what it expected.
    void Drop(Owner& owner);

    // The output row being composed: blocks whose uses lie wholly behind it
    // are dropped now. Rows may come in either direction; the cache follows
    // the last change.
    void Advance(int32_t row);
    // Whether a block read by `uses` is read by no row from the current one on.
    bool Behind(const BlockUses& uses) const;
    // Owner `owner` expects to need `bytes` together from now on: the budget
    // becomes the owners' sum, within base budget .. ceiling.
    void Expect(Owner& owner, size_t bytes);

    // Keeps the held block of `slot` (slot.data set, `bytes` long) from
    // eviction until UnpinAll.
    void Pin(Slot& slot, size_t bytes) {
        if (slot.pin == pinEpoch_) return;
        slot.pin = pinEpoch_;
        ++pinnedBlocks_;
        pinnedBytes_ += bytes;
    }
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
    size_t Ceiling() const { return ceiling_; }

private:
    using List = std::list<Block>;
    // Blocks of known use, by their first and by their last reading row,
    // ties in insertion order.
    using Key = std::pair<int32_t, uint64_t>;
    using Index = std::map<Key, Block*>;

    // Drops unpinned blocks in the order of eviction until `bytes` more fit
    // the budget or only pinned blocks are left.
    void MakeRoom(size_t bytes);
    // The next block to drop, or nullptr when every block is pinned.
    Block* Victim();
    // Second chance over the blocks of unknown use; nullptr when all are pinned.
    Block* ClockVictim();
    // Where a block of these uses stands in the order of eviction: a higher
    // class goes first, and within a class the higher key.
    std::pair<int, int64_t> Rank(const BlockUses& uses) const;
    // Removes one block from its list, its indices and its owner's table.
    void Remove(Block* block);
    // After the epoch counter wrapped: no slot may keep an old epoch that
    // the counter will reach again.
    void RestartPinEpochs();
    size_t BlockCount() const { return ring_.size() + swept_.size(); }

    size_t baseBudget_;
    size_t ceiling_;
    size_t budget_;
    size_t expected_ = 0;  // the owners' expectations together
    BlockArena arena_;     // declared before the lists: outlives the blocks in them
    size_t held_ = 0;
    uint64_t evictions_ = 0;
    uint64_t inserted_ = 0;  // numbers the blocks in insertion order
    uint32_t pinEpoch_ = 1;  // never 0, the epoch of a slot never pinned
    size_t pinnedBlocks_ = 0;
    size_t pinnedBytes_ = 0;
    int32_t row_ = INT32_MIN;            // the output row being composed (Advance)
    bool descending_ = false;            // rows come in descending order
    List ring_;                          // blocks of unknown use, a ring in insertion order
    List::iterator hand_ = ring_.end();  // next block of the ring to consider
    List swept_;                         // blocks of known use
    Index byFirst_, byLast_;
    std::vector<Block*> behind_;  // Advance's list, kept for its capacity
};

struct BlockCache::Block {
    Owner* owner;
    BlockBuffer bytes;
    Slot* slot;
    BlockUses uses;
    uint64_t order;       // when it was inserted
    List::iterator self;  // where the block sits in its list
};

}  // namespace quilvane
