// Virtual hosts and search paths: the "virtual" protocol.
//
// A "virtual" url names a resource by host and path independently of where it lies: the host
// maps either to one base url or to an ordered list of base urls (search paths), and opening
// tries them in order, returning the first stream that opens. The path is appended to the base
// url's path as plain text, so base paths end with their separator ("./", "C:/WINDOWS\Fonts\").
// At start-up the host "resources" gets the search path file "./".
#pragma once

#include "library/hashtable.h"
#include "library/ordered_map.h"
#include "library/memory.h"

struct stream;
struct url;
struct search_path_iterator;

struct virtual_loader {
    object_header header;
    // A new copy of the host's single url (the caller destroys and retires it); null otherwise.
    url* (*get_url)(virtual_loader* self, const char* host);
    // The host gets a copy of the url as its single url; a null url removes the host.
    void (*set_url)(virtual_loader* self, const char* host, const url* u);
    // A new iterator over the host's search paths; null when it has none.
    search_path_iterator* (*get_search_paths)(virtual_loader* self, const char* host);
    // Appends a copy of the url to the host's search paths (a single url is dropped first).
    void (*add_search_path)(virtual_loader* self, const char* host, const url* u);
    // Host name to vhost_entry.
    hashtable hosts;
};

// One host: kind 0 holds one url, kind 1 an ordered_map used as a list of urls. Owns them all.
struct vhost_entry {
    int kind;
    void* target;
    char* name;  // the host text the table is keyed by, owned here
};

struct search_path_iterator {
    object_header header;
    // A copy of the next url (the copy returned before is destroyed now); null at the end.
    url* (*next)(search_path_iterator* self);
    // Also the release hook: retiring the iterator releases it.
    int (*release)(search_path_iterator* self);
    ordered_map_iterator iterator;
    url* current;
};

virtual_loader* get_virtual_loader();
virtual_loader* virtual_loader_instantiate(virtual_loader* storage);

url* virtual_loader_get_url(virtual_loader* self, const char* host);
void virtual_loader_set_url(virtual_loader* self, const char* host, const url* u);
search_path_iterator* virtual_loader_get_search_paths(virtual_loader* self, const char* host);
void virtual_loader_add_search_path(virtual_loader* self, const char* host, const url* u);

// The open function of "virtual": the location is what follows "virtual://".
stream* virtual_url_open(const char* location, const char* mode);
// Start-up registration: "virtual" in the process-wide resource loaders.
void register_virtual_protocol();
// Start-up registration: the host "resources" searches the working directory, "./".
void register_resources_host();
