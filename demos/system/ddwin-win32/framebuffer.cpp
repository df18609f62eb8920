// The real framebuffer system: SDL 1.2 software video surfaces.
//
// SDL offers one back buffer at most, so a chain of 2 is refused and the window falls back to
// 1. Asked whether a depth can be set, SDL answers the screen's own depth whatever is asked:
// a depth is refused when that answer differs, so a 24-bit screen (32 bits per pixel in
// memory) runs at 32 and a 16-bit screen at 16; a palette screen refuses all three. SDL
// surfaces are never lost, so restore has nothing to do; the display mode comes back when
// SDL's video subsystem quits.
#include "demos/system/ddwin-win32/framebuffer.h"

#include <SDL.h>

#include "demos/system/architectures/sdl/cursor.h"
#include "demos/system/architectures/sdl/xdnd.h"

namespace {

constexpr Uint32 mode_flags = SDL_FULLSCREEN | SDL_HWSURFACE | SDL_DOUBLEBUF | SDL_ANYFORMAT;

struct sdl_framebuffer {
    framebuffer_system base;
    bool video_started = false;
    win32::HWND window = nullptr;
    int width = 0, height = 0, bits = 0;
    SDL_Surface* screen = nullptr;
    bool locked = false;
    bool announce_activation = false;  // the window is shown active: say so first
};

sdl_framebuffer* as_sdl(framebuffer_system* self) { return reinterpret_cast<sdl_framebuffer*>(self); }

// The window's native events: SDL's queue, with the window system's messages taken by the
// drop target (a finished drop comes back as the drop message).
int next_native_event(void* context, SDL_Event* e) {
    sdl_framebuffer* self = static_cast<sdl_framebuffer*>(context);
    if (self->announce_activation) {
        self->announce_activation = false;
        *e = SDL_Event{};
        e->active = {SDL_ACTIVEEVENT, 1, SDL_APPACTIVE};
        return 1;
    }
    if (!self->video_started) return 0;
    while (SDL_PollEvent(e)) {
        if (e->type != SDL_SYSWMEVENT) return 1;
        if (const sdl_drop_files* drop = sdl_xdnd_offer(e)) {
            *e = SDL_Event{};
            e->type = SDL_USEREVENT;
            e->user.type = SDL_USEREVENT;
            e->user.code = SDL_DROP_FILES_MESSAGE;
            e->user.data1 = const_cast<sdl_drop_files*>(drop);
            return 1;
        }
    }
    return 0;
}

int sdl_create(framebuffer_system* base) {
    sdl_framebuffer* self = as_sdl(base);
    if (!self->video_started) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 0;
        self->video_started = true;
    }
    return 1;
}

int sdl_set_cooperative_level(framebuffer_system* base, win32::HWND window, int exclusive) {
    sdl_framebuffer* self = as_sdl(base);
    if (!exclusive) {
        if (window) win32::attach_native_events(window, nullptr, nullptr);
        self->window = nullptr;
        return 1;
    }
    if (!self->video_started || !window) return 0;
    self->window = window;
    SDL_WM_SetCaption(win32::window_title(window), nullptr);
    win32::attach_native_events(window, next_native_event, self);
    return 1;
}

int sdl_set_display_mode(framebuffer_system* base, int width, int height, int bits) {
    sdl_framebuffer* self = as_sdl(base);
    if (!self->video_started || width <= 0 || height <= 0) return 0;
    if (SDL_VideoModeOK(width, height, bits, mode_flags) != bits) return 0;
    self->width = width, self->height = height, self->bits = bits;
    return 1;
}

int sdl_create_flipping_chain(framebuffer_system* base, int back_buffers) {
    sdl_framebuffer* self = as_sdl(base);
    if (back_buffers != 1 || !self->bits) return 0;
    self->screen = SDL_SetVideoMode(self->width, self->height, self->bits, mode_flags);
    if (!self->screen) return 0;
    // Characters for key-downs, window-system messages for dropped files.
    SDL_EnableUNICODE(1);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    sdl_xdnd_accept_drops();
    // The exclusive window is shown and active from here on, which its application hears.
    self->announce_activation = (SDL_GetAppState() & SDL_APPACTIVE) != 0;
    return 1;
}

int sdl_get_back_buffer(framebuffer_system* base) { return as_sdl(base)->screen ? 1 : 0; }

int sdl_get_pixel_format(framebuffer_system* base, framebuffer_pixel_format* format) {
    SDL_Surface* screen = as_sdl(base)->screen;
    if (!screen || !screen->format) return 0;
    const SDL_PixelFormat* f = screen->format;
    *format = {f->palette ? 0 : 1, f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask};
    return 1;
}

void sdl_restore(framebuffer_system*) {}

int sdl_lock(framebuffer_system* base, uint8_t** pixels, int* pitch) {
    sdl_framebuffer* self = as_sdl(base);
    if (!self->screen) return 0;
    if (SDL_MUSTLOCK(self->screen) && SDL_LockSurface(self->screen) != 0) return 0;
    self->locked = true;
    *pixels = static_cast<uint8_t*>(self->screen->pixels);
    *pitch = self->screen->pitch;
    return *pixels ? 1 : 0;
}

void sdl_unlock(framebuffer_system* base) {
    sdl_framebuffer* self = as_sdl(base);
    if (!self->locked) return;
    if (SDL_MUSTLOCK(self->screen)) SDL_UnlockSurface(self->screen);
    self->locked = false;
}

void sdl_flip(framebuffer_system* base) {
    sdl_framebuffer* self = as_sdl(base);
    if (self->screen) SDL_Flip(self->screen);
}

// The surface belongs to SDL's video subsystem; it goes when the subsystem quits.
void sdl_release_chain(framebuffer_system* base) { as_sdl(base)->screen = nullptr; }

void sdl_restore_display_mode(framebuffer_system* base) {
    sdl_framebuffer* self = as_sdl(base);
    self->screen = nullptr;
    self->bits = 0;
    self->announce_activation = false;
    if (self->video_started) {
        sdl_xdnd_forget();
        sdl_cursor_release();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        self->video_started = false;
    }
}

void sdl_release(framebuffer_system* base) { sdl_restore_display_mode(base); }

}  // namespace

framebuffer_system* sdl_framebuffer_system() {
    static sdl_framebuffer system = {{sdl_create, sdl_set_cooperative_level, sdl_set_display_mode,
                                      sdl_create_flipping_chain, sdl_get_back_buffer,
                                      sdl_get_pixel_format, sdl_restore, sdl_lock, sdl_unlock,
                                      sdl_flip, sdl_release_chain, sdl_restore_display_mode,
                                      sdl_release}};
    return &system.base;
}
