// Virtual hosts and search paths: the host table, its iterators and the "virtual" protocol.
#include "demos/lib/virtual_loader.h"

#include <cstdlib>
#include <cstring>

#include "demos/lib/resource_loaders.h"
#include "demos/lib/url.h"
#include "demos/lib/url_open.h"
#include "library/log.h"

LOG_CATEGORY(QUIL_DEMOS_LIB_VIRTUAL_LOADER);

namespace {

// The loader behind get_virtual_loader, built on its first call and shared by every virtual open.
virtual_loader* process_loader;

// For log lines, so that %s receives "(null)" rather than a null pointer.
const char* shown(const char* text) { return text ? text : "(null)"; }

// A null host or an unknown one gives null; the table is searched by the host text.
vhost_entry* find(virtual_loader* self, const char* host) {
    if (!host) return nullptr;
    hashtable_result r = self->hosts.get(&self->hosts, host);
    return r.found ? static_cast<vhost_entry*>(r.value) : nullptr;
}

void retire_url(url* u) {
    if (!u) return;
    url_destroy(u);
    object_retire(u);
}

// Frees what the entry points to, leaving the entry itself.
void drop_target(vhost_entry* entry) {
    // Kind 0 holds one url. Kind 1 holds a list: each url is popped and retired, and then the map
    // itself is destroyed and retired.
    if (entry->kind == 0) {
        retire_url(static_cast<url*>(entry->target));
    } else {
        ordered_map* list = static_cast<ordered_map*>(entry->target);
        void* value = nullptr;
        while (list->pop(list, &value)) retire_url(static_cast<url*>(value));
        list->destroy(list);
        object_retire(list);
    }
    // Cleared so that callers can test target afterwards, as set_url and add_search_path do.
    entry->target = nullptr;
}

// The host's entry, made empty (kind 0, no url) when there is none. The table keys it by the
// entry's own copy of the host text, so callers may pass texts that do not outlive the call.
vhost_entry* find_or_add(virtual_loader* self, const char* host) {
    if (vhost_entry* entry = find(self, host)) return entry;
    // calloc leaves kind 0 and a null target, which is the empty state the callers test for.
    vhost_entry* entry = static_cast<vhost_entry*>(calloc(1, sizeof(vhost_entry)));
    entry->name = strdup(host);
    // The key is entry->name, which is freed only when set_url removes the entry, so it lasts as
    // long as the table holds it.
    self->hosts.set(&self->hosts, entry->name, entry);
    return entry;
}

url* iterator_next(search_path_iterator* self) {
    // The copy handed out by the previous call is retired here, so a caller must not keep it past
    // the next call.
    retire_url(self->current);
    self->current = nullptr;
    // A released iterator has no state, so next returns null instead of touching the map.
    if (!self->iterator.state) return nullptr;
    ordered_map_result r = ordered_map_iterator_next(&self->iterator);
    if (!r.found) return nullptr;
    // A copy, so the caller may use or change it without touching the host's list.
    self->current = url_copy(nullptr, static_cast<const url*>(r.value));
    return self->current;
}

int iterator_release(search_path_iterator* self) {
    // Released explicitly and then again by retiring: the second time finds nothing to free.
    if (self->iterator.state) {
        ordered_map_iterator_destroy(&self->iterator);
        self->iterator.state = nullptr;
    }
    retire_url(self->current);
    self->current = nullptr;
    return 1;
}

// Adapts the object layer's void* hook to iterator_release.
int iterator_release_hook(void* object) {
    return iterator_release(static_cast<search_path_iterator*>(object));
}

// Appends path to a copy of base's path as plain text: base "./" and path "img/a.png" give
// "./img/a.png". The caller's base is left unchanged.
stream* indirect_open(const url* base, const char* path, const char* mode) {
    url u{};
    url_instantiate(&u);
    url_copy(&u, base);
    const char* base_path = u.path ? u.path : "";
    size_t base_length = strlen(base_path), path_length = strlen(path);
    char* joined = static_cast<char*>(malloc(base_length + path_length + 1));
    memcpy(joined, base_path, base_length);
    memcpy(joined + base_length, path, path_length + 1);
    free(u.path);
    u.path = joined;
    // The port is logged only when there is a host, since only http urls carry one.
    if (u.host && *u.host)
        LOG(LOG_TRACE, "url got: '%s://%s:%d%s' for path '%s'", shown(u.protocol),
             u.host, static_cast<int>(u.port), u.path, path);
    else
        LOG(LOG_TRACE, "url got: '%s://%s' for path '%s'", shown(u.protocol), u.path,
             path);
    stream* result = quil_demos_lib_url_open2(&u, mode);
    url_destroy(&u);
    object_retire(&u);
    return result;
}

}  // namespace

virtual_loader* get_virtual_loader() {
    if (!process_loader) process_loader = virtual_loader_instantiate(nullptr);
    return process_loader;
}

virtual_loader* virtual_loader_instantiate(virtual_loader* storage) {
    virtual_loader* self =
        static_cast<virtual_loader*>(object_instantiate(storage, sizeof(virtual_loader)));
    if (!self) return nullptr;
    self->hosts.header.mark = 0;
    hashtable_instantiate(&self->hosts);
    self->get_url = virtual_loader_get_url;
    self->set_url = virtual_loader_set_url;
    self->get_search_paths = virtual_loader_get_search_paths;
    self->add_search_path = virtual_loader_add_search_path;
    return self;
}

