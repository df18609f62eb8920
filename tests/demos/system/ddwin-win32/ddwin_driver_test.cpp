// The "ddwin" driver and its window against the in-memory framebuffer system.
#include "demos/system/ddwin-win32/ddwin_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "demos/system/ddwin-win32/ddraw-events.h"
#include "demos/system/ddwin-win32/ddraw-window.h"
#include "demos/system/ddwin-win32/memory_framebuffer.h"
#include "demos/system/demo.h"
#include "demos/system/video_effect.h"
#include "demos/system/zel.h"
#include "scripting/dictionary.h"
#include "tests/support/log_capture.h"

// Category of the driver's caller; the death test raises it to info so the closing "done." line is
// logged.
extern log_category log_category_QUIL_DEMOS_SYSTEM;

namespace {

using Steps = std::vector<std::string>;

// Every test runs against a new in-memory framebuffer; TearDown closes the driver before unhooking
// and deleting it.
class DdwinDriver : public ::testing::Test {
  protected:
    void SetUp() override {
        fb = memory_framebuffer_make();
        ddraw_window_use_framebuffer(fb);
    }
    void TearDown() override {
        zel_close();
        ddraw_window_use_framebuffer(nullptr);
        delete fb;
    }
    // Opens "ddwin" and leaves only the steps that follow.
    void open_active(int width, int height) {
        // The driver must open; the active event pushed next is taken at the window's next pump,
        // and clearing steps leaves only what happens afterwards.
        ASSERT_EQ(zel_open("ddwin", "ddwin test", width, height), 1);
        SDL_Event shown = {};
        // Gain 1 with SDL_APPACTIVE marks the window active; the inactive test uses gain 0 to hide
        // it.
        shown.active = {SDL_ACTIVEEVENT, 1, SDL_APPACTIVE};
        fb->events.push_back(shown);
        fb->steps.clear();
    }
    memory_framebuffer* fb = nullptr;
};

// A frame whose pixels all differ.
std::vector<uint32_t> test_frame(int width, int height) {
    // The product is taken in size_t, so width times height does not overflow int.
    std::vector<uint32_t> frame(size_t(width) * size_t(height));
    // Every pixel has its top bit set, and its lower bits come from i times a constant, shifted
    // right by 8.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = 0x80000000u | uint32_t(i * 2654435761u >> 8);
    return frame;
}

std::vector<std::string> seen;
std::string item_text(const typed_value& item) {
    dictionary* dict = get_dictionary();
    // Unlike the events test, any typeless item reads "empty", whatever its value.
    if (!item.type) return "empty";
    if (item.type == dict->get_atom(dict, "atom")) return atom_get_name(reinterpret_cast<atom*>(item.value));
    if (item.type == dict->get_atom(dict, "integer")) return std::to_string(value_to_integer(item.value));
    return "?";
}
// Notes each event; also on stderr, so a process that ends shows what it got first.
void record(event_listener*, event* e) {
    std::string text;
    for (uint32_t i = 0; i < e->count; ++i) text += (i ? " " : "") + item_text(e->items[i]);
    seen.push_back(text);
    std::fprintf(stderr, "event: %s\n", text.c_str());
}

// Records every event of the driver's listener while it lives.
struct recording_listener {
    event_listener target = {};
    event_binding binding = {};
    // Read as the object is built, so a recording_listener must be made after the driver is open.
    event_listener* source = zel_get_event_listener();
    recording_listener() {
        event_listener_instantiate(&target);
        target.handle = record;
        event_binding_instantiate(&binding);
        binding.target = &target;
        // The binding links the driver's listener to target; the destructor unlinks it and
        // destroys target's children.
        source->add_child(source, &binding);
    }
    ~recording_listener() {
        source->remove_child(source, &binding);
        target.children.destroy(&target.children);
    }
    recording_listener(const recording_listener&) = delete;
    recording_listener& operator=(const recording_listener&) = delete;
};

}  // namespace

