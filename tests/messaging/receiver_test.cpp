/*
 * Tests for the receiver. Each fixture builds a receiver in `storage` and defines one selector,
 * "tick", whose handler appends the target, the integer argument and the stamp time to `seen`. The
 * tests send compiled "integer:N selector" messages with stamps, then evaluate or peek against a
 * "now" stamp. They check the result through the recorded values, the node count of the selector's
 * fifo ring and captured log lines. Objects built in caller-provided storage always have
 * `header.mark` zeroed before their `_instantiate` call, and stack stamps are retired after use.
 */
#include "messaging/receiver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "scripting/bytecode_stream.h"
#include "scripting/compile.h"
#include "scripting/dictionary.h"
#include "tests/messaging/log_capture.h"

namespace {

// One handler call as `record` saw it; `seen` is cleared in SetUp, so each test starts from an
// empty list.
struct Seen {
    receiver* target;
    int value;
    double time;
};
std::vector<Seen> seen;

// Cast to `message_handler` when defined; it reads `stamp->time` during the call, so the recorded
// time is the one the message was stamped with.
void record(receiver* target, int value, message_stamp* stamp) {
    seen.push_back({target, value, stamp->time});
}

atom* intern(const char* name) {
    dictionary* d = get_dictionary();
    return d->new_atom(d, name);
}

// Counts nodes by following `next` around the circular list until it comes back to `first`. A null
// fifo or a null `first` gives 0, and three linked nodes give 3.
int ring_size(fifo* f) {
    if (!f || !f->first) return 0;
    int n = 0;
    fifo_node* e = f->first;
    do {
        ++n;
        e = e->next;
    } while (e != f->first);
    return n;
}

class ReceiverTest : public ::testing::Test {
protected:
    void SetUp() override {
        seen.clear();
        storage.header.mark = 0;
        r = receiver_instantiate(&storage);
        tick = intern("tick");
        bytecode_stream* description = compile_cstring("integer", nullptr);
        // The fifo returned for "tick" is kept, so tests can inspect `first` and the ring size
        // directly.
        tick_fifo = r->define(r, tick, description, reinterpret_cast<message_handler>(record));
        object_retire(description);
    }
    void TearDown() override { object_retire(r); }

    // Sends "value tick" due at `time`.
    int send(int value, double time, receiver* target = nullptr, int immediate = 0,
             const char* selector = "tick") {
        char text[64];
        snprintf(text, sizeof text, "integer:%d %s", value, selector);
        // The stamp is built on the heap, with null storage, and handed to `receive` with the
        // message. `receive` returns 1 when the message is queued or dispatched and 0 when it is
        // dropped, as the closed-fifo and empty-message tests show.
        message_stamp* stamp = message_stamp_instantiate(nullptr);
        stamp->time = time;
        stamp->target = target;
        stamp->immediate = immediate;
        return r->receive(r, compile_cstring(text, nullptr), stamp);
    }
    // Evaluates every pending "tick" message due by `time` for `target`, which is null by default.
    void eval_until(double time, receiver* target = nullptr) {
        message_stamp now;
        now.header.mark = 0;
        message_stamp_instantiate(&now);
        now.time = time;
        now.target = target;
        r->eval_pending(r, tick, &now);
        object_retire(&now);
    }
    // Same "now" stamp as `eval_until`, but it only returns the node that `peek_pending` finds and
    // runs no handler.
    fifo_node* peek(double time) {
        message_stamp now;
        now.header.mark = 0;
        message_stamp_instantiate(&now);
        now.time = time;
        fifo_node* n = r->peek_pending(r, tick, &now);
        object_retire(&now);
        return n;
    }
    std::vector<int> values() const {
        std::vector<int> v;
        for (const auto& s : seen) v.push_back(s.value);
        return v;
    }

