// Urls: resource addresses as protocol, host, port, path and query.
//
// Resources are opened through urls (demos/lib/url_open): a plain file path, a "virtual" name
// (host, '/', path) resolved through the virtual hosts, or any protocol registered later. Only
// "http" urls have a host, a port and a query; for every other protocol the whole text after
// "://" is the path, and a text without "://" is a "file" path.
#pragma once

#include "library/memory.h"

struct url {
    object_header header;
    // 0 for a null text or an http port that is not a number from 0 to 65535 (the url is then
    // unchanged), else 1.
    int (*parse)(url* self, const char* text);
    // The text resolved against a base url; 0 when a relative text meets a base without path.
    int (*parse_relative)(url* self, const url* base, const char* text);
    int (*set)(url* self, const char* protocol, const char* host, unsigned port, const char* path,
               const char* query);
    // 1, or 0 (url unchanged, WARNING) for a bad http port.
    int (*set_location)(url* self, const char* protocol, const char* location);
    // The first argument is the destination; a null destination gets a new url.
    url* (*copy)(url* destination, const url* source);
    // Frees the strings; the owner then retires the object.
    int (*destroy)(url* self);
    int (*equal)(const url* self, const url* other);
    int (*matches)(const url* self, const url* other);
    // A new text the caller frees with free().
    char* (*to_string)(const url* self);

    char* protocol;  // owned copies, null when unset
    char* host;      // http only
    unsigned port;   // http only: 80 unless given
    char* path;      // http: with its leading '/'; other protocols: the whole location
    char* query;     // http only: the text after the first '?'
};

url* url_instantiate(url* storage);

int url_new(url* self, const char* text);
int url_new2(url* self, const url* base, const char* text);
int url_set(url* self, const char* protocol, const char* host, unsigned port, const char* path,
            const char* query);
int url_set_location(url* self, const char* protocol, const char* location);
url* url_copy(url* destination, const url* source);
int url_destroy(url* self);
int url_equal(const url* self, const url* other);
int url_matches(const url* self, const url* other);
char* url_to_string(const url* self);
