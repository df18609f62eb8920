// The process-wide pseudo-random generator: MT19937 in its seed-and-reload form, seeded once
// from the two millisecond clocks during start-up registration (which prints
// "reinit: hello"). The game, the shapes, the containers and the click synthesis all draw
// from it, on the main thread and on the audio thread at once.
#pragma once

#include <cstdint>

// state[0] := seed | 1, state[i] := 69069 * state[i-1]; the next draw starts a new generation.
void random_seed(uint32_t seed);
// Regenerates the 624 words and returns the first tempered word; seeds with 4357 first when
// the generator has never been seeded.
uint32_t random_reload();
// The next number; safe to call from several threads at once.
uint32_t random_next();
// The start-up registration: prints "reinit: hello" on every call, seeds on the first.
void random_reinit();
// The seed that random_reinit derives from the two clocks (milliseconds), with the residue
// arithmetic carried out in extended precision.
uint32_t random_clock_seed(double wall_ms, double counter_ms);
