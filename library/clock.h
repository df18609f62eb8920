// Millisecond clocks. clock_get_time is the monotonic high-resolution clock that paces the null
// audio driver, the PortAudio driver's timing and the production in no-sound mode;
// clock_get_wall_time is the time of day, used to seed the random generator.
#pragma once

// Milliseconds since an arbitrary origin, sub-millisecond resolution, never going back.
double clock_get_time();
// Milliseconds since 1 January 1970, at millisecond resolution.
double clock_get_wall_time();
