// An allocator over malloc that counts what it hands out and takes back, pushed for one scope.
#pragma once

#include <cstdlib>

#include "library/memory.h"

struct counting_allocator {
    allocator base;  // first, so the allocator pointer is the record's
    int allocations;
    int frees;
};

class pushed_counting_allocator {
public:
    pushed_counting_allocator() {
        record_.base.header.mark = 0;
        allocator_instantiate(&record_.base);
        record_.base.allocate = [](allocator* self, uint32_t size) -> void* {
            ++reinterpret_cast<counting_allocator*>(self)->allocations;
            return std::malloc(size);
        };
        record_.base.free = [](allocator* self, void* pointer) {
            ++reinterpret_cast<counting_allocator*>(self)->frees;
            std::free(pointer);
        };
        push_allocator(&record_.base);
    }
    ~pushed_counting_allocator() { pop(); }
    void pop() {
        if (pushed_) pop_allocator();
        pushed_ = false;
    }
    pushed_counting_allocator(const pushed_counting_allocator&) = delete;
    pushed_counting_allocator& operator=(const pushed_counting_allocator&) = delete;

    int allocations() const { return record_.allocations; }
    int frees() const { return record_.frees; }
    allocator* get() { return &record_.base; }

private:
    counting_allocator record_{};
    bool pushed_ = true;
};
