// Resource loaders: the protocol table and the "file" protocol.
#include "demos/lib/resource_loaders.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "library/log.h"
#include "library/stdio_stream.h"

LOG_CATEGORY(QUIL_DEMOS_LIB_RESOURCE_LOADERS);

namespace {

// Zero-initialised, so the table is usable from any start-up constructor whatever their order.
resource_loaders process_table;
// Set by the first get_resource_loaders call that asks for the shared table, so that table is
// built only once.
int process_table_built;

// Native folders standing for drive letters; null means "/".
char* drive_roots[26];

// Every table starts with the "file" protocol as its only entry, and capacity 32 caps how many
// entries res_set_fopen accepts.
void build(resource_loaders* self) {
    object_instantiate(self, sizeof(resource_loaders));
    self->get_fopen = res_get_fopen;
    self->set_fopen = res_set_fopen;
    self->capacity = 32;
    self->count = 0;
    res_set_fopen(self, "file", file_url_open);
}

}  // namespace

// Null or the shared table's address gives the shared table. Any other storage is built afresh on
// every call.
resource_loaders* get_resource_loaders(resource_loaders* storage) {
    if (!storage || storage == &process_table) {
        if (!process_table_built) {
            process_table_built = 1;
            build(&process_table);
        }
        return &process_table;
    }
    build(storage);
    return storage;
}

res_fopen_function res_get_fopen(resource_loaders* self, const char* name) {
    if (!name) return nullptr;
    // Names are compared without regard to case, so "FILE" finds the loader stored as "file". An
    // unknown name gives null.
    for (int i = 0; i < self->count; ++i)
        if (strcasecmp(self->names[i], name) == 0) return self->fopens[i];
    return nullptr;
}

void res_set_fopen(resource_loaders* self, const char* name, res_fopen_function function) {
    if (!name) return;
    int index = 0;
    while (index < self->count && strcasecmp(self->names[index], name) != 0) ++index;
    if (index >= self->capacity) {
        LOG(LOG_WARNING,
             "../../../quil/demos/lib/resource_loaders: reached static limit in set_fopen.");
        return;
    }
    if (index == self->count) ++self->count;
    char* copy = strdup(name);
    free(self->names[index]);  // a replaced entry keeps its place
    self->names[index] = copy;
    self->fopens[index] = function;
}

void file_url_set_drive_root(char letter, const char* folder) {
    // Letters are folded to lower case, so 'C' and 'c' share one root. A null folder removes the
    // mapping.
    if (!isalpha(static_cast<unsigned char>(letter))) return;
    char*& root = drive_roots[tolower(static_cast<unsigned char>(letter)) - 'a'];
    char* copy = folder ? strdup(folder) : nullptr;
    free(root);
    root = copy;
}

char* file_url_native_path(const char* location) {
    const char* rest = location;
    const char* root = nullptr;
    // Only a leading letter and colon count as a drive. With c mapped to "/mnt/c", "c:\games\x"
    // becomes "/mnt/c/games/x". With no mapping it becomes "/games/x", because the root "/"
    // already ends in a separator.
    if (isalpha(static_cast<unsigned char>(location[0])) && location[1] == ':') {
        const char* mapped = drive_roots[tolower(static_cast<unsigned char>(location[0])) - 'a'];
        root = mapped ? mapped : "/";
        rest = location + 2;
        if (*rest == '/' || *rest == '\\') ++rest;
    }
    size_t root_length = root ? strlen(root) : 0;
    bool separator = root_length && root[root_length - 1] != '/' && root[root_length - 1] != '\\';
    // The separator adds 0 or 1 to the length, and one more byte is allocated for the terminator.
    size_t length = root_length + separator + strlen(rest);
    char* path = static_cast<char*>(malloc(length + 1));
    if (!path) return nullptr;
    char* out = path;
    if (root_length) {
        memcpy(out, root, root_length);
        out += root_length;
    }
    if (separator) *out++ = '/';
    strcpy(out, rest);
    for (char* c = path; *c; ++c)
        if (*c == '\\') *c = '/';
    return path;
}

stream* file_url_open(const char* location, const char* mode) {
    if (!location || !mode) return nullptr;
    char* path = file_url_native_path(location);
    if (!path) return nullptr;
    // The native path is freed once stdio_open has used it, and the stream it opens is returned to
    // the caller.
    stream* result = reinterpret_cast<stream*>(stdio_open(nullptr, path, mode));
    free(path);
    return result;
}
