// Input of the software-framebuffer window: ddraw_event_listener turns the window messages of
// that window (keys, mouse buttons and moves, dropped files) into the framework's "key",
// "mouse" and "drop" events and hands each to its own handle. The window procedure gives it
// every message before acting on the message itself. Unlike the SDL listener, keys carry the
// virtual-key code (item 3 left empty) and mouse coordinates are signed and never scaled.
// Main thread only, inside the message pump of the driver's present.
#pragma once

#include "demos/system/ddwin-win32/window_messages.h"
#include "demos/system/event_listener.h"

struct ddraw_event_listener {
    event_listener base;
    // Translates one window message and handles the result; the result carries no meaning.
    int (*accept)(ddraw_event_listener* self, win32::UINT message, win32::WPARAM wparam,
                  win32::LPARAM lparam);
};

// The process-wide listener, made at the first call and never destroyed.
ddraw_event_listener* get_ddraw_event_listener();
// The process-wide listener when it has been made, else null (the window translates nothing
// before that).
ddraw_event_listener* existing_ddraw_event_listener();
// The same record on the given storage (or allocator memory when null).
ddraw_event_listener* ddraw_event_listener_instantiate(void* storage);
