// Test helper: a read-only framework stream over a byte vector, for feeding decoders from
// memory. Only read, seek, tell, close and error are meaningful; the stream lives on caller
// storage and needs no retiring.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "library/stream.h"

struct memory_stream {
    stream base;
    const uint8_t* data;
    size_t size;
    size_t position;
};

inline size_t memory_stream_read(void* buffer, size_t size, size_t count, stream* s) {
    memory_stream* m = reinterpret_cast<memory_stream*>(s);
    if (size == 0) return 0;
    size_t items = (m->size - m->position) / size;
    if (items > count) items = count;
    if (items == 0) return 0;
    memcpy(buffer, m->data + m->position, items * size);
    m->position += items * size;
    return items;
}

inline int memory_stream_seek(stream* s, int64_t offset, int whence) {
    memory_stream* m = reinterpret_cast<memory_stream*>(s);
    int64_t base = whence == 0 ? 0 : whence == 1 ? int64_t(m->position) : int64_t(m->size);
    int64_t target = base + offset;
    if (target < 0 || target > int64_t(m->size)) return -1;
    m->position = size_t(target);
    return 0;
}

inline int32_t memory_stream_tell(stream* s) {
    return int32_t(reinterpret_cast<memory_stream*>(s)->position);
}

inline int memory_stream_close(stream* s) {
    s->closed = 1;
    return 0;
}

inline int memory_stream_error(stream*) { return 0; }

// Opens a stream on caller storage over the bytes (which must outlive it).
inline stream* memory_stream_open(memory_stream* storage, const uint8_t* data, size_t size) {
    memset(storage, 0, sizeof *storage);
    stream_instantiate(&storage->base);
    storage->base.read = memory_stream_read;
    storage->base.seek = memory_stream_seek;
    storage->base.tell = memory_stream_tell;
    storage->base.close = memory_stream_close;
    storage->base.error = memory_stream_error;
    storage->data = data;
    storage->size = size;
    return &storage->base;
}

inline stream* memory_stream_open(memory_stream* storage, const std::vector<uint8_t>& bytes) {
    return memory_stream_open(storage, bytes.data(), bytes.size());
}
