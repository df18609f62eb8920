// Window messages for the software-framebuffer window: a small layer of our own, shaped like
// the Win32 calls the window and its listener are written against, served by SDL 1.2.
//
// A window has a message queue filled from the native events (SDL events) of whatever
// framebuffer layer took the window; PeekMessageA translates them into window messages (keys
// with virtual-key codes, mouse messages with the packed position, activation, close, dropped
// files with a drop handle) and DispatchMessageA hands each to the procedure of the window's
// class. Main thread only.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace win32 {

using UINT = unsigned;
using BOOL = int;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
struct window;
using HWND = window*;
struct cursor;
using HCURSOR = cursor*;
using WNDPROC = LRESULT (*)(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_ACTIVATEAPP = 0x001C;  // wparam: 1 when the application becomes active, 0 when not
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_KEYDOWN = 0x0100;      // wparam: virtual-key code
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;         // wparam: the character (made by TranslateMessage)
constexpr UINT WM_SYSKEYDOWN = 0x0104;   // Alt, F10 and keys pressed with Alt
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_MOUSEMOVE = 0x0200;    // lparam: x in the low 16 bits, y in the high 16 bits
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MOUSEWHEEL = 0x020A;   // high word of wparam: +120 away from the user, -120 toward
constexpr UINT WM_DROPFILES = 0x0233;    // wparam: the drop handle (HDROP)

// Button and modifier flags in the wparam of mouse messages.
constexpr WPARAM MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08,
                 MK_MBUTTON = 0x10;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr UINT PM_NOREMOVE = 0, PM_REMOVE = 1;
constexpr UINT WS_POPUP = 0x80000000u, WS_SYSMENU = 0x00080000u;
constexpr UINT SPI_SETSCREENSAVEACTIVE = 0x0011;
constexpr LPARAM HTCLIENT = 1;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    unsigned character;  // for key-downs: the character SDL translated, 0 when none
};

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    const char* lpszClassName;
};

// Dropped files: names in the order they were dropped. A handle given with WM_DROPFILES lives
// until the next message is taken from the window's queue (or the window is destroyed).
struct drop_files;
using HDROP = drop_files*;
// Index 0xFFFFFFFF gives the number of files; a null buffer the length of name `index`
// (without its terminator); otherwise copies at most size - 1 bytes of it, terminated, and
// gives the number copied. 0 for an index past the end or a null handle.
UINT DragQueryFileA(HDROP drop, UINT index, char* buffer, UINT size);

// Where a window's native events come from: the framebuffer layer that took the window
// attaches its poll function (1 and an event, or 0 when there is none now).
using native_event_source = int (*)(void* context, SDL_Event* e);
void attach_native_events(HWND hwnd, native_event_source source, void* context);

// Registers (or re-registers) a class by name. 0 without a name or procedure.
BOOL RegisterClassA(const WNDCLASSA* window_class);
BOOL UnregisterClassA(const char* class_name);
// A window of a registered class; null when the class is unknown. Position and size are
// recorded; the framebuffer layer decides what is shown.
HWND CreateWindowExA(UINT ex_style, const char* class_name, const char* title, UINT style, int x,
                     int y, int width, int height);
// Frees the window, its queue and any drop handle it still holds. 0 for a null window.
BOOL DestroyWindow(HWND hwnd);
const char* window_title(HWND hwnd);

// Takes the next message of the window (translating native events as needed); 0 when none is
// waiting. Without PM_REMOVE the message stays first in the queue.
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove);
// Puts a message at the end of the window's queue.
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// A key-down that carries a character puts a WM_CHAR with it first in the queue; 1 then.
BOOL TranslateMessage(const MSG* msg);
// Calls the procedure of the window's class with the message; 0 when there is none.
LRESULT DispatchMessageA(const MSG* msg);
// What a window does with a message its procedure passes on: nothing here, result 0.
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// Null hides the pointer over the window, any other cursor shows SDL's standard one; the
// previous cursor is not tracked (null returned). A hidden pointer still moves freely and
// reports where it is.
HCURSOR SetCursor(HCURSOR cursor);
[[noreturn]] void ExitProcess(UINT exit_code);
// 0 yields the processor; otherwise sleeps that many milliseconds.
void Sleep(unsigned milliseconds);
// SPI_SETSCREENSAVEACTIVE only: param 0 switches the X server's screen saver off (remembering
// its settings), nonzero gives back the remembered settings. 0 when there is no X display.
BOOL SystemParametersInfoA(UINT action, UINT param, void* pv, UINT win_ini);

// The virtual-key code of an SDL key, 0 for a key without one.
unsigned virtual_key_of(SDLKey key);

}  // namespace win32
