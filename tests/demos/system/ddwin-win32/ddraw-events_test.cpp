/*
 * Tests how the Win32 DirectDraw event listener turns window messages into events. A fixture-owned
 * listener has its handle replaced by record, so each event's items land in handled as short texts
 * that the tests compare with expected lists. Trace output of the EVENTS log category is captured
 * for each test, so the tests also check the exact log lines, their priority and the function that
 * wrote them. The drop test builds a real drop handle by feeding a window one native SDL event
 * through next_native and reading back the WM_DROPFILES message it posts.
 */
#include "demos/system/ddwin-win32/ddraw-events.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "demos/system/architectures/sdl/event_listener.h"
#include "scripting/dictionary.h"
#include "tests/support/log_capture.h"

// The category whose trace lines the tests check; its parent is expected to be named "DDWIN".
extern log_category log_category_EVENTS;

using namespace win32;

namespace {

using Items = std::vector<std::string>;
// Filled by record with one entry per handled event and emptied in SetUp, so each test sees only
// its own events.
std::vector<Items> handled;

// One text per item: atom names, integers in decimal, "string:" and the text, "empty" for an
// item with no type.
std::string item_text(const typed_value& item) {
    dictionary* dict = get_dictionary();
    // A typeless item with a nonzero value reads "untyped", so it cannot pass for the "empty"
    // fourth item that key events carry.
    if (!item.type) return item.value ? "untyped" : "empty";
    if (item.type == dict->get_atom(dict, "atom")) return atom_get_name(reinterpret_cast<atom*>(item.value));
    if (item.type == dict->get_atom(dict, "integer")) return std::to_string(value_to_integer(item.value));
    if (item.type == dict->get_atom(dict, "string")) {
        return std::string("string:") + reinterpret_cast<const char*>(item.value);
    }
    return "?";
}

// Installed as the listener's handle, so every event the listener makes is kept in order, item by
// item.
void record(event_listener*, event* e) {
    Items items;
    for (uint32_t i = 0; i < e->count; ++i) items.push_back(item_text(e->items[i]));
    handled.push_back(items);
}

class DdrawEventListener : public ::testing::Test {
  protected:
    void SetUp() override {
        handled.clear();
        // Each test gets a fresh listener; TearDown destroys its child list and then retires it.
        listener = ddraw_event_listener_instantiate(nullptr);
        listener->base.handle = record;
        // Raised to trace so the per-message log lines reach the capture; TearDown returns the
        // category to its inherited threshold.
        log_setThreshold(&log_category_EVENTS, LOG_TRACE);
    }
    void TearDown() override {
        log_inheritThreshold(&log_category_EVENTS);
        listener->base.children.destroy(&listener->base.children);
        object_retire(listener);
    }
    void accept(UINT message, WPARAM wparam, LPARAM lparam) {
        listener->accept(listener, message, wparam, lparam);
    }
    // Made fresh for each test, so it holds only the lines that test logged.
    log_capture capture;
    ddraw_event_listener* listener = nullptr;
};

// A drop handle as the window makes it: through a window fed one native drop event.
std::deque<SDL_Event> native;
// Source of native events for the window: it copies and removes the front of the queue, and
// returns 0 once the queue is empty.
int next_native(void*, SDL_Event* e) {
    if (native.empty()) return 0;
    *e = native.front();
    native.pop_front();
    return 1;
}
// Window procedure that answers 0 to every message, so the window has no behaviour of its own.
LRESULT ignore(HWND, UINT, WPARAM, LPARAM) { return 0; }

}  // namespace

TEST_F(DdrawEventListener, KeysCarryTheVirtualKeyCodeAndAnEmptyFourthItem) {
    accept(WM_KEYDOWN, 65, 1);
    // A key-up leaves the same items as the key-down except "up", and it logs the same trace line.
    accept(WM_KEYUP, 65, LPARAM(0xC0000001u));
    accept(WM_KEYDOWN, 0x1B, 1);
    accept(WM_KEYDOWN, 0x1125, 1);  // only the low byte is the code
    const std::vector<Items> expected = {{"key", "down", "65", "empty"},
                                         {"key", "up", "65", "empty"},
                                         {"key", "down", "27", "empty"},
                                         {"key", "down", "37", "empty"}};
    EXPECT_EQ(handled, expected);
    // The trace shows the key code's character and its hex value: 65 is 0x41, printed as "A (41)".
    EXPECT_TRUE(capture.contains("EVENTS", LOG_TRACE, "key event: A (41)"));
    EXPECT_EQ(capture.count("EVENTS", LOG_TRACE, "key event: A (41)"), 2u);  // releases too
    // 0x1125 keeps its full hex value in the trace, while the event gets only the low byte 0x25,
    // which is 37.
    EXPECT_TRUE(capture.contains("EVENTS", LOG_TRACE, "key event: % (1125)"));
    const std::vector<captured_line> lines = capture.lines_of("EVENTS");
    ASSERT_FALSE(lines.empty());
    // The first captured line comes from the key conversion, not from accept itself.
    EXPECT_EQ(lines[0].function, "key_event_fromWIN32_KeyMessage");
    EXPECT_EQ(log_category_EVENTS.parent->name, std::string("DDWIN"));
}

