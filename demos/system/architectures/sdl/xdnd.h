// Dropped files for SDL 1.2 windows on X11: the X drag-and-drop protocol (XDND), target side.
//
// SDL 1.2 knows nothing of drops, but it hands on the window system's messages it does not
// use (SDL_SYSWMEVENT, once enabled). sdl_xdnd_accept_drops announces the current SDL window
// as a drop target; each window-system event offered to sdl_xdnd_offer is answered as the
// protocol asks (enter, position, leave, drop, and the selection that carries the data), and
// the event that completes a drop gives back its files, read as text/uri-list, in order, as
// local paths. The windows' drivers turn that into their drop message, so the listeners make
// "drop" "file" events. Only file:// uris naming this machine are taken. Main thread only.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "demos/system/architectures/sdl/event_listener.h"

// Announces the current SDL video window as a drop target and turns on window-system events.
// 0 when SDL shows no X11 window (the drop target stays off).
int sdl_xdnd_accept_drops();
// Answers a drop's window-system messages. When this event finished a drop, the files dropped
// (valid until the next call or sdl_xdnd_forget), else null.
const sdl_drop_files* sdl_xdnd_offer(const SDL_Event* e);
// Forgets the window and any drop in progress; called before SDL's video subsystem quits.
void sdl_xdnd_forget();

// The local path of a file uri ("file:///tmp/a%20b" or "file://HOST/tmp/a%20b" for this host or
// "localhost"), percent-decoded. False for other uris, other hosts, bad escapes and names
// holding a zero byte.
bool xdnd_file_uri_to_path(std::string_view uri, std::string_view host_name, std::string* path);
// The paths of a text/uri-list (lines ended by CR LF or LF, "#" lines are comments), in order.
std::vector<std::string> xdnd_file_paths(std::string_view uri_list, std::string_view host_name);