TEST_F(DdwinDriver, OpenFallsBackThroughDepthsAndChainsAndFailsWhereItMust) {
    struct OpenCase {
        const char* what;
        std::set<int> refused_depths, refused_chains;
        bool refuse_create, refuse_window, refuse_back_buffer;
        framebuffer_pixel_format format;  // bits 0: the usual format of the depth that was set
        int opened;
        Steps steps;
        pixel_converter converter;
    };
    // The steps of a successful open, in order, when nothing is refused.
    const Steps full = {"create", "exclusive", "mode 32", "chain 2", "back buffer", "pixel format"};
    // Depths are tried 32, 24, 16 and chains 2 then 1, each only after the one before is refused,
    // and the first failing step ends the open. A reported format picks the converter by its bits
    // and masks: 8 bits and 565 masks at 15 bits open nothing even after every step, and the
    // refused depths make "palette display" fail before any chain.
    const OpenCase cases[] = {
        {"everything taken", {}, {}, false, false, false, {}, 1, full, pixel_convert_32_rgb},
        {"24 when 32 is refused", {32}, {}, false, false, false, {}, 1,
         {"create", "exclusive", "mode 32", "mode 24", "chain 2", "back buffer", "pixel format"},
         pixel_convert_24_rgb},
        {"16 when 32 and 24 are refused", {32, 24}, {}, false, false, false, {}, 1,
         {"create", "exclusive", "mode 32", "mode 24", "mode 16", "chain 2", "back buffer", "pixel format"},
         pixel_convert_565_rgb},
        {"no depth", {32, 24, 16}, {}, false, false, false, {}, 0,
         {"create", "exclusive", "mode 32", "mode 24", "mode 16"}, nullptr},
        {"one back buffer when two are refused", {}, {2}, false, false, false, {}, 1,
         {"create", "exclusive", "mode 32", "chain 2", "chain 1", "back buffer", "pixel format"},
         pixel_convert_32_rgb},
        {"no chain", {}, {1, 2}, false, false, false, {}, 0,
         {"create", "exclusive", "mode 32", "chain 2", "chain 1"}, nullptr},
        {"no display system", {}, {}, true, false, false, {}, 0, {"create"}, nullptr},
        {"window refused", {}, {}, false, true, false, {}, 0, {"create", "exclusive"}, nullptr},
        {"no back buffer", {}, {}, false, false, true, {}, 0,
         {"create", "exclusive", "mode 32", "chain 2", "back buffer"}, nullptr},
        {"palette display", {32, 24, 16}, {}, false, false, false, {0, 8, 0, 0, 0}, 0,
         {"create", "exclusive", "mode 32", "mode 24", "mode 16"}, nullptr},
        {"palette format reported", {}, {}, false, false, false, {0, 8, 0, 0, 0}, 0, full, nullptr},
        {"565 masks at 15 bits", {}, {}, false, false, false, {1, 15, 0xF800, 0x7E0, 0x1F}, 0, full, nullptr},
        {"blue-first 32 bits", {}, {}, false, false, false, {1, 32, 0xFF, 0xFF00, 0xFF0000}, 1, full,
         pixel_convert_32_bgr},
        {"555 at 16 bits", {32, 24}, {}, false, false, false, {1, 16, 0x7C00, 0x3E0, 0x1F}, 1,
         {"create", "exclusive", "mode 32", "mode 24", "mode 16", "chain 2", "back buffer", "pixel format"},
         pixel_convert_555_rgb},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.what);
        fb->steps.clear();
        fb->refused_depths = c.refused_depths;
        fb->refused_chains = c.refused_chains;
        fb->refuse_create = c.refuse_create;
        fb->refuse_cooperative_level = c.refuse_window;
        fb->refuse_back_buffer = c.refuse_back_buffer;
        // A zero-bit format means no format is reported, so the converter follows the depth that
        // was set.
        fb->report_format = c.format.bits_per_pixel != 0;
        fb->format = c.format;
        log_capture capture;
        EXPECT_EQ(zel_open("ddwin", "ddwin test", 64, 48), c.opened);
        EXPECT_EQ(fb->steps, c.steps);
        EXPECT_EQ(ddraw_window_get_state()->converter, c.converter);
        EXPECT_EQ(capture.size(), 0u);  // the driver says nothing; its caller does
        // What was made before the failing step stays until close, which gives it all back.
        fb->steps.clear();
        zel_close();
        Steps expected_close;
        // "back buffer" is recorded only after a chain was made, so even a refused back buffer
        // leaves a chain to release.
        const bool chain_made = std::find(c.steps.begin(), c.steps.end(), "back buffer") != c.steps.end();
        if (chain_made) expected_close.push_back("release chain");
        // Once create has succeeded, close always restores the mode, returns to normal and
        // releases, even when exclusive was refused, as in "window refused".
        if (!c.refuse_create) expected_close.insert(expected_close.end(), {"restore mode", "normal", "release"});
        EXPECT_EQ(fb->steps, expected_close);
        // Every case, whether it opened or not, leaves no window after close.
        EXPECT_EQ(ddraw_window_get_state()->window, nullptr);
    }
}

