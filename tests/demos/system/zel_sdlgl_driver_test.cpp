// ctest-labels: display
#include "demos/system/zel_sdlgl_driver.h"

#include <gtest/gtest.h>

#include <SDL_syswm.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "demos/system/architectures/sdl/event_listener.h"
#include "demos/system/audio_effect.h"
#include "demos/system/demo.h"
#include "demos/system/opengl_adapter.h"
#include "demos/system/zel.h"
#include "scripting/dictionary.h"
#include "tests/demos/system/framebuffer.h"
#include "tests/support/log_capture.h"
#include "tests/support/own_xvfb.h"
#include "tests/support/x_cursor.h"

namespace {

constexpr const char* title = "sdlgl driver test";

void record(event_listener* self, event* e);

// Keeps the words of every event that reaches the driver's listener ("key down char 97")
// while it lives.
struct recorder {
    event_listener base = {};
    std::vector<std::string>* seen;
    event_binding binding = {};
    event_listener* source = zel_get_event_listener();
    explicit recorder(std::vector<std::string>* into) : seen(into) {
        event_listener_instantiate(&base);
        base.handle = record;
        event_binding_instantiate(&binding);
        binding.target = &base;
        source->add_child(source, &binding);
    }
    ~recorder() {
        source->remove_child(source, &binding);
        base.children.destroy(&base.children);
    }
    recorder(const recorder&) = delete;
    recorder& operator=(const recorder&) = delete;
};

void record(event_listener* self, event* e) {
    dictionary* dict = get_dictionary();
    std::string text;
    for (uint32_t i = 0; i < e->count; ++i) {
        const typed_value& item = e->items[i];
        if (!text.empty()) text += ' ';
        if (item.type == dict->get_atom(dict, "atom")) {
            text += atom_get_name(reinterpret_cast<atom*>(item.value));
        } else if (item.type == dict->get_atom(dict, "string")) {
            text += reinterpret_cast<const char*>(item.value);
        } else {
            text += std::to_string(value_to_integer(item.value));
        }
    }
    reinterpret_cast<recorder*>(self)->seen->push_back(text);
}

// Effects that note what the driver did with them.
int configured = 0, areas = 0;
void* last_area = reinterpret_cast<void*>(1);
int count_configure(effect*) { return ++configured, 1; }
int refuse_configure(effect*) { return 0; }
void note_area(effect*, void* area) { ++areas, last_area = area; }

class SdlglDriver : public ::testing::Test {
  protected:
    void SetUp() override {
        configured = areas = 0;
        d = get_demo();
        d->width = 800;
        d->height = 600;
        d->video_hint = 3;
        ASSERT_EQ(zel_open("sdlgl", title, 800, 600), 1);
        keep_gl_driver_loaded();
    }
    void TearDown() override { zel_close(); }
    demo* d = nullptr;
};

void push_key(Uint8 type, SDLKey sym, Uint16 unicode) {
    SDL_Event e = {};
    e.type = type;
    e.key.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.unicode = unicode;
    ASSERT_EQ(SDL_PushEvent(&e), 0);
}

}  // namespace

TEST_F(SdlglDriver, OpensATitledOpenGlWindowOfTheGivenSize) {
    char* caption = nullptr;
    SDL_WM_GetCaption(&caption, nullptr);
    ASSERT_NE(caption, nullptr);
    EXPECT_STREQ(caption, title);
    SDL_Surface* screen = SDL_GetVideoSurface();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->w, 800);
    EXPECT_EQ(screen->h, 600);
    EXPECT_TRUE(screen->flags & SDL_OPENGL);
    int value = 0;
    SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &value);
    EXPECT_EQ(value, 1);
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &value);
    EXPECT_GE(value, 16);
    SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &value);
    EXPECT_EQ(value, 8);  // the display has 32 bits per pixel
    auto* driver = reinterpret_cast<zel_sdlgl_driver*>(zel_current_driver());
    EXPECT_EQ(driver->windowed, 1);
    EXPECT_EQ(driver->window_width, 800);
    EXPECT_EQ(driver->frame_height, 600);
    EXPECT_EQ(zel_get_frame(), nullptr);
    EXPECT_EQ(zel_get_frame_type(), opengl_frame_effect_frame_type());
    EXPECT_EQ(zel_get_output_handle(), -1);
}