    receiver storage;
    receiver* r = nullptr;
    atom* tick = nullptr;
    fifo* tick_fifo = nullptr;
};

TEST(MessageStampTest, DueByComparesTargetsThenTimes) {
    message_stamp a, b;
    a.header.mark = b.header.mark = 0;
    message_stamp_instantiate(&a);
    message_stamp_instantiate(&b);
    // `x` and `y` are just two distinct addresses used as target values.
    receiver* x = reinterpret_cast<receiver*>(&a);
    receiver* y = reinterpret_cast<receiver*>(&b);
    struct Case { receiver* ta; double time_a; receiver* tb; double time_b; int due; };
    // Traced: 10 by 10 and 9 by 10 are due, 11 by 10 is not. Different targets x and y are not due
    // even though 5 is before 10. The same target, or a target x against a null target, is due. A
    // NaN time counts as due.
    const Case cases[] = {
        {nullptr, 10, nullptr, 10, 1}, {nullptr, 11, nullptr, 10, 0}, {nullptr, 9, nullptr, 10, 1},
        {x, 5, y, 10, 0},              {x, 5, x, 10, 1},              {x, 5, nullptr, 10, 1},
        {nullptr, 0.0 / 0.0, nullptr, 10, 1},
    };
    for (const auto& c : cases) {
        a.target = c.ta;
        a.time = c.time_a;
        b.target = c.tb;
        b.time = c.time_b;
        EXPECT_EQ(a.due_by(&a, &b), c.due) << c.time_a << " by " << c.time_b;
    }
    a.target = x;
    a.time = 99;
    // A stamp is always due by itself.
    EXPECT_EQ(a.due_by(&a, &a), 1);
}

// Sent out of order as 30, 10, 20. Evaluating to 25 runs 10 then 20 and leaves 30, so a peek at 25
// finds nothing and a peek at 30 finds it.
TEST_F(ReceiverTest, EvaluatesDueMessagesInTimeOrder) {
    send(30, 30);
    send(10, 10);
    send(20, 20);
    eval_until(25);
    EXPECT_EQ(values(), (std::vector<int>{10, 20}));
    EXPECT_EQ(seen[0].target, nullptr);
    EXPECT_EQ(peek(25), nullptr);
    fifo_node* next = peek(30);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->stamp->time, 30);
}

// Among equal times, the most recently received message runs first, giving 3, 2, 1.
TEST_F(ReceiverTest, EqualTimesEvaluateTheLastReceivedFirst) {
    send(1, 10);
    send(2, 10);
    send(3, 10);
    eval_until(10);
    EXPECT_EQ(values(), (std::vector<int>{3, 2, 1}));
}

// A later message leaves `first` in place; only an earlier one (5 before 10) replaces it.
TEST_F(ReceiverTest, FirstMovesOnlyForEarlierMessages) {
    send(10, 10);
    fifo_node* first = tick_fifo->first;
    send(20, 20);
    EXPECT_EQ(tick_fifo->first, first);
    send(5, 5);
    EXPECT_EQ(tick_fifo->first->stamp->time, 5);
    eval_until(15);
    EXPECT_EQ(values(), (std::vector<int>{5, 10}));
}

// Round k sends times 10k+1, 10k+2 and 10k+100 and evaluates to 10k+5, so 1 and 2 run each round.
// That leaves 100, 110 and 120 pending. Adding 4 at 101 then gives 3, 4, 3, 3 when everything is
// evaluated.
TEST_F(ReceiverTest, EvaluatedEntriesAreReclaimedAndNeverRead) {
    for (int round = 0; round < 3; ++round) {
        send(1, 10 * round + 1);
        send(2, 10 * round + 2);
        send(3, 10 * round + 100);
        eval_until(10 * round + 5);
    }
    // Three pending entries remain, in time order; nothing evaluated is kept.
    EXPECT_EQ(ring_size(tick_fifo), 3);
    EXPECT_EQ(values(), (std::vector<int>{1, 2, 1, 2, 1, 2}));
    seen.clear();
    send(4, 101);
    eval_until(1000);
    EXPECT_EQ(values(), (std::vector<int>{3, 4, 3, 3}));
    EXPECT_EQ(ring_size(tick_fifo), 0);
    EXPECT_EQ(tick_fifo->first, nullptr);
}

