// MT19937 in the seed-and-reload form, behind a spinlock: the audio thread draws while the
// main thread does, and a draw holds the lock only for an index step (or, once in 624 draws,
// for the regeneration of the state), so the audio thread never waits for long.
#include "library/random.h"

#include "library/clock.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

namespace {

constexpr int N = 624;
constexpr int M = 397;
constexpr uint32_t MATRIX_A = 0x9908B0DFu;

struct random_state {
    uint32_t state[N];
    uint32_t* next;
    int left;           // words left before the next reload; -1 before any seeding
    bool reinit_done;   // the start-up seeding has run
    bool ever_seeded;   // random_seed has run at least once
};

// Constant-initialised, so draws made by other modules' start-up code find it ready.
random_state generator = {{}, nullptr, -1, false, false};

// Written by every drawing thread: true while one of them is inside a draw.
std::atomic<bool> busy{false};

void lock() {
    int spins = 0;
    while (busy.exchange(true, std::memory_order_acquire)) {
        while (busy.load(std::memory_order_relaxed)) {
            // The holder may have been preempted; don't burn a whole time slice on it.
            if (++spins > 4096) {
                std::this_thread::yield();
                spins = 0;
            }
#if defined(__i386__) || defined(__x86_64__)
            __builtin_ia32_pause();
#endif
        }
    }
}

void unlock() { busy.store(false, std::memory_order_release); }

uint32_t temper(uint32_t y) {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    return y ^ (y >> 18);
}

void seed_locked(uint32_t seed) {
    generator.left = 0;
    generator.ever_seeded = true;
    generator.state[0] = seed | 1u;
    for (int i = 1; i < N; i++) generator.state[i] = 69069u * generator.state[i - 1];
}

// Returns the new state[0], untempered.
uint32_t reload_locked() {
    // A reload before any seeding would twist an all-zero state into zeros forever.
    if (!generator.ever_seeded) seed_locked(4357u);
    uint32_t* s = generator.state;
    generator.left = N - 1;
    generator.next = s + 1;
    // In place, in increasing k: from k = N - M on, the words mixed in are already renewed.
    for (int k = 0; k < N; k++) {
        uint32_t following = s[(k + 1) % N];
        uint32_t y = (s[k] & 0x80000000u) | (following & 0x7FFFFFFFu);
        s[k] = s[(k + M) % N] ^ (y >> 1) ^ ((following & 1u) ? MATRIX_A : 0u);
    }
    return s[0];
}

}  // namespace

void random_seed(uint32_t seed) {
    lock();
    seed_locked(seed);
    unlock();
}

uint32_t random_reload() {
    lock();
    uint32_t y = reload_locked();
    unlock();
    return temper(y);
}

uint32_t random_next() {
    lock();
    uint32_t y;
    if (--generator.left < 0) {
        y = reload_locked();
    } else {
        y = *generator.next++;
    }
    unlock();
    return temper(y);
}

uint32_t random_clock_seed(double wall_ms, double counter_ms) {
    // Every step rounds as the x87 does in extended precision. For today's dates t is a float
    // multiple of 128 s, t * 1e6 is an exact integer, and all that f keeps is the rounding
    // residue of the double constant 1e-6 (about t * 4.5e-17): in double precision it would be
    // 0, and so would every seed.
    const double milli = 0.001;
    const double micro = 0.000001;
    double w = static_cast<double>(static_cast<long double>(wall_ms) * milli);
    long double c = static_cast<long double>(counter_ms) * milli;
    float t = static_cast<float>(static_cast<long double>(w) + c);
    long double scaled = std::rint(static_cast<long double>(t) * 1000000.0f);
    float f = static_cast<float>(static_cast<long double>(t) - scaled * micro);
    long double wide = static_cast<long double>(f) * 4294967296.0L;
    return static_cast<uint32_t>(static_cast<int64_t>(wide));
}

void random_reinit() {
    std::puts("reinit: hello");
    lock();
    bool done = generator.reinit_done;
    generator.reinit_done = true;
    unlock();
    if (done) return;
    double wall = clock_get_wall_time();
    double counter = clock_get_time();
    random_seed(random_clock_seed(wall, counter));
}

namespace {
// Start-up registration: seeds the generator before main runs, ahead of every registration
// of default priority, so that the greeting is the first line of the standard output.
struct reinit_registration {
    reinit_registration() { random_reinit(); }
};
__attribute__((init_priority(102))) reinit_registration reinit_registered;
}  // namespace
