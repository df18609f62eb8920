// intro/keys: the game's keyboard input. The key listener calls intro_key with one of seven
// key indices and whether the key went down. What a key does depends on the screen: on the
// title and the held game over any key, pressed and released, moves on; on press start the
// release of left-control starts the game with the start-of-play reset; in play the cursor
// keys steer, left-control and left-alt ask for avatar modes, and during the key-press
// challenge left-control presses are counted. Screens are only requested here.
#pragma once

struct MapGame;

enum : int {
    KEY_LEFT = 0,
    KEY_RIGHT = 1,
    KEY_UP = 2,
    KEY_DOWN = 3,
    KEY_LEFT_CONTROL = 4,
    KEY_LEFT_ALT = 5,
    KEY_ESCAPE = 6,
};

// Each latch is armed by a key-down and consumed by the matching key-up; screen changes leave
// them alone, so a key-up with no key-down since the last one does nothing.
struct KeyLatches {
    bool any_key;  // any key pressed on the title or the held game over
    bool start;    // left-control pressed on press start
    bool press;    // left-control pressed during the challenge
};

// The process-wide latches intro_key uses.
extern KeyLatches intro_key_latches;

// The key listener's entry: acts on intro_game (nothing before it exists).
void intro_key(int index, bool pressed);
// The same on a given record and latches.
void intro_key_on(MapGame* game, KeyLatches& latches, int index, bool pressed);
// One left-control press of the challenge: the count and the intervals between presses.
void intro_count_press(MapGame* game);
// The start-of-play reset: clock, level, avatar, view, agents and objects of a new game.
// Releases the picked list and the agents' lists it drops.
void intro_start_play(MapGame* game);
