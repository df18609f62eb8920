// library/stream: the stream base class and its failing defaults.
#include "library/stream.h"

#include "library/log.h"

LOG_CATEGORY(QUIL_LIBRARY_STREAM);

// Each default logs and fails: null results, a -1 length, and a zeroed size when one is given.
void* stream_get_as_memory_area(stream*, int64_t* size) {
    LOG(LOG_ERROR, "get_as_memory_area unsupported.");
    if (size) *size = 0;
    return nullptr;
}

void stream_free_memory_area(stream*, void*) { LOG(LOG_ERROR, "free_memory_area unsupported."); }

int32_t stream_get_length(stream*) {
    LOG(LOG_ERROR, "get_length not supported.");
    return -1;
}

stream* stream_fork(stream*) {
    LOG(LOG_ERROR, "fork not supported.");
    return nullptr;
}

// Only the four optional operations get defaults. Read, write, seek, close, tell, error and
// clear_error stay as object_instantiate left them, so a concrete stream must set them after this
// call.
stream* stream_instantiate(stream* storage) {
    stream* self = static_cast<stream*>(object_instantiate(storage, sizeof(stream)));
    if (!self) return nullptr;
    self->get_length = stream_get_length;
    self->get_as_memory_area = stream_get_as_memory_area;
    self->free_memory_area = stream_free_memory_area;
    self->fork = stream_fork;
    return self;
}
