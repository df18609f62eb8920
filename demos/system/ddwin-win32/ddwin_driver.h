// The video driver "ddwin": "argb32[]" frames (0xAARRGGBB, row 0 at the top, pitch = width)
// shown full screen through the software-framebuffer window (ddraw-window), converted per row
// into the display's pixel format. Its event source is ddraw_event_listener; Escape or
// closing the window ends the process after ddwin_cleanup_callback. Registered at start-up;
// the realtime loop opens "sdlgl", so nothing in the production opens this one. Main thread.
#pragma once

#include "demos/system/zel_driver.h"

struct ddwin_driver {
    zel_driver base;
    int width;   // the size given to open
    int height;
};

// On the given storage (or fresh memory), not registered; the start-up constructor
// register_ddwin_driver registers one as "ddwin".
ddwin_driver* ddwin_driver_instantiate(void* storage);
