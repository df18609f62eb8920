// intro/challenge: the key-press challenge, the game's last task. Touching the challenge
// target and pressing left-control puts the avatar in its challenge mode, and the game step
// starts the challenge: two seconds of announcement, then ten seconds in which left-control
// presses are counted and the pressing rate is measured. The rate is sampled about once a
// second; the best sample is the score. While it runs the game stands still; its end removes
// the challenge target, which finishes the last level and so the game.
//
// The presses themselves are counted by the key side (intro_count_press, intro/keys.h).
#pragma once

struct MapGame;

// Starts the challenge at the game clock: phase 1, every count and rate back to 0.
void challenge_start(MapGame* game);

// One frame of a running challenge, after the play scene: its own projection, the phase
// logic, the rate and its samples, the texts and numbers; on the frame after the counting
// time it ends the challenge (mode 0 requested, the target removed, the target's touch
// forgotten so that a late press cannot start a new challenge over the score).
void challenge_frame(MapGame* game);
