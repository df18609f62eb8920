// Translation of SDL input into the framework's events.
//
// The SDL/OpenGL video driver polls SDL's queue after every buffer swap and hands each event to
// the process-wide sdl_event_listener, which turns it into a "key", "mouse" or "drop" event and
// handles it like any listener: every child binding whose signature matches gets it. Keys are
// named by a fixed table of 36 special keys; every other key is "char" with its character code.
// Main thread only.
//
// Dropped files: SDL 1.2 on X11 has no drop support, so a drop reaches the listener as our own
// message, an SDL_USEREVENT whose code is SDL_DROP_FILES_MESSAGE and whose data1 is an
// sdl_drop_files record (kept alive by whoever pushed it until the event has been accepted).
#pragma once

#include <SDL.h>

#include "demos/system/event_listener.h"

struct sdl_event_listener {
    event_listener base;
    // Translates one SDL event and handles the result; the result carries no meaning.
    int (*accept)(sdl_event_listener* self, SDL_Event* e);
    void (*set_scale)(sdl_event_listener* self, double x, double y);
    int scaled;      // 0 until set_scale
    double x_scale;  // factors for mouse-move coordinates while scaled
    double y_scale;
};

sdl_event_listener* sdl_event_listener_instantiate(void* storage);
void sdl_event_listener_set_scale(sdl_event_listener* self, double x, double y);

// Builds the key-name table once per process (and turns on SDL's Unicode translation then).
void init_sdl_key_names();
// The key's name atom, or "char" for a key without one.
atom* sdl_key_name(unsigned sym);
// The low 8 bits of the key's Unicode value (0 when translation gave none, as on key-ups).
int sdl_key_char(const SDL_keysym* key);

// The drop message: its number is the one window systems give to dropped files.
constexpr int SDL_DROP_FILES_MESSAGE = 0x233;

// The files of one drop, in the order they were dropped.
struct sdl_drop_files {
    unsigned count;
    const char* const* names;
};

// Queries a drop the way shells do: index 0xFFFFFFFF gives the number of files; a null buffer
// gives the length of name `index` (without its terminator); otherwise copies at most size - 1
// bytes of it, terminated, and gives the number copied. 0 for an index past the end.
unsigned drag_query_file(const sdl_drop_files* drop, unsigned index, char* buffer, unsigned size);

// A "drop" "file" event for file `index` of the drop, on the storage (cleared first) or fresh
// memory. Its name item points to a new zero-filled buffer holding the name, which the caller
// frees before clearing the event. The message id is not used.
event* drop_event_for_file(event* storage, int message_id, const sdl_drop_files* drop, unsigned index);