TEST_F(SdlglDriver, WrapsArgb32EffectsInAnAdapterAndShowsThem) {
    argb32_video_effect* software = argb32_video_effect_instantiate(nullptr);
    software->base.configure = count_configure;
    d->video_effect = &software->base;
    ASSERT_EQ(zel_configure_demo(d), 1);
    EXPECT_EQ(d->video_hint, 2);
    EXPECT_EQ(configured, 1);
    EXPECT_EQ(d->video_event_source, zel_get_event_listener());
    effect* shown = d->video_effect;
    ASSERT_NE(shown, &software->base);
    EXPECT_EQ(shown->get_frame_type(shown), opengl_frame_effect_frame_type());
    auto* adapter = reinterpret_cast<opengl_adapter*>(shown);
    EXPECT_EQ(adapter->effect, &software->base);
    EXPECT_EQ(adapter->owns_effect, 1);
    EXPECT_EQ(software->width, 800);
    // The argb32 compute clears its frame: the white window turns black (the window itself has
    // no alpha channel, so alpha reads back as opaque).
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    shown->compute(shown, nullptr, 0.0);
    EXPECT_EQ(read_framebuffer(800, 600)[800 * 400 + 10], 0xFF000000u);
    zel_present(nullptr, 0);
    shown->close(shown);
}

TEST_F(SdlglDriver, ConfiguresOpenGlEffectsAndRefusesTheRest) {
    log_capture capture;
    opengl_frame_effect* drawing = opengl_frame_effect_instantiate(nullptr);
    drawing->base.configure = count_configure;
    drawing->base.set_area = note_area;
    d->video_effect = &drawing->base;
    EXPECT_EQ(zel_configure_demo(d), 1);
    EXPECT_EQ(d->video_effect, &drawing->base);
    EXPECT_EQ(configured, 1);
    EXPECT_EQ(areas, 1);
    EXPECT_EQ(last_area, nullptr);

    const char* category = "QUIL_DEMOS_SYSTEM_ZEL_SDLGL_DRIVER";
    drawing->base.configure = refuse_configure;
    EXPECT_EQ(zel_configure_demo(d), 0);
    EXPECT_TRUE(capture.contains(category, LOG_ERROR, "couldn't create video effect."));

    argb32_video_effect* software = argb32_video_effect_instantiate(nullptr);
    software->base.configure = refuse_configure;
    d->video_effect = &software->base;
    capture.clear();
    EXPECT_EQ(zel_configure_demo(d), 0);
    EXPECT_TRUE(capture.contains(category, LOG_ERROR, "couldn't create video effect."));
    EXPECT_EQ(d->video_effect, &software->base);

    audio_effect* sound = audio_effect_instantiate(nullptr);
    d->video_effect = &sound->base;
    capture.clear();
    EXPECT_EQ(zel_configure_demo(d), 0);
    EXPECT_TRUE(capture.contains(category, LOG_ERROR, "video effect has invalid frame type: audio_area"));

    d->video_effect = nullptr;
    capture.clear();
    EXPECT_EQ(zel_configure_demo(d), 0);
    EXPECT_EQ(capture.size(), 0u);
}

TEST_F(SdlglDriver, PresentHandsQueuedInputToTheListener) {
    std::vector<std::string> seen;
    const recorder listening(&seen);
    push_key(SDL_KEYDOWN, SDLK_a, 'a');
    push_key(SDL_KEYUP, SDLK_a, 0);
    push_key(SDL_KEYUP, SDLK_ESCAPE, 0);  // a release of Escape is an ordinary event
    SDL_Event click = {};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = 1;
    SDL_PushEvent(&click);
    zel_present(nullptr, 1);

    // The window's first pointer position may come first: only what was pushed matters here.
    std::erase_if(seen, [](const std::string& s) { return s.rfind("mouse move", 0) == 0; });
    const std::vector<std::string> expected = {"key down char 97", "key up char 0",
                                               "key up escape 0", "mouse button down lmb"};
    EXPECT_EQ(seen, expected);
}

extern char** environ;

namespace {

// Runs the drag source on the window while the driver pumps its queue; the source's status.
int drop_on_window(const std::vector<std::string>& arguments) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) <= 0) return -1;
    std::vector<std::string> words = {XDND_DRAG_SOURCE};
    for (const std::string& a : arguments) words.push_back(a == "WINDOW" ? std::to_string(info.info.x11.wmwindow) : a);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, XDND_DRAG_SOURCE, nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = -1;
    bool ended = false;
    // Pump until the source is done (it gives up by itself after 15 s).
    for (int i = 0; i < 20000 && !ended; ++i) {
        zel_present(nullptr, 1);
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) usleep(1000);
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    for (int i = 0; i < 20; ++i) zel_present(nullptr, 1);  // what the source left in the queue
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// A file manager drops two files on the window, offering its types through the type list; the
// listener gets one "drop" "file" event per file, in order, with the names decoded. A source
// that is gone before it is answered changes nothing.
TEST_F(SdlglDriver, FilesDroppedOnTheWindowBecomeDropEvents) {
    std::vector<std::string> seen;
    const recorder listening(&seen);
    EXPECT_EQ(drop_on_window({"-l", "-g", "WINDOW", "file:///tmp/never"}), 0);
    EXPECT_EQ(drop_on_window({"-l", "WINDOW", "file:///tmp/quil%20drop/first%20file.png",
                              "file://localhost/tmp/%C3%A9t%C3%A9/caf\xc3\xa9.txt"}), 0);

    std::erase_if(seen, [](const std::string& s) { return s.rfind("drop", 0) != 0; });
    const std::vector<std::string> expected = {"drop file /tmp/quil drop/first file.png",
                                               "drop file /tmp/\xc3\xa9t\xc3\xa9/caf\xc3\xa9.txt"};
    EXPECT_EQ(seen, expected);
}

