// ctest-labels: threads
#include "scripting/bytecode_stream.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/scripting/counting_allocator.h"
#include "tests/scripting/lowered_threshold.h"
#include "tests/support/log_capture.h"

// Declares the stream's log category so that lowered_threshold can lower its threshold in these
// tests.
DECLARE_LOG_CATEGORY(QUIL_SCRIPTING_BYTECODE_STREAM);

namespace {

// Uses get_atom, a lookup, and item types are compared with the result by pointer.
atom* type_of(const char* name) {
    dictionary* d = get_dictionary();
    return d->get_atom(d, name);
}

// Items handed out by pop and by the iterators are freed through the current allocator, so they
// must be given back while the allocator that made them is current.
void give_back(typed_value* item) {
    allocator* current = get_current_allocator();
    current->free(current, item);
}

// Pops every item, tail first, as integers.
std::vector<int> pop_integers(bytecode_stream* s) {
    std::vector<int> out;
    // pop hands out a copy of the tail item and returns null once the stream is empty.
    while (typed_value* item = s->pop(s)) {
        EXPECT_EQ(item->type, type_of("integer"));
        out.push_back(value_to_integer(item->value));
        give_back(item);
    }
    return out;
}

// Walks with an iterator step until the walk is over.
std::vector<int> walk(bytecode_stream_iterator* it, typed_value* (*bytecode_stream_iterator::*step)(bytecode_stream_iterator*)) {
    std::vector<int> out;
    // step points to the iterator's next or previous field, which is called on it until it returns
    // null.
    while (typed_value* item = (it->*step)(it)) {
        out.push_back(value_to_integer(item->value));
        give_back(item);
    }
    return out;
}

// Appends in the given order, so head to tail matches the list and pop returns it reversed.
bytecode_stream* stream_of(std::initializer_list<int> values) {
    bytecode_stream* s = bytecode_stream_instantiate(nullptr);
    for (int v : values) s->append_integer(s, v);
    return s;
}

TEST(BytecodeStream, PopTakesTheTailWhateverEndWasBuilt) {
    bytecode_stream* appended = bytecode_stream_instantiate(nullptr);
    bytecode_stream* prepended = bytecode_stream_instantiate(nullptr);
    for (int v : {1, 2, 3}) {
        appended->append_integer(appended, v);
        prepended->prepend_integer(prepended, v);
    }
    EXPECT_EQ(appended->count(appended), 3);
    EXPECT_EQ(pop_integers(appended), (std::vector<int>{3, 2, 1}));
    // Each prepend puts its value at the head, so 1 stays at the tail and pops first.
    EXPECT_EQ(pop_integers(prepended), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(appended->tail, nullptr);
    EXPECT_EQ(appended->count(appended), 0);
    object_retire(appended);
    object_retire(prepended);
}

TEST(BytecodeStream, RingOfOneAndEmptyStream) {
    bytecode_stream* s = bytecode_stream_instantiate(nullptr);
    lowered_threshold log_threshold(&log_category_QUIL_SCRIPTING_BYTECODE_STREAM);
    log_capture log;
    // An empty pop returns null and, as checked below, logs nothing even with the threshold
    // lowered.
    EXPECT_EQ(s->pop(s), nullptr);
    s->prepend_integer(s, 9);
    ASSERT_NE(s->tail, nullptr);
    // A single node is a ring whose next and prev both point to itself.
    EXPECT_EQ(s->tail->next, s->tail);
    EXPECT_EQ(s->tail->prev, s->tail);
    EXPECT_EQ(pop_integers(s), std::vector<int>{9});
    EXPECT_EQ(s->tail, nullptr);
    const std::vector<captured_line> lines = log.lines_of("QUIL_SCRIPTING_BYTECODE_STREAM");
    EXPECT_TRUE(lines.empty());
    object_retire(s);
}

TEST(BytecodeStream, PushOfPoppedItemRestoresTheStream) {
    bytecode_stream* s = bytecode_stream_instantiate(nullptr);
    dictionary* d = get_dictionary();
    atom* route = d->new_atom(d, "route");
    // Each append call returns the stream, so the calls chain.
    s->append_integer(s, -2)->append_float(s, 1.5f)->append_atom(s, route);
    typed_value* last = s->pop(s);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->type, type_of("atom"));
    EXPECT_EQ(last->value, reinterpret_cast<uintptr_t>(route));
    s->push(s, last);  // consumes the item

    bytecode_stream_iterator it;
    s->get_iterator(s, &it);
    // The expected words are the 32-bit encodings of the appended -2 and 1.5f and the atom
    // pointer, read head to tail, which shows the pushed item is back at the tail.
    const typed_value expected[] = {{0xFFFFFFFEu, type_of("integer")},
                                    {0x3FC00000u, type_of("float")},
                                    {reinterpret_cast<uintptr_t>(route), type_of("atom")}};
    for (const typed_value& e : expected) {
        typed_value* item = it.next(&it);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->value, e.value);
        EXPECT_EQ(item->type, e.type);
        give_back(item);
    }
    EXPECT_EQ(it.next(&it), nullptr);
    object_retire(&it);
    object_retire(s);
}

