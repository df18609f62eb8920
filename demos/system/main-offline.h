// The offline loop: renders a demo to files instead of playing it, the pictures through the
// "disk" video driver (one TGA file per frame) and the sound through the "disk" audio driver
// (one WAV file), stepping the demo time by fixed amounts and interleaving audio blocks and
// video frames in time order, with progress lines on the standard output that stay in place
// on a terminal. demo_run takes it when the demo's offline flag is set.
#pragma once

struct demo;

// The process exit status: 0 after a complete render, 1 when the run fails.
int main_offline_loop(demo* d);
