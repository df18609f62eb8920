// Window messages made from SDL events, window classes and procedures, and the few process
// calls the software-framebuffer window needs.
#include "demos/system/ddwin-win32/window_messages.h"

#include <X11/Xlib.h>
#include <sched.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "demos/system/architectures/sdl/cursor.h"
#include "demos/system/architectures/sdl/event_listener.h"

namespace win32 {

// Heap-allocated by translate_drop and handed out as the HDROP in a WM_DROPFILES wParam. The
// window owns it in pending_drops while queued, then in taken_drop once PeekMessageA removes its
// message; it is freed at the next removal or by DestroyWindow.
struct drop_files {
    std::vector<std::string> names;
};

// The object an HWND points to, made by CreateWindowExA and freed by DestroyWindow. Its queue is
// filled by post, either from PostMessageA or from native events that PeekMessageA translates.
struct window {
    std::string class_name;
    std::string title;
    UINT style = 0;
    int x = 0, y = 0, width = 0, height = 0;
    // Front is the next message; TranslateMessage pushes to the front so its WM_CHAR is taken
    // before anything already waiting.
    std::deque<MSG> queue;
    // Drop handles of queued WM_DROPFILES, and the one of the last message taken.
    std::vector<drop_files*> pending_drops;
    // Freed and replaced on each PM_REMOVE, so a handle stays valid only until the next message is
    // removed.
    drop_files* taken_drop = nullptr;
    // Attached by attach_native_events; while null, PeekMessageA returns only posted messages.
    native_event_source source = nullptr;
    void* source_context = nullptr;
    WPARAM buttons = 0;  // MK_ flags of the buttons held, as the button messages left them
};

namespace {

// A function-local static, so the map exists on first use whatever the order of static
// initialisation. Windows keep only the class name and the procedure is looked up at dispatch, so
// re-registering a class changes the procedure of existing windows, and unregistering makes their
// dispatch return 0.
std::map<std::string, WNDPROC>& window_classes() {
    static std::map<std::string, WNDPROC> classes;
    return classes;
}

struct key_entry {
    SDLKey key;
    unsigned vk;
};

// Keys whose virtual-key code is not their own character code (US layout for punctuation).
const key_entry virtual_keys[] = {
    {SDLK_BACKSPACE, 0x08}, {SDLK_TAB, 0x09}, {SDLK_CLEAR, 0x0C}, {SDLK_RETURN, 0x0D},
    {SDLK_PAUSE, 0x13}, {SDLK_ESCAPE, 0x1B}, {SDLK_SPACE, 0x20}, {SDLK_DELETE, 0x2E},
    {SDLK_PAGEUP, 0x21}, {SDLK_PAGEDOWN, 0x22}, {SDLK_END, 0x23}, {SDLK_HOME, 0x24},
    {SDLK_LEFT, 0x25}, {SDLK_UP, 0x26}, {SDLK_RIGHT, 0x27}, {SDLK_DOWN, 0x28},
    {SDLK_PRINT, 0x2C}, {SDLK_INSERT, 0x2D}, {SDLK_HELP, 0x2F},
    {SDLK_LSUPER, 0x5B}, {SDLK_RSUPER, 0x5C}, {SDLK_MENU, 0x5D},
    {SDLK_KP_MULTIPLY, 0x6A}, {SDLK_KP_PLUS, 0x6B}, {SDLK_KP_MINUS, 0x6D},
    {SDLK_KP_PERIOD, 0x6E}, {SDLK_KP_DIVIDE, 0x6F}, {SDLK_KP_ENTER, 0x0D},
    {SDLK_NUMLOCK, 0x90}, {SDLK_SCROLLOCK, 0x91}, {SDLK_CAPSLOCK, 0x14},
    {SDLK_LSHIFT, 0x10}, {SDLK_RSHIFT, 0x10}, {SDLK_LCTRL, 0x11}, {SDLK_RCTRL, 0x11},
    {SDLK_LALT, 0x12}, {SDLK_RALT, 0x12},
    {SDLK_SEMICOLON, 0xBA}, {SDLK_EQUALS, 0xBB}, {SDLK_COMMA, 0xBC}, {SDLK_MINUS, 0xBD},
    {SDLK_PERIOD, 0xBE}, {SDLK_SLASH, 0xBF}, {SDLK_BACKQUOTE, 0xC0}, {SDLK_LEFTBRACKET, 0xDB},
    {SDLK_BACKSLASH, 0xDC}, {SDLK_RIGHTBRACKET, 0xDD}, {SDLK_QUOTE, 0xDE},
};

// Each coordinate is cut to 16 bits, so negatives wrap. For example x=10, y=20 gives 0x0014000A,
// and x=-1 puts 0xFFFF in the low word.
LPARAM packed_position(int x, int y) {
    return LPARAM((uint32_t(uint16_t(y)) << 16) | uint32_t(uint16_t(x)));
}

// Reads SDL's modifier state at translation time rather than from the event. Only Shift and Ctrl
// are reported; Alt has no MK_ flag.
WPARAM modifier_flags() {
    const SDLMod mod = SDL_GetModState();
    return (mod & KMOD_SHIFT ? MK_SHIFT : 0) | (mod & KMOD_CTRL ? MK_CONTROL : 0);
}

void post(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, unsigned character = 0) {
    hwnd->queue.push_back(MSG{hwnd, message, wparam, lparam, character});
}

// Keys without a virtual-key code produce no message at all. F10 is 0x79 because virtual_key_of
// maps F1 to 0x70. A release with scancode 38 gets lparam 1 | 38<<16 | 0xC0000000. The character
// travels only with presses, for TranslateMessage.
void translate_key(HWND hwnd, const SDL_KeyboardEvent& key) {
    const unsigned vk = virtual_key_of(key.keysym.sym);
    if (!vk) return;
    const bool down = key.type == SDL_KEYDOWN;
    // Alt, F10 and keys pressed with Alt are system keys.
    const bool system = vk == 0x12 || vk == 0x79 || (key.keysym.mod & KMOD_ALT);
    const UINT message = system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    // Repeat count 1, the scan code, and for releases the previous-state and transition bits.
    LPARAM lparam = 1 | LPARAM(uint32_t(key.keysym.scancode) << 16);
    if (!down) lparam |= LPARAM(0xC0000000u);
    post(hwnd, message, vk, lparam, down ? unsigned(key.keysym.unicode) : 0);
}

// Wheel releases are dropped. A wheel-down puts uint16 of -120, 0xFF88, in the high word, with the
// held buttons and modifiers in the low word. For real buttons, buttons is updated before posting,
// so a press carries its own flag and a release no longer does. Any other button is ignored.
void translate_button(HWND hwnd, const SDL_MouseButtonEvent& button) {
    const bool down = button.type == SDL_MOUSEBUTTONDOWN;
    const LPARAM where = packed_position(button.x, button.y);
    if (button.button == SDL_BUTTON_WHEELUP || button.button == SDL_BUTTON_WHEELDOWN) {
        if (!down) return;  // one wheel message per notch
        const int delta = button.button == SDL_BUTTON_WHEELUP ? 120 : -120;
        post(hwnd, WM_MOUSEWHEEL, (WPARAM(uint16_t(delta)) << 16) | hwnd->buttons | modifier_flags(), where);
        return;
    }
    UINT message;
    WPARAM flag;
    switch (button.button) {
    case SDL_BUTTON_LEFT: message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP, flag = MK_LBUTTON; break;
    case SDL_BUTTON_MIDDLE: message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP, flag = MK_MBUTTON; break;
    case SDL_BUTTON_RIGHT: message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP, flag = MK_RBUTTON; break;
    default: return;
    }
    hwnd->buttons = down ? (hwnd->buttons | flag) : (hwnd->buttons & ~flag);
    post(hwnd, message, hwnd->buttons | modifier_flags(), where);
}

// The held flags come from SDL's motion state, not from the buttons field the button messages
// maintain.
void translate_motion(HWND hwnd, const SDL_MouseMotionEvent& motion) {
    // The pointer over the window asks for its cursor before every move.
    post(hwnd, WM_SETCURSOR, WPARAM(hwnd), HTCLIENT | LPARAM(WM_MOUSEMOVE) << 16);
    WPARAM held = 0;
    if (motion.state & SDL_BUTTON(SDL_BUTTON_LEFT)) held |= MK_LBUTTON;
    if (motion.state & SDL_BUTTON(SDL_BUTTON_MIDDLE)) held |= MK_MBUTTON;
    if (motion.state & SDL_BUTTON(SDL_BUTTON_RIGHT)) held |= MK_RBUTTON;
    post(hwnd, WM_MOUSEMOVE, held | modifier_flags(), packed_position(motion.x, motion.y));
}

// Null names are skipped, so the handle may list fewer names than files->count. The names are
// copied into the handle, which pending_drops owns until the message is taken.
void translate_drop(HWND hwnd, const sdl_drop_files* files) {
    auto* drop = new drop_files;
    for (unsigned i = 0; i < files->count; ++i) {
        if (files->names && files->names[i]) drop->names.emplace_back(files->names[i]);
    }
    hwnd->pending_drops.push_back(drop);
    post(hwnd, WM_DROPFILES, WPARAM(drop), 0);
}

// Turns one native event into the messages Win32 would queue for it (often none).
void translate(HWND hwnd, const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        translate_key(hwnd, e.key);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        translate_button(hwnd, e.button);
        break;
    case SDL_MOUSEMOTION:
        translate_motion(hwnd, e.motion);
        break;
    case SDL_ACTIVEEVENT:
        // Shown or iconified is the application switched to or away; pointer and keyboard
        // focus come and go without it (there may be no window manager to give focus).
        if (e.active.state & SDL_APPACTIVE) post(hwnd, WM_ACTIVATEAPP, e.active.gain ? 1 : 0, 0);
        break;
    case SDL_QUIT:
        post(hwnd, WM_CLOSE, 0, 0);
        break;
    case SDL_USEREVENT:
        if (e.user.code == SDL_DROP_FILES_MESSAGE && e.user.data1) {
            translate_drop(hwnd, static_cast<const sdl_drop_files*>(e.user.data1));
        }
        break;
    default:
        break;
    }
}

// Deleting a null taken_drop does nothing, so this is safe to call on every removal.
void release_taken_drop(HWND hwnd) {
    delete hwnd->taken_drop;
    hwnd->taken_drop = nullptr;
}

}  // namespace

