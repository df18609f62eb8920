// ctest-labels: threads
// The audio effect fed from the main thread while another thread computes its buffers, as the
// PortAudio callback does: timed and immediate messages, sent directly and broadcast through
// the demo's router, and "set-mode" switches from both threads. Every message must take effect
// on the computing thread, timed ones in time order and never before their time, and the
// computing thread must neither allocate nor free what the main thread made.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "demos/system/audio_effect.h"
#include "demos/system/demo.h"
#include "messaging/receiver.h"
#include "scripting/compile.h"
#include "scripting/dictionary.h"
#include "tests/support/watched_allocator.h"

namespace {

constexpr int kFrames = 64;
constexpr int kRate = 44100;
constexpr double kPeriod = kFrames * 1000.0 / kRate;
constexpr int kTimed = 4000;
constexpr int kImmediate = 1000;

struct computing_thread;
computing_thread* computing = nullptr;  // the one the handlers check against

// Computes the effect's buffers on a thread of its own until stopped, one after another from
// time 0, as the audio library's thread does.
struct computing_thread {
    std::atomic<bool> stop{false};
    std::atomic<double> now{0.0};  // the end of the last buffer computed
    std::thread::id id;            // set before the first buffer
    double buffer_end = 0;         // of the buffer being computed; computing thread only
    watched_allocator own;  // anything the computing thread makes from its allocator is counted
    std::thread thread;

