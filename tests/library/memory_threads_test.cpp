// ctest-labels: threads
#include "library/memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "library/stack.h"

namespace {

// Counting allocator. The library's allocator is the first member, so the hooks below can cast an
// allocator pointer back to the whole struct. The counters are atomic so that calls from any
// thread are tallied.
struct counting_allocator {
    allocator base;
    std::atomic<int> allocations;
    std::atomic<int> frees;
};

// Counts the call, then hands the request to malloc.
void* counting_allocate(allocator* self, uint32_t size) {
    reinterpret_cast<counting_allocator*>(self)->allocations++;
    return std::malloc(size);
}
void counting_free(allocator* self, void* pointer) {
    reinterpret_cast<counting_allocator*>(self)->frees++;
    std::free(pointer);
}

// The two hooks are installed after allocator_instantiate has filled in the base.
void make_counting(counting_allocator& storage) {
    allocator_instantiate(&storage.base);
    storage.base.allocate = counting_allocate;
    storage.base.free = counting_free;
}

struct thing {
    object_header header;
    int value;
};

// The counting allocator is pushed on this thread only. The worker still sees
// malloc_allocator_get() and a stack of its own, and the object it makes records that allocator in
// its header.
TEST(MemoryThreads, EachThreadHasItsOwnAllocatorStack) {
    counting_allocator counter{};
    make_counting(counter);
    push_allocator(&counter.base);

    allocator* seen_in_thread = nullptr;
    stack* stack_in_thread = nullptr;
    thing* made_in_thread = nullptr;
    std::thread worker([&] {
        seen_in_thread = get_current_allocator();
        stack_in_thread = get_allocator_stack();
        made_in_thread = static_cast<thing*>(object_instantiate(nullptr, sizeof(thing)));
    });
    worker.join();
    EXPECT_EQ(seen_in_thread, malloc_allocator_get());
    EXPECT_NE(stack_in_thread, get_allocator_stack());
    ASSERT_NE(made_in_thread, nullptr);
    EXPECT_EQ(made_in_thread->header.allocator, malloc_allocator_get());

    // Retired on another thread than its maker's: freed through the allocator it recorded.
    thing* made_here = static_cast<thing*>(object_instantiate(nullptr, sizeof(thing)));
    std::thread retirer([&] {
        object_retire(made_here);
        object_retire(made_in_thread);
    });
    retirer.join();
    // Only made_here went through the counting allocator. So there is one allocation and one free,
    // even though both objects were retired on a thread where the counting allocator was never
    // pushed.
    EXPECT_EQ(counter.allocations.load(), 1);
    EXPECT_EQ(counter.frees.load(), 1);
    // Leaves this thread's stack as it was before the test.
    EXPECT_EQ(pop_allocator(), &counter.base);
}

TEST(MemoryThreads, ThreadEndGivesBackItsStackChunks) {
    counting_allocator counter{};
    make_counting(counter);
    std::thread worker([&] {
        // The first chunk is full after 1023 pushes; the next chunk comes from the top allocator.
        for (int i = 0; i < 1024; ++i) push_allocator(&counter.base);
        // The count is 1025 after 1024 pushes, so a new thread's stack already holds one entry.
        EXPECT_EQ(get_allocator_stack()->count(get_allocator_stack()), 1025u);
    });
    worker.join();
    // The second chunk was taken once from the counting allocator and given back once when the
    // worker ended.
    EXPECT_EQ(counter.allocations.load(), 1);
    EXPECT_EQ(counter.frees.load(), 1);
}

// Eight threads make and retire 2000 objects each, all at the same time.
TEST(MemoryThreads, ManyThreadsAllocateAtOnce) {
    std::atomic<int> failures{0};
    std::thread workers[8];
    for (auto& w : workers)
        w = std::thread([&] {
            for (int i = 0; i < 2000; ++i) {
                auto* t = static_cast<thing*>(object_instantiate(nullptr, sizeof(thing)));
                // Every fresh object must be non-null with value zero. Writing i before retiring
                // means memory handed out again without clearing would show up here.
                if (!t || t->value != 0) ++failures;
                if (t) t->value = i;
                object_retire(t);
            }
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
