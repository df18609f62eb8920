/*
 * Tests a Win32-style message layer built over SDL events. Each test fills the shared `native`
 * deque, and `attach_native_events` hooks `next_native` to the fixture's window so that
 * PeekMessageA pulls those events and hands them back as MSG records: key, mouse, activation,
 * close and dropped-file messages. The fixture's class procedure `remember` logs every dispatched
 * message and returns 7, so DispatchMessageA's result can be told apart from a default answer.
 * SetUp clears both globals, because the tests share them and a leftover event or record would
 * leak into the next test.
 */
#include "demos/system/ddwin-win32/window_messages.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "demos/system/architectures/sdl/event_listener.h"

using namespace win32;

namespace {

// Native events handed to the window one by one, as a framebuffer layer would.
std::deque<SDL_Event> native;
// Hands out queued events in the order they were pushed, one per call; 0 means no native event is
// waiting.
int next_native(void*, SDL_Event* e) {
    if (native.empty()) return 0;
    *e = native.front();
    native.pop_front();
    return 1;
}

std::vector<MSG> dispatched;
// The window class's procedure. It returns 7 so that the test at
// DispatchCallsTheProcedureOfTheWindowsClass can tell a dispatched call from DefWindowProcA, which
// answers 0.
LRESULT remember(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    dispatched.push_back(MSG{hwnd, message, wparam, lparam, 0});
    return 7;
}

class WindowMessages : public ::testing::Test {
  protected:
    // The window must exist before attach_native_events, since the source is bound to its handle.
    // The class must be registered before CreateWindowExA, because an unknown class name yields
    // nullptr.
    void SetUp() override {
        native.clear();
        dispatched.clear();
        const WNDCLASSA window_class = {0, remember, "messages test"};
        ASSERT_EQ(RegisterClassA(&window_class), 1);
        hwnd = CreateWindowExA(0, "messages test", "title", WS_POPUP | WS_SYSMENU, 0, 0, 0, 0);
        ASSERT_NE(hwnd, nullptr);
        attach_native_events(hwnd, next_native, nullptr);
    }
    // The window is destroyed before its class is unregistered, which also disposes of anything
    // the test left queued, such as the second drop in
    // DropHandleAnswersCountLengthAndBoundedCopies.
    void TearDown() override {
        DestroyWindow(hwnd);
        UnregisterClassA("messages test");
    }
    // Removes messages until PeekMessageA reports none, keeping them in queue order.
    std::vector<MSG> drain() {
        std::vector<MSG> out;
        MSG msg;
        while (PeekMessageA(&msg, hwnd, 0, 0, PM_REMOVE)) out.push_back(msg);
        return out;
    }
    HWND hwnd = nullptr;
};

// Sets both the union's type and the key member's type. A unicode of 0 means the key carries no
// character.
SDL_Event key(Uint8 type, SDLKey sym, Uint16 unicode = 0, SDLMod mod = KMOD_NONE) {
    SDL_Event e = {};
    e.type = type;
    e.key.type = type;
    e.key.keysym.sym = sym;
    e.key.keysym.unicode = unicode;
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event button(Uint8 type, Uint8 number, Uint16 x, Uint16 y) {
    SDL_Event e = {};
    e.type = type;
    e.button.type = type;
    e.button.button = number;
    e.button.x = x;
    e.button.y = y;
    return e;
}

}  // namespace

TEST_F(WindowMessages, KeysBecomeKeyMessagesWithVirtualKeyCodes) {
    struct KeyCase {
        SDL_Event event;
        UINT message;  // 0: no message at all
        WPARAM vk;
    };
    const KeyCase cases[] = {
        {key(SDL_KEYDOWN, SDLK_a, 'a'), WM_KEYDOWN, 'A'},
        {key(SDL_KEYUP, SDLK_a), WM_KEYUP, 'A'},
        {key(SDL_KEYDOWN, SDLK_7, '7'), WM_KEYDOWN, '7'},
        {key(SDL_KEYDOWN, SDLK_ESCAPE, 27), WM_KEYDOWN, VK_ESCAPE},
        {key(SDL_KEYDOWN, SDLK_RETURN, 13), WM_KEYDOWN, 0x0D},
        {key(SDL_KEYDOWN, SDLK_SPACE, ' '), WM_KEYDOWN, 0x20},
        {key(SDL_KEYDOWN, SDLK_LEFT), WM_KEYDOWN, 0x25},
        {key(SDL_KEYUP, SDLK_DOWN), WM_KEYUP, 0x28},
        {key(SDL_KEYDOWN, SDLK_LCTRL), WM_KEYDOWN, 0x11},
        {key(SDL_KEYDOWN, SDLK_RSHIFT), WM_KEYDOWN, 0x10},
        {key(SDL_KEYDOWN, SDLK_F1), WM_KEYDOWN, 0x70},
        {key(SDL_KEYDOWN, SDLK_F12), WM_KEYDOWN, 0x7B},
        {key(SDL_KEYDOWN, SDLK_KP5, '5'), WM_KEYDOWN, 0x65},
        {key(SDL_KEYDOWN, SDLK_PAGEUP), WM_KEYDOWN, 0x21},
        {key(SDL_KEYDOWN, SDLK_MINUS, '-'), WM_KEYDOWN, 0xBD},
        // Alt, F10 and Alt combinations are system keys.
        {key(SDL_KEYDOWN, SDLK_LALT), WM_SYSKEYDOWN, 0x12},
        {key(SDL_KEYUP, SDLK_F10), WM_SYSKEYUP, 0x79},
        {key(SDL_KEYDOWN, SDLK_x, 'x', KMOD_LALT), WM_SYSKEYDOWN, 'X'},
        {key(SDL_KEYDOWN, SDLK_WORLD_3), 0, 0},
    };
    // Each case is queued alone, so every native key event must yield exactly one message or none
    // at all.
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.event.key.keysym.sym));
        native = {c.event};
        const std::vector<MSG> got = drain();
        // SDLK_WORLD_3 has no virtual-key code, so nothing is queued for it.
        if (!c.message) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].message, c.message);
        EXPECT_EQ(got[0].wParam, c.vk);
        EXPECT_EQ(got[0].hwnd, hwnd);
        EXPECT_EQ(got[0].lParam & 0xFFFF, 1);  // repeat count
        const bool released = c.message == WM_KEYUP || c.message == WM_SYSKEYUP;
        // Bit 31 of lParam is the transition flag. It is set only for WM_KEYUP and WM_SYSKEYUP.
        EXPECT_EQ((uint32_t(got[0].lParam) >> 31) != 0, released);
    }
}

