// ctest-labels: display
// The "ddwin" driver for real: a child program opens it on X servers of the test's own at 24,
// 16, 15 and 8 bits; the test reads the window's pixels back through the X server, moves the
// pointer, clicks, drops files and presses Escape as a user would.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) would clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/own_xvfb.h"
#include "tests/demos/system/framebuffer.h"
#include "tests/support/child_program.h"
#include "tests/support/x_cursor.h"

namespace {

struct ready_window {
    unsigned long window = 0, top_level = 0;
    int x = 0, y = 0;
};

// Runs the demo on the display; `when_ready` runs once the frame is shown. The demo's
// standard error stays the test's own.
child_program_run run_demo(const std::string& display, const std::function<void(const ready_window&)>& when_ready) {
    ready_window where;
    return run_child_program(
        DDWIN_WINDOW_DEMO, {{"DISPLAY", display.c_str()}, {"SDL_VIDEODRIVER", "x11"}},
        [&](const std::string& line) {
            if (line.rfind("ready ", 0) != 0) return false;
            std::istringstream(line.substr(6)) >> where.window >> where.x >> where.y >> where.top_level;
            return true;
        },
        [&] {
            if (when_ready) when_ready(where);
        },
        false);
}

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
    const child_program_run run = run_demo(server.display(), [&](const ready_window& w) {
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
    const child_program_run run = run_demo(server.display(), [&](const ready_window& w) {
        wrong = shown_mismatches(server.display(), w.window, 16);
        run_command(server.display(), "xdotool key Escape");
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(wrong, 0u);
    EXPECT_TRUE(run.has("event: key down 27 empty"));
}

// Every move of an absolute pointer (xdotool, a VNC viewer, a tablet) reaches the listener as
// the pointer's window position, with the cursor hidden and the pointer left where it was put.
TEST(DdwinWindow, EveryPointerMoveCarriesTheWindowPositionAndThePointerStaysPut) {
    struct point {
        int x, y;
    };
    // Corners, interior points, and positions visited again.
    const point moves[] = {{0, 0},     {799, 599}, {300, 200}, {10, 20},  {799, 0},
                           {0, 599},   {300, 200}, {0, 0},     {401, 301}, {799, 599}};
    for (int depth : {24, 16, 15}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        own_xvfb server(depth);
        ASSERT_FALSE(server.display().empty());
        std::vector<std::string> pointer_was;
        std::vector<int> cursor_shown;
        const child_program_run run = run_demo(server.display(), [&](const ready_window& w) {
            Display* x = XOpenDisplay(server.display().c_str());
            for (const point& p : moves) {
                run_command(server.display(), "xdotool mousemove " + std::to_string(w.x + p.x) + " " +
                                                  std::to_string(w.y + p.y));
                // Long enough for the window to take the move and, were it to, warp the pointer.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                Window root, child;
                int root_x = -1, root_y = -1, window_x, window_y;
                unsigned mask;
                if (x) XQueryPointer(x, DefaultRootWindow(x), &root, &child, &root_x, &root_y, &window_x,
                                     &window_y, &mask);
                pointer_was.push_back(std::to_string(root_x - w.x) + " " + std::to_string(root_y - w.y));
                cursor_shown.push_back(visible_cursor_pixels(x));
            }
            if (x) XCloseDisplay(x);
            run_command(server.display(), "xdotool key Escape");
        });
        EXPECT_EQ(run.status, 0);

        std::vector<std::string> put, reported;
        for (const point& p : moves) put.push_back(std::to_string(p.x) + " " + std::to_string(p.y));
        // What the listener heard once the window was ready: the test's moves alone.
        bool ready = false;
        for (const std::string& line : run.out) {
            if (ready && line.rfind("event: mouse move ", 0) == 0) reported.push_back(line.substr(18));
            ready = ready || line.rfind("ready ", 0) == 0;
        }
        EXPECT_EQ(pointer_was, put);
        EXPECT_EQ(reported, put);
        EXPECT_EQ(cursor_shown, std::vector<int>(std::size(moves), 0));  // hidden all along
    }
}

TEST(DdwinWindow, APaletteScreenCannotBeOpened) {
    own_xvfb server(8);
    ASSERT_FALSE(server.display().empty());
    const child_program_run run = run_demo(server.display(), {});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.has("log: ERROR video: cannot open."));
    EXPECT_EQ(run.index_of("log: ERROR video: cannot open."), run.out.size() - 1);
}
