// intro/clicks: the production's only sound, a short burst of one-sided white noise after each
// pick-up. The play scene stamps the game-clock time of the last pick-up into a click buffer
// every frame for a while after it; the frame hands that buffer over by flipping the game
// record's selector; on the audio thread intro_render_clicks renders, for each time in the
// selected buffer, the piece of a 50 ms burst that falls into the part being computed, and
// empties the buffer. A burst that spans several parts is continued part after part, since the
// same time comes again with every frame's buffer.
//
// The hand-off: the audio thread marks the buffer it reads busy (and re-checks the selector),
// the frame flips the selector and waits out a reader of the buffer it is about to rewrite
// before it clears it. The audio side never waits, locks, allocates or logs; its noise comes
// from a generator of its own, seeded from the process-wide one on the main thread.
#pragma once

#include <cstdint>

struct MapGame;
struct ClickEventBuffer;

// Fills n interleaved stereo frames (2n floats) from `samples` and advances the record's
// sample count by n. Without a game record the part is silent. Audio thread.
void intro_render_clicks(float* samples, unsigned n);
// The same on a given record (null: silence).
void intro_render_clicks_on(MapGame* game, float* samples, unsigned n);

// The frame's side of the hand-off: flips the selector and returns the buffer the audio thread
// no longer reads, once no reader is left in it. Main thread.
ClickEventBuffer* intro_clicks_flip(MapGame* game);

// Seeds the audio side's noise (main thread, before the audio side renders a click).
void intro_clicks_seed(uint32_t seed);

// The burst's constants.
constexpr double intro_click_window_ms = 50.0;
constexpr double intro_click_peak_frames = 20.0;
constexpr double intro_click_decay_ms = 100.0;
constexpr double intro_click_amplitude = 0.65;
