// intro/clicks: the noise bursts of the pick-ups, rendered into the audio parts, and the
// click-buffer hand-off between the frame and the audio thread.
#include "intro/clicks.h"

#include <atomic>
#include <cmath>
#include <thread>

#include "intro/decay_envelope.h"
#include "intro/game.h"
#include "intros/system/demo-main.h"
#include "library/float_math.h"

namespace {

// A reader is inside buffer i: set by the audio thread before it reads, cleared after it has
// emptied the buffer; the frame waits for it to clear before rewriting that buffer.
//
// Each side stores its own flag and then loads the other's (the reader: reading[s], then the
// selector; the frame: the selector, then reading[s]). Only with sequentially consistent stores
// and loads on both sides does one of the two loads see the other side's store, so that the
// reader backs off or the frame waits. With release stores and acquire loads a store may still
// sit unseen past the load that follows it (x86 hides this, weaker processors do not): both
// loads miss, both go on, and the frame rewrites the buffer being read.
std::atomic<bool> reading[2] = {false, false};

// The audio side's noise: xorshift32, drawn only by the audio thread (the process-wide
// generator takes a spinlock the audio thread must not wait on). Seeded on the main thread
// before the stream starts; an atomic so a later seed is seen whole.
std::atomic<uint32_t> noise_state{0x9E3779B9u};

uint32_t next_noise(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// Takes the selected buffer for reading: marks it busy, then checks the frame did not flip
// away meanwhile (if it did, it may already be rewriting that buffer, so take the new one).
// Null when the selector keeps moving, which a 20 ms frame never does twice in a few steps.
ClickEventBuffer* take(MapGame* game, int* index) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const uint8_t s = game->click_selector.load(std::memory_order_seq_cst) & 1;
        reading[s].store(true, std::memory_order_seq_cst);
        if ((game->click_selector.load(std::memory_order_seq_cst) & 1) == s) {
            *index = s;
            return game->click_buffer_ptrs[s];
        }
        reading[s].store(false, std::memory_order_release);
    }
    return nullptr;
}

}  // namespace

void intro_clicks_seed(uint32_t seed) { noise_state.store(seed ? seed : 0x9E3779B9u); }

void intro_render_clicks(float* samples, unsigned n) {
    intro_render_clicks_on(intro_game, samples, n);
}

void intro_render_clicks_on(MapGame* game, float* samples, unsigned n) {
    for (unsigned i = 0; i < 2 * n; ++i) samples[i] = 0.0f;
    if (!game) return;
    game->audio_frames.store(intro_frames_per_buffer(), std::memory_order_relaxed);

    const double samples_done = game->audio_samples.load(std::memory_order_relaxed);
    // The part's start: whole frames since the screen began, in ms. Kept in double, not int: a
    // screen left alone for 13.5 hours at 44100 Hz passes 2^31 frames.
    const double age = std::trunc(samples_done - game->audio_base.load());
    const double c = age * 1000.0 / intro_sample_rate();
    const double d = intro_samples_to_ms(1);
    const double h = 1.0 / d;

    int index = 0;
    ClickEventBuffer* buffer = take(game, &index);
    if (buffer) {
        const unsigned count = buffer->count;
        const double* times = buffer->data;
        const double e = intro_samples_to_ms(int(n)) + c;
        uint32_t noise = noise_state.load(std::memory_order_relaxed);
        for (unsigned i = 0; i < count; ++i) {
            const double f = times[i];
            if (!(f <= e && c <= f + intro_click_window_ms)) continue;
            const long l = long((f - c) * h);
            long end = long((f + intro_click_window_ms - c) * h);
            if (end > long(n)) end = long(n);
            const DecayEnvelope envelope(0.01, intro_click_decay_ms * h);
            for (long j = l > 0 ? l : 0; j < end; ++j) {
                const float x = float_abs(float(double(j - l) - intro_click_peak_frames));
                const float g = float(double(envelope.value(x)) * intro_click_amplitude);
                const float left = float(double(next_noise(noise)) * 0x1p-32 * g);
                const float right = float(double(next_noise(noise)) * 0x1p-32 * g);
                samples[2 * j] = left;
                samples[2 * j + 1] = right;
            }
        }
        noise_state.store(noise, std::memory_order_relaxed);
        buffer->count = 0;  // the times are consumed
        reading[index].store(false, std::memory_order_release);
    }
    game->audio_samples.store(samples_done + double(n), std::memory_order_relaxed);
}

ClickEventBuffer* intro_clicks_flip(MapGame* game) {
    const uint8_t s = game->click_selector.load(std::memory_order_relaxed) & 1;
    game->click_selector.store(uint8_t(1 - s), std::memory_order_seq_cst);
    // A reader that took buffer s before the flip finishes within a part's render: wait it out.
    // Sequentially consistent, as the store above (see `reading`).
    while (reading[s].load(std::memory_order_seq_cst)) std::this_thread::yield();
    return game->click_buffer_ptrs[s];
}
