// Opening resources by url text.
#include "demos/lib/url_open.h"

#include <cstdlib>
#include <cstring>

#include "demos/lib/resource_loaders.h"
#include "demos/lib/url.h"
#include "library/log.h"

LOG_CATEGORY(QUIL_DEMOS_LIB_URL_OPEN);

namespace {
// The process-wide resource loaders, fetched on the first open and kept for every later call; null
// until then.
resource_loaders* loaders;
}

stream* quil_demos_lib_url_open2(const url* u, const char* mode) {
    if (!u) return nullptr;
    if (!loaders) loaders = get_resource_loaders(nullptr);
    res_fopen_function open = loaders->get_fopen(loaders, u->protocol);
    if (!open) {
        LOG(LOG_ERROR, "protocol '%s' not supported.", u->protocol ? u->protocol : "");
        return nullptr;
    }
    // Host and path come from outside (urls, the environment): the location is sized to them.
    const char* host = u->host ? u->host : "";
    const char* path = u->path ? u->path : "";
    size_t host_length = strlen(host), path_length = strlen(path);
    char* location = static_cast<char*>(malloc(host_length + path_length + 1));
    if (!location) return nullptr;
    memcpy(location, host, host_length);
    memcpy(location + host_length, path, path_length + 1);
    stream* result = open(location, mode);  // the query is not passed on
    free(location);
    return result;
}

stream* quil_demos_lib_url_open(const char* text, const char* mode) {
    if (!text) return nullptr;
    url u{};
    url_instantiate(&u);
    // The parse result is not checked. On failure the url keeps what it had after instantiation,
    // and open2 logs its protocol if no loader takes it.
    u.parse(&u, text);
    stream* result = quil_demos_lib_url_open2(&u, mode);
    // Both steps are needed for stack storage: destroy frees the strings, retire ends the object.
    u.destroy(&u);
    object_retire(&u);
    return result;
}