url* virtual_loader_get_url(virtual_loader* self, const char* host) {
    vhost_entry* entry = find(self, host);
    // A search-path host, or a host with no url yet, gives null.
    if (!entry || entry->kind != 0 || !entry->target) return nullptr;
    return url_copy(nullptr, static_cast<const url*>(entry->target));
}

void virtual_loader_set_url(virtual_loader* self, const char* host, const url* u) {
    if (!host) return;
    if (!u) {
        vhost_entry* entry = find(self, host);
        if (!entry) return;
        // The entry is taken out of the table before its name, the table's key, is freed.
        self->hosts.remove(&self->hosts, host);
        drop_target(entry);
        free(entry->name);
        free(entry);
        return;
    }
    url* copy = url_copy(nullptr, u);  // before dropping: u may be the entry's own url
    vhost_entry* entry = find_or_add(self, host);
    // Any former url or search-path list is freed, so a host switches here from either kind to a
    // single url.
    if (entry->target) drop_target(entry);
    entry->kind = 0;
    entry->target = copy;
}

search_path_iterator* virtual_loader_get_search_paths(virtual_loader* self, const char* host) {
    vhost_entry* entry = find(self, host);
    // Only search-path hosts qualify; a single-url host gives null.
    if (!entry || entry->kind != 1) return nullptr;
    search_path_iterator* it = static_cast<search_path_iterator*>(
        object_instantiate(nullptr, sizeof(search_path_iterator)));
    if (!it) return nullptr;
    it->next = iterator_next;
    it->release = iterator_release;
    // With the hook set, object_retire on the iterator frees the map iterator and the current
    // copy; virtual_url_open relies on this.
    object_set_release_hook(it, iterator_release_hook);
    ordered_map* list = static_cast<ordered_map*>(entry->target);
    list->get_iterator(list, &it->iterator);
    it->current = nullptr;
    return it;
}

void virtual_loader_add_search_path(virtual_loader* self, const char* host, const url* u) {
    if (!u || !host) return;
    // The copy is made before the entry may drop its old target, so u may be the host's own single
    // url.
    url* copy = url_copy(nullptr, u);
    vhost_entry* entry = find_or_add(self, host);
    // A fresh entry, or one that held a single url, becomes a search-path host with an empty list;
    // the former url is dropped.
    if (entry->kind != 1 || !entry->target) {
        if (entry->target) drop_target(entry);
        entry->kind = 1;
        entry->target = ordered_map_instantiate(nullptr);
    }
    LOG(LOG_TRACE, "vhost: %s now points to: %s %s %s", host, shown(u->protocol),
         shown(u->host), shown(u->path));
    ordered_map* list = static_cast<ordered_map*>(entry->target);
    // Appended last, so search paths are tried in the order they were added.
    list->append(list, copy);
}

stream* virtual_url_open(const char* location, const char* mode) {
    if (!location) return nullptr;
    // A writable copy, because the first '/' is cut to end the host: "fonts/arial.ttf" gives host
    // "fonts" and path "arial.ttf".
    char* host = strdup(location);
    char* slash = strchr(host, '/');
    if (!slash) {
        LOG(LOG_ERROR, "no path specified for virtual host '%s'", location);
        free(host);
        return nullptr;
    }
    *slash = '\0';
    const char* path = slash + 1;
    // A location such as "/x" leaves the host empty.
    if (!*host) {
        LOG(LOG_ERROR, "virtual host not specified.");
        free(host);
        return nullptr;
    }
    virtual_loader* loader = get_virtual_loader();
    stream* result = nullptr;
    vhost_entry* entry = find(loader, host);
    // Search paths: each base is tried in order, and the loop stops at the first stream that opens
    // or when the list runs out.
    if (entry && entry->kind == 1) {
        search_path_iterator* it = loader->get_search_paths(loader, host);
        while (!result) {
            url* base = it->next(it);
            if (!base) break;
            result = indirect_open(base, path, mode);
        }
        // Retiring runs the release hook, which frees the map iterator and the last copy.
        object_retire(it);
    } else if (entry) {
        // A single-url host: get_url returns a copy, which is retired after the one attempt.
        url* base = loader->get_url(loader, host);
        if (base) result = indirect_open(base, path, mode);
        retire_url(base);
    } else {
        LOG(LOG_WARNING, "didn't find local url '%s' for host: '%s'", path, host);
    }
    free(host);
    return result;
}

// Called before main by the static initializer below; it creates the process-wide loaders if there
// are none yet.
void register_virtual_protocol() {
    resource_loaders* loaders = get_resource_loaders(nullptr);
    loaders->set_fopen(loaders, "virtual", virtual_url_open);
}

void register_resources_host() {
    url* u = url_instantiate(nullptr);
    // The location ends with its separator, so appended paths read "./name".
    u->set_location(u, "file", "./");
    virtual_loader* loader = get_virtual_loader();
    loader->add_search_path(loader, "resources", u);
    // add_search_path stored its own copy, so this url is destroyed and retired here.
    u->destroy(u);
    object_retire(u);
}

namespace {
// Before main, in every program that links the framework.
[[maybe_unused]] const int registered = (register_virtual_protocol(), register_resources_host(), 1);
}  // namespace
