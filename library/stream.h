// library/stream: the framework's byte source and sink. Its methods follow the standard
// library's file functions; read and write take the stream last, in fread's argument order,
// every other method takes it first. The base class fills the four optional operations with
// failing defaults; concrete streams (stdio_stream) set the rest. A stream is closed with
// close and then retired with object_retire (there is no release hook).
#pragma once

#include <cstddef>
#include <cstdint>

#include "library/memory.h"

struct stream {
    object_header header;
    size_t (*read)(void* buffer, size_t size, size_t count, stream* self);  // items read
    size_t (*write)(const void* buffer, size_t size, size_t count, stream* self);
    // whence: 0 from the start, 1 from the current position, 2 from the end. 0 on success.
    int (*seek)(stream* self, int64_t offset, int whence);
    int (*close)(stream* self);      // 0 on success
    int32_t (*tell)(stream* self);   // -1 on failure
    int (*error)(stream* self);      // nonzero when the error indicator is set
    void (*clear_error)(stream* self);
    int32_t (*get_length)(stream* self);  // -1 when unsupported or unknown
    // The whole content in one buffer, or null (with *size 0 unless a read failed); give it
    // back with free_memory_area.
    void* (*get_as_memory_area)(stream* self, int64_t* size);
    void (*free_memory_area)(stream* self, void* buffer);
    // A new, independent stream on the same source, or null.
    stream* (*fork)(stream* self);
    int closed;  // 1 once closed
};

// Sets the four optional operations to the defaults below and leaves the rest unset.
stream* stream_instantiate(stream* storage);

// The defaults: each logs that the operation is unsupported and fails.
void* stream_get_as_memory_area(stream* self, int64_t* size);
void stream_free_memory_area(stream* self, void* buffer);
int32_t stream_get_length(stream* self);
stream* stream_fork(stream* self);
