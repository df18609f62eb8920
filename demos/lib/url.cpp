// Urls: parsing from text (absolute, or relative to a base), comparison and the text form.
#include "demos/lib/url.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "library/log.h"

LOG_CATEGORY(QUIL_DEMOS_LIB_URL);

namespace {

char* copy_text(const char* text) { return text ? strdup(text) : nullptr; }

// Replaces an owned string; the new copy is made first so `text` may be the old value.
void replace(char** field, const char* text) {
    char* copy = copy_text(text);
    free(*field);
    *field = copy;
}

// The same pointer, or both present and equal ignoring letter case.
bool same_text(const char* a, const char* b) {
    return a == b || (a && b && strcasecmp(a, b) == 0);
}

// Digits only, at most 65535; an empty port reads as 0.
bool read_port(const char* text, unsigned* port) {
    unsigned value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + unsigned(*p - '0');
        if (value > 65535) return false;
    }
    *port = value;
    return true;
}

}  // namespace

url* url_instantiate(url* storage) {
    url* self = static_cast<url*>(object_instantiate(storage, sizeof(url)));
    if (!self) return nullptr;
    self->parse = url_new;
    self->parse_relative = url_new2;
    self->set = url_set;
    self->set_location = url_set_location;
    self->copy = url_copy;
    self->destroy = url_destroy;
    self->equal = url_equal;
    self->matches = url_matches;
    self->to_string = url_to_string;
    return self;
}

int url_new(url* self, const char* text) {
    if (!text) return 0;
    const char* mark = strstr(text, "://");
    if (!mark) return url_set_location(self, "file", text);
    if (mark == text) return url_set_location(self, "unknown", mark + 3);
    char* protocol = strndup(text, mark - text);
    int result = url_set_location(self, protocol, mark + 3);
    free(protocol);
    return result;
}

int url_set_location(url* self, const char* protocol, const char* location) {
    // Either text may be one of this url's own strings: copy both before replacing anything.
    char* copy = strdup(location ? location : "");
    if (!protocol || strcmp(protocol, "http") != 0) {
        replace(&self->protocol, protocol);
        free(self->host);
        self->host = nullptr;
        self->port = 0;
        free(self->path);
        self->path = copy;
        return 1;  // the query is left as it was
    }
    // host[:port][/path][?query], cut from the right-hand parts inwards. Nothing of the url
    // changes until the port is known to be good.
    char* host = copy;
    char* question = strchr(host, '?');
    if (question) *question = '\0';
    char* slash = strchr(host, '/');
    char* path = strdup(slash ? slash : "/");
    if (slash) *slash = '\0';
    unsigned port = 80;
    if (char* colon = strchr(host, ':')) {
        if (!read_port(colon + 1, &port)) {
            LOG(LOG_WARNING, "port '%s' is not a number from 0 to 65535.", colon + 1);
            free(path);
            free(copy);
            return 0;
        }
        *colon = '\0';
    }
    replace(&self->protocol, protocol);
    if (question) replace(&self->query, question + 1);
    free(self->path);
    self->path = path;
    self->port = port;
    free(self->host);
    self->host = host;
    return 1;
}

int url_new2(url* self, const url* base, const char* text) {
    if (!base) return url_new(self, text);
    if (self == base) {
        // Resolving a url against itself: work from a copy of the base.
        url copy{};
        url_instantiate(&copy);
        url_copy(&copy, base);
        int result = url_new2(self, &copy, text);
        url_destroy(&copy);
        object_retire(&copy);
        return result;
    }
    replace(&self->protocol, base->protocol);
    replace(&self->host, base->host);
    self->port = base->port;
    free(self->path);
    self->path = nullptr;
    free(self->query);
    self->query = nullptr;
    if (!text) return 1;  // the base without path and query
    if (strncasecmp(text, "http://", 7) == 0) return url_new(self, text);

    const char* first = text;
    while (*first == ' ') ++first;
    if (*first == '/' || *first == '\0') {
        self->path = strdup(text);
    } else {
        if (!base->path) {
            LOG(LOG_WARNING, "base path was NULL. construction failed.");
            return 0;
        }
        const char* last_slash = strrchr(base->path, '/');
        size_t keep = last_slash ? last_slash - base->path + 1 : strlen(base->path);
        size_t length = strlen(text);
        char* path = static_cast<char*>(malloc(keep + length + 1));
        memcpy(path, base->path, keep);
        memcpy(path + keep, text, length + 1);
        self->path = path;
    }
    if (char* question = strchr(self->path, '?')) {
        self->query = strdup(question + 1);
        *question = '\0';
    }
    return 1;
}

