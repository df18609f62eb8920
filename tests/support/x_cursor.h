// What the X server draws at the pointer, for tests of windows that hide it.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <thread>

// How many pixels of the cursor at the pointer can be seen, once none can or after 2 s (a
// window hides it when it takes its first move, which a busy machine delays); -1 when the
// server does not say.
inline int visible_cursor_pixels(Display* x) {
    int visible = -1;
    for (int tries = 0; tries < 100 && visible != 0; ++tries) {
        if (tries) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        XFixesCursorImage* cursor = x ? XFixesGetCursorImage(x) : nullptr;
        if (!cursor) return -1;
        visible = 0;
        for (int i = 0; i < cursor->width * cursor->height; ++i)
            if (cursor->pixels[i] >> 24) ++visible;
        XFree(cursor);
    }
    return visible;
}
