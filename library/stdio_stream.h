// library/stdio_stream: a stream over a standard-library file. Files reached by url, the
// sound file of the disk audio driver and the font and image files all go through it.
#pragma once

#include <cstdio>

#include "library/stream.h"

struct stdio_stream {
    stream base;
    FILE* file;  // null after close
    char* path;  // owned copies, freed at close
    char* mode;
};

// All eleven methods set, no file.
stdio_stream* stdio_stream_instantiate(stdio_stream* storage);
// Opens path with fopen's mode; null (nothing left allocated) when it cannot be opened.
stdio_stream* stdio_open(stdio_stream* storage, const char* path, const char* mode);

// Process-wide streams over the standard streams, made on the first call; their path is "-".
stdio_stream* stdio_get_stdout();
stdio_stream* stdio_get_stdin();
stdio_stream* stdio_get_stderr();
