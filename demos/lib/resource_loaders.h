// Resource loaders: the table from protocol names to the functions that open a location of that
// protocol as a stream. The table starts with "file"; other modules register their protocols at
// start-up ("virtual", demos/lib/virtual_loader). Names are matched ignoring letter case.
#pragma once

#include "library/memory.h"

struct stream;

// Opens a location (a url's host followed by its path) with a file-open mode such as "rb";
// null on failure.
typedef stream* (*res_fopen_function)(const char* location, const char* mode);

struct resource_loaders {
    object_header header;
    res_fopen_function (*get_fopen)(resource_loaders* self, const char* name);
    void (*set_fopen)(resource_loaders* self, const char* name, res_fopen_function function);
    char* names[32];  // owned copies, in registration order
    res_fopen_function fopens[32];
    int capacity;
    int count;
};

// Null storage (or the process-wide table's own): the process-wide table, built at the first
// call. Other storage: a new table on it. Either starts with the entry "file".
resource_loaders* get_resource_loaders(resource_loaders* storage);
res_fopen_function res_get_fopen(resource_loaders* self, const char* name);
void res_set_fopen(resource_loaders* self, const char* name, res_fopen_function function);

// The "file" protocol. Windows-style locations ("C:\dir\file", "C:/WINDOWS\Fonts\") reach the
// native file system: backslashes separate folders, and a drive letter stands for the folder
// that file_url_set_drive_root gives it ("/" unless set).
stream* file_url_open(const char* location, const char* mode);
// Maps drive `letter` (either case) to a native folder; null restores "/". The text is copied.
void file_url_set_drive_root(char letter, const char* folder);
// The native path for a location, as file_url_open would open it; the caller frees it.
char* file_url_native_path(const char* location);