// The full-screen window hides the pointer, and every move of an absolute pointer (XTest, as
// VNC viewers and tablets move it too) reaches the listener as the pointer's window position,
// the pointer left where it was put: corners, inner points and places visited again.
TEST(SdlglFullscreen, HidesThePointerAndEveryMoveCarriesItsWindowPosition) {
    // A display of its own: on the shared one, other tests' windows and moves take the pointer.
    own_xvfb server(24);
    ASSERT_FALSE(server.display().empty());
    const std::string shared_display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", server.display().c_str(), 1);
    get_demo()->video_hint = 3;
    ASSERT_EQ(zel_open("sdlgl-fullscreen", title, 800, 600), 1);
    keep_gl_driver_loaded();
    std::vector<std::string> seen;
    const recorder listening(&seen);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_GT(SDL_GetWMInfo(&info), 0);
    Display* x = XOpenDisplay(nullptr);  // the test's own connection, beside SDL's
    ASSERT_NE(x, nullptr);
    int left = 0, top = 0;
    Window child;
    XTranslateCoordinates(x, info.info.x11.window, DefaultRootWindow(x), 0, 0, &left, &top, &child);

    struct point {
        int x, y;
    };
    const point moves[] = {{0, 0},   {799, 599}, {300, 200}, {10, 20},   {799, 0},
                           {0, 599}, {300, 200}, {0, 0},     {401, 301}, {799, 599}};
    std::vector<std::string> put, pointer_was, reported;
    std::vector<int> cursor_shown;
    for (const point& p : moves) {
        put.push_back(std::to_string(p.x) + " " + std::to_string(p.y));
        const std::string move = "xdotool mousemove " + std::to_string(left + p.x) + " " + std::to_string(top + p.y);
        ASSERT_EQ(std::system((move + " >/dev/null 2>&1").c_str()), 0);
        // Long enough for the window to take the move and, were it to, warp the pointer.
        for (int i = 0; i < 50; ++i) {
            zel_present(nullptr, 1);
            usleep(2000);
        }
        Window root, under;
        int root_x = -1, root_y = -1, window_x, window_y;
        unsigned mask;
        XQueryPointer(x, DefaultRootWindow(x), &root, &under, &root_x, &root_y, &window_x, &window_y, &mask);
        pointer_was.push_back(std::to_string(root_x - left) + " " + std::to_string(root_y - top));
        cursor_shown.push_back(visible_cursor_pixels(x));
    }
    XCloseDisplay(x);
    auto moves_heard = [&] {
        std::vector<std::string> heard;
        for (const std::string& s : seen)
            if (s.rfind("mouse move ", 0) == 0) heard.push_back(s.substr(11));
        return heard;
    };
    // A busy machine may still hold the last moves back: pump until the last one came, or 2 s.
    for (int i = 0; i < 1000; ++i) {
        reported = moves_heard();
        if (reported.size() >= put.size() && reported.back() == put.back()) break;
        zel_present(nullptr, 1);
        usleep(2000);
    }
    // Only the moves made here: the pointer's place when the window opened comes first.
    if (!reported.empty() && reported.front() != put.front()) reported.erase(reported.begin());
    EXPECT_EQ(pointer_was, put);
    EXPECT_EQ(reported, put);
    EXPECT_EQ(cursor_shown, std::vector<int>(std::size(moves), 0));  // hidden all along
    zel_close();
    setenv("DISPLAY", shared_display.c_str(), 1);
}

using SdlglDriverDeathTest = SdlglDriver;

TEST_F(SdlglDriverDeathTest, QuitOrEscapeEndTheProcessWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SDL_Event quit = {};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            zel_present(nullptr, 1);
            std::fprintf(stderr, "present returned\n");
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            push_key(SDL_KEYDOWN, SDLK_ESCAPE, 27);
            push_key(SDL_KEYUP, SDLK_ESCAPE, 0);
            zel_present(nullptr, 1);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}
