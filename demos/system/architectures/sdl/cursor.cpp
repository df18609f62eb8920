// demos/system/architectures/sdl/cursor: a transparent cursor in place of a disabled one.
#include "demos/system/architectures/sdl/cursor.h"

#include <SDL.h>

namespace {
SDL_Cursor* standard_cursor = nullptr;   // SDL's own, current before the first hide
SDL_Cursor* invisible_cursor = nullptr;  // ours
}  // namespace

void sdl_cursor_show(bool shown) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    if (!invisible_cursor) {
        // Data 0 with mask 0 is transparent; SDL may keep pointers into these.
        static Uint8 data[8] = {}, mask[8] = {};
        standard_cursor = SDL_GetCursor();
        invisible_cursor = SDL_CreateCursor(data, mask, 8, 8, 0, 0);
        if (!invisible_cursor) return;
    }
    SDL_Cursor* wanted = shown ? standard_cursor : invisible_cursor;
    if (SDL_GetCursor() != wanted) SDL_SetCursor(wanted);  // callers ask again and again
}

void sdl_cursor_release() {
    if (!invisible_cursor) return;
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        if (SDL_GetCursor() == invisible_cursor) SDL_SetCursor(standard_cursor);
        SDL_FreeCursor(invisible_cursor);
    }
    invisible_cursor = nullptr;
    standard_cursor = nullptr;
}
