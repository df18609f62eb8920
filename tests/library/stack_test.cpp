/*
 * Tests a chunked stack of pointer items: push, pop, top, count, dup, swap, clear and init,
 * checked around the boundary between chunks. Chunks form a ring reached through current, which
 * chunks() walks to count them. current is null when the stack holds no chunk. Items are small
 * integers cast to pointers, so the null items that dup and swap produce on a short stack stand
 * apart from them.
 */
#include "library/stack.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

void* item(uintptr_t n) { return reinterpret_cast<void*>(n); }

struct StackTest : ::testing::Test {
    stack* s = stack_instantiate(nullptr);
    ~StackTest() override {
        s->clear(s);
        object_retire(s);
    }
    // Follows next from current until it comes back to current, counting each chunk of the ring.
    uint32_t chunks() const {
        if (!s->current) return 0;
        uint32_t n = 0;
        stack_chunk* c = s->current;
        do { ++n; c = c->next; } while (c != s->current);
        return n;
    }
};

TEST_F(StackTest, EmptyStackYieldsNull) {
    EXPECT_EQ(s->pop(s), nullptr);
    EXPECT_EQ(s->top(s), nullptr);
    EXPECT_EQ(s->count(s), 0u);
    // A stack just given its chunk gives it back at the first pop.
    s->init(s);
    EXPECT_EQ(chunks(), 1u);
    EXPECT_EQ(s->pop(s), nullptr);
    EXPECT_EQ(s->current, nullptr);
}

TEST_F(StackTest, ChunkBoundary) {
    // 1024 items fill one chunk; the 1025th opens a second, and popping that item gives the second
    // chunk back.
    for (uintptr_t i = 1; i <= 1024; ++i) s->push(s, item(i));
    EXPECT_EQ(chunks(), 1u);
    s->push(s, item(1025));
    EXPECT_EQ(chunks(), 2u);
    EXPECT_EQ(s->count(s), 1025u);
    EXPECT_EQ(s->pop(s), item(1025));
    EXPECT_EQ(chunks(), 1u);
    EXPECT_EQ(s->top(s), item(1024));
    EXPECT_EQ(s->pop(s), item(1024));
    // Popping the last item of the last chunk leaves current null.
    for (uintptr_t i = 1023; i >= 1; --i) ASSERT_EQ(s->pop(s), item(i));
    EXPECT_EQ(s->current, nullptr);
}

TEST_F(StackTest, CountOverThreeChunksAndOrder) {
    // 3000 items need three chunks of 1024.
    for (uintptr_t i = 1; i <= 3000; ++i) s->push(s, item(i));
    EXPECT_EQ(s->count(s), 3000u);
    EXPECT_EQ(chunks(), 3u);
    for (uintptr_t i = 3000; i >= 1; --i) ASSERT_EQ(s->pop(s), item(i));
    EXPECT_EQ(s->count(s), 0u);
    EXPECT_EQ(s->current, nullptr);
}

TEST_F(StackTest, DupAndSwap) {
    s->dup(s);  // empty: a null item
    EXPECT_EQ(s->count(s), 1u);
    EXPECT_EQ(s->pop(s), nullptr);

    s->push(s, item(1));
    s->push(s, item(2));
    s->dup(s);
    EXPECT_EQ(s->count(s), 3u);
    EXPECT_EQ(s->pop(s), item(2));
    // After dup and one pop the stack is 1, 2 with 2 on top; swap puts 1 on top, so the pops yield
    // 1, then 2.
    s->swap(s);
    EXPECT_EQ(s->pop(s), item(1));
    EXPECT_EQ(s->pop(s), item(2));

    s->push(s, item(7));  // one item: a null lands above it
    s->swap(s);
    EXPECT_EQ(s->count(s), 2u);
    EXPECT_EQ(s->pop(s), nullptr);
    EXPECT_EQ(s->pop(s), item(7));

    s->swap(s);  // empty: two nulls
    EXPECT_EQ(s->count(s), 2u);
}

TEST_F(StackTest, SwapAcrossChunkBoundary) {
    for (uintptr_t i = 1; i <= 1025; ++i) s->push(s, item(i));
    // The top two items sit in different chunks, 1025 in the second and 1024 in the first, and
    // swap exchanges them across that boundary.
    s->swap(s);
    EXPECT_EQ(s->count(s), 1025u);
    EXPECT_EQ(s->pop(s), item(1024));
    EXPECT_EQ(s->pop(s), item(1025));
    EXPECT_EQ(s->pop(s), item(1023));
}

TEST_F(StackTest, ClearThenPushWithoutInit) {
    for (uintptr_t i = 1; i <= 2000; ++i) s->push(s, item(i));
    // clear returns 1 and drops every chunk; a later push works without init.
    EXPECT_EQ(s->clear(s), 1);
    EXPECT_EQ(s->current, nullptr);
    s->push(s, item(9));
    EXPECT_EQ(s->top(s), item(9));
    EXPECT_EQ(s->count(s), 1u);
}

}  // namespace
