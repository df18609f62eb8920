// ctest-labels: threads
// A receiver in hand-off mode driven from both sides at once through its public calls: one
// thread peeks and evaluates while the sending thread makes new fifos, sends to new selectors,
// defines new selectors and redefines the one being evaluated. Under ThreadSanitizer a read of
// anything the other side writes meanwhile is reported; the results show every message taken
// once, in order, by the handler defined when it was evaluated.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "messaging/receiver.h"
#include "scripting/compile.h"
#include "scripting/dictionary.h"
#include "tests/support/log_capture.h"
#include "tests/support/watched_allocator.h"

namespace {

constexpr int kTicks = 4000;

// What the evaluating thread saw: written there only, published by the count.
struct ticks_seen {
    int value[kTicks + 1];
    char handler[kTicks + 1];
    std::atomic<int> count{0};
    std::atomic<int> wrong_thread{0};
    std::thread::id evaluating;  // set by the evaluating thread before it evaluates
} seen;

void record(int value, char handler) {
    if (std::this_thread::get_id() != seen.evaluating) seen.wrong_thread.fetch_add(1);
    int n = seen.count.load(std::memory_order_relaxed);
    if (n <= kTicks) {
        seen.value[n] = value;
        seen.handler[n] = handler;
    }
    seen.count.store(n + 1, std::memory_order_release);
}

void tick_a(receiver*, int value, message_stamp*) { record(value, 'a'); }
void tick_b(receiver*, int value, message_stamp*) { record(value, 'b'); }

// The evaluating side's "now", on its own stack.
struct now_stamp {
    message_stamp stamp;
    explicit now_stamp(double time) {
        stamp.header.mark = 0;
        message_stamp_instantiate(&stamp);
        stamp.time = time;
    }
    ~now_stamp() { object_retire(&stamp); }
};

class HandOffReceiver : public ::testing::Test {
  protected:
    void SetUp() override {
        seen.count.store(0);
        seen.wrong_thread.store(0);
        r = receiver_instantiate(nullptr);
        dictionary* dict = get_dictionary();
        tick = dict->new_atom(dict, "tick");
        define(tick, tick_a);
        receiver_hand_off(r);
    }
    void TearDown() override { object_retire(r); }

    void define(atom* selector, void (*handler)(receiver*, int, message_stamp*)) {
        bytecode_stream* description = compile_cstring("integer", nullptr);
        r->define(r, selector, description, reinterpret_cast<message_handler>(handler));
        object_retire(description);
    }
    int send(const std::string& text, double time, int immediate) {
        message_stamp* stamp = message_stamp_instantiate(nullptr);
        stamp->time = time;
        stamp->immediate = immediate;
        return r->receive(r, compile_cstring(text.c_str(), nullptr), stamp);
    }
    // Ticks 0, 1, ... due at those times.
    void queue_ticks(int from, int count) {
        for (int i = from; i < from + count; ++i)
            send("integer:" + std::to_string(i) + " tick", i, 0);
    }
    // A selector no message has used: number atoms far above anything else in the tests.
    static atom* fresh(int n) {
        dictionary* dict = get_dictionary();
        return dict->new_number_atom(dict, 1000000u + unsigned(n));
    }
    // Runs the loop on a thread of its own, the evaluating side; returns once it has begun.
    static std::thread start_evaluating(std::function<void()> loop) {
        std::atomic<bool> started{false};
        std::thread thread([&started, loop] {
            seen.evaluating = std::this_thread::get_id();
            started.store(true, std::memory_order_release);
            loop();
        });
        while (!started.load(std::memory_order_acquire)) std::this_thread::yield();
        return thread;
    }
    void expect_ticks_in_order(int count) {
        ASSERT_EQ(seen.count.load(), count);
        for (int i = 0; i < count; ++i) ASSERT_EQ(seen.value[i], i) << "tick " << i;
        EXPECT_EQ(seen.wrong_thread.load(), 0);
    }

