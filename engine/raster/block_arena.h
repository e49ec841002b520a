// One fixed region of memory for decoded source blocks, backed by huge pages
// where the system offers them: a rotated source reads a pixel from a
// different row for nearly every output pixel, and with small pages the
// address translations alone would cost more than the copies.
// Threading: none; used from the engine's calling thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace quilvane {

class BlockArena {
public:
    // Reserves nothing until the first Allocate; capacity is the most it maps.
    explicit BlockArena(size_t capacity) : capacity_(capacity) {}
    ~BlockArena();
    BlockArena(const BlockArena&) = delete;
    BlockArena& operator=(const BlockArena&) = delete;

    // n bytes (64-byte aligned) from the region, taken from the smallest free
    // range that holds them (the lowest of equals), or nullptr when no free
    // range is large enough or the region cannot be mapped; callers then use
    // ordinary heap memory.
    uint8_t* Allocate(size_t n);
    // Returns a range from Allocate with the same n.
    void Free(uint8_t* p, size_t n);

private:
    static size_t Rounded(size_t n) { return (n + 63) & ~size_t(63); }

    // Records a free range in both indices, and forgets one.
    void AddFree(size_t offset, size_t length);
    void RemoveFree(std::map<size_t, size_t>::iterator it);

    size_t capacity_;
    uint8_t* base_ = nullptr;
    bool mapped_ = false;            // mapping tried (successfully or not)
    std::map<size_t, size_t> free_;  // offset -> length of each free range
    // The same ranges by length, then offset: the smallest that fits is found
    // at once, however many small ranges lie ahead of it in the region.
    std::set<std::pair<size_t, size_t>> bySize_;
};

// Owns the bytes of one decoded block: a range of an arena or heap memory.
class BlockBuffer {
public:
    BlockBuffer() = default;
    // n bytes, from the arena when it has room (arena may be nullptr).
    BlockBuffer(BlockArena* arena, size_t n);
    ~BlockBuffer() { Release(); }
    BlockBuffer(BlockBuffer&& other) noexcept { *this = std::move(other); }
    BlockBuffer& operator=(BlockBuffer&& other) noexcept;
    BlockBuffer(const BlockBuffer&) = delete;
    BlockBuffer& operator=(const BlockBuffer&) = delete;

    uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    void Release() noexcept;

    BlockArena* arena_ = nullptr;  // borrowed; set when data_ lies in it
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    std::unique_ptr<uint8_t[]> heap_;
};

}  // namespace quilvane
