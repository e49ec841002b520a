#include "raster/handle_pool.h"

#include <algorithm>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

namespace quilvane {

HandlePool::HandlePool(size_t capacity, size_t byteBudget)
    : capacity_(std::max<size_t>(1, capacity)), byteBudget_(byteBudget) {}

size_t HandlePool::CapacityFor(uint64_t fileLimit) {
    // A quarter of the limit, at least 80 descriptors, but never more than
    // half of it: the host keeps its output, standard streams and whatever
    // else it holds, and a source being opened again needs one more.
    const uint64_t reserve = std::min(fileLimit / 2, std::max<uint64_t>(80, fileLimit / 4));
    return size_t(std::clamp<uint64_t>(fileLimit - reserve, 1, kMaxHandles));
}

size_t HandlePool::CapacityForFileLimit() {
#if defined(_WIN32)
    // No rlimit there; the C runtime's descriptors go to 2 048, twice the pool.
    return kMaxHandles;
#else
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return kMaxHandles;
    return CapacityFor(uint64_t(files.rlim_cur));
#endif
}

void HandlePool::Link(Entry& entry) {
    entry.older_ = newest_;
    entry.newer_ = nullptr;
    if (newest_) newest_->newer_ = &entry;
    newest_ = &entry;
    if (!oldest_) oldest_ = &entry;
}

void HandlePool::Unlink(Entry& entry) {
    if (entry.older_) entry.older_->newer_ = entry.newer_;
    else oldest_ = entry.newer_;
    if (entry.newer_) entry.newer_->older_ = entry.older_;
    else newest_ = entry.older_;
    entry.older_ = entry.newer_ = nullptr;
}

bool HandlePool::CloseOldest(const Entry* keep) {
    Entry* victim = oldest_;
    if (victim == keep) victim = victim ? victim->newer_ : nullptr;
    if (!victim) return false;
    TiffFile* handle = victim->handle_;
    Leave(*victim);
    handle->Close();
    ++closings_;
    return true;
}

void HandlePool::Shrink(const Entry* keep) {
    while ((count_ > capacity_ || bytes_ > byteBudget_) && CloseOldest(keep)) {
    }
}

void HandlePool::MakeRoomForOne() {
    while (count_ + 1 > capacity_ && CloseOldest(nullptr)) {
    }
}

void HandlePool::Admit(Entry& entry, TiffFile& handle, size_t bytes) {
    if (entry.Linked()) Leave(entry);
    entry.handle_ = &handle;
    entry.bytes_ = bytes;
    ++count_;
    bytes_ += bytes;
    Link(entry);
    Shrink(&entry);
}

void HandlePool::Use(Entry& entry, size_t bytes) {
    if (!entry.Linked()) return;
    bytes_ = bytes_ - entry.bytes_ + bytes;
    entry.bytes_ = bytes;
    if (newest_ != &entry) {
        Unlink(entry);
        Link(entry);
    }
    if (bytes_ > byteBudget_) Shrink(&entry);
}

void HandlePool::Leave(Entry& entry) {
    if (!entry.Linked()) return;
    Unlink(entry);
    --count_;
    bytes_ -= entry.bytes_;
    entry.handle_ = nullptr;
    entry.bytes_ = 0;
}

}  // namespace quilvane
