// ctest-labels: threads
// Built by memory_keys.cmake: the allocator layer must not depend on the keys it failed to create.
#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>
#include <vector>

#include "library/memory.h"
#include "library/stack.h"
#include "tests/support/log_capture.h"

namespace {

struct thing {
    object_header header;
    int value;
};

// Takes every key the process can still have.
std::vector<pthread_key_t> exhaust_keys() {
    std::vector<pthread_key_t> keys;
    pthread_key_t key;
    while (pthread_key_create(&key, nullptr) == 0) keys.push_back(key);
    return keys;
}

void use_allocators(int& failures) {
    thing* t = static_cast<thing*>(object_instantiate(nullptr, sizeof(thing)));
    if (!t || t->header.allocator != malloc_allocator_get()) ++failures;
    push_allocator(noop_allocator_get());
    if (get_current_allocator() != noop_allocator_get()) ++failures;
    if (pop_allocator() != noop_allocator_get()) ++failures;
    if (get_current_allocator() != malloc_allocator_get()) ++failures;
    object_retire(t);
}

TEST(MemoryKeys, WithoutKeysEachThreadStillHasItsOwnStack) {
    log_capture capture;
    std::vector<pthread_key_t> keys = exhaust_keys();

    int failures = 0;
    use_allocators(failures);
    stack* main_stack = get_allocator_stack();
    stack* thread_stack = nullptr;
    int thread_failures = 0;
    std::thread worker([&] {
        use_allocators(thread_failures);
        thread_stack = get_allocator_stack();
    });
    worker.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(thread_failures, 0);
    EXPECT_NE(main_stack, thread_stack);
    EXPECT_EQ(main_stack, get_allocator_stack());

    // Each failure is reported once, by the function that met it; no key is tried again.
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].category, "QUIL_LIBRARY_MEMORY");
    EXPECT_EQ(lines[0].priority, LOG_ERROR);
    EXPECT_EQ(lines[0].text, "error, stack key create");
    EXPECT_EQ(lines[0].function, "init_allocator_override_key");
    EXPECT_EQ(lines[1].text, "error, stack key create");
    EXPECT_EQ(lines[1].function, "get_allocator_stack");

    for (pthread_key_t key : keys) pthread_key_delete(key);
}

}  // namespace
