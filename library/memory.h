// library/memory: the object model. Every framework object begins with an object_header, is made
// by object_instantiate (on caller storage, or on memory from the thread's current allocator) and
// ended by object_retire, which runs its release hook and frees it through the allocator that
// produced it. Each thread has its own allocator stack (bottom: the static malloc_allocator) and
// an override that takes precedence over it while the stack itself is being built.
#pragma once

#include <cstdint>

struct allocator;
struct stack;

constexpr uint16_t OBJECT_MARK_INSTANTIATED = 0x3D21;
constexpr uint16_t OBJECT_MARK_RAW = 0xC2DE;  // fresh from an allocator, or retired

// Run by object_retire before the memory goes back: nonzero when released, 0 when it could not be.
typedef int (*object_release_hook)(void* object);

struct object_header {
    uint16_t mark;
    struct allocator* allocator;  // null for storage the caller supplied
    object_release_hook release;
    uint32_t size;                // of the whole object, header included
};

struct allocator {
    object_header header;
    void* (*allocate)(allocator* self, uint32_t size);  // null when it refuses or has none
    void (*free)(allocator* self, void* pointer);
};

// The allocator kinds share the record; they differ in their methods.
using malloc_allocator = allocator;
using system_allocator = allocator;
using noop_allocator = allocator;

// Makes an object of `size` bytes on `storage`, or on fresh memory from the current allocator when
// storage is null. Storage already marked instantiated is left untouched; anything else is zeroed.
// Null when no memory could be had.
void* object_instantiate(void* storage, uint32_t size);
void object_retire(void* object);
void object_set_release_hook(void* object, object_release_hook hook);
// A byte copy on fresh memory. Objects that own further memory (a release hook) are refused.
void* object_clone(void* object);

allocator* get_current_allocator();
stack* get_allocator_stack();
void push_allocator(allocator* allocator);
allocator* pop_allocator();

allocator* allocator_instantiate(allocator* storage);
allocator* malloc_allocator_instantiate(allocator* storage);
allocator* malloc_allocator_get();
allocator* system_allocator_instantiate(allocator* storage);
allocator* system_allocator_get();
allocator* noop_allocator_instantiate(allocator* storage);
allocator* noop_allocator_get();

#include "library/memory_impl.h"
