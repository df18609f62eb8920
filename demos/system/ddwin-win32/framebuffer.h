// The full-screen framebuffer layer under the software-framebuffer window: the operations the
// window is written against (connect to the display system, take the window for exclusive
// full-screen use, set a display mode at a depth, build a flipping chain with 2 or 1 back
// buffers, get the back buffer, read its pixel format, restore it, lock it with its pitch,
// unlock, flip, give back the display mode), as a record of operations so that a test can
// put an in-memory framebuffer in place of the real one (memory_framebuffer).
//
// The real one (sdl_framebuffer_system) is served by SDL 1.2's software video surface: a
// full-screen mode at the frame size whose surface reports the screen's own pixel format.
// The system that takes a window also feeds it its native events (window_messages).
#pragma once

#include <cstdint>

#include "demos/system/ddwin-win32/window_messages.h"

struct framebuffer_pixel_format {
    int rgb;  // 1 for an RGB format, 0 for a palette
    int bits_per_pixel;
    uint32_t red_mask, green_mask, blue_mask;
};

struct framebuffer_system {
    // Connects to the display system; 0 when there is none.
    int (*create)(framebuffer_system* self);
    // exclusive 1: takes the window for full-screen use and feeds it native events;
    // exclusive 0: gives it back. 0 refused.
    int (*set_cooperative_level)(framebuffer_system* self, win32::HWND window, int exclusive);
    // 0 when the display cannot run at this depth.
    int (*set_display_mode)(framebuffer_system* self, int width, int height, int bits_per_pixel);
    // The shown surface with `back_buffers` buffers behind it; 0 refused.
    int (*create_flipping_chain)(framebuffer_system* self, int back_buffers);
    // Finds the buffer that is drawn into and then flipped; 0 when there is none.
    int (*get_back_buffer)(framebuffer_system* self);
    int (*get_pixel_format)(framebuffer_system* self, framebuffer_pixel_format* format);
    // Gives back the memory of a lost surface; nothing when none was lost.
    void (*restore)(framebuffer_system* self);
    // The whole back buffer's memory and its row pitch in bytes; 0 refused.
    int (*lock)(framebuffer_system* self, uint8_t** pixels, int* pitch);
    void (*unlock)(framebuffer_system* self);
    // Shows the back buffer.
    void (*flip)(framebuffer_system* self);
    void (*release_chain)(framebuffer_system* self);
    void (*restore_display_mode)(framebuffer_system* self);
    // Disconnects from the display system.
    void (*release)(framebuffer_system* self);
};

// The real framebuffer system (one per process).
framebuffer_system* sdl_framebuffer_system();
