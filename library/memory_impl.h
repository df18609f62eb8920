// library/memory_impl: raw memory without a header, from the thread's current allocator. Inline,
// so that its failure is logged under the category of the module that calls it.
#pragma once

#include <cstdint>

#include "library/log.h"
#include "library/memory.h"

// From the given allocator, logged the same way: for callers that already hold the current one.
static inline void* memory_allocate(allocator* from, uint32_t size) {
    void* memory = from->allocate(from, size);
    if (!memory) LOG(LOG_WARNING, "Not enough memory left!");
    return memory;
}

// Give the memory back with the free method of the thread's current allocator.
static inline void* memory_allocate(uint32_t size) { return memory_allocate(get_current_allocator(), size); }