// The immediate message runs on receipt despite its time of 1000 and is never queued; only 7
// occupies the ring until it is evaluated.
TEST_F(ReceiverTest, ImmediateMessagesAreDispatchedOnReceipt) {
    send(7, 50);
    send(8, 1000, nullptr, 1);
    EXPECT_EQ(values(), (std::vector<int>{8}));
    EXPECT_EQ(ring_size(tick_fifo), 1);  // only the pending one
    eval_until(2000);
    EXPECT_EQ(values(), (std::vector<int>{8, 7}));
}

// While closed, `receive` returns 0 and queues nothing. Reopening returns the same fifo object.
// Closing a selector that has no fifo adds none, so one fifo remains.
TEST_F(ReceiverTest, ClosedFifoDropsWhatArrives) {
    r->close_fifo(r, tick);
    EXPECT_EQ(send(1, 0), 0);
    EXPECT_EQ(ring_size(tick_fifo), 0);
    EXPECT_EQ(r->open_fifo(r, tick), tick_fifo);
    EXPECT_EQ(send(2, 0), 1);
    eval_until(0);
    EXPECT_EQ(values(), (std::vector<int>{2}));
    r->close_fifo(r, intern("never-made"));  // a missing fifo stays missing
    EXPECT_EQ(r->fifos.size(&r->fifos), 1u);
}

// `eval_pending` and `peek_pending` on an unknown selector each log the warning once, hence the
// count of 2.
TEST_F(ReceiverTest, MissingFifoIsReported) {
    verbose_log_capture log;
    message_stamp now;
    now.header.mark = 0;
    message_stamp_instantiate(&now);
    r->eval_pending(r, intern("ghost"), &now);
    EXPECT_EQ(r->peek_pending(r, intern("ghost"), &now), nullptr);
    EXPECT_EQ(log.count("QUIL_MESSAGING_RECEIVER", LOG_WARNING, "fifo for selector 'ghost' inexistant."),
              2);
}

TEST_F(ReceiverTest, MismatchedTargetsStopEvaluation) {
    // `a` and `b` are two distinct addresses used only as targets. A message for `a` is not run by
    // an evaluation for `b`, but a null target runs it, and the handler still sees `a`.
    receiver* a = reinterpret_cast<receiver*>(&seen);
    receiver* b = reinterpret_cast<receiver*>(&tick);
    send(1, 10, a);
    eval_until(20, b);
    EXPECT_TRUE(seen.empty());
    eval_until(20, nullptr);
    EXPECT_EQ(values(), (std::vector<int>{1}));
    EXPECT_EQ(seen[0].target, a);
}

