// The source images a reader array keeps open at once. Every source is
// opened and checked when its reader opens, but only a bounded number of
// libtiff handles stay open: a reader whose handle was closed opens its image
// again when it next needs to decode a block.
// Threading: the pool is used from the engine's calling thread only; the
// handles it takes may have been opened on other threads (ReaderArray::OpenAll
// examines sources on threads of its own), and each is used by one thread at
// a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/tiff_file.h"

namespace quilvane {

// Open handles in least-recently-used order, bounded by a count (the
// process's file limit leaves room for them) and by the memory libtiff keeps
// per handle (its codec state and its buffer of compressed bytes, which grow
// with the largest block read), as estimated by each member.
class HandlePool {
public:
    // A reader's place in the pool: linked while its handle is open.
    class Entry {
    public:
        Entry() = default;
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        bool Linked() const { return handle_ != nullptr; }

    private:
        friend class HandlePool;
        TiffFile* handle_ = nullptr;  // borrowed from the reader; set while linked
        size_t bytes_ = 0;            // what libtiff is estimated to keep for it
        Entry* older_ = nullptr;
        Entry* newer_ = nullptr;
    };

    // Most handles open at once, whatever the file limit allows: each costs
    // a descriptor and libtiff's memory for it.
    static constexpr size_t kMaxHandles = 1024;
    // Most memory kept by libtiff for the open handles together (estimated).
    static constexpr size_t kDefaultByteBudget = size_t(32) << 20;

    explicit HandlePool(size_t capacity, size_t byteBudget = kDefaultByteBudget);
    HandlePool(const HandlePool&) = delete;
    HandlePool& operator=(const HandlePool&) = delete;
    // Members must have left (or be destroyed) first; their handles are theirs.
    ~HandlePool() = default;

    // The handle count for this process: its soft file limit less room for
    // the host's own files and libtiff's extra handle while a source is
    // opened again, at least 1 and at most kMaxHandles.
    static size_t CapacityForFileLimit();
    static size_t CapacityFor(uint64_t fileLimit);

    size_t Capacity() const { return capacity_; }
    size_t OpenCount() const { return count_; }
    // Whether one more handle would go beyond the count.
    bool Full() const { return count_ >= capacity_; }

    // Closes least recently used handles until one more fits the count.
    // Call before opening a handle that will be admitted, so that the
    // process never holds more than the count (plus the one being opened).
    void MakeRoomForOne();
    // Links `entry` with its open `handle` as the most recently used, then
    // closes the least recently used others while the count or the memory
    // estimate is exceeded. `handle` must stay at its address while linked.
    void Admit(Entry& entry, TiffFile& handle, size_t bytes);
    // Marks a linked entry most recently used, with a new estimate.
    void Use(Entry& entry, size_t bytes);
    // Unlinks `entry`; its owner closes (or has closed) the handle itself.
    void Leave(Entry& entry);

    // Handles the pool closed to make room, since construction.
    uint64_t Closings() const { return closings_; }

private:
    void Link(Entry& entry);
    void Unlink(Entry& entry);
    // Closes the least recently used handle other than `keep`; false when
    // there is none.
    bool CloseOldest(const Entry* keep);
    void Shrink(const Entry* keep);

    size_t capacity_;
    size_t byteBudget_;
    size_t count_ = 0;
    size_t bytes_ = 0;
    uint64_t closings_ = 0;
    Entry* oldest_ = nullptr;
    Entry* newest_ = nullptr;
};

}  // namespace quilvane