TEST_F(DdrawEventListener, ButtonsAndMovesAsTheWindowReportsThem) {
    struct MouseCase { UINT message; LPARAM lparam; Items expected; const char* line; };
    const MouseCase cases[] = {
        {WM_LBUTTONDOWN, 0, {"mouse", "button", "down", "lmb"}, "lmb down"},
        {WM_LBUTTONUP, 0, {"mouse", "button", "up", "lmb"}, "lmb up"},
        {WM_RBUTTONDOWN, 0, {"mouse", "button", "down", "rmb"}, "rmb down"},
        {WM_RBUTTONUP, 0, {"mouse", "button", "up", "rmb"}, "rmb up"},
        {WM_MBUTTONDOWN, 0, {"mouse", "button", "down", "mmb"}, "mmb down"},
        {WM_MBUTTONUP, 0, {"mouse", "button", "up", "mmb"}, "mmb up"},
        {WM_MOUSEMOVE, 20 << 16 | 700, {"mouse", "move", "700", "20"}, "motion position: 700 20"},
        // Signed words, never scaled: left of and above the window.
        {WM_MOUSEMOVE, LPARAM(0x0003FFFBu), {"mouse", "move", "-5", "3"}, "motion position: -5 3"},
        {WM_MOUSEMOVE, LPARAM(0x80007FFFu), {"mouse", "move", "32767", "-32768"},
         "motion position: 32767 -32768"},
    };
    for (const MouseCase& c : cases) {
        SCOPED_TRACE(c.line);
        // Both records are reset for each case, so every message must give exactly one event and
        // exactly one trace line.
        handled.clear();
        capture.clear();
        accept(c.message, 0, c.lparam);
        ASSERT_EQ(handled.size(), 1u);
        EXPECT_EQ(handled[0], c.expected);
        const std::vector<captured_line> lines = capture.lines_of("EVENTS");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, c.line);
        EXPECT_EQ(lines[0].priority, LOG_TRACE);
    }
}

TEST_F(DdrawEventListener, DroppedFilesBecomeOneEventEachInIndexOrder) {
    const WNDCLASSA window_class = {0, ignore, "drop test"};
    RegisterClassA(&window_class);
    HWND hwnd = CreateWindowExA(0, "drop test", "drop test", 0, 0, 0, 0, 0);
    // From here the window draws its native events from the native queue through next_native.
    attach_native_events(hwnd, next_native, nullptr);
    const char* names[] = {"/tmp/first file.png", "/tmp/z\xc3\xbcrich.txt"};
    sdl_drop_files files = {2, names};
    SDL_Event dropped = {};
    dropped.type = SDL_USEREVENT;
    dropped.user.code = SDL_DROP_FILES_MESSAGE;
    dropped.user.data1 = &files;
    // The queue is filled after the window is attached, and PeekMessageA then finds the drop as
    // WM_DROPFILES.
    native = {dropped};
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, hwnd, 0, 0, PM_REMOVE));
    ASSERT_EQ(msg.message, WM_DROPFILES);
    // The message's parameters, with the drop handle, go to the listener just as the window
    // delivered them.
    accept(msg.message, msg.wParam, msg.lParam);
    DestroyWindow(hwnd);
    UnregisterClassA("drop test");

    const std::vector<Items> expected = {{"drop", "file", "string:/tmp/first file.png"},
                                         {"drop", "file", "string:/tmp/z\xc3\xbcrich.txt"}};
    EXPECT_EQ(handled, expected);
    const std::vector<captured_line> lines = capture.lines_of("EVENTS");
    ASSERT_EQ(lines.size(), 1u);
    // Two files give a single log line but one event each, kept in index order and unchanged,
    // including the UTF-8 bytes of the second name.
    EXPECT_EQ(lines[0].text, "2 files dropped.");
    EXPECT_EQ(lines[0].function, "event_listener_accept");
}

TEST_F(DdrawEventListener, OtherMessagesMakeNothing) {
    for (UINT message : {WM_ACTIVATEAPP, WM_SETCURSOR, WM_CLOSE, WM_CHAR, WM_SYSKEYDOWN, WM_MOUSEWHEEL, 0u}) {
        // Each message is sent with nonzero parameters, so none of them is ignored just for having
        // empty arguments.
        accept(message, 1, 1);
    }
    accept(WM_DROPFILES, 0, 0);  // a null handle holds no files
    EXPECT_TRUE(handled.empty());
}

TEST(DdrawEventListenerProcess, OneListenerMadeAtTheFirstCall) {
    // Holds only if no earlier test in the process has called get_ddraw_event_listener; the
    // fixture tests make their listeners with instantiate instead.
    EXPECT_EQ(existing_ddraw_event_listener(), nullptr);
    ddraw_event_listener* first = get_ddraw_event_listener();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(get_ddraw_event_listener(), first);
    EXPECT_EQ(existing_ddraw_event_listener(), first);
}
