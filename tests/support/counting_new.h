// Replaces the program's operator new and delete with ones that count allocations while a
// test asks: include it in exactly one file of a test program (the replacements are global).
#pragma once

#include <cstdlib>
#include <new>

namespace counting_new {

inline bool counting = false;
inline long allocations = 0;

inline void* allocate(size_t size) noexcept {
    if (counting) ++allocations;
    return std::malloc(size ? size : 1);
}

inline void* allocate_or_throw(size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}

// Counts the allocations made while f runs.
template <typename F>
long allocations_in(F&& f) {
    allocations = 0;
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
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