    receiver* r = nullptr;
    atom* tick = nullptr;
    // Outlives the receiver: what was made from it is freed through it when the receiver goes.
    watched_allocator sending;
};

// The evaluating thread finds its selector's fifo while the sender adds fifos for new
// selectors, by open_fifo and by messages sent at once.
TEST_F(HandOffReceiver, EvaluatingThreadFindsItsFifoWhileTheSenderMakesNewOnes) {
    constexpr int kSelectors = 4000;
    queue_ticks(0, kTicks);
    std::atomic<bool> stop{false};
    std::atomic<int> early{0};
    std::thread evaluating = start_evaluating([&] {
        for (double now = 0; !stop.load(std::memory_order_acquire); now += 0.25) {
            now_stamp at(now);
            fifo_node* next = r->peek_pending(r, tick, &at.stamp);
            if (next && next->stamp->time > now) early.fetch_add(1);
            r->eval_pending(r, tick, &at.stamp);
        }
        now_stamp end(1e12);
        r->eval_pending(r, tick, &end.stamp);
    });

    log_capture capture;  // every message to a new selector has no definition: one warning each
    for (int i = 0; i < kSelectors; ++i) {
        if (i % 2) {
            r->open_fifo(r, fresh(i));
        } else {
            send("integer:1 fresh-" + std::to_string(i), 0, 1);
        }
    }
    stop.store(true, std::memory_order_release);
    evaluating.join();

    expect_ticks_in_order(kTicks);
    EXPECT_EQ(early.load(), 0);
    EXPECT_EQ(r->fifos.size(&r->fifos), 1u + kSelectors);
    EXPECT_EQ(capture.count("QUIL_MESSAGING_DISPATCHER", LOG_WARNING,
                            "description not found for verb 'fresh-0'"),
              1u);
    size_t undefined = 0;
    for (const captured_line& line : capture.lines_of("QUIL_MESSAGING_DISPATCHER"))
        undefined += line.text.rfind("description not found for verb 'fresh-", 0) == 0;
    EXPECT_EQ(undefined, size_t(kSelectors / 2));
}

// One tick is evaluated per round while the sender defines new selectors and redefines "tick"
// back and forth: every tick reaches a whole definition, and the argument types a redefinition
// replaces are freed by the sender, never under the evaluating thread.
TEST_F(HandOffReceiver, DefinitionsChangeWhileTheOtherThreadDispatches) {
    constexpr int kDefines = 3000;
    watch(sending);
    push_allocator(&sending.base);
    queue_ticks(0, kTicks);
    std::thread evaluating = start_evaluating([&] {
        for (int round = 0; seen.count.load(std::memory_order_relaxed) < kTicks; ++round) {
            now_stamp at(round);
            r->eval_all_pending(r, &at.stamp);
        }
    });

    for (int i = 0; i < kDefines && seen.count.load(std::memory_order_relaxed) < kTicks; ++i) {
        define(fresh(i), tick_a);
        if (i % 4 == 0) define(tick, (i / 4) % 2 ? tick_a : tick_b);
    }
    evaluating.join();
    // This thread evaluates from here: the last definition is the one used.
    seen.evaluating = std::this_thread::get_id();
    define(tick, tick_b);
    queue_ticks(kTicks, 1);
    now_stamp end(kTicks);
    r->eval_pending(r, tick, &end.stamp);
    receiver_collect(r);
    pop_allocator();

    expect_ticks_in_order(kTicks + 1);
    for (int i = 0; i <= kTicks; ++i)
        ASSERT_TRUE(seen.handler[i] == 'a' || seen.handler[i] == 'b') << "tick " << i;
    EXPECT_EQ(seen.handler[kTicks], 'b');
    EXPECT_GT(sending.calls.load(), 0);
    EXPECT_EQ(sending.foreign.load(), 0) << "the evaluating thread freed what the sender made";
}

}  // namespace