// Letters give uppercase 'A'..'Z', and digits give their own keysym value. Keypad 0..9 gives
// 0x60..0x69, so SDLK_KP5 yields 0x65, and F1..F15 gives 0x70..0x7E. Everything else goes through
// a linear search of the table, where the first match wins.
unsigned virtual_key_of(SDLKey key) {
    if (key >= SDLK_a && key <= SDLK_z) return unsigned(key - SDLK_a) + 'A';
    if (key >= SDLK_0 && key <= SDLK_9) return unsigned(key);
    if (key >= SDLK_KP0 && key <= SDLK_KP9) return unsigned(key - SDLK_KP0) + 0x60;
    if (key >= SDLK_F1 && key <= SDLK_F15) return unsigned(key - SDLK_F1) + 0x70;
    for (const key_entry& k : virtual_keys)
        if (k.key == key) return k.vk;
    return 0;
}

UINT DragQueryFileA(HDROP drop, UINT index, char* buffer, UINT size) {
    if (!drop) return 0;
    if (index == 0xFFFFFFFFu) return UINT(drop->names.size());
    if (index >= drop->names.size()) return 0;
    const std::string& name = drop->names[index];
    if (!buffer) return UINT(name.size());
    if (size == 0) return 0;
    // The size == 0 check above keeps size - 1 from wrapping. With name "abc" and size 3, two
    // bytes "ab" are copied, terminated, and 2 is returned.
    const size_t copied = name.size() < size - 1 ? name.size() : size - 1;
    std::memcpy(buffer, name.data(), copied);
    buffer[copied] = '\0';
    return UINT(copied);
}

