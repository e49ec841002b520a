#include "raster/block_cache.h"

namespace quilvane {

const uint8_t* BlockCache::Insert(const void* owner, std::vector<uint8_t>&& bytes, Block** slot) {
    const size_t size = bytes.size();
    while (!ring_.empty() && held_ + size > budget_) {
        if (hand_ == ring_.end()) hand_ = ring_.begin();
        if (hand_->used) {
            hand_->used = false;
            ++hand_;
            continue;
        }
        held_ -= hand_->bytes.size();
        *hand_->slot = nullptr;
        hand_ = ring_.erase(hand_);
        ++evictions_;
    }
    // Just behind the hand: the last block the hand will reach.
    auto it = ring_.insert(hand_, Block{owner, std::move(bytes), slot, false});
    *slot = &*it;
    held_ += size;
    return it->bytes.data();
}

void BlockCache::Drop(const void* owner) {
    for (auto it = ring_.begin(); it != ring_.end();) {
        if (it->owner == owner) {
            held_ -= it->bytes.size();
            *it->slot = nullptr;
            if (it == hand_) hand_ = ring_.end();
            it = ring_.erase(it);
            ++evictions_;
        } else {
            ++it;
        }
    }
}

}  // namespace quilvane
