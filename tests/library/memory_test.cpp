/*
 * These tests check the object layer: object_instantiate either prepares caller storage or
 * allocates from the allocator at the top of the calling thread's stack, and it records the mark,
 * size and allocator in each object's header. On retire, an object runs its release hook and is
 * then freed through the allocator recorded in its header, or, for caller storage, is marked raw.
 * object_clone copies an object into fresh memory from the current allocator. Failures are logged
 * in category QUIL_LIBRARY_MEMORY, which the tests check through log_capture.
 */
#include "library/memory.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "library/stack.h"
#include "tests/support/log_capture.h"

// The warning from memory_allocate is emitted by code in memory_impl.h that this file includes, so
// a call made from here logs under this category.
LOG_CATEGORY(TEST_MEMORY);

namespace {

// The header comes first so that the object functions can treat a thing pointer as its header.
struct thing {
    object_header header;
    int value;
    char bytes[20];
};

std::string address_text(const void* p) {
    char text[32];
    // The pointer is printed in hex without a prefix, to build the same text that the library's
    // error messages contain.
    std::snprintf(text, sizeof text, "%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
    return text;
}

// Counts what goes through it and hands out malloc memory.
struct counting_allocator {
    // base must stay the first member so that the callbacks can reinterpret an allocator pointer
    // as the whole counting_allocator.
    allocator base;
    int allocations;
    int frees;
};

void* counting_allocate(allocator* self, uint32_t size) {
    reinterpret_cast<counting_allocator*>(self)->allocations++;
    return std::malloc(size);
}
void counting_free(allocator* self, void* pointer) {
    reinterpret_cast<counting_allocator*>(self)->frees++;
    std::free(pointer);
}

counting_allocator* counting_allocator_instantiate(counting_allocator* storage) {
    // The storage is instantiated first, which zeroes the counters, and only then are the base set
    // up and its two callbacks overridden.
    auto* self = static_cast<counting_allocator*>(object_instantiate(storage, sizeof(counting_allocator)));
    allocator_instantiate(&self->base);
    self->base.allocate = counting_allocate;
    self->base.free = counting_free;
    return self;
}

int released;
// A release hook returns 1 on success and 0 on failure; both versions count their calls in
// released.
int release_ok(void*) { ++released; return 1; }
int release_fails(void*) { ++released; return 0; }

TEST(Memory, FreshObjectIsZeroedAndRecordsItsAllocator) {
    counting_allocator counter{};
    counting_allocator_instantiate(&counter);
    push_allocator(&counter.base);
    auto* t = static_cast<thing*>(object_instantiate(nullptr, sizeof(thing)));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->header.mark, OBJECT_MARK_INSTANTIATED);
    EXPECT_EQ(t->header.size, sizeof(thing));
    EXPECT_EQ(t->header.allocator, &counter.base);
    EXPECT_EQ(t->header.release, nullptr);
    EXPECT_EQ(t->value, 0);
    EXPECT_EQ(pop_allocator(), &counter.base);

    // Retiring after the pop still frees through the allocator that produced it.
    object_retire(t);
    EXPECT_EQ(counter.allocations, 1);
    EXPECT_EQ(counter.frees, 1);
}

TEST(Memory, InstantiatedStorageIsLeftUntouched) {
    thing t;
    std::memset(&t, 0x5A, sizeof t);
    t.header.mark = OBJECT_MARK_INSTANTIATED;
    t.header.size = 3;
    // Storage already marked as instantiated is returned untouched, even with a wrong size of 3
    // and garbage in the body.
    EXPECT_EQ(object_instantiate(&t, sizeof t), &t);
    EXPECT_EQ(t.header.size, 3u);
    EXPECT_EQ(t.value, 0x5A5A5A5A);

    // Any other mark: the whole object is zeroed, header included.
    for (uint16_t mark : {uint16_t(0), OBJECT_MARK_RAW, uint16_t(0x1234)}) {
        std::memset(&t, 0x5A, sizeof t);
        t.header.mark = mark;
        object_instantiate(&t, sizeof t);
        EXPECT_EQ(t.header.mark, OBJECT_MARK_INSTANTIATED);
        EXPECT_EQ(t.header.size, sizeof t);
        EXPECT_EQ(t.header.allocator, nullptr);
        EXPECT_EQ(t.header.release, nullptr);
        EXPECT_EQ(t.value, 0);
    }
}

TEST(Memory, RetireOnCallerStorageTwiceLogsAndChangesNothing) {
    log_capture capture;
    thing t{};
    object_instantiate(&t, sizeof t);
    object_set_release_hook(&t, release_ok);
    released = 0;
    // Retiring caller storage runs the hook and marks it raw without freeing it; a second retire
    // finds no instantiated mark, so it logs an error and skips the hook.
    object_retire(&t);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(t.header.mark, OBJECT_MARK_RAW);
    EXPECT_EQ(capture.size(), 0u);

    object_retire(&t);
    EXPECT_EQ(released, 1);
    ASSERT_EQ(capture.size(), 1u);
    const captured_line line = capture.lines()[0];
    EXPECT_EQ(line.category, "QUIL_LIBRARY_MEMORY");
    EXPECT_EQ(line.priority, LOG_ERROR);
    EXPECT_EQ(line.text, "object '" + address_text(&t) + "' hasn't been instantiated.");
    EXPECT_EQ(line.function, "object_retire");
    EXPECT_EQ(line.file, "library/memory.cpp");

    // Raw storage is instantiated afresh, zeroed.
    t.value = 7;
    object_instantiate(&t, sizeof t);
    EXPECT_EQ(t.value, 0);
    EXPECT_EQ(t.header.release, nullptr);
}

TEST(Memory, FailedReleaseIsLoggedAndMemoryStillFreed) {
    counting_allocator counter{};
    counting_allocator_instantiate(&counter);
    push_allocator(&counter.base);
    void* t = object_instantiate(nullptr, sizeof(thing));
    pop_allocator();
    object_set_release_hook(t, release_fails);
    log_capture capture;
    const std::string expected = "object '" + address_text(t) + "' could not be released.";
    // The hook returns 0, yet retire still frees the memory and only logs the failure.
    object_retire(t);
    EXPECT_TRUE(capture.contains("QUIL_LIBRARY_MEMORY", LOG_ERROR, expected));
    EXPECT_EQ(counter.frees, 1);
}

TEST(Memory, RefusingAllocatorLogsTwoLinesAndYieldsNull) {
    log_capture capture;
    push_allocator(noop_allocator_get());
    EXPECT_EQ(get_current_allocator(), noop_allocator_get());
    // The noop allocator refuses each request, and each refusal logs two lines: an error from
    // noop_allocate and then a warning from memory_allocate. The first pair comes from
    // object_instantiate and the second from the direct call below.
    EXPECT_EQ(object_instantiate(nullptr, sizeof(thing)), nullptr);
    EXPECT_EQ(memory_allocate(16), nullptr);
    pop_allocator();
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].category, "QUIL_LIBRARY_MEMORY");
    EXPECT_EQ(lines[0].priority, LOG_ERROR);
    EXPECT_EQ(lines[0].text, "You are not supposed to call this.");
    EXPECT_EQ(lines[0].function, "noop_allocate");
    EXPECT_EQ(lines[1].category, "QUIL_LIBRARY_MEMORY");
    EXPECT_EQ(lines[1].priority, LOG_WARNING);
    EXPECT_EQ(lines[1].text, "Not enough memory left!");
    EXPECT_EQ(lines[1].function, "memory_allocate");
    EXPECT_EQ(lines[1].file, "library/memory_impl.h");
    // From this file, the warning carries this file's category.
    EXPECT_EQ(lines[3].category, "TEST_MEMORY");
    EXPECT_EQ(lines[3].text, "Not enough memory left!");
    EXPECT_EQ(lines[3].file, "library/memory_impl.h");
}