// TranslateMessage on a key-down whose unicode is 'a' returns 1 and queues WM_CHAR ahead of the
// WM_KEYUP already pending, giving the order key-down, char, key-up.
TEST_F(WindowMessages, TranslateMessagePutsTheCharacterNext) {
    native = {key(SDL_KEYDOWN, SDLK_a, 'a'), key(SDL_KEYUP, SDLK_a)};
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, hwnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(TranslateMessage(&msg), 1);
    ASSERT_TRUE(PeekMessageA(&msg, hwnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_CHAR);
    EXPECT_EQ(msg.wParam, WPARAM('a'));
    ASSERT_TRUE(PeekMessageA(&msg, hwnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_KEYUP);
    EXPECT_EQ(TranslateMessage(&msg), 0);  // releases carry no character
    EXPECT_FALSE(PeekMessageA(&msg, hwnd, 0, 0, PM_REMOVE));
}

// lParam packs y into the high 16 bits and x into the low 16: the press at (3, 4) gives 4 << 16 |
// 3. wParam holds the buttons still down after the event: left and right down give MK_LBUTTON |
// MK_RBUTTON, and after the left release only MK_RBUTTON remains. The seven native events also
// yield seven messages, because the motion gives two (WM_SETCURSOR, then WM_MOUSEMOVE) and the
// wheel's press and release together give a single WM_MOUSEWHEEL.
TEST_F(WindowMessages, MouseMessagesCarryThePackedPositionAndTheButtonsHeld) {
    SDL_Event move = {};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = 700;
    move.motion.y = 21;
    move.motion.state = SDL_BUTTON(SDL_BUTTON_LEFT);
    native = {button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 3, 4), move,
              button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 5, 6),
              button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 7, 8),
              button(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 9, 10),
              button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_WHEELDOWN, 1, 2),
              button(SDL_MOUSEBUTTONUP, SDL_BUTTON_WHEELDOWN, 1, 2)};
    const std::vector<MSG> got = drain();
    struct Expected { UINT message; WPARAM wparam; LPARAM lparam; };
    const Expected expected[] = {
        {WM_LBUTTONDOWN, MK_LBUTTON, 4 << 16 | 3},
        {WM_SETCURSOR, WPARAM(hwnd), HTCLIENT | LPARAM(WM_MOUSEMOVE) << 16},
        {WM_MOUSEMOVE, MK_LBUTTON, 21 << 16 | 700},
        {WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, 6 << 16 | 5},
        {WM_LBUTTONUP, MK_RBUTTON, 8 << 16 | 7},
        {WM_MBUTTONUP, MK_RBUTTON, 10 << 16 | 9},
        {WM_MOUSEWHEEL, WPARAM(uint16_t(-120)) << 16 | MK_RBUTTON, 2 << 16 | 1},
    };
    ASSERT_EQ(got.size(), std::size(expected));
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].message, expected[i].message);
        EXPECT_EQ(got[i].wParam, expected[i].wparam);
        EXPECT_EQ(got[i].lParam, expected[i].lparam);
    }
}

