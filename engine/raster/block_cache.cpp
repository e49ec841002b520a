#include "raster/block_cache.h"

#include <algorithm>
#include <vector>

namespace quilvane {

BlockCache::Slot* BlockCache::Owner::MakeSlot(uint32_t block) {
    const uint32_t pages = (count_ + kSlotsPerPage - 1) / kSlotsPerPage;
    if (!pages_) pages_ = std::make_unique<std::unique_ptr<Slot[]>[]>(pages);
    std::unique_ptr<Slot[]>& page = pages_[block / kSlotsPerPage];
    if (!page) {
        // The last page holds only the slots the image has.
        const uint32_t first = block / kSlotsPerPage * kSlotsPerPage;
        page = std::make_unique<Slot[]>(std::min(kSlotsPerPage, count_ - first));
    }
    return &page[block % kSlotsPerPage];
}

void BlockCache::Owner::ReleaseSlots() {
    pages_.reset();
    lastSlot_ = nullptr;
}

bool BlockCache::Behind(const BlockUses& uses) const {
    if (!uses.known || row_ == INT32_MIN) return false;
    return descending_ ? uses.first > row_ : uses.last < row_;
}

std::pair<int, int64_t> BlockCache::Rank(const BlockUses& uses) const {
    // Classes, first dropped first: 3 read by no row ahead; 2 first read
    // ahead, the farthest first; 1 of unknown use; 0 read by the current
    // row, the one whose reading ends first.
    if (!uses.known) return {1, 0};
    if (Behind(uses)) return {3, 0};
    if (descending_) {
        if (uses.last < row_) return {2, -int64_t(uses.last)};
        return {0, int64_t(uses.first)};
    }
    if (uses.first > row_) return {2, int64_t(uses.first)};
    return {0, -int64_t(uses.last)};
}

BlockCache::Block* BlockCache::ClockVictim() {
    // Second chance: a block used since the hand last passed is spared once;
    // a pinned block is passed by. Two rounds find an unpinned block if any.
    for (size_t steps = 2 * ring_.size() + 1; steps > 0 && !ring_.empty(); --steps) {
        if (hand_ == ring_.end()) hand_ = ring_.begin();
        Block& b = *hand_;
        if (b.slot->pin == pinEpoch_) {
            ++hand_;
            continue;
        }
        if (!b.slot->used) return &b;
        b.slot->used = false;
        ++hand_;
    }
    return nullptr;
}

BlockCache::Block* BlockCache::Victim() {
    auto unpinned = [this](const Block* b) { return b->slot->pin != pinEpoch_; };
    // Blocks that no row ahead reads, then those first read farthest ahead.
    if (!descending_) {
        for (auto it = byLast_.begin(); it != byLast_.end() && it->first.first < row_; ++it)
            if (unpinned(it->second)) return it->second;
        for (auto it = byFirst_.rbegin(); it != byFirst_.rend() && it->first.first > row_; ++it)
            if (unpinned(it->second)) return it->second;
    } else {
        for (auto it = byFirst_.rbegin(); it != byFirst_.rend() && it->first.first > row_; ++it)
            if (unpinned(it->second)) return it->second;
        for (auto it = byLast_.begin(); it != byLast_.end() && it->first.first < row_; ++it)
            if (unpinned(it->second)) return it->second;
    }
    if (Block* b = ClockVictim()) return b;
    // Read by the current row: the one whose reading ends first.
    if (!descending_) {
        for (auto& entry : byLast_)
            if (unpinned(entry.second)) return entry.second;
    } else {
        for (auto it = byFirst_.rbegin(); it != byFirst_.rend(); ++it)
            if (unpinned(it->second)) return it->second;
    }
    return nullptr;
}

void BlockCache::MakeRoom(size_t bytes) {
    while (BlockCount() > pinnedBlocks_ && held_ + bytes > budget_) {
        Block* victim = Victim();
        if (!victim) return;
        Remove(victim);
    }
}

bool BlockCache::Admit(size_t bytes, const BlockUses& uses) {
    if (Behind(uses)) return false;
    const auto rank = Rank(uses);
    while (held_ + bytes > budget_) {
        Block* victim = BlockCount() > pinnedBlocks_ ? Victim() : nullptr;
        if (!victim || Rank(victim->uses) <= rank) return false;
        Remove(victim);
    }
    return true;
}

void BlockCache::Remove(Block* b) {
    const size_t size = b->bytes.Size();
    held_ -= size;
    if (b->slot->pin == pinEpoch_) {
        --pinnedBlocks_;
        pinnedBytes_ -= size;
    }
    *b->slot = Slot{};
    Owner* owner = b->owner;
    if (--owner->held_ == 0) owner->ReleaseSlots();
    ++evictions_;
    if (b->uses.known) {
        byFirst_.erase(Key{b->uses.first, b->order});
        byLast_.erase(Key{b->uses.last, b->order});
        swept_.erase(b->self);
    } else {
        if (b->self == hand_) ++hand_;
        ring_.erase(b->self);
    }
}

BlockBuffer BlockCache::Reserve(size_t bytes) {
    MakeRoom(bytes);
    return BlockBuffer(&arena_, bytes);
}

BlockBuffer BlockCache::ReserveWithinBudget(size_t bytes) {
    // Every unpinned block may go: it fits exactly when the pinned leave room.
    if (pinnedBytes_ > budget_ || bytes > budget_ - pinnedBytes_) return BlockBuffer();
    MakeRoom(bytes);
    return BlockBuffer(&arena_, bytes);
}

BlockCache::Slot* BlockCache::Insert(Owner& owner, uint32_t block, BlockBuffer&& bytes, BlockUses uses) {
    const size_t size = bytes.Size();
    MakeRoom(size);
    // The slot after making room: dropping the owner's last block lets its
    // table go.
    Slot* slot = owner.MakeSlot(block);
    const uint64_t order = inserted_++;
    List::iterator it;
    if (uses.known) {
        it = swept_.insert(swept_.end(), Block{&owner, std::move(bytes), slot, uses, order, {}});
        byFirst_.emplace(Key{uses.first, order}, &*it);
        byLast_.emplace(Key{uses.last, order}, &*it);
    } else {
        // Just behind the hand: the last block the hand will reach.
        it = ring_.insert(hand_, Block{&owner, std::move(bytes), slot, uses, order, {}});
    }
    it->self = it;
    *slot = Slot{it->bytes.Data(), &*it, 0, false};
    ++owner.held_;
    held_ += size;
    return slot;
}

void BlockCache::Advance(int32_t row) {
    if (row == row_) return;
    if (row_ != INT32_MIN) descending_ = row < row_;
    row_ = row;
    // What no row ahead reads goes now, so that the memory held follows
    // the rows ahead rather than the budget.
    behind_.clear();
    if (!descending_) {
        for (auto it = byLast_.begin(); it != byLast_.end() && it->first.first < row_; ++it)
            behind_.push_back(it->second);
    } else {
        for (auto it = byFirst_.rbegin(); it != byFirst_.rend() && it->first.first > row_; ++it)
            behind_.push_back(it->second);
    }
    for (Block* b : behind_)
        if (b->slot->pin != pinEpoch_) Remove(b);
}

void BlockCache::Expect(Owner& owner, size_t bytes) {
    expected_ = expected_ - owner.expected_ + bytes;
    owner.expected_ = bytes;
    budget_ = std::min(std::max(expected_, baseBudget_), ceiling_);
}

void BlockCache::RestartPinEpochs() {
    for (Block& b : ring_) b.slot->pin = 0;
    for (Block& b : swept_) b.slot->pin = 0;
    pinEpoch_ = 1;
}

void BlockCache::Drop(Owner& owner) {
    Expect(owner, 0);
    if (owner.held_ == 0) return;
    const uint32_t pages = (owner.count_ + Owner::kSlotsPerPage - 1) / Owner::kSlotsPerPage;
    for (uint32_t p = 0; p < pages && owner.held_ > 0; ++p) {
        Slot* page = owner.pages_[p].get();
        if (!page) continue;
        const uint32_t n = std::min(Owner::kSlotsPerPage, owner.count_ - p * Owner::kSlotsPerPage);
        // Remove lets the table go with the last block: stop before reading it again.
        for (uint32_t k = 0; k < n; ++k) {
            if (!page[k].data) continue;
            const bool last = owner.held_ == 1;
            Remove(page[k].block);
            if (last) return;
        }
    }
}

}  // namespace quilvane