// A peek may stop early only where the fifo is in time order: entries whose targets disagree,
// or a NaN time, can leave an entry that is due behind one that is not.
TEST_F(ReceiverTest, PeekFindsADueEntryBehindOneThatIsNot) {
    receiver* a = reinterpret_cast<receiver*>(&seen);
    receiver* b = reinterpret_cast<receiver*>(&tick);
    const double nan = std::nan("");
    struct sent { double time; receiver* target; };
    struct Case {
        const char* name;
        std::vector<sent> sends;
        double peek_time;
        receiver* peek_target;
        int expected;  // index into sends of the entry peeked, -1 for none
    };
    // In the third case, peeking at 20 for `b` must return the `b` entry at 10 even though the `a`
    // entry at 30 is not due for `b`. In the NaN case, the NaN entry is the one found at time 5.
    const Case cases[] = {
        {"in time order, due", {{10, a}, {20, a}}, 15, a, 0},
        {"in time order, none due", {{10, a}, {20, nullptr}}, 5, a, -1},
        {"targets that disagree", {{30, a}, {10, b}}, 20, b, 1},
        {"a NaN time", {{nan, nullptr}, {10, nullptr}}, 5, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rebuilds the receiver in the same storage and defines "tick" with a null
        // description before sending.
        object_retire(r);
        storage.header.mark = 0;
        r = receiver_instantiate(&storage);
        r->define(r, tick, nullptr, reinterpret_cast<message_handler>(record));
        for (size_t i = 0; i < c.sends.size(); ++i)
            send(int(i), c.sends[i].time, c.sends[i].target);
        message_stamp now;
        now.header.mark = 0;
        message_stamp_instantiate(&now);
        now.time = c.peek_time;
        now.target = c.peek_target;
        fifo_node* found = r->peek_pending(r, tick, &now);
        object_retire(&now);
        if (c.expected < 0) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        const sent& want = c.sends[size_t(c.expected)];
        EXPECT_EQ(found->stamp->target, want.target);
        if (std::isnan(want.time)) {
            EXPECT_TRUE(std::isnan(found->stamp->time));
        } else {
            EXPECT_EQ(found->stamp->time, want.time);
        }
    }
}

// Both selectors hold a message at 12. The earliest is taken from the selector whose atom address
// is smaller. A later message at 11 on "tock" then becomes the earliest. `eval_all_pending` runs
// all three and leaves nothing to peek.
TEST_F(ReceiverTest, PeekEarliestPrefersSmallerTimeThenSmallerKey) {
    atom* other = intern("tock");
    bytecode_stream* description = compile_cstring("integer", nullptr);
    r->define(r, other, description, reinterpret_cast<message_handler>(record));
    object_retire(description);
    send(1, 12, nullptr, 0, "tick");
    send(2, 12, nullptr, 0, "tock");
    message_stamp now;
    now.header.mark = 0;
    message_stamp_instantiate(&now);
    now.time = 100;
    fifo_node* earliest = r->peek_earliest(r, &now);
    ASSERT_NE(earliest, nullptr);
    atom* smaller = reinterpret_cast<uintptr_t>(tick) < reinterpret_cast<uintptr_t>(other) ? tick
                                                                                        : other;
    EXPECT_EQ(earliest, r->peek_pending(r, smaller, &now));
    send(3, 11, nullptr, 0, "tock");
    EXPECT_EQ(r->peek_earliest(r, &now)->stamp->time, 11);
    r->eval_all_pending(r, &now);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(r->peek_earliest(r, &now), nullptr);
}

// A verb with no definition and a message with no selector are both queued, with `receive`
// returning 1. That makes three fifos with "tick", and the selector-less fifo is named in the log
// by its text "integer:3". The dispatcher warnings appear only once they are evaluated.
TEST_F(ReceiverTest, UndefinedAndNonAtomSelectorsQueueAndReportSafely) {
    verbose_log_capture log;
    message_stamp* stamp = message_stamp_instantiate(nullptr);
    EXPECT_EQ(r->receive(r, compile_cstring("integer:1 undefined-verb", nullptr), stamp), 1);
    stamp = message_stamp_instantiate(nullptr);
    EXPECT_EQ(r->receive(r, compile_cstring("integer:3", nullptr), stamp), 1);
    EXPECT_EQ(r->fifos.size(&r->fifos), 3u);
    EXPECT_TRUE(log.contains("QUIL_MESSAGING_RECEIVER", LOG_TRACE, "adding at: 0.000000 in fifo: integer:3"));
    message_stamp now;
    now.header.mark = 0;
    message_stamp_instantiate(&now);
    r->eval_all_pending(r, &now);
    EXPECT_TRUE(log.contains("QUIL_MESSAGING_DISPATCHER", LOG_WARNING,
                        "description not found for verb 'undefined-verb'"));
    EXPECT_TRUE(log.contains("QUIL_MESSAGING_DISPATCHER", LOG_WARNING,
                        "description not found for bytecode '3'"));
    EXPECT_TRUE(log.contains("QUIL_MESSAGING_RECEIVER", LOG_TRACE, "eval_pending for fifo: 'integer:3'"));
}

// An empty stream and a null message both return 0 and log one warning each. The stack-built
// message and stamp read `OBJECT_MARK_RAW` afterwards.
TEST_F(ReceiverTest, EmptyMessagesAreReportedAndRetired) {
    verbose_log_capture log;
    bytecode_stream message;
    message.header.mark = 0;
    bytecode_stream_instantiate(&message);
    message_stamp stamp;
    stamp.header.mark = 0;
    message_stamp_instantiate(&stamp);
    EXPECT_EQ(r->receive(r, &message, &stamp), 0);
    EXPECT_EQ(message.header.mark, OBJECT_MARK_RAW);
    EXPECT_EQ(stamp.header.mark, OBJECT_MARK_RAW);
    EXPECT_EQ(r->receive(r, nullptr, nullptr), 0);
    EXPECT_EQ(log.count("QUIL_MESSAGING_RECEIVER", LOG_WARNING, "message === NULL"), 2);
}

TEST_F(ReceiverTest, ReceiveAsTargetStampsTheReceiver) {
    // Swapping the `receive` pointer to `receiver_receive_as_target` makes `r` the message's
    // target, so only an evaluation for `r` is checked here, and the handler sees `r`.
    r->receive = receiver_receive_as_target;
    send(1, 0);
    eval_until(0, r);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, r);
}