TEST_F(DdwinDriver, ASecondOpenGivesBackWhatTheFirstMade) {
    ASSERT_EQ(zel_open("ddwin", "first", 64, 48), 1);
    fb->steps.clear();
    ASSERT_EQ(zel_open("ddwin", "second", 32, 16), 1);
    // The second open first closes what the first made and then runs the full open; the new title
    // and width are the second call's.
    const Steps expected = {"release chain", "restore mode", "normal", "release", "create", "exclusive",
                            "mode 32", "chain 2", "back buffer", "pixel format"};
    EXPECT_EQ(fb->steps, expected);
    EXPECT_NE(ddraw_window_get_state()->window, nullptr);
    EXPECT_STREQ(win32::window_title(ddraw_window_get_state()->window), "second");
    EXPECT_EQ(ddraw_window_get_state()->width, 32);
}

TEST_F(DdwinDriver, DriverRecordAndFrames) {
    open_active(64, 48);
    auto* driver = reinterpret_cast<ddwin_driver*>(zel_current_driver());
    EXPECT_EQ(driver->width, 64);
    EXPECT_EQ(driver->height, 48);
    // The driver has no output handle: -1 from zel, 0 from the driver record.
    EXPECT_EQ(zel_get_output_handle(), -1);
    EXPECT_EQ(driver->base.has_output_handle(&driver->base), 0);
    dictionary* dict = get_dictionary();
    atom* type = zel_get_frame_type();  // interned by the driver
    EXPECT_EQ(type, dict->get_atom(dict, "argb32[]"));
    // Every call gives the same process-wide ddraw listener.
    EXPECT_EQ(zel_get_event_listener(), &get_ddraw_event_listener()->base);
    EXPECT_EQ(zel_get_event_listener(), zel_get_event_listener());
    // A new buffer of the whole frame at every call, owned by the caller.
    auto* first = static_cast<uint32_t*>(zel_get_frame());
    auto* second = static_cast<uint32_t*>(zel_get_frame());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // Writes all 64 × 48 pixels into each buffer, so each must hold a whole frame; the caller then
    // frees them with free.
    for (int i = 0; i < 64 * 48; ++i) first[i] = second[i] = uint32_t(i);
    free(first);
    free(second);

    // The default configure: the demo's effect gets {width, height, pitch = width}.
    demo* d = get_demo();
    d->width = 64;
    d->height = 48;
    argb32_video_effect* software = argb32_video_effect_instantiate(nullptr);
    effect* previous = d->video_effect;
    d->video_effect = &software->base;
    // Configure returns 1, makes the driver's listener the demo's video event source, and sets the
    // effect's pitch to its width, 64.
    EXPECT_EQ(zel_configure_demo(d), 1);
    EXPECT_EQ(d->video_event_source, zel_get_event_listener());
    EXPECT_EQ(software->width, 64);
    EXPECT_EQ(software->pitch, 64);
    // Only the effect pointer is put back.
    d->video_effect = previous;
}

TEST_F(DdwinDriver, PresentConvertsEveryRowIntoAWiderPitchAndFlips) {
    // Bytes per pixel and the converter that each accepted depth should choose.
    struct DepthCase { std::set<int> refused; int size; pixel_converter convert; };
    const DepthCase depths[] = {{{}, 4, pixel_convert_32_rgb}, {{32}, 3, pixel_convert_24_rgb},
                                {{32, 24}, 2, pixel_convert_565_rgb}};
    for (const DepthCase& depth : depths) {
        SCOPED_TRACE(depth.size);
        fb->refused_depths = depth.refused;
        // Each row is padded by 13 bytes, so at 24 bits the pitch is 37 × 3 + 13 = 124.
        fb->row_padding = 13;
        const int width = 37, height = 5;
        open_active(width, height);
        const std::vector<uint32_t> frame = test_frame(width, height);
        zel_present(const_cast<uint32_t*>(frame.data()), 1);
        // One present restores, locks, unlocks and flips, in that order.
        EXPECT_EQ(fb->steps, (Steps{"restore", "lock", "unlock", "flip"}));
        ASSERT_EQ(fb->pitch, width * depth.size + 13);
        for (int y = 0; y < height; ++y) {
            std::vector<uint8_t> row(size_t(width * depth.size));
            // The reference row comes from the converter that the depth should have picked, run on
            // the same source row.
            depth.convert(&frame[size_t(y * width)], row.data(), width);
            const uint8_t* shown = &fb->memory[size_t(y * fb->pitch)];
            EXPECT_EQ(std::vector<uint8_t>(shown, shown + row.size()), row) << "row " << y;
            // Bytes past the converted width stay 0xEE, so the copy writes only width × size bytes
            // of each row.
            for (int k = width * depth.size; k < fb->pitch; ++k) ASSERT_EQ(shown[k], 0xEE) << "row " << y;
        }
        // Closed each round, so the next depth opens from scratch with its own refusals.
        zel_close();
    }
}

