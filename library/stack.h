// library/stack: a last-in, first-out stack of pointers kept in chunks of 1024 entries, so that
// pushing never moves existing entries. It holds each thread's allocators and serves as scratch
// space. It neither owns nor frees its items; its owner calls clear before retiring it.
#pragma once

#include <cstdint>

#include "library/memory.h"

constexpr uint32_t STACK_CHUNK_ENTRIES = 1024;

// The chunks form a ring: current (the newest) points to the oldest, every other chunk to the
// next newer one. Every chunk but the newest is full.
struct stack_chunk {
    object_header header;
    void* entries[STACK_CHUNK_ENTRIES];
    uint32_t count;
    stack_chunk* next;
};

struct stack {
    object_header header;
    stack_chunk* current;  // null: no chunk
    int (*init)(stack* self);
    int (*clear)(stack* self);
    void (*push)(stack* self, void* item);
    void* (*pop)(stack* self);
    void* (*top)(stack* self);
    void (*dup)(stack* self);
    void (*swap)(stack* self);
    uint32_t (*count)(stack* self);
};

stack* stack_instantiate(stack* storage);
stack_chunk* stack_chunk_instantiate(stack_chunk* storage);