// Handlers that feed or evaluate their own receiver while it evaluates them.
receiver* reentrant_receiver = nullptr;
// For value 1, sends an immediate 100 and a 101 due at the current stamp's time. For value 2,
// evaluates everything due by 1e9 from inside the handler.
void reenter(receiver* target, int value, message_stamp* stamp) {
    record(target, value, stamp);
    receiver* r = reentrant_receiver;
    dictionary* d = get_dictionary();
    atom* tick = d->new_atom(d, "tick");
    if (value == 1) {
        message_stamp* s = message_stamp_instantiate(nullptr);
        s->immediate = 1;
        r->receive(r, compile_cstring("integer:100 tick", nullptr), s);
        s = message_stamp_instantiate(nullptr);
        s->time = stamp->time;
        r->receive(r, compile_cstring("integer:101 tick", nullptr), s);
    }
    if (value == 2) {
        message_stamp now;
        now.header.mark = 0;
        message_stamp_instantiate(&now);
        now.time = 1e9;
        r->eval_pending(r, tick, &now);
    }
}

// Evaluating to 25 runs 2, whose inner evaluation runs 3. The outer walk does not run 3 a second
// time, and the ring ends empty.
TEST_F(ReceiverTest, HandlersMayFeedAndEvaluateTheirOwnReceiver) {
    bytecode_stream* description = compile_cstring("integer", nullptr);
    r->define(r, tick, description, reinterpret_cast<message_handler>(reenter));
    object_retire(description);
    reentrant_receiver = r;
    send(3, 30);
    send(2, 20);
    send(1, 10);
    eval_until(15);
    // 1 ran, fed an immediate 100 (run at once) and a 101 due now (run by the same walk).
    EXPECT_EQ(values(), (std::vector<int>{1, 100, 101}));
    seen.clear();
    eval_until(25);  // 2 evaluates the rest from inside its own evaluation, once each
    EXPECT_EQ(values(), (std::vector<int>{2, 3}));
    EXPECT_EQ(ring_size(tick_fifo), 0);
}

