// The SDL/OpenGL video driver: window, buffer swap, event pump, and the end of the process.
#include "demos/system/zel_sdlgl_driver.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdlib>

#include "demos/system/architectures/sdl/cursor.h"
#include "demos/system/architectures/sdl/event_listener.h"
#include "demos/system/architectures/sdl/xdnd.h"
#include "demos/system/demo.h"
#include "demos/system/opengl_adapter.h"
#include "demos/system/pan.h"
#include "demos/system/video_effect.h"
#include "library/log.h"
#include "scripting/dictionary.h"

LOG_CATEGORY(QUIL_DEMOS_SYSTEM_ZEL_SDLGL_DRIVER);

zel_sdlgl_driver* zel_sdlgl_registered_drivers[2] = {};

namespace {

// Shared by both registered drivers; made on the first get_event_listener, never destroyed.
sdl_event_listener* shared_listener = nullptr;

zel_sdlgl_driver* as_sdlgl(zel_driver* self) { return reinterpret_cast<zel_sdlgl_driver*>(self); }

// Window-system set-up: where the window system has one, announce the window as a drop target
// for files (XDND on X11) and let its messages reach SDL's queue; a finished drop reaches the
// listener as our own drop message (see the SDL listener).
void setupWIN32() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) < 0) {
        LOG(LOG_ERROR, "Error setting up WIN32 specifics: '%s'\n", SDL_GetError());
        return;
    }
    sdl_xdnd_accept_drops();
}

// The drop message for the listener: the files stay where the drop target keeps them until
// the next window-system event is offered to it.
void hand_on_drop(const sdl_drop_files* files) {
    if (!shared_listener || !files) return;
    SDL_Event drop = {};
    drop.type = SDL_USEREVENT;
    drop.user.type = SDL_USEREVENT;
    drop.user.code = SDL_DROP_FILES_MESSAGE;
    drop.user.data1 = const_cast<sdl_drop_files*>(files);
    shared_listener->accept(shared_listener, &drop);
}

// Ends the run from present. The audio stream is stopped first: exit runs the at-exit work
// (the production's static buffers, global destructors) that the audio callback must not see.
[[noreturn]] void end_process(zel_driver* self) {
    pan_stop();
    self->close(self);
    std::exit(0);
}

int sdlgl_has_output_handle(zel_driver*) { return -1; }
int sdlgl_get_output_handle(zel_driver*) { return -1; }
atom* sdlgl_get_frame_type(zel_driver*) { return opengl_frame_effect_frame_type(); }
void* sdlgl_get_frame(zel_driver*) { return nullptr; }

void install_methods(zel_driver* self) {
    self->open = zel_sdlgl_driver_open;
    self->close = zel_sdlgl_driver_close;
    self->has_output_handle = sdlgl_has_output_handle;
    self->get_output_handle = sdlgl_get_output_handle;
    self->get_event_listener = zel_sdlgl_driver_get_event_listener;
    self->present = zel_sdlgl_driver_present;
    self->get_frame_type = sdlgl_get_frame_type;
    self->get_frame = sdlgl_get_frame;
    self->configure_demo = zel_sdlgl_driver_configure_demo;
}

zel_sdlgl_driver* new_driver(void* storage, int windowed) {
    auto* self = static_cast<zel_sdlgl_driver*>(object_instantiate(storage, sizeof(zel_sdlgl_driver)));
    if (!self) return nullptr;
    zel_driver_instantiate(self);
    install_methods(&self->base);
    self->windowed = windowed;
    return self;
}

__attribute__((constructor)) void register_zel_sdlgl_drivers() {
    zel_sdlgl_registered_drivers[0] = new_driver(nullptr, 1);
    zel_sdlgl_registered_drivers[1] = new_driver(nullptr, 0);
    put_zel_driver("sdlgl", &zel_sdlgl_registered_drivers[0]->base);
    put_zel_driver("sdlgl-fullscreen", &zel_sdlgl_registered_drivers[1]->base);
}

}  // namespace

zel_sdlgl_driver* zel_sdlgl_driver_instantiate(void* storage) { return new_driver(storage, 0); }

sdl_event_listener* zel_sdlgl_driver_shared_listener() { return shared_listener; }

