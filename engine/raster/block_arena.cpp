/*
 * Carves 64-byte-rounded ranges out of one anonymous mapping made on the first Allocate, and
 * answers nullptr where it cannot, so BlockBuffer falls back to heap memory. Free ranges are
 * indexed twice, by offset in free_ for joining neighbours and by length then offset in bySize_
 * for best fit; AddFree and RemoveFree keep both in step. A BlockBuffer gives its arena range back
 * through Free with the size it was allocated with.
 */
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
    // An empty request gets nullptr, so BlockBuffer makes a one-byte heap array instead.
    if (!kUseArena || n == 0) return nullptr;
#if defined(__linux__)
    if (!mapped_) {
        // Set before mmap, so a failed mapping is not retried: base_ stays null and every later
        // call returns nullptr.
        mapped_ = true;
        capacity_ = Rounded(capacity_);
        void* p = mmap(nullptr, capacity_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return nullptr;
        base_ = static_cast<uint8_t*>(p);
#if defined(MADV_HUGEPAGE)
        madvise(base_, capacity_, MADV_HUGEPAGE);  // a hint: without it, small pages
#endif
        AddFree(0, capacity_);
    }
    if (!base_) return nullptr;
    const size_t want = Rounded(n);
    // Best fit: blocks of one size come back into the ranges they left.
    const auto fit = bySize_.lower_bound({want, 0});
    if (fit != bySize_.end()) {
        const size_t offset = fit->second, length = fit->first;
        RemoveFree(free_.find(offset));
        if (length > want) AddFree(offset + want, length - want);
        return base_ + offset;
    }
#else
    (void)mapped_;  // no mapping here: every block lives on the heap
    (void)capacity_;
#endif
    return nullptr;
}

void BlockArena::AddFree(size_t offset, size_t length) {
    free_.emplace(offset, length);
    bySize_.emplace(length, offset);
}

void BlockArena::RemoveFree(std::map<size_t, size_t>::iterator it) {
    bySize_.erase({it->second, it->first});
    free_.erase(it);
}

void BlockArena::Free(uint8_t* p, size_t n) {
    if (!p || !base_) return;
    size_t offset = size_t(p - base_), length = Rounded(n);
    // Merge with the free neighbours so large ranges come back.
    auto next = free_.lower_bound(offset);
    if (next != free_.end() && offset + length == next->first) {
        length += next->second;
        // The successor is taken before RemoveFree erases next, since the erase invalidates that
        // iterator and the check for a previous range starts from it.
        const auto after = std::next(next);
        RemoveFree(next);
        next = after;
    }
    if (next != free_.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == offset) {
            offset = prev->first;
            length += prev->second;
            RemoveFree(prev);
        }
    }
    AddFree(offset, length);
}

BlockBuffer::BlockBuffer(BlockArena* arena, size_t n) : size_(n) {
    data_ = arena ? arena->Allocate(n) : nullptr;
    if (data_) {
        arena_ = arena;
    } else {
        // A size of zero still gets one byte, so data_ is never null for a constructed buffer.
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
