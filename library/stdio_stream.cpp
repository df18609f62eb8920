// library/stdio_stream: streams over standard-library files.
//
// Positions are 32-bit at this interface: a position or length beyond that range reads as -1
// (a failure) rather than as a wrapped number.
#include "library/stdio_stream.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "library/log.h"

LOG_CATEGORY(QUIL_LIBRARY_STDIO_STREAM);

namespace {

// Works because base is the first member of stdio_stream, so the stream pointer and the whole
// stdio_stream share one address.
FILE* file_of(stream* self) { return reinterpret_cast<stdio_stream*>(self)->file; }

size_t stdio_read(void* buffer, size_t size, size_t count, stream* self) {
    FILE* file = file_of(self);
    return file ? std::fread(buffer, size, count, file) : 0;
}

size_t stdio_write(const void* buffer, size_t size, size_t count, stream* self) {
    FILE* file = file_of(self);
    return file ? std::fwrite(buffer, size, count, file) : 0;
}

int stdio_seek(stream* self, int64_t offset, int whence) {
    FILE* file = file_of(self);
    if (!file) return -1;
    // The whence codes of stream.h pass through unchanged, so they must equal the C constants; the
    // build stops if they do not.
    static_assert(SEEK_SET == 0 && SEEK_CUR == 1 && SEEK_END == 2);
    return fseeko(file, static_cast<off_t>(offset), whence);
}

// Positions past INT32_MAX give -1 instead of a wrapped number: byte 3,000,000,000 gives -1, byte
// 100 gives 100.
int32_t stdio_tell(stream* self) {
    FILE* file = file_of(self);
    if (!file) return -1;
    off_t position = ftello(file);
    if (position < 0 || position > INT32_MAX) return -1;
    return static_cast<int32_t>(position);
}

// A closed stream (null file) always reports an error.
int stdio_error(stream* self) {
    FILE* file = file_of(self);
    return file ? std::ferror(file) : 1;
}

void stdio_clear_error(stream* self) {
    if (FILE* file = file_of(self)) std::clearerr(file);
}

// Uses the stream's own tell and seek: from position 10 in a 100-byte file it seeks to the end,
// reads 100, seeks back to 10 and returns 100. A failed seek back gives -1 even though the length
// was found.
int32_t stdio_get_length(stream* self) {
    int32_t position = self->tell(self);
    if (position < 0 || self->seek(self, 0, SEEK_END) != 0) return -1;
    int32_t length = self->tell(self);
    if (self->seek(self, position, SEEK_SET) != 0) return -1;
    return length;
}

void* stdio_get_as_memory_area(stream* self, int64_t* size) {
    int64_t ignored;
    if (!size) size = &ignored;
    *size = 0;
    FILE* file = file_of(self);
    // A source whose length cannot be learned (a pipe, a closed stream) gives nothing.
    if (!file || fseeko(file, 0, SEEK_END) != 0) return nullptr;
    off_t length = ftello(file);
    // An empty file gives null with size 0, as does one longer than INT32_MAX bytes.
    if (length <= 0 || length > INT32_MAX || fseeko(file, 0, SEEK_SET) != 0) return nullptr;
    void* buffer = std::calloc(static_cast<size_t>(length), 1);
    if (!buffer) return nullptr;
    // Reading the whole length as one item succeeds only when every byte arrives. A short read
    // frees the buffer but still reports the length, which tells a failed read apart from an
    // unknown length. On success the position is left at the end.
    if (std::fread(buffer, static_cast<size_t>(length), 1, file) != 1) {
        std::free(buffer);
        *size = length;
        return nullptr;
    }
    *size = length;
    return buffer;
}

void stdio_free_memory_area(stream*, void* buffer) { std::free(buffer); }

stream* stdio_fork(stream* base) {
    stdio_stream* self = reinterpret_cast<stdio_stream*>(base);
    // Close nulls path and mode, so their absence marks a closed stream.
    if (!self->path || !self->mode) {
        LOG(LOG_ERROR, "cannot fork a closed stream.");
        return nullptr;
    }
    // Opening the file again with a "w" mode would empty what it already holds.
    if (std::strchr(self->mode, 'w')) {
        LOG(LOG_ERROR, "cannot fork '%s' opened for writing (mode '%s').", self->path, self->mode);
        return nullptr;
    }
    // The fork opens the path again with the same mode, so it has its own FILE and position,
    // independent of this stream.
    return reinterpret_cast<stream*>(stdio_open(nullptr, self->path, self->mode));
}

int stdio_close(stream* base) {
    stdio_stream* self = reinterpret_cast<stdio_stream*>(base);
    // A second close returns 0 without touching the already freed path and mode.
    if (base->closed) return 0;
    base->closed = 1;
    // The fclose result goes back to the caller; nulling the file makes later reads, writes and
    // seeks fail.
    int result = self->file ? std::fclose(self->file) : 0;
    self->file = nullptr;
    std::free(self->path);
    std::free(self->mode);
    self->path = nullptr;
    self->mode = nullptr;
    return result;
}

stdio_stream* standard_stream(FILE* file, const char* mode) {
    stdio_stream* self = stdio_stream_instantiate(nullptr);
    if (!self) return nullptr;
    self->file = file;
    self->path = strdup("-");
    self->mode = strdup(mode);
    return self;
}

}  // namespace

stdio_stream* stdio_stream_instantiate(stdio_stream* storage) {
    stdio_stream* self =
        static_cast<stdio_stream*>(object_instantiate(storage, sizeof(stdio_stream)));
    if (!self) return nullptr;
    stream* base = stream_instantiate(&self->base);
    base->read = stdio_read;
    base->write = stdio_write;
    base->seek = stdio_seek;
    base->close = stdio_close;
    base->tell = stdio_tell;
    base->error = stdio_error;
    base->clear_error = stdio_clear_error;
    base->get_length = stdio_get_length;
    base->get_as_memory_area = stdio_get_as_memory_area;
    base->free_memory_area = stdio_free_memory_area;
    base->fork = stdio_fork;
    return self;
}

stdio_stream* stdio_open(stdio_stream* storage, const char* path, const char* mode) {
    stdio_stream* self = stdio_stream_instantiate(storage);
    if (!self) return nullptr;
    // Copies are made only once the file opened. Any failure closes and frees whatever succeeded
    // and retires the object, so null leaves nothing allocated.
    FILE* file = (path && mode) ? std::fopen(path, mode) : nullptr;
    char* path_copy = file ? strdup(path) : nullptr;
    char* mode_copy = file ? strdup(mode) : nullptr;
    if (!file || !path_copy || !mode_copy) {
        if (file) std::fclose(file);
        std::free(path_copy);
        std::free(mode_copy);
        object_retire(self);
        LOG(LOG_WARNING, "file '%s' not found", path ? path : "(null)");
        return nullptr;
    }
    self->file = file;
    self->path = path_copy;
    self->mode = mode_copy;
    return self;
}

// The standard streams are made once, on whichever thread asks first; stdin and stderr
// record modes that make a fork harmless: stdin's reopens a file named "-" for reading,
// stderr's is refused like any stream opened for writing.
stdio_stream* stdio_get_stdout() {
    // A function-local static is initialised once even under concurrent first calls; if
    // standard_stream fails, every later call also returns null.
    static stdio_stream* const instance = standard_stream(stdout, "wb");
    return instance;
}

stdio_stream* stdio_get_stdin() {
    static stdio_stream* const instance = standard_stream(stdin, "rb");
    return instance;
}

stdio_stream* stdio_get_stderr() {
    static stdio_stream* const instance = standard_stream(stderr, "wb");
    return instance;
}