// Only events that carry SDL_APPACTIVE become WM_ACTIVATEAPP, with the gain as wParam. Focus alone
// and SDL_VIDEOEXPOSE produce nothing. The drop user event becomes WM_DROPFILES, and SDL_QUIT
// becomes WM_CLOSE.
TEST_F(WindowMessages, ActivationCloseAndDroppedFiles) {
    SDL_Event shown = {}, focus = {}, hidden = {}, quit = {}, dropped = {}, other = {};
    shown.type = focus.type = hidden.type = SDL_ACTIVEEVENT;
    shown.active = {SDL_ACTIVEEVENT, 1, SDL_APPACTIVE | SDL_APPINPUTFOCUS};
    focus.active = {SDL_ACTIVEEVENT, 0, SDL_APPINPUTFOCUS | SDL_APPMOUSEFOCUS};  // focus alone: nothing
    hidden.active = {SDL_ACTIVEEVENT, 0, SDL_APPACTIVE};
    quit.type = SDL_QUIT;
    const char* names[] = {"/tmp/a b.png", "/tmp/\xc3\xa9t\xc3\xa9.wav"};
    sdl_drop_files files = {2, names};
    dropped.type = SDL_USEREVENT;
    dropped.user.code = SDL_DROP_FILES_MESSAGE;
    dropped.user.data1 = &files;
    other.type = SDL_VIDEOEXPOSE;
    native = {shown, focus, hidden, other, dropped, quit};

    MSG msg;
    std::vector<std::pair<UINT, WPARAM>> got;
    std::vector<std::string> names_read;
    while (PeekMessageA(&msg, hwnd, 0, 0, PM_REMOVE)) {
        // The drop's wParam is a handle whose value varies, so it is recorded as 0 before
        // comparing.
        got.emplace_back(msg.message, msg.message == WM_DROPFILES ? 0 : msg.wParam);
        if (msg.message != WM_DROPFILES) continue;
        HDROP drop = reinterpret_cast<HDROP>(msg.wParam);
        // An index of 0xFFFFFFFF asks for the number of names instead of a name.
        const UINT count = DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            // A null buffer returns the name's length without its terminator. The copy then needs
            // one more byte for the terminator and returns the same length.
            std::string name(DragQueryFileA(drop, i, nullptr, 0), '\0');
            EXPECT_EQ(DragQueryFileA(drop, i, name.data(), UINT(name.size() + 1)), name.size());
            names_read.push_back(name);
        }
        files.count = 0;  // the handle keeps its own copy of the names
        // 12 is the byte length of "/tmp/a b.png": it is still reported after the source count was
        // cleared.
        EXPECT_EQ(DragQueryFileA(drop, 0, nullptr, 0), 12u);
    }
    const std::vector<std::pair<UINT, WPARAM>> expected = {
        {WM_ACTIVATEAPP, 1}, {WM_ACTIVATEAPP, 0}, {WM_DROPFILES, 0}, {WM_CLOSE, 0}};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(names_read, (std::vector<std::string>{names[0], names[1]}));
}

