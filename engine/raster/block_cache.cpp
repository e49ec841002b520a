#include "raster/block_cache.h"

#include <algorithm>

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

void BlockCache::MakeRoom(size_t bytes) {
    while (ring_.size() > pinnedBlocks_ && held_ + bytes > budget_) EvictOne();
}

BlockCache::List::iterator BlockCache::Remove(List::iterator it) {
    held_ -= it->bytes.Size();
    if (it->slot->pin == pinEpoch_) {
        --pinnedBlocks_;
        pinnedBytes_ -= it->bytes.Size();
    }
    *it->slot = Slot{};
    Owner* owner = it->owner;
    if (--owner->held_ == 0) owner->ReleaseSlots();
    if (it == hand_) ++hand_;
    ++evictions_;
    return ring_.erase(it);
}

void BlockCache::EvictOne() {
    // Second chance: a block used since the hand last passed is spared once;
    // a pinned block is passed by. MakeRoom calls this only while an
    // unpinned block exists, so the hand finds one within two rounds.
    for (;;) {
        if (hand_ == ring_.end()) hand_ = ring_.begin();
        if (hand_->slot->pin == pinEpoch_) {
            ++hand_;
            continue;
        }
        if (!hand_->slot->used) break;
        hand_->slot->used = false;
        ++hand_;
    }
    Remove(hand_);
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

BlockCache::Slot* BlockCache::Insert(Owner& owner, uint32_t block, BlockBuffer&& bytes) {
    const size_t size = bytes.Size();
    MakeRoom(size);
    // The slot after making room: dropping the owner's last block lets its
    // table go.
    Slot* slot = owner.MakeSlot(block);
    // Just behind the hand: the last block the hand will reach.
    auto it = ring_.insert(hand_, Block{&owner, std::move(bytes), slot, {}});
    it->self = it;
    *slot = Slot{it->bytes.Data(), &*it, 0, false};
    ++owner.held_;
    held_ += size;
    return slot;
}

void BlockCache::RestartPinEpochs() {
    for (Block& b : ring_) b.slot->pin = 0;
    pinEpoch_ = 1;
}

void BlockCache::Drop(Owner& owner) {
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
            Remove(page[k].block->self);
            if (last) return;
        }
    }
}

}  // namespace quilvane
