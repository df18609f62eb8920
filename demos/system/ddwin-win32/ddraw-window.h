// The software-framebuffer window: one borderless full-screen window per process, shown
// through a framebuffer system (framebuffer). Open switches the display to the frame size at
// the deepest depth it takes (32, 24, then 16 bits), builds a flipping chain and picks the
// pixel converter for the display's format; every update pumps the window's messages through
// ddraw_window_proc, then converts the 0xAARRGGBB frame row by row straight into the locked
// back buffer and flips. The procedure feeds ddraw_event_listener and ends the process on
// Escape or close, after ddwin_cleanup_callback. Main thread only.
#pragma once

#include "demos/system/ddwin-win32/framebuffer.h"
#include "demos/system/ddwin-win32/pixel_converters.h"
#include "demos/system/ddwin-win32/window_messages.h"

// The process-wide window state.
struct ddraw_window_state {
    framebuffer_system* library;  // the framebuffer system open loaded
    bool device;                  // connected to the display system
    bool primary;                 // the flipping chain exists
    bool back;                    // its back buffer was found
    bool window_class;            // a class is registered under the title
    win32::HWND window;
    int width, height;
    pixel_converter converter;
    win32::WPARAM active;         // the last WM_ACTIVATEAPP's wparam; 0 at first
};

// 1 when the window is shown and ready for frames, 0 at the first step that fails (what was
// made before it stays until close). No message of its own: the caller logs.
int ddraw_window_open(const char* title, int width, int height);
// Pumps the window's messages (which may end the process), then draws the frame of width ×
// height pixels unless the application is inactive (then sleeps about 1 ms). 1, or 0 when
// the back buffer could not be locked (the frame is skipped) or the window is not open.
int ddraw_window_update(const void* frame);
// Gives back the display mode, destroys the window and switches the screen saver back on.
void ddraw_window_close();
win32::LRESULT ddraw_window_proc(win32::HWND hwnd, win32::UINT message, win32::WPARAM wparam,
                                 win32::LPARAM lparam);

// The framebuffer system the next open loads; null (the default) is the real one.
void ddraw_window_use_framebuffer(framebuffer_system* system);
const ddraw_window_state* ddraw_window_get_state();
