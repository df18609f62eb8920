// Replaces the program's operator new and delete with ones that count allocations while a
// test asks: include it in exactly one file of a test program (the replacements are global).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>

namespace counting_new {

inline bool counting = false;
inline long allocations = 0;
inline size_t bytes = 0;  // asked for while counting
// While counting, a request above this fails as if the memory could not be had: a test's
// ceiling, so that a runaway request is seen without being made.
inline size_t refuse_above = SIZE_MAX;

inline void* allocate(size_t size) noexcept {
    if (counting) {
        ++allocations;
        bytes += size;
        if (size > refuse_above) return nullptr;
    }
    return std::malloc(size ? size : 1);
}

// Out of line, so that the compiler, seeing operator new's result reach it, does not take the
// free inside for a mismatched deallocation.
[[gnu::noinline]] inline void release(void* p) noexcept { std::free(p); }

inline void* allocate_or_throw(size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}

// Counts the allocations (and their bytes) made while f runs.
template <typename F>
long allocations_in(F&& f) {
    allocations = 0;
    bytes = 0;
    counting = true;
    f();
    counting = false;
    return allocations;
}

}  // namespace counting_new

void* operator new(size_t size) { return counting_new::allocate_or_throw(size); }
void* operator new[](size_t size) { return counting_new::allocate_or_throw(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return counting_new::allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return counting_new::allocate(size); }
void operator delete(void* p) noexcept { counting_new::release(p); }
void operator delete[](void* p) noexcept { counting_new::release(p); }
void operator delete(void* p, size_t) noexcept { counting_new::release(p); }
void operator delete[](void* p, size_t) noexcept { counting_new::release(p); }
