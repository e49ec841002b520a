#include "raster/block_cache.h"

namespace quilvane {

const uint8_t* BlockCache::Find(const void* owner, uint32_t block) {
    auto it = index_.find(Key{owner, block});
    if (it == index_.end()) return nullptr;
    if (it->second != lru_.begin()) lru_.splice(lru_.begin(), lru_, it->second);
    return it->second->bytes.data();
}

const uint8_t* BlockCache::Insert(const void* owner, uint32_t block, std::vector<uint8_t>&& bytes) {
    const Key key{owner, block};
    auto found = index_.find(key);
    if (found != index_.end()) {
        held_ -= found->second->bytes.size();
        lru_.erase(found->second);
        index_.erase(found);
        ++generation_;
    }
    const size_t size = bytes.size();
    while (!lru_.empty() && held_ + size > budget_) {
        Entry& victim = lru_.back();
        held_ -= victim.bytes.size();
        index_.erase(victim.key);
        lru_.pop_back();
        ++generation_;
    }
    lru_.push_front(Entry{key, std::move(bytes)});
    index_.emplace(key, lru_.begin());
    held_ += size;
    return lru_.front().bytes.data();
}

void BlockCache::Drop(const void* owner) {
    for (auto it = lru_.begin(); it != lru_.end();) {
        if (it->key.owner == owner) {
            held_ -= it->bytes.size();
            index_.erase(it->key);
            it = lru_.erase(it);
        } else {
            ++it;
        }
    }
    ++generation_;
}

}  // namespace quilvane
