// Millisecond clocks over the POSIX monotonic and real-time clocks.
#include "library/clock.h"

#include <ctime>

double clock_get_time() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Formed in extended precision so the nanoseconds survive next to large second counts.
    return static_cast<double>(static_cast<long double>(now.tv_sec) * 1000.0L +
                               static_cast<long double>(now.tv_nsec) / 1000000.0L);
}

double clock_get_wall_time() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Whole seconds and whole milliseconds, as the time-of-day clocks with a millisecond field give.
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec / 1000000);
}
