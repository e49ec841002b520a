// Heap blocks for C-style records shared with callers of the layer. Thread-safe.
#pragma once

#include <cstddef>

// Returns a block of `size` bytes, zero-filled when `clear` is true, or null
// when it cannot be had (also for size 0). Release it with NCSFree.
void* NCSMalloc(std::size_t size, bool clear);

// Releases a block from NCSMalloc; null is accepted and ignored.
void NCSFree(void* block);
