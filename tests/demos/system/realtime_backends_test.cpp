// ctest-labels: display audio threads
// Runs a small demo through the realtime loop with the "sdlgl" and "portaudio" back ends, as a
// child process under the test's display and audio server, and checks what it reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/child_program.h"

namespace {

constexpr const char* caption = "backends realtime demo";

// Runs the demo with the environment changed as given (a null value unsets the variable);
// `when_ready` runs once the demo prints "ready".
child_program_run run_demo(const std::vector<std::pair<const char*, const char*>>& environment,
                           const std::function<void()>& when_ready = {}) {
    return run_child_program(
        REALTIME_BACKENDS_DEMO, environment, [](const std::string& line) { return line == "ready"; },
        when_ready);
}

// Sends keys to the demo's window through the X server, as a user would. Other tests' windows
// come and go on the same display, and a search that meets one vanishing fails (BadWindow):
// try again a few times before calling it a failure.
void send_keys(const std::string& keys) {
    const std::string command = std::string("wid=$(xdotool search --onlyvisible --name '") + caption +
                                "' | tail -1) && xdotool windowfocus --sync $wid && xdotool key " + keys;
    int status = -1;
    for (int attempt = 0; attempt < 10 && status != 0; ++attempt) {
        if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        status = std::system(command.c_str());
    }
    ASSERT_EQ(status, 0) << command;
}

}  // namespace

TEST(RealtimeBackends, ShowsPlaysTakesKeysAndEndsOnEscape) {
    const child_program_run run = run_demo({}, [] {
        send_keys("a Left");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        send_keys("Escape");
    });
    SCOPED_TRACE(run.err);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.has(std::string("window: ") + caption + " 800x600"));
    EXPECT_TRUE(run.has("pixels: ok"));

    // The loop's clock follows the sound: a second of demo time took about a second, and the
    // audio thread computed 25 buffers a second (plus the few queued ahead of the clock).
    double clock = 0, previous = 0, wall = 0;
    int buffers = 0;
    bool clock_seen = false;
    for (const std::string& line : run.out) {
        if (std::sscanf(line.c_str(), "clock: %lf previous: %lf buffers: %d wall: %lf", &clock,
                        &previous, &buffers, &wall) == 4)
            clock_seen = true;
    }
    ASSERT_TRUE(clock_seen);
    // The first frame past a second: how far past is one frame's length, which is the machine's.
    EXPECT_GE(clock, 1000.0);
    EXPECT_LT(previous, 1000.0);
    EXPECT_LE(clock, wall + 20.0);
    // The clock started once the first buffer was heard, not at the end of the run: how long
    // that took is the machine's (a loaded machine under a sanitizer takes seconds).
    EXPECT_LT(wall - clock, 10000.0);
    EXPECT_GE(buffers, int(clock / 40.0));
    EXPECT_LE(buffers, int(clock / 40.0) + 8);

    EXPECT_TRUE(run.has("event: key down char 97"));
    EXPECT_TRUE(run.has("event: key up char 0"));
    EXPECT_TRUE(run.has("event: key down left 0"));
    EXPECT_TRUE(run.has("event: key up left 0"));
    EXPECT_FALSE(run.has("event: key down escape 0"));
    EXPECT_FALSE(run.has("audio after teardown"));
}

TEST(RealtimeBackends, FailsQuicklyWithoutAnAudioServer) {
    const child_program_run run = run_demo({{"JACK_DEFAULT_SERVER", "quil-no-such-server"}});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, testing::ContainsRegex(
        R"(ERROR +demos/system/main-win32\.cpp:[0-9]+: \(win32_main_loop\) audio: cannot open\.)"));
    // Waits for an absent service are bounded: the run ends by itself, not by the test timeout.
    EXPECT_LT(run.elapsed_ms, 60000.0);
}

TEST(RealtimeBackends, FailsWithoutADisplay) {
    const child_program_run run = run_demo({{"DISPLAY", nullptr}});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, testing::ContainsRegex(
        R"(ERROR +demos/system/main-win32\.cpp:[0-9]+: \(win32_main_loop\) video: cannot open\.)"));
    // Waits for an absent service are bounded: the run ends by itself, not by the test timeout.
    EXPECT_LT(run.elapsed_ms, 60000.0);
}