TEST(BytecodeStream, IteratorsWalkBothWaysAndStorageIsReused) {
    bytecode_stream* s = stream_of({1, 2, 3});
    bytecode_stream_iterator it;
    it.header.mark = 0;
    ASSERT_EQ(s->get_iterator(s, &it), &it);
    EXPECT_EQ(walk(&it, &bytecode_stream_iterator::next), (std::vector<int>{1, 2, 3}));
    // The same storage, still live, is made fresh for the next walk.
    ASSERT_EQ(s->get_reverse_iterator(s, &it), &it);
    EXPECT_EQ(walk(&it, &bytecode_stream_iterator::previous), (std::vector<int>{3, 2, 1}));
    // Turning round mid-walk: previous from the tail steps towards the head.
    s->get_iterator(s, &it);
    // One step forward hands out the head, which is given back at once.
    give_back(it.next(&it));
    EXPECT_EQ(walk(&it, &bytecode_stream_iterator::previous), (std::vector<int>{2, 1}));
    object_retire(&it);

    bytecode_stream* empty = bytecode_stream_instantiate(nullptr);
    // With null storage get_iterator allocates the iterator, which the caller then retires; on an
    // empty stream neither direction yields an item.
    bytecode_stream_iterator* fresh = empty->get_iterator(empty, nullptr);
    EXPECT_EQ(fresh->next(fresh), nullptr);
    object_retire(fresh);
    fresh = empty->get_reverse_iterator(empty, nullptr);
    EXPECT_EQ(fresh->previous(fresh), nullptr);
    object_retire(fresh);
    object_retire(empty);
    object_retire(s);
}

TEST(BytecodeStream, AssignCopiesAndSelfAssignEmpties) {
    bytecode_stream* source = stream_of({4, 5, 6});
    bytecode_stream* target = stream_of({7});
    // assign returns its target, drops the target's 7 and copies source's items, leaving source as
    // it was.
    EXPECT_EQ(target->assign(target, source), target);
    EXPECT_EQ(source->count(source), 3);
    EXPECT_EQ(pop_integers(target), (std::vector<int>{6, 5, 4}));
    // Assigning a stream to itself leaves it empty.
    source->assign(source, source);
    EXPECT_EQ(source->count(source), 0);
    object_retire(source);
    object_retire(target);
}

TEST(BytecodeStream, NullNodesAreRefusedWithAWarning) {
    bytecode_stream* s = stream_of({1});
    lowered_threshold log_threshold(&log_category_QUIL_SCRIPTING_BYTECODE_STREAM);
    log_capture log;
    // A null node is refused: the stream is returned unchanged with its one item, and one warning
    // is logged per call.
    EXPECT_EQ(s->append_node(s, nullptr), s);
    EXPECT_EQ(s->prepend_node(s, nullptr), s);
    EXPECT_EQ(s->count(s), 1);
    const std::vector<captured_line> lines = log.lines_of("QUIL_SCRIPTING_BYTECODE_STREAM");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].priority, LOG_WARNING);
    EXPECT_EQ(lines[0].function, "bytecode_stream_append_node");
    EXPECT_EQ(lines[0].text, "tried to append null node.");
    EXPECT_EQ(lines[1].function, "bytecode_stream_prepend_node");
    // Both refusals log the same text, so only the function name tells them apart.
    EXPECT_EQ(lines[1].text, "tried to append null node.");
    object_retire(s);
}

