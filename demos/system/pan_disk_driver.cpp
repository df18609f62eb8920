// The "disk" audio driver. libsndfile writes through its virtual I/O onto a stdio_stream; on
// close it seeks back to patch the header's sizes, so the stream must allow overwriting.
#include "demos/system/pan_disk_driver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "demos/system/demo.h"
#include "library/log.h"
#include "library/stdio_stream.h"

LOG_CATEGORY(QUIL_DEMOS_SYSTEM_PAN_DISK);

namespace {

pan_disk_driver* as_disk(pan_driver* self) { return reinterpret_cast<pan_disk_driver*>(self); }

stream* io(void* user) { return static_cast<stream*>(user); }

sf_count_t io_length(void* user) { return io(user)->get_length(io(user)); }

sf_count_t io_seek(sf_count_t offset, int whence, void* user) {
    stream* s = io(user);
    if (s->seek(s, offset, whence) != 0) return -1;
    return s->tell(s);
}

sf_count_t io_read(void* buffer, sf_count_t count, void* user) {
    return sf_count_t(io(user)->read(buffer, 1, size_t(count), io(user)));
}

sf_count_t io_write(const void* buffer, sf_count_t count, void* user) {
    return sf_count_t(io(user)->write(buffer, 1, size_t(count), io(user)));
}

sf_count_t io_tell(void* user) { return io(user)->tell(io(user)); }

SF_VIRTUAL_IO stream_io = {io_length, io_seek, io_read, io_write, io_tell};

int disk_close(pan_driver* base) {
    pan_disk_driver* self = as_disk(base);
    if (!self->opened) return 1;
    sf_close(self->sndfile);  // rewrites the header's sizes through the stream
    self->sndfile = nullptr;
    self->stream->close(self->stream);
    object_retire(self->stream);
    self->stream = nullptr;
    self->opened = 0;
    self->writing = 0;
    return 1;
}

void disk_start(pan_driver* base) {
    pan_disk_driver* self = as_disk(base);
    if (!self->opened) return;
    self->frames_written = 0;
    self->writing = 1;
}

void disk_stop(pan_driver* base) {
    pan_disk_driver* self = as_disk(base);
    if (self->opened) self->writing = 0;
}

int disk_get_frames_per_buffer(pan_driver*) { return PAN_DISK_FRAMES_PER_BUFFER; }
int disk_get_sample_rate(pan_driver* self) { return as_disk(self)->sf_info.samplerate; }
int disk_has_output_handle(pan_driver*) { return 1; }

intptr_t disk_get_output_handle(pan_driver* base) {
    pan_disk_driver* self = as_disk(base);
    if (!self->stream) return 0;
    return reinterpret_cast<intptr_t>(reinterpret_cast<stdio_stream*>(self->stream)->file);
}

int disk_is_offline(pan_driver*) { return 1; }

// One block of 4096 interleaved stereo frames; the time advances whatever the library took.
void disk_write(pan_driver* base, float* buffer) {
    pan_disk_driver* self = as_disk(base);
    if (!self->opened || !self->writing || !buffer) return;
    sf_writef_float(self->sndfile, buffer, PAN_DISK_FRAMES_PER_BUFFER);
    self->frames_written += PAN_DISK_FRAMES_PER_BUFFER;
}

double disk_get_time(pan_driver* base) {
    pan_disk_driver* self = as_disk(base);
    if (self->sf_info.samplerate <= 0) return 0.0;
    return double(self->frames_written) * 1000.0 / self->sf_info.samplerate;
}

}  // namespace

int pan_disk_new(pan_driver* base, const char* /*device*/, int sample_rate) {
    pan_disk_driver* self = as_disk(base);
    disk_close(base);  // a second open finishes the first file
    const char* name = get_demo()->name;
    char file_name[4096];
    snprintf(file_name, sizeof file_name, "%s.wav", name && *name ? name : "default");

    stdio_stream* file = stdio_open(nullptr, file_name, "wb");
    if (!file) {
        int error = errno;
        LOG(LOG_ERROR, "audio: error occured opening '%s' for writing. (%s)", file_name,
            strerror(error));
        return 0;
    }
    memset(&self->sf_info, 0, sizeof self->sf_info);
    self->sf_info.samplerate = sample_rate;
    self->sf_info.channels = 2;
    self->sf_info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    self->stream = &file->base;
    self->sndfile = sf_open_virtual(&stream_io, SFM_WRITE, &self->sf_info, self->stream);
    if (!self->sndfile) {
        LOG(LOG_ERROR, "audio: error while opening sndfile '%s'.", file_name);
        sf_perror(nullptr);
        self->stream->close(self->stream);
        object_retire(self->stream);
        self->stream = nullptr;
        return 0;
    }
    // Full scale is +-1.0. The command answers with the previous mode, so the new one is read
    // back to see whether it took.
    sf_command(self->sndfile, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    if (sf_command(self->sndfile, SFC_GET_NORM_FLOAT, nullptr, 0) != SF_TRUE)
        LOG(LOG_ERROR, "sf_command set float normalization failed.");
    // Samples beyond full scale are clipped; libsndfile would otherwise let them wrap round.
    sf_command(self->sndfile, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    self->frames_per_buffer = PAN_DISK_FRAMES_PER_BUFFER;
    self->frames_written = 0;
    self->writing = 0;
    self->opened = 1;
    return 1;
}

pan_disk_driver* pan_disk_driver_instantiate(void* storage) {
    pan_disk_driver* self =
        static_cast<pan_disk_driver*>(object_instantiate(storage, sizeof(pan_disk_driver)));
    if (!self) return nullptr;
    pan_driver_instantiate(self);  // configure_demo stays pan_driver_configure_demo
    self->base.open = pan_disk_new;
    self->base.close = disk_close;
    self->base.start = disk_start;
    self->base.stop = disk_stop;
    self->base.get_frames_per_buffer = disk_get_frames_per_buffer;
    self->base.get_sample_rate = disk_get_sample_rate;
    self->base.has_output_handle = disk_has_output_handle;
    self->base.get_output_handle = disk_get_output_handle;
    self->base.is_offline = disk_is_offline;
    self->base.write = disk_write;
    self->base.get_time = disk_get_time;
    return self;
}

__attribute__((constructor)) static void register_pan_disk_driver() {
    if (pan_disk_driver* driver = pan_disk_driver_instantiate(nullptr))
        put_pan_driver("disk", &driver->base);
}
