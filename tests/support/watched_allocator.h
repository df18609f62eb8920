// tests/support/watched_allocator: an allocator that counts its calls, and the calls made on any
// thread but the one that set it up, for tests where one thread must not allocate or free what
// another made.
//
//     watched_allocator sending;
//     watch(sending);                  // owned by this thread from here
//     push_allocator(&sending.base);
//     ...
//     EXPECT_EQ(sending.foreign.load(), 0);
#pragma once

#include <atomic>
#include <cstdlib>
#include <thread>

#include "library/memory.h"

struct watched_allocator {
    allocator base;
    std::thread::id owner;
    std::atomic<long> foreign{0};
    std::atomic<long> calls{0};
};

inline void watched_allocator_count(allocator* self) {
    auto* w = reinterpret_cast<watched_allocator*>(self);
    w->calls.fetch_add(1, std::memory_order_relaxed);
    if (std::this_thread::get_id() != w->owner) w->foreign.fetch_add(1, std::memory_order_relaxed);
}

inline void* watched_allocate(allocator* self, uint32_t size) {
    watched_allocator_count(self);
    return std::malloc(size);
}

inline void watched_free(allocator* self, void* pointer) {
    watched_allocator_count(self);
    std::free(pointer);
}

// Makes the allocator usable and the calling thread its owner.
inline void watch(watched_allocator& w) {
    w.base.header.mark = 0;
    allocator_instantiate(&w.base);
    w.base.allocate = watched_allocate;
    w.base.free = watched_free;
    w.owner = std::this_thread::get_id();
}
