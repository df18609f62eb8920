// ctest-labels: display
// The "ddwin" driver for real: a child program opens it on X servers of the test's own at 24,
// 16 and 8 bits; the test reads the window's pixels back through the X server, moves the
// pointer, clicks, drops files and presses Escape as a user would.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) would clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/demos/system/ddwin-win32/own_xvfb.h"
#include "tests/demos/system/framebuffer.h"

namespace {

struct ready_window {
    unsigned long window = 0, top_level = 0;
    int x = 0, y = 0;
};

struct child_run {
    int status = -1;  // exit status, -1 when it had to be killed
    std::vector<std::string> out;
    size_t index_of(const std::string& line) const {
        return size_t(std::find(out.begin(), out.end(), line) - out.begin());
    }
    bool has(const std::string& line) const { return index_of(line) < out.size(); }
};

// Runs the demo on the display; `when_ready` runs once the frame is shown.
child_run run_demo(const std::string& display, const std::function<void(const ready_window&)>& when_ready) {
    int out_pipe[2];
    if (pipe(out_pipe) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        dup2(out_pipe[1], 1);
        close(out_pipe[0]);
        execl(DDWIN_WINDOW_DEMO, DDWIN_WINDOW_DEMO, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out_pipe[1]);
    child_run run;
    std::mutex mutex;
    std::condition_variable changed;
    bool ready = false, closed = false;
    ready_window where;
    std::thread reader([&] {
        std::string line;
        char c;
        while (read(out_pipe[0], &c, 1) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            std::lock_guard lock(mutex);
            if (line.rfind("ready ", 0) == 0) {
                std::istringstream(line.substr(6)) >> where.window >> where.x >> where.y >> where.top_level;
                ready = true;
            }
            run.out.push_back(line);
            line.clear();
            changed.notify_all();
        }
        std::lock_guard lock(mutex);
        closed = true;
        changed.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return ready || closed; });
    }
    if (ready && when_ready) when_ready(where);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 400 && !ended; ++i) {  // 20 s at most
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    reader.join();
    close(out_pipe[0]);
    run.status = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Waits (bounded) until the child has printed the line.

int run_command(const std::string& display, const std::string& command) {
    return std::system(("DISPLAY=" + display + " " + command + " >/dev/null 2>&1").c_str());
}

// The window's pixels as the X server shows them, and how many differ from the pattern in
// the screen's format.
size_t shown_mismatches(const std::string& display, unsigned long window, int depth) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return size_t(-1);
    XImage* image = XGetImage(x, Window(window), 0, 0, 800, 600, AllPlanes, ZPixmap);
    size_t wrong = image ? 0 : size_t(-1);
    for (int py = 0; image && py < 600; ++py) {
        for (int px = 0; px < 800; ++px) {
            const uint32_t p = test_pattern(px, py);
            const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            const uint32_t expected = depth == 16 ? (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3) : p & 0xFFFFFF;
            if (uint32_t(XGetPixel(image, px, py)) != expected) ++wrong;
        }
    }
    if (image) XDestroyImage(image);
    XCloseDisplay(x);
    return wrong;
}

int screen_saver_timeout(const std::string& display) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return -1;
    int timeout = -1, interval, blanking, exposures;
    XGetScreenSaver(x, &timeout, &interval, &blanking, &exposures);
    XCloseDisplay(x);
    return timeout;
}

}  // namespace

TEST(DdwinWindow, ShowsTheFrameOnA24BitScreenTakesPointerDropsAndEndsOnEscape) {
    own_xvfb server(24);
    ASSERT_FALSE(server.display().empty());
    const int saver_before = screen_saver_timeout(server.display());
    size_t wrong = 0;
    int saver_while_open = -1, drop_status = -1;
    const child_run run = run_demo(server.display(), [&](const ready_window& w) {
        wrong = shown_mismatches(server.display(), w.window, 24);
        saver_while_open = screen_saver_timeout(server.display());
        run_command(server.display(), "xdotool mousemove " + std::to_string(w.x + 10) + " " +
                                          std::to_string(w.y + 20) + " click 3");
        const std::string drop = std::string(XDND_DRAG_SOURCE) + " " + std::to_string(w.top_level) +
                                 " 'file:///tmp/quil%20ddwin/a%20b.txt' 'file:///tmp/%C3%BCber.png'";
        drop_status = run_command(server.display(), drop);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        run_command(server.display(), "xdotool key Escape");
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(saver_while_open, 0);
    EXPECT_EQ(screen_saver_timeout(server.display()), saver_before);
    EXPECT_EQ(drop_status, 0);

    std::string all;
    for (const std::string& l : run.out) all += l + "\n";
    SCOPED_TRACE(all);
    EXPECT_TRUE(run.has("event: mouse move 10 20"));
    EXPECT_LT(run.index_of("event: mouse move 10 20"), run.index_of("event: mouse button down rmb"));
    EXPECT_LT(run.index_of("event: mouse button down rmb"), run.index_of("event: mouse button up rmb"));
    const size_t first_drop = run.index_of("event: drop file /tmp/quil ddwin/a b.txt");
    EXPECT_LT(first_drop, run.index_of("event: drop file /tmp/\xc3\xbc" "ber.png"));
    EXPECT_LT(run.index_of("event: drop file /tmp/\xc3\xbc" "ber.png"), run.out.size());
    // Escape reaches the listener, then the cleanup runs, then the process ends with 0.
    const size_t escape = run.index_of("event: key down 27 empty");
    EXPECT_LT(escape, run.out.size());
    EXPECT_LT(escape, run.index_of("log: INFO done."));
    EXPECT_LT(run.index_of("log: INFO done."), run.out.size());
}

TEST(DdwinWindow, ShowsTheFrameOnA16BitScreenIn565) {
    own_xvfb server(16);
    ASSERT_FALSE(server.display().empty());
    size_t wrong = 0;
    const child_run run = run_demo(server.display(), [&](const ready_window& w) {
        wrong = shown_mismatches(server.display(), w.window, 16);
        run_command(server.display(), "xdotool key Escape");
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(wrong, 0u);
    EXPECT_TRUE(run.has("event: key down 27 empty"));
}

TEST(DdwinWindow, APaletteScreenCannotBeOpened) {
    own_xvfb server(8);
    ASSERT_FALSE(server.display().empty());
    const child_run run = run_demo(server.display(), {});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.has("log: ERROR video: cannot open."));
    EXPECT_EQ(run.index_of("log: ERROR video: cannot open."), run.out.size() - 1);
}