// Replaces any earlier source and context for the window.
void attach_native_events(HWND hwnd, native_event_source source, void* context) {
    if (!hwnd) return;
    hwnd->source = source;
    hwnd->source_context = context;
}

BOOL RegisterClassA(const WNDCLASSA* window_class) {
    if (!window_class || !window_class->lpszClassName || !window_class->lpfnWndProc) return 0;
    window_classes()[window_class->lpszClassName] = window_class->lpfnWndProc;
    return 1;
}

BOOL UnregisterClassA(const char* class_name) {
    return class_name && window_classes().erase(class_name) ? 1 : 0;
}

HWND CreateWindowExA(UINT, const char* class_name, const char* title, UINT style, int x, int y,
                     int width, int height) {
    // The class is checked only here; ex_style is ignored.
    if (!class_name || !window_classes().count(class_name)) return nullptr;
    auto* w = new window;
    w->class_name = class_name;
    w->title = title ? title : "";
    w->style = style;
    w->x = x, w->y = y, w->width = width, w->height = height;
    return w;
}

BOOL DestroyWindow(HWND hwnd) {
    if (!hwnd) return 0;
    // Also frees handles whose WM_DROPFILES messages are still queued, because the queue goes away
    // with the window.
    release_taken_drop(hwnd);
    for (drop_files* d : hwnd->pending_drops) delete d;
    delete hwnd;
    return 1;
}