TEST_F(DdwinDriver, NothingIsDrawnWhileInactiveAndAFailedLockSkipsTheFrame) {
    ASSERT_EQ(zel_open("ddwin", "ddwin test", 8, 2), 1);
    const std::vector<uint32_t> frame = test_frame(8, 2);
    fb->steps.clear();
    // Not active before the window hears so: nothing drawn.
    EXPECT_EQ(ddraw_window_update(frame.data()), 1);
    EXPECT_TRUE(fb->steps.empty());

    SDL_Event shown = {}, hidden = {};
    shown.active = {SDL_ACTIVEEVENT, 1, SDL_APPACTIVE};
    hidden.active = {SDL_ACTIVEEVENT, 0, SDL_APPACTIVE};
    fb->events = {shown};
    EXPECT_EQ(ddraw_window_update(frame.data()), 1);
    EXPECT_EQ(fb->flips, 1);
    fb->refuse_lock = true;
    // A refused lock makes update return 0 with no flip and leaves the surface unlocked.
    EXPECT_EQ(ddraw_window_update(frame.data()), 0);
    EXPECT_EQ(fb->flips, 1);
    EXPECT_FALSE(fb->locked);
    fb->refuse_lock = false;
    fb->events = {hidden};
    fb->steps.clear();
    // The hidden event is pumped first, so nothing is drawn and the state goes inactive.
    EXPECT_EQ(ddraw_window_update(frame.data()), 1);
    EXPECT_TRUE(fb->steps.empty());
    EXPECT_EQ(ddraw_window_get_state()->active, 0u);
    zel_close();
    EXPECT_EQ(ddraw_window_update(frame.data()), 0);  // no window: nothing to pump or draw
}

TEST_F(DdwinDriver, PresentHandsTheWindowsInputToTheListener) {
    open_active(8, 2);
    seen.clear();
    // Made after open_active, because it reads the driver's listener as it is built.
    const recording_listener listening;

    SDL_Event a = {}, move = {}, click = {};
    a.key.type = a.type = SDL_KEYDOWN;
    a.key.keysym.sym = SDLK_a;
    move.type = SDL_MOUSEMOTION;
    move.motion.x = 12;
    move.motion.y = 7;
    click.button.type = click.type = SDL_MOUSEBUTTONUP;
    click.button.button = SDL_BUTTON_RIGHT;
    fb->events.insert(fb->events.end(), {a, move, click});
    const std::vector<uint32_t> frame = test_frame(8, 2);
    zel_present(const_cast<uint32_t*>(frame.data()), 1);
    // SDL input yields the same texts as the Win32 messages: key a reads 65, as virtual key 65
    // does in the events test.
    EXPECT_EQ(seen, (std::vector<std::string>{"key down 65 empty", "mouse move 12 7", "mouse button up rmb"}));
}

using DdwinDriverDeathTest = DdwinDriver;

TEST_F(DdwinDriverDeathTest, EscapeOrCloseEndTheProcessAfterTheCleanup) {
    // The threadsafe style runs the test afresh in the child, so the child opens its own window.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    open_active(8, 2);
    const recording_listener listening;
    const std::vector<uint32_t> frame = test_frame(8, 2);

    SDL_Event escape = {}, other = {}, quit = {};
    escape.key.type = escape.type = SDL_KEYDOWN;
    escape.key.keysym.sym = SDLK_ESCAPE;
    other.key.type = other.type = SDL_KEYDOWN;
    other.key.keysym.sym = SDLK_q;
    quit.type = SDL_QUIT;
    log_setThreshold(&log_category_QUIL_DEMOS_SYSTEM, LOG_INFO);
    // The q key (81) is passed on, then escape (27) ends the process with code 0 inside present;
    // std::exit(3) runs only if present returns, which would fail the expected code.
    EXPECT_EXIT(
        {
            fb->events.insert(fb->events.end(), {other, escape});
            zel_present(const_cast<uint32_t*>(frame.data()), 1);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "event: key down 81 empty\nevent: key down 27 empty\n(.|\n)*done\\.");
    // SDL_QUIT ends the process the same way, after the cleanup that logs "done.".
    EXPECT_EXIT(
        {
            fb->events.push_back(quit);
            zel_present(const_cast<uint32_t*>(frame.data()), 1);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "done\\.");
    log_inheritThreshold(&log_category_QUIL_DEMOS_SYSTEM);
    // Other keys were swallowed, and this process's window is untouched.
    fb->events.push_back(other);
    // In this process the q key is handled without exiting, and the window stays open.
    zel_present(const_cast<uint32_t*>(frame.data()), 1);
    EXPECT_NE(ddraw_window_get_state()->window, nullptr);
}
