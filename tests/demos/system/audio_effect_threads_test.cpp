// ctest-labels: threads
// The audio effect fed from the main thread while another thread computes its buffers, as the
// PortAudio callback does: timed and immediate messages, sent directly and broadcast through
// the demo's router, and "set-mode" switches from both threads. Every message must take effect,
// timed ones in time order on the computing thread and never before their time, and the
// computing thread must neither allocate nor free what the main thread made.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "demos/system/audio_effect.h"
#include "demos/system/demo.h"
#include "messaging/receiver.h"
#include "scripting/compile.h"
#include "scripting/dictionary.h"

namespace {

constexpr int kFrames = 64;
constexpr int kRate = 44100;
constexpr double kPeriod = kFrames * 1000.0 / kRate;
constexpr int kTimed = 4000;
constexpr int kImmediate = 1000;

// An allocator that counts the calls made on any thread but the one that owns it.
struct watched_allocator {
    allocator base;
    std::thread::id owner;
    std::atomic<long> foreign{0};
    std::atomic<long> calls{0};
};

void* watched_allocate(allocator* self, uint32_t size) {
    auto* w = reinterpret_cast<watched_allocator*>(self);
    w->calls.fetch_add(1, std::memory_order_relaxed);
    if (std::this_thread::get_id() != w->owner) w->foreign.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size);
}

void watched_free(allocator* self, void* pointer) {
    auto* w = reinterpret_cast<watched_allocator*>(self);
    w->calls.fetch_add(1, std::memory_order_relaxed);
    if (std::this_thread::get_id() != w->owner) w->foreign.fetch_add(1, std::memory_order_relaxed);
    std::free(pointer);
}

void watch(watched_allocator& w) {
    w.base.header.mark = 0;
    allocator_instantiate(&w.base);
    w.base.allocate = watched_allocate;
    w.base.free = watched_free;
    w.owner = std::this_thread::get_id();
}

// What the "tick" handler saw. Timed ticks are recorded by the computing thread only,
// immediate ones by the main thread only; the counts publish the entries.
struct ticks_seen {
    int timed[kTimed];
    std::atomic<int> timed_count{0};
    int immediate[kImmediate];
    std::atomic<int> immediate_count{0};
    std::atomic<int> early{0};         // evaluated in a buffer that ends before its time
    std::atomic<int> wrong_thread{0};  // a timed tick not evaluated on the computing thread
    std::thread::id computing;
    double buffer_end = 0;  // computing thread only
} seen;

void tick(effect*, int value, message_stamp* stamp) {
    if (stamp->immediate) {
        int n = seen.immediate_count.load(std::memory_order_relaxed);
        if (n < kImmediate) seen.immediate[n] = value;
        seen.immediate_count.store(n + 1, std::memory_order_release);
        return;
    }
    if (std::this_thread::get_id() != seen.computing) {
        seen.wrong_thread.fetch_add(1);
        return;
    }
    if (stamp->time > seen.buffer_end) seen.early.fetch_add(1);
    int n = seen.timed_count.load(std::memory_order_relaxed);
    if (n < kTimed) seen.timed[n] = value;
    seen.timed_count.store(n + 1, std::memory_order_release);
}

TEST(AudioEffectThreads, MessagesFromTheMainThreadReachTheComputingThreadInOrder) {
    audio_effect* sound = audio_effect_instantiate(nullptr);
    ASSERT_NE(sound, nullptr);
    sound->set_format(sound, kRate, kFrames, 2);
    effect* e = &sound->base;
    receiver* r = &e->base.base;
    dictionary* dict = get_dictionary();
    bytecode_stream* description = compile_cstring("integer", nullptr);
    r->define(r, dict->new_atom(dict, "tick"), description,
              reinterpret_cast<message_handler>(tick));
    object_retire(description);
    demo* d = get_demo();

    std::atomic<bool> stop{false};
    std::atomic<double> now{0.0};
    watched_allocator computing_allocator;
    std::thread computing([&] {
        // Anything the computing thread makes from its own allocator is counted.
        watch(computing_allocator);
        push_allocator(&computing_allocator.base);
        seen.computing = std::this_thread::get_id();
        std::vector<float> buffer(2 * kFrames);
        double t = 0.0;
        while (!stop.load(std::memory_order_acquire)) {
            audio_area area = {buffer.data(), 0, kFrames};
            seen.buffer_end = t + kPeriod;
            effect_get_compute(e)(e, &area, t);
            t += kPeriod;
            now.store(t, std::memory_order_release);
            std::this_thread::yield();
        }
        pop_allocator();
    });
    // The computing thread's id is set before its first buffer; wait for one.
    while (now.load(std::memory_order_acquire) == 0.0) std::this_thread::yield();

    watched_allocator sending;
    watch(sending);
    push_allocator(&sending.base);
    double last = 0.0;
    int immediate = 0;
    for (int i = 0; i < kTimed; ++i) {
        // Strictly increasing times, a little ahead of the buffers being computed, so that
        // some cut a buffer and some arrive late.
        last = std::max(last + 0.001, now.load(std::memory_order_acquire) + (i % 5) * 0.5);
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
    // Bounded by an event, not a duration: every timed tick is in, or the run is far too long.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (seen.timed_count.load(std::memory_order_acquire) < kTimed &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop.store(true, std::memory_order_release);
    computing.join();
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
    EXPECT_EQ(computing_allocator.calls.load(), 0) << "the computing thread used its allocator";
    object_retire(e);
}

}  // namespace
