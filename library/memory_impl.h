// library/memory_impl: raw memory without a header, from the thread's current allocator. Inline,
// so that its failure is logged under the category of the module that calls it.
#pragma once

#include <cstdint>

#include "library/log.h"
#include "library/memory.h"

// Give the memory back with the free method of the thread's current allocator.
static inline void* memory_allocate(uint32_t size) {
    allocator* current = get_current_allocator();
    void* memory = current->allocate(current, size);
    if (!memory) LOG(LOG_WARNING, "Not enough memory left!");
    return memory;
}
