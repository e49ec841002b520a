#include "raster/block_cache.h"

namespace quilvane {

void BlockCache::MakeRoom(size_t bytes) {
    while (ring_.size() > pinnedBlocks_ && held_ + bytes > budget_) EvictOne();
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
    held_ -= hand_->bytes.Size();
    *hand_->slot = Slot{};
    hand_ = ring_.erase(hand_);
    ++evictions_;
}

BlockBuffer BlockCache::Reserve(size_t bytes) {
    MakeRoom(bytes);
    return BlockBuffer(&arena_, bytes);
}

const uint8_t* BlockCache::Insert(const void* owner, BlockBuffer&& bytes, Slot* slot) {
    const size_t size = bytes.Size();
    MakeRoom(size);
    // Just behind the hand: the last block the hand will reach.
    auto it = ring_.insert(hand_, Block{owner, std::move(bytes), slot});
    *slot = Slot{it->bytes.Data(), &*it, 0, false};
    held_ += size;
    return it->bytes.Data();
}

void BlockCache::RestartPinEpochs() {
    for (Block& b : ring_) b.slot->pin = 0;
    pinEpoch_ = 1;
}

void BlockCache::Drop(const void* owner) {
    for (auto it = ring_.begin(); it != ring_.end();) {
        if (it->owner == owner) {
            held_ -= it->bytes.Size();
            if (it->slot->pin == pinEpoch_) --pinnedBlocks_;
            *it->slot = Slot{};
            if (it == hand_) hand_ = ring_.end();
            it = ring_.erase(it);
            ++evictions_;
        } else {
            ++it;
        }
    }
}

}  // namespace quilvane