int url_set(url* self, const char* protocol, const char* host, unsigned port, const char* path,
            const char* query) {
    // The texts may be this url's own strings: copy them all before freeing any.
    char* copies[] = {copy_text(protocol), copy_text(host), copy_text(path), copy_text(query)};
    url_destroy(self);
    self->protocol = copies[0];
    self->host = copies[1];
    self->port = port;
    self->path = copies[2];
    self->query = copies[3];
    return 1;
}

url* url_copy(url* destination, const url* source) {
    if (!source) {
        LOG(LOG_DEBUG, "src == NULL");
        return nullptr;
    }
    if (!destination) destination = url_instantiate(nullptr);
    if (!destination) return nullptr;
    if (destination == source) return destination;  // already a copy of itself
    url_set(destination, source->protocol, source->host, source->port, source->path,
            source->query);
    return destination;
}

int url_destroy(url* self) {
    free(self->protocol);
    free(self->host);
    free(self->path);
    free(self->query);
    self->protocol = self->host = self->path = self->query = nullptr;
    return 1;
}

int url_equal(const url* self, const url* other) {
    if (!other) return 0;
    return same_text(self->protocol, other->protocol) && same_text(self->host, other->host) &&
           same_text(self->path, other->path) && same_text(self->query, other->query) &&
           self->port == other->port;
}

int url_matches(const url* self, const url* other) {
    if (!other) return 0;
    const int ok = same_text(self->protocol, other->protocol) &&
                   same_text(self->host, other->host) && self->port == other->port;
    if (self->path == other->path || !self->path || !other->path) return ok;
    if (ok && strcasecmp(self->path, other->path) == 0) return 1;
    if (!strchr(self->path, '/')) return 0;
    // Does our path continue below the other url's directory?
    const char* last_slash = strrchr(other->path, '/');
    char* directory = last_slash ? strndup(other->path, last_slash - other->path) : strdup("/");
    const char* found = strstr(self->path, directory);
    int result = 0;
    if (found) {
        const char* rest = found + strlen(directory);
        while (*rest == '.' || *rest == '/') ++rest;
        result = *rest ? ok : 0;
    }
    free(directory);
    return result;
}

char* url_to_string(const url* self) {
    const char* protocol = self->protocol ? self->protocol : "file";
    const char* host = self->host ? self->host : "";
    const char* path = self->path ? self->path : "";  // a url made from a base alone has none
    const bool show_port = self->host && self->port != 80;
    int length = snprintf(nullptr, 0, "%s://%s", protocol, host);
    if (show_port) length += snprintf(nullptr, 0, ":%u", self->port);
    length += self->query ? snprintf(nullptr, 0, "%s?%s", path, self->query)
                          : static_cast<int>(strlen(path));
    char* text = static_cast<char*>(malloc(length + 1));
    if (!text) return nullptr;
    int at = snprintf(text, length + 1, "%s://%s", protocol, host);
    if (show_port) at += snprintf(text + at, length + 1 - at, ":%u", self->port);
    if (self->query)
        snprintf(text + at, length + 1 - at, "%s?%s", path, self->query);
    else
        memcpy(text + at, path, strlen(path) + 1);
    return text;
}
