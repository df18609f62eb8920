// The SDL/OpenGL video driver: the video output of the realtime run.
//
// It opens an SDL 1.2 window (or the whole screen) with an OpenGL context, shows each frame by
// swapping the buffers and pumps SDL's queue after every swap into the process-wide
// sdl_event_listener. Its present is also where the process ends: a quit request, or a key
// pressed while Escape is held, stops the audio stream, closes the driver and exits with status
// 0. It takes effects that draw with OpenGL ("opengl_frame") and wraps "argb32[]" effects in an
// opengl_adapter. Registered as "sdlgl" (a window with a caption) and "sdlgl-fullscreen".
// Main thread only.
#pragma once

#include "demos/system/zel_driver.h"

struct sdl_event_listener;

struct zel_sdlgl_driver {
    zel_driver base;
    int windowed;       // 1 for "sdlgl", 0 for "sdlgl-fullscreen"
    int frame_width;    // the size given to open
    int frame_height;
    int window_width;   // the size of the SDL video mode
    int window_height;
};

// The instances registered as "sdlgl" and "sdlgl-fullscreen" at start-up; they live as long
// as the process, even when other drivers are registered under those names.
extern zel_sdlgl_driver* zel_sdlgl_registered_drivers[2];

// One driver on the given storage (or fresh memory), full screen.
zel_sdlgl_driver* zel_sdlgl_driver_instantiate(void* storage);

int zel_sdlgl_driver_open(zel_driver* self, const char* title, int width, int height);
int zel_sdlgl_driver_close(zel_driver* self);
// Swaps, then handles every queued SDL event; may end the process.
void zel_sdlgl_driver_present(zel_driver* self, void* frame, int flag);
event_listener* zel_sdlgl_driver_get_event_listener(zel_driver* self);
int zel_sdlgl_driver_configure_demo(zel_driver* self, demo* d);

// The listener shared by both instances; null until the first get_event_listener.
sdl_event_listener* zel_sdlgl_driver_shared_listener();
