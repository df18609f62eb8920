// The program of the outside project: makes the framework's "null" video and audio drivers
// current by name, which works only if the drivers' start-up registrations came along with the
// framework's objects, and says so on the standard output.
#include <cstdio>

#include "demos/system/pan.h"
#include "demos/system/zel.h"

int main() {
    // The null video driver has no window to open: it answers 0, but becomes current.
    zel_driver* default_video = zel_current_driver();
    zel_open("null", "outside", 320, 240);
    if (zel_current_driver() == default_video) {
        std::fprintf(stderr, "outside: no \"null\" video driver\n");
        return 1;
    }
    if (pan_open("null", "default", 44100) != 1 || pan_get_sample_rate() != 44100) {
        std::fprintf(stderr, "outside: the \"null\" audio driver did not open\n");
        return 1;
    }
    if (pan_close() != 1) {
        std::fprintf(stderr, "outside: the \"null\" audio driver did not close\n");
        return 1;
    }
    zel_close();
    std::puts("outside: null drivers opened and closed");
    return 0;
}