TEST(Memory, PopOfLastAllocatorLogsAndKeepsIt) {
    log_capture capture;
    stack* allocators = get_allocator_stack();
    // Only the malloc allocator is at the bottom of the stack, so popping it is refused with an
    // error and the allocator is returned while it stays in place.
    ASSERT_EQ(allocators->count(allocators), 1u);
    EXPECT_EQ(pop_allocator(), malloc_allocator_get());
    EXPECT_EQ(allocators->count(allocators), 1u);
    EXPECT_EQ(get_current_allocator(), malloc_allocator_get());
    EXPECT_TRUE(capture.contains("QUIL_LIBRARY_MEMORY", LOG_ERROR, "tried to pop top allocator."));
}

TEST(Memory, CloneCopiesBodyWithOwnHeader) {
    counting_allocator counter{};
    counting_allocator_instantiate(&counter);
    thing t{};
    object_instantiate(&t, sizeof t);
    t.value = 42;
    std::strcpy(t.bytes, "clone me");
    push_allocator(&counter.base);
    // The clone is allocated from the pushed allocator and gets a header of its own; the body,
    // including the byte array, is copied from the original.
    auto* copy = static_cast<thing*>(object_clone(&t));
    pop_allocator();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->header.mark, OBJECT_MARK_INSTANTIATED);
    EXPECT_EQ(copy->header.allocator, &counter.base);
    EXPECT_EQ(copy->header.size, sizeof t);
    EXPECT_EQ(copy->value, 42);
    EXPECT_STREQ(copy->bytes, "clone me");
    object_retire(copy);
    EXPECT_EQ(counter.frees, 1);

    EXPECT_EQ(object_clone(nullptr), nullptr);
}

TEST(Memory, CloneOfObjectThatOwnsMemoryIsRefused) {
    log_capture capture;
    thing t{};
    object_instantiate(&t, sizeof t);
    // An object with a release hook is taken to own further memory, which a byte copy would share,
    // so cloning it is refused with an error.
    object_set_release_hook(&t, release_ok);
    EXPECT_EQ(object_clone(&t), nullptr);
    EXPECT_TRUE(capture.contains("QUIL_LIBRARY_MEMORY", LOG_ERROR,
                                 "object '" + address_text(&t) + "' owns further memory and cannot be cloned."));
}

}  // namespace