TEST(BytecodeStream, DestroyComplainsAndEmptiesTheStream) {
    bytecode_stream* s = stream_of({1, 2});
    lowered_threshold log_threshold(&log_category_QUIL_SCRIPTING_BYTECODE_STREAM);
    log_capture log;
    // destroy still empties the stream and returns 1, and logs an error whose text starts with the
    // quoted words followed by the caller.
    EXPECT_EQ(s->destroy(s), 1);
    EXPECT_EQ(s->tail, nullptr);
    const std::vector<captured_line> lines = log.lines_of("QUIL_SCRIPTING_BYTECODE_STREAM");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, LOG_ERROR);
    EXPECT_EQ(lines[0].function, "bytecode_stream_destroy");
    // rfind from position 0 can only match at the start, so this checks a prefix.
    EXPECT_EQ(lines[0].text.rfind("DEPRECATED, don't call this method anymore. caller is: ", 0), 0u);
    s->append_integer(s, 3);  // still usable
    EXPECT_EQ(pop_integers(s), std::vector<int>{3});
    object_retire(s);
}

TEST(BytecodeStream, RetiringFreesEveryNodeButForgottenOnesStay) {
    pushed_counting_allocator counting;
    bytecode_stream* s = stream_of({1, 2, 3});
    // One block for the stream and one per node: 1 + 3.
    EXPECT_EQ(counting.allocations(), 4);
    object_retire(s);
    EXPECT_EQ(counting.frees(), 4);

    bytecode_stream* forgetful = stream_of({1, 2});
    bytecode_node* kept = forgetful->tail;
    // forget detaches the nodes without freeing them, so retiring the stream frees only its own
    // block.
    EXPECT_EQ(forgetful->forget(forgetful), 1);
    EXPECT_EQ(forgetful->count(forgetful), 0);
    object_retire(forgetful);
    EXPECT_EQ(counting.frees(), 5);  // the stream only
    // Whoever kept the nodes can hand them to another stream.
    bytecode_stream* keeper = bytecode_stream_instantiate(nullptr);
    // Setting the tail is enough to hand over the ring, since pop starts from the tail.
    keeper->tail = kept;
    EXPECT_EQ(pop_integers(keeper), (std::vector<int>{2, 1}));
    object_retire(keeper);
    // Draining and retiring keeper frees the handed-over nodes, the popped items and keeper
    // itself, so every allocation is matched.
    EXPECT_EQ(counting.frees(), counting.allocations());
}

TEST(BytecodeStream, NoMemoryForAnItemLeavesTheStreamAlone) {
    bytecode_stream* s = stream_of({1, 2});
    bytecode_stream_iterator it;
    it.header.mark = 0;
    s->get_iterator(s, &it);
    {
        log_capture log;
        push_allocator(noop_allocator_get());
        // With no memory for the item copy, pop and next return null and change neither the stream
        // nor the iterator's place.
        EXPECT_EQ(s->pop(s), nullptr);
        EXPECT_EQ(it.next(&it), nullptr);
        pop_allocator();
        const std::vector<captured_line> lines = log.lines_of("QUIL_SCRIPTING_BYTECODE_STREAM");
        // Two lines, one for each failed call.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(log.contains("QUIL_LIBRARY_MEMORY", LOG_ERROR, "You are not supposed to call this."));
        EXPECT_EQ(lines[0].priority, LOG_WARNING);
        EXPECT_EQ(lines[0].function, "memory_allocate");
        EXPECT_EQ(lines[0].text, "Not enough memory left!");
    }
    // Once memory is back, the iterator still starts at the head and the stream still holds both
    // items.
    EXPECT_EQ(walk(&it, &bytecode_stream_iterator::next), (std::vector<int>{1, 2}));
    EXPECT_EQ(pop_integers(s), (std::vector<int>{2, 1}));
    object_retire(&it);
    object_retire(s);
}

TEST(BytecodeStream, StreamsOfDifferentThreadsShareNothing) {
    dictionary* d = get_dictionary();
    // The atom is made before the threads start, and both threads compare items with it.
    atom* word = d->new_atom(d, "threaded-word");
    auto build_and_drain = [word](int seed) {
        for (int round = 0; round < 200; ++round) {
            bytecode_stream* s = bytecode_stream_instantiate(nullptr);
            // Each pass adds three items, so every stream ends with 30 items, 10 of them the atom.
            for (int i = 0; i < 10; ++i) s->append_integer(s, seed + i)->prepend_atom(s, word)->append_float(s, 0.5f);
            int atoms = 0;
            while (typed_value* item = s->pop(s)) {
                atoms += item->type == type_of("atom") && item->value == reinterpret_cast<uintptr_t>(word);
                give_back(item);
            }
            EXPECT_EQ(atoms, 10);
            object_retire(s);
        }
    };
    // Each thread builds and drains only its own streams, and the counts are expected to hold in
    // both.
    std::thread other(build_and_drain, 1000);
    build_and_drain(0);
    other.join();
}

}  // namespace