int zel_sdlgl_driver_open(zel_driver* base, const char* title, int width, int height) {
    zel_sdlgl_driver* self = as_sdlgl(base);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 0;
    static bool quit_at_exit = false;
    if (!quit_at_exit) {
        std::atexit(SDL_Quit);
        quit_at_exit = true;
    }

    Uint32 flags = SDL_OPENGL;
    if (self->windowed) {
        SDL_WM_SetCaption(title, nullptr);
    } else {
        flags |= SDL_FULLSCREEN;
    }
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    if (!info || !info->vfmt) return 0;
    const int bits_per_pixel = info->vfmt->BitsPerPixel;

    if (bits_per_pixel == 32) {
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    } else {
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 6);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
    }
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    self->frame_width = self->window_width = width;
    self->frame_height = self->window_height = height;
    SDL_Surface* screen = SDL_SetVideoMode(width, height, bits_per_pixel, flags);
    // Hidden once the mode is set, by a transparent cursor: a disabled one would make the
    // grabbed full-screen mouse relative.
    if (screen && !self->windowed) sdl_cursor_show(false);
    setupWIN32();
    // SDL_Init resets Unicode translation: a listener made during an earlier session needs it
    // back for its character codes.
    if (screen && shared_listener) SDL_EnableUNICODE(1);
    return screen ? 1 : 0;
}

int zel_sdlgl_driver_close(zel_driver*) {
    sdl_xdnd_forget();
    sdl_cursor_release();
    SDL_ShowCursor(1);
    SDL_Quit();
    return 1;
}

void zel_sdlgl_driver_present(zel_driver* self, void*, int) {
    SDL_GL_SwapBuffers();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) end_process(self);
        if (e.type == SDL_KEYDOWN) {
            // The key state may already show Escape released when its press and release came
            // in one pump, so the Escape press itself counts too.
            const Uint8* keys = SDL_GetKeyState(nullptr);
            if (keys[SDLK_ESCAPE] || e.key.keysym.sym == SDLK_ESCAPE) end_process(self);
        }
        if (e.type == SDL_SYSWMEVENT) {
            hand_on_drop(sdl_xdnd_offer(&e));
            continue;
        }
        if (shared_listener) shared_listener->accept(shared_listener, &e);
    }
}

event_listener* zel_sdlgl_driver_get_event_listener(zel_driver* base) {
    if (shared_listener) return &shared_listener->base;
    shared_listener = sdl_event_listener_instantiate(nullptr);
    zel_sdlgl_driver* self = as_sdlgl(base);
    if (self->windowed && (self->window_width != self->frame_width ||
                           self->window_height != self->frame_height)) {
        shared_listener->set_scale(shared_listener,
                                   double(self->frame_width) / double(self->window_width),
                                   double(self->frame_height) / double(self->window_height));
    }
    return &shared_listener->base;
}

int zel_sdlgl_driver_configure_demo(zel_driver* self, demo* d) {
    d->video_hint = 2;
    d->set_video_event_source(d, self->get_event_listener(self));
    effect* video = d->video_effect;
    if (!video) return 0;

    atom* type = video->get_frame_type(video);
    if (type && type == argb32_video_effect_frame_type()) {
        opengl_adapter* adapter = opengl_adapter_instantiate(nullptr);
        effect* shown = adapter ? &adapter->base.base : nullptr;
        if (!shown || !shown->configure(shown)) {
            LOG(LOG_ERROR, "couldn't create opengl adapter for video effect.");
            return 0;
        }
        if (!video->configure(video)) {
            LOG(LOG_ERROR, "couldn't create video effect.");
            return 0;
        }
        adapter->plug_effect(adapter, video, 1);
        d->set_video_effect(d, shown);
        shown->set_area(shown, nullptr);
        return 1;
    }
    if (type && type == opengl_frame_effect_frame_type()) {
        if (!video->configure(video)) {
            LOG(LOG_ERROR, "couldn't create video effect.");
            return 0;
        }
        video->set_area(video, nullptr);  // such effects take their size from the demo
        return 1;
    }
    // A rejected effect is not given the null descriptor: effects of other types (an audio
    // effect, say) read their descriptor and would fail on a null one.
    LOG(LOG_ERROR, "video effect has invalid frame type: %s", atom_get_name(type));
    return 0;
}
