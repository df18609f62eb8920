// The realtime loop: runs a configured demo on the main thread, one frame per pass, each at the
// time the audio driver's clock reports. The sound drives the picture: there is no clock, sleep
// or frame limiter here.
#pragma once

struct demo;

// Opens "portaudio" ("null" in no-sound mode) and "sdlgl", lets both configure the demo's
// effects, draws a first frame at 0, starts the audio clock, then draws frame after frame until
// the demo's running flag is cleared; closes the audio driver, then the video driver.
// 0 after a normal end, 1 when an open or a configuration fails (nothing is closed then).
int win32_main_loop(demo* d);

// The orderly end of a realtime run, called by a window driver just before it ends the
// process: stops and closes the audio driver and closes both effects (not the video driver).
void ddwin_cleanup_callback();
