#include "raster/block_arena.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quilvane {

namespace {
// The sanitizers see overruns only in memory they hand out themselves.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUseArena = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUseArena = false;
#else
constexpr bool kUseArena = true;
#endif
#else
constexpr bool kUseArena = true;
#endif
}  // namespace

BlockArena::~BlockArena() {
#if defined(__linux__)
    if (base_) munmap(base_, capacity_);
#endif
}

uint8_t* BlockArena::Allocate(size_t n) {
    if (!kUseArena || n == 0) return nullptr;
#if defined(__linux__)
    if (!mapped_) {
        mapped_ = true;
        capacity_ = Rounded(capacity_);
        void* p = mmap(nullptr, capacity_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return nullptr;
        base_ = static_cast<uint8_t*>(p);
#if defined(MADV_HUGEPAGE)
        madvise(base_, capacity_, MADV_HUGEPAGE);  // a hint: without it, small pages
#endif
        free_.emplace(0, capacity_);
    }
    if (!base_) return nullptr;
    const size_t want = Rounded(n);
    for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->second < want) continue;
        const size_t offset = it->first, length = it->second;
        free_.erase(it);
        if (length > want) free_.emplace(offset + want, length - want);
        return base_ + offset;
    }
#else
    (void)mapped_;  // no mapping here: every block lives on the heap
    (void)capacity_;
#endif
    return nullptr;
}

void BlockArena::Free(uint8_t* p, size_t n) {
    if (!p || !base_) return;
    size_t offset = size_t(p - base_), length = Rounded(n);
    // Merge with the free neighbours so large ranges come back.
    auto next = free_.lower_bound(offset);
    if (next != free_.end() && offset + length == next->first) {
        length += next->second;
        next = free_.erase(next);
    }
    if (next != free_.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == offset) {
            offset = prev->first;
            length += prev->second;
            free_.erase(prev);
        }
    }
    free_.emplace(offset, length);
}

BlockBuffer::BlockBuffer(BlockArena* arena, size_t n) : size_(n) {
    data_ = arena ? arena->Allocate(n) : nullptr;
    if (data_) {
        arena_ = arena;
    } else {
        heap_.reset(new uint8_t[n ? n : 1]);
        data_ = heap_.get();
    }
}

BlockBuffer& BlockBuffer::operator=(BlockBuffer&& other) noexcept {
    if (this != &other) {
        Release();
        arena_ = other.arena_;
        data_ = other.data_;
        size_ = other.size_;
        heap_ = std::move(other.heap_);
        other.arena_ = nullptr;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

void BlockBuffer::Release() noexcept {
    if (arena_) arena_->Free(data_, size_);
    heap_.reset();
    arena_ = nullptr;
    data_ = nullptr;
    size_ = 0;
}

}  // namespace quilvane
