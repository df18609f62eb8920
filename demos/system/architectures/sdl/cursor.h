// The pointer over an SDL 1.2 window, hidden or shown, for the full-screen windows that hide it.
//
// SDL_ShowCursor(0) is not used to hide it: with input grabbed (a full-screen surface grabs
// it) a disabled cursor turns SDL's mouse relative, so moves would carry summed deltas and
// the pointer would be warped back to the window's centre, which absolute pointers (XTest,
// VNC, tablets) cannot follow. A cursor with no visible pixel hides it and leaves every move
// reporting where the pointer is. Main thread only, while SDL's video subsystem runs.
#pragma once

// Shown: SDL's standard cursor; hidden: the transparent one, made on the first hide.
void sdl_cursor_show(bool shown);
// Puts the standard cursor back and frees the transparent one; called before SDL's video
// subsystem quits, so SDL is never left holding a cursor that is gone.
void sdl_cursor_release();