TEST_F(WindowMessages, DropHandleAnswersCountLengthAndBoundedCopies) {
    const char* names[] = {"abcdef"};
    sdl_drop_files files = {1, names};
    SDL_Event dropped = {};
    dropped.type = SDL_USEREVENT;
    dropped.user.code = SDL_DROP_FILES_MESSAGE;
    dropped.user.data1 = &files;
    native = {dropped, dropped};  // the second stays queued: destroying the window frees it
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, hwnd, 0, 0, PM_REMOVE));
    HDROP drop = reinterpret_cast<HDROP>(msg.wParam);
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0), 1u);
    EXPECT_EQ(DragQueryFileA(drop, 0, nullptr, 0), 6u);
    // A 4-byte buffer takes 3 characters plus the terminator, and the call returns 3.
    EXPECT_EQ(DragQueryFileA(drop, 0, buffer, sizeof buffer), 3u);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(DragQueryFileA(drop, 0, buffer, 0), 0u);
    // Both an index past the last name and a null handle answer 0.
    EXPECT_EQ(DragQueryFileA(drop, 1, buffer, sizeof buffer), 0u);
    EXPECT_EQ(DragQueryFileA(nullptr, 0xFFFFFFFFu, nullptr, 0), 0u);
    // Ends the test with both the second drop and a posted WM_CLOSE still queued.
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
}

TEST_F(WindowMessages, DispatchCallsTheProcedureOfTheWindowsClass) {
    // The posted message is returned ahead of the native key event queued after it.
    PostMessageA(hwnd, WM_ACTIVATEAPP, 1, 0);
    native = {key(SDL_KEYDOWN, SDLK_b, 'b')};
    MSG msg;
    // PM_NOREMOVE leaves the message in place, so the PM_REMOVE that follows returns it again.
    ASSERT_TRUE(PeekMessageA(&msg, hwnd, 0, 0, PM_NOREMOVE));
    ASSERT_TRUE(PeekMessageA(&msg, hwnd, 0, 0, PM_REMOVE));  // the same message again
    EXPECT_EQ(DispatchMessageA(&msg), 7);
    ASSERT_TRUE(PeekMessageA(&msg, hwnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(DispatchMessageA(&msg), 7);
    ASSERT_EQ(dispatched.size(), 2u);
    EXPECT_EQ(dispatched[0].message, WM_ACTIVATEAPP);
    EXPECT_EQ(dispatched[1].message, WM_KEYDOWN);
    EXPECT_EQ(dispatched[1].wParam, WPARAM('B'));
    EXPECT_EQ(DefWindowProcA(hwnd, WM_KEYDOWN, 'B', 0), 0);
    // A window needs a registered class.
    EXPECT_EQ(CreateWindowExA(0, "no such class", "t", 0, 0, 0, 0, 0), nullptr);
    // A class without a name is refused, and RegisterClassA returns 0.
    const WNDCLASSA nameless = {0, remember, nullptr};
    EXPECT_EQ(RegisterClassA(&nameless), 0);
    EXPECT_STREQ(window_title(hwnd), "title");
}

// Each EXPECT_EXIT runs ExitProcess in a child process and checks that process's exit code.
TEST(WindowMessagesDeathTest, ExitProcessEndsWithTheGivenStatus) {
    EXPECT_EXIT(ExitProcess(0), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(ExitProcess(4), ::testing::ExitedWithCode(4), "");
}