// In hand-off mode every message waits for the evaluating side: those sent at once are
// evaluated by its next evaluation, in the order they were sent and before the timed ones due;
// a peek evaluates nothing.
TEST_F(ReceiverTest, HandOffEvaluatesMessagesSentAtOnceAtTheNextEvaluation) {
    // After `receiver_hand_off`, the immediate messages 2 and 3 still return 1 but do not run. A
    // peek at 10 sees only the timed entry at 5, and `eval_until(10)` runs 2 and 3 before 1.
    receiver_hand_off(r);
    send(1, 5);
    EXPECT_EQ(send(2, 1000, nullptr, 1), 1);
    send(3, 1000, nullptr, 1);
    EXPECT_TRUE(seen.empty());
    fifo_node* next = peek(10);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->stamp->time, 5);
    EXPECT_TRUE(seen.empty());
    eval_until(10);
    EXPECT_EQ(values(), (std::vector<int>{2, 3, 1}));

    log_capture log;
    send(4, 0, nullptr, 1);
    send(5, 0, nullptr, 1, "undefined-verb");
    // Runs only the waiting immediate messages: 4 is recorded, and the undefined verb produces
    // exactly one dispatcher warning, logged from `libffi_dispatch`.
    receiver_eval_immediate(r);
    EXPECT_EQ(values(), (std::vector<int>{2, 3, 1, 4}));
    std::vector<captured_line> lines = log.lines_of("QUIL_MESSAGING_DISPATCHER");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, LOG_WARNING);
    EXPECT_EQ(lines[0].text, "description not found for verb 'undefined-verb'");
    EXPECT_EQ(lines[0].function, "libffi_dispatch");
    send(6, 0, nullptr, 1);  // never evaluated: retired with the receiver
}

// A handler that redefines its own selector, then evaluates from inside, still runs under the
// definition it was called through: the new one is taken up between two handlers.
void record_plus_100(receiver* target, int value, message_stamp* stamp) {
    // Adds 100 so a message run under this definition is told apart from one run under
    // `redefine_and_reenter`.
    record(target, value + 100, stamp);
}

// Only value 1 redefines "tick" and evaluates to 15 from inside; any other value just records
// itself.
void redefine_and_reenter(receiver* target, int value, message_stamp* stamp) {
    record(target, value, stamp);
    if (value != 1) return;
    receiver* r = reentrant_receiver;
    atom* tick = intern("tick");
    bytecode_stream* description = compile_cstring("integer", nullptr);
    r->define(r, tick, description, reinterpret_cast<message_handler>(record_plus_100));
    object_retire(description);
    message_stamp now;
    now.header.mark = 0;
    message_stamp_instantiate(&now);
    now.time = 15;
    r->eval_pending(r, tick, &now);
    object_retire(&now);
}

// 1 at time 10 runs, redefines "tick" and evaluates to 15 inside, where 7 still runs under
// `redefine_and_reenter` and records plain 7. The later evaluation to 30 runs 3 under the new
// definition, recording 103.
TEST_F(ReceiverTest, HandOffRedefinitionIsTakenUpBetweenHandlers) {
    bytecode_stream* description = compile_cstring("integer", nullptr);
    r->define(r, tick, description, reinterpret_cast<message_handler>(redefine_and_reenter));
    object_retire(description);
    receiver_hand_off(r);
    reentrant_receiver = r;
    send(1, 10);
    send(7, 15);
    send(3, 30);
    eval_until(10);
    EXPECT_EQ(values(), (std::vector<int>{1, 7}));
    eval_until(30);
    EXPECT_EQ(values(), (std::vector<int>{1, 7, 103}));
}

}  // namespace

namespace {

// The fifo first holds and reclaims an entry. Then 100 rounds of `eval_all_pending` and
// `peek_earliest` for target `r` at time 10 run under `noop_allocator_get()`, and an empty log
// shows that none of them allocated.
TEST_F(ReceiverTest, NothingPendingTakesNoMemory) {
    send(1, 5);
    eval_until(5);  // the fifo has held and reclaimed an entry
    message_stamp now;
    now.header.mark = 0;
    message_stamp_instantiate(&now);
    now.time = 10;
    now.target = r;
    log_capture log;
    // Any allocation on this path would be refused and logged.
    push_allocator(noop_allocator_get());
    for (int i = 0; i < 100; ++i) {
        r->eval_all_pending(r, &now);
        EXPECT_EQ(r->peek_earliest(r, &now), nullptr);
    }
    pop_allocator();
    EXPECT_EQ(log.size(), 0u);
}

}  // namespace
