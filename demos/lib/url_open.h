// Opening resources by url: the url's protocol chooses the open function registered in the
// process-wide resource loaders, which receives the url's host followed by its path.
#pragma once

struct stream;
struct url;

// Null for a null url, an unregistered protocol or a failed open.
stream* quil_demos_lib_url_open2(const url* u, const char* mode);
// Parses the text ("data/map2.png", "virtual://fonts/arial.ttf") and opens it.
stream* quil_demos_lib_url_open(const char* text, const char* mode);