    explicit computing_thread(effect* e) {
        computing = this;
        thread = std::thread([this, e] {
            watch(own);
            push_allocator(&own.base);
            id = std::this_thread::get_id();
            std::vector<float> buffer(2 * kFrames);
            double t = 0.0;
            while (!stop.load(std::memory_order_acquire)) {
                audio_area area = {buffer.data(), 0, kFrames};
                buffer_end = t + kPeriod;
                effect_get_compute(e)(e, &area, t);
                t += kPeriod;
                now.store(t, std::memory_order_release);
                std::this_thread::yield();
            }
            pop_allocator();
        });
        // The id is set before the first buffer; wait for one.
        while (now.load(std::memory_order_acquire) == 0.0) std::this_thread::yield();
    }
    ~computing_thread() { finish(); }
    void finish() {
        stop.store(true, std::memory_order_release);
        if (thread.joinable()) thread.join();
    }
    bool on_it() const { return std::this_thread::get_id() == id; }
};

// Waits for the condition, bounded by an event rather than a duration: it holds, or the run
// is far too long.
template <typename Condition>
bool wait_for(Condition condition) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// What the "tick" handler saw, written on the computing thread; the counts publish the entries.
struct ticks_seen {
    int timed[kTimed];
    std::atomic<int> timed_count{0};
    int immediate[kImmediate];
    std::atomic<int> immediate_count{0};
    std::atomic<int> early{0};         // evaluated in a buffer that ends before its time
    std::atomic<int> wrong_thread{0};  // a tick not evaluated on the computing thread
} seen;

void tick(effect*, int value, message_stamp* stamp) {
    if (!computing->on_it()) {
        seen.wrong_thread.fetch_add(1);
        return;
    }
    if (stamp->immediate) {
        int n = seen.immediate_count.load(std::memory_order_relaxed);
        if (n < kImmediate) seen.immediate[n] = value;
        seen.immediate_count.store(n + 1, std::memory_order_release);
        return;
    }
    if (stamp->time > computing->buffer_end) seen.early.fetch_add(1);
    int n = seen.timed_count.load(std::memory_order_relaxed);
    if (n < kTimed) seen.timed[n] = value;
    seen.timed_count.store(n + 1, std::memory_order_release);
}

// An audio effect with the format the computing thread's buffers have.
effect* formatted_effect() {
    audio_effect* sound = audio_effect_instantiate(nullptr);
    if (sound) sound->set_format(sound, kRate, kFrames, 2);
    return sound ? &sound->base : nullptr;
}

void define(receiver* r, const char* selector, void (*handler)(effect*, int, message_stamp*)) {
    dictionary* dict = get_dictionary();
    bytecode_stream* description = compile_cstring("integer", nullptr);
    r->define(r, dict->new_atom(dict, selector), description,
              reinterpret_cast<message_handler>(handler));
    object_retire(description);
}

TEST(AudioEffectThreads, MessagesFromTheMainThreadReachTheComputingThreadInOrder) {
    effect* e = formatted_effect();
    ASSERT_NE(e, nullptr);
    receiver* r = &e->base.base;
    define(r, "tick", tick);
    demo* d = get_demo();
    computing_thread thread(e);

    watched_allocator sending;
    watch(sending);
    push_allocator(&sending.base);
    double last = 0.0;
    int immediate = 0;
    for (int i = 0; i < kTimed; ++i) {
        // Strictly increasing times, a little ahead of the buffers being computed, so that
        // some cut a buffer and some arrive late.
        last = std::max(last + 0.001, thread.now.load(std::memory_order_acquire) + (i % 5) * 0.5);
        message_stamp* stamp = message_stamp_instantiate(nullptr);
        stamp->time = last;
        std::string text = "integer:" + std::to_string(i) + " tick";
        if (i % 4 == 0) {
            d->post(d, compile_cstring((text + " * route effect route").c_str(), nullptr), stamp);
        } else {
            e->post(e, compile_cstring(text.c_str(), nullptr), stamp);
        }
        if (i % 4 == 1 && immediate < kImmediate) {
            std::string now_text = "integer:" + std::to_string(immediate++) + " tick";
            if (immediate % 2) {
                e->send(e, now_text.c_str());
            } else {
                d->send(d, (now_text + " * route effect route").c_str());
            }
        }
        if (i % 50 == 7) {
            // Switched off and on at once from here, and on again by a timed message there.
            e->send(e, "integer:1 set-mode");
            d->send(d, "integer:0 set-mode * route effect route");
            message_stamp* on = message_stamp_instantiate(nullptr);
            on->time = last;
            e->post(e, compile_cstring("integer:0 set-mode", nullptr), on);
        }
    }
    e->send(e, "integer:0 set-mode");
    wait_for([] { return seen.timed_count.load(std::memory_order_acquire) >= kTimed; });
    thread.finish();
    receiver_collect(r);
    pop_allocator();

    ASSERT_EQ(seen.timed_count.load(), kTimed);
    for (int i = 0; i < kTimed; ++i) ASSERT_EQ(seen.timed[i], i) << "timed tick " << i;
    ASSERT_EQ(seen.immediate_count.load(), kImmediate);
    for (int i = 0; i < kImmediate; ++i) ASSERT_EQ(seen.immediate[i], i) << "immediate tick " << i;
    EXPECT_EQ(seen.early.load(), 0);
    EXPECT_EQ(seen.wrong_thread.load(), 0);
    EXPECT_EQ(e->mode, EFFECT_MODE_ON);
    EXPECT_EQ(e->compute, audio_effect_computes_in_parts);
    EXPECT_GT(sending.calls.load(), 0);
    EXPECT_EQ(sending.foreign.load(), 0) << "the computing thread freed what the main thread made";
    EXPECT_EQ(thread.own.calls.load(), 0) << "the computing thread used its allocator";
    object_retire(e);
}

// What the "set-mode" handler saw: the thread that applied each switch, and how many came timed.
struct switches_seen {
    std::atomic<int> applied{0};
    std::atomic<int> timed{0};
    std::atomic<int> wrong_thread{0};  // a switch applied off the computing thread
} switches;

void observed_set_mode(effect* self, int mode, message_stamp* stamp) {
    if (!computing->on_it()) switches.wrong_thread.fetch_add(1);
    if (!stamp->immediate) switches.timed.fetch_add(1);
    switches.applied.fetch_add(1, std::memory_order_release);
    core_effect_set_mode(self, mode);
}

// Switches asked at once from the main thread (OFF, ON, OFF, ON: the run that, beside a timed
// OFF on the computing thread, could leave the empty compute kept for the next ON) meet timed
// OFFs due as they are sent. One thread applies them all, whatever the order they meet in, and
// an ON at the end finds the effect's own compute.
TEST(AudioEffectThreads, SwitchesFromBothThreadsAreAppliedByTheComputingThread) {
    constexpr int kRounds = 500;
    effect* e = formatted_effect();
    ASSERT_NE(e, nullptr);
    receiver* r = &e->base.base;
    define(r, "set-mode", observed_set_mode);
    computing_thread thread(e);

    int sent = 0;
    auto send = [&](const char* text) {
        e->send(e, text);
        ++sent;
    };
    for (int round = 0; round < kRounds; ++round) {
        message_stamp* off = message_stamp_instantiate(nullptr);
        off->time = thread.now.load(std::memory_order_acquire);
        e->post(e, compile_cstring("integer:1 set-mode", nullptr), off);
        ++sent;
        send("integer:1 set-mode");
        send("integer:0 set-mode");
        send("integer:1 set-mode");
        send("integer:0 set-mode");
        std::this_thread::yield();
    }
    // A timed OFF evaluated last leaves the rest waiting: the effect is switched on until all
    // have been evaluated, then once more.
    EXPECT_TRUE(wait_for([&] {
        if (switches.timed.load() >= kRounds) return true;
        send("integer:0 set-mode");
        return false;
    }));
    send("integer:0 set-mode");
    EXPECT_TRUE(wait_for([&] { return switches.applied.load(std::memory_order_acquire) >= sent; }));
    thread.finish();
    receiver_collect(r);

    EXPECT_EQ(switches.wrong_thread.load(), 0);
    EXPECT_EQ(switches.applied.load(), sent);
    EXPECT_EQ(switches.timed.load(), kRounds);
    EXPECT_EQ(e->mode, EFFECT_MODE_ON);
    EXPECT_EQ(e->compute, audio_effect_computes_in_parts);
    EXPECT_EQ(e->saved_compute, audio_effect_computes_in_parts);
    object_retire(e);
}

}  // namespace