const char* window_title(HWND hwnd) { return hwnd ? hwnd->title.c_str() : ""; }

// The source is polled only while the queue is empty, and polling stops at the first event that
// yields a message or when the source has none. The filter arguments are ignored. Without
// PM_REMOVE nothing changes, so the same message comes back on the next call.
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT, UINT, UINT remove) {
    if (!hwnd || !msg) return 0;
    SDL_Event e;
    while (hwnd->queue.empty() && hwnd->source && hwnd->source(hwnd->source_context, &e)) {
        translate(hwnd, e);
    }
    if (hwnd->queue.empty()) return 0;
    *msg = hwnd->queue.front();
    if (remove & PM_REMOVE) {
        hwnd->queue.pop_front();
        // The previous taken handle is freed first. A dropped-files message then moves its handle
        // from pending to taken, which is what keeps it alive until the following removal.
        release_taken_drop(hwnd);
        if (msg->message == WM_DROPFILES) {
            std::erase(hwnd->pending_drops, reinterpret_cast<drop_files*>(msg->wParam));
            hwnd->taken_drop = reinterpret_cast<drop_files*>(msg->wParam);
        }
    }
    return 1;
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (!hwnd) return 0;
    post(hwnd, message, wparam, lparam);
    return 1;
}

BOOL TranslateMessage(const MSG* msg) {
    // Only WM_KEYDOWN qualifies, so system keys (Alt combinations, F10) never produce WM_CHAR. The
    // WM_CHAR reuses the key-down's lParam.
    if (!msg || !msg->hwnd || msg->message != WM_KEYDOWN || !msg->character) return 0;
    msg->hwnd->queue.push_front(MSG{msg->hwnd, WM_CHAR, msg->character, msg->lParam, 0});
    return 1;
}

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg || !msg->hwnd) return 0;
    auto found = window_classes().find(msg->hwnd->class_name);
    if (found == window_classes().end()) return 0;
    return found->second(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }

HCURSOR SetCursor(HCURSOR cursor) {
    sdl_cursor_show(cursor != nullptr);
    return nullptr;
}

void ExitProcess(UINT exit_code) { std::exit(int(exit_code)); }

// If nanosleep is interrupted, it writes the time left into wait and the loop sleeps the
// remainder. For example, 1500 starts as {1 s, 500000000 ns}.
void Sleep(unsigned milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    timespec wait = {time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0) {
    }
}

namespace {
// The X server's screen-saver settings as they were when we switched it off.
struct saved_screen_saver {
    // Set on the first off request, so repeated off requests keep the original settings instead of
    // recording the zero timeout.
    bool saved = false;
    int timeout = 0, interval = 0, prefer_blanking = 0, allow_exposures = 0;
} screen_saver;
}  // namespace

// Opens its own display connection on each call. Turning the saver off sets only the timeout to 0
// and keeps the other settings. An on request with nothing remembered changes nothing but still
// returns 1.
BOOL SystemParametersInfoA(UINT action, UINT param, void*, UINT) {
    if (action != SPI_SETSCREENSAVEACTIVE) return 0;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    if (!param) {
        if (!screen_saver.saved) {
            XGetScreenSaver(display, &screen_saver.timeout, &screen_saver.interval,
                            &screen_saver.prefer_blanking, &screen_saver.allow_exposures);
            screen_saver.saved = true;
        }
        XSetScreenSaver(display, 0, screen_saver.interval, screen_saver.prefer_blanking,
                        screen_saver.allow_exposures);
    } else if (screen_saver.saved) {
        XSetScreenSaver(display, screen_saver.timeout, screen_saver.interval,
                        screen_saver.prefer_blanking, screen_saver.allow_exposures);
        screen_saver.saved = false;
    }
    XCloseDisplay(display);  // flushes the request
    return 1;
}

}  // namespace win32
