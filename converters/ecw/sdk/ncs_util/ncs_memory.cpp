/*
 * Thin wrappers over the C heap; size 0 gives null without allocating.
 */
#include "ncs_util/ncs_memory.h"

#include <cstdlib>

void* NCSMalloc(std::size_t size, bool clear) {
    if (size == 0) return nullptr;
    return clear ? std::calloc(1, size) : std::malloc(size);
}

void NCSFree(void* block) { std::free(block); }
