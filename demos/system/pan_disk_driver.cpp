// The "disk" audio driver. libsndfile writes through its virtual I/O onto a stdio_stream; on
// close it seeks back to patch the header's sizes, so the stream must allow overwriting. Every
// write, the library's close and the stream's close are checked: the first failure is logged,
// ends the track and makes close settle the file into a valid WAV of what reached the disk.
#include "demos/system/pan_disk_driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "demos/system/demo.h"
#include "library/log.h"
#include "library/stdio_stream.h"

LOG_CATEGORY(QUIL_DEMOS_SYSTEM_PAN_DISK);

namespace {

pan_disk_driver* as_disk(pan_driver* self) { return reinterpret_cast<pan_disk_driver*>(self); }

constexpr int channels = 2;
constexpr int bytes_per_frame = channels * 2;  // 16-bit samples

// The first failure is the one reported; whatever fails after it follows from it.
void lose(pan_disk_driver* self, int error) {
    if (self->lost) return;
    self->lost = 1;
    self->error = error ? error : EIO;
}

// libsndfile's virtual I/O, with the driver as its user data. Once anything was lost the stream
// takes nothing more: a header rewrite at close would otherwise land wherever the failed stream
// stands. The file is settled with system calls afterwards (settle_wav).
pan_disk_driver* owner(void* user) { return static_cast<pan_disk_driver*>(user); }

sf_count_t io_length(void* user) {
    stream* s = owner(user)->stream;
    return owner(user)->lost ? -1 : s->get_length(s);
}

sf_count_t io_seek(sf_count_t offset, int whence, void* user) {
    pan_disk_driver* self = owner(user);
    if (self->lost) return -1;
    stream* s = self->stream;
    if (s->seek(s, offset, whence) != 0) {  // a seek flushes what stdio holds: it can fail
        lose(self, errno);
        return -1;
    }
    return s->tell(s);
}

sf_count_t io_read(void* buffer, sf_count_t count, void* user) {
    stream* s = owner(user)->stream;
    return sf_count_t(s->read(buffer, 1, size_t(count), s));
}

sf_count_t io_write(const void* buffer, sf_count_t count, void* user) {
    pan_disk_driver* self = owner(user);
    if (self->lost) return 0;
    stream* s = self->stream;
    size_t written = s->write(buffer, 1, size_t(count), s);
    if (written < size_t(count)) lose(self, errno);
    return sf_count_t(written);
}

sf_count_t io_tell(void* user) {
    stream* s = owner(user)->stream;
    return s->tell(s);
}

SF_VIRTUAL_IO stream_io = {io_length, io_seek, io_read, io_write, io_tell};

uint32_t get_le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

bool put_le32(int fd, off_t at, uint32_t value) {
    uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                        uint8_t(value >> 24)};
    return pwrite(fd, bytes, 4, at) == 4;
}

// Never a device or the target of a link the name leads to.
void remove_if_regular(const char* path) {
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISREG(st.st_mode)) remove(path);
}

enum class settled { whole, not_a_file, nothing_kept };

// After a loss, makes the file on disk a valid WAV of the whole frames it holds: the sizes in the
// header are set from the file's real length and a partial frame at the end is cut off. System
// calls, not stdio: stdio's idea of the file includes what the disk refused. Rewriting header
// bytes in place and shortening the file need no new space.
settled settle_wav(const char* path) {
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return settled::nothing_kept;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return settled::not_a_file;
    }
    uint8_t head[512];
    ssize_t n = pread(fd, head, sizeof head, 0);
    off_t data_start = 0;
    if (n >= 12 && memcmp(head, "RIFF", 4) == 0 && memcmp(head + 8, "WAVE", 4) == 0) {
        for (ssize_t at = 12; at + 8 <= n;) {
            uint32_t length = get_le32(head + at + 4);
            if (memcmp(head + at, "data", 4) == 0) {
                data_start = at + 8;
                break;
            }
            at += 8 + ssize_t(length) + ssize_t(length & 1);
        }
    }
    bool ok = data_start > 0 && st.st_size >= data_start;
    if (ok) {
        off_t data = (st.st_size - data_start) / bytes_per_frame * bytes_per_frame;
        ok = (st.st_size == data_start + data || ftruncate(fd, data_start + data) == 0) &&
             put_le32(fd, 4, uint32_t(data_start + data - 8)) &&
             put_le32(fd, data_start - 4, uint32_t(data));
    }
    if (close(fd) != 0) ok = false;
    return ok ? settled::whole : settled::nothing_kept;
}

int disk_close(pan_driver* base) {
    pan_disk_driver* self = as_disk(base);
    if (!self->opened) return 1;
    const bool lost_before = self->lost;
    int finished = sf_close(self->sndfile);  // rewrites the header's sizes through the stream
    self->sndfile = nullptr;
    if (finished != 0 && !self->lost) lose(self, 0);
    errno = 0;
    if (self->stream->close(self->stream) != 0 && !self->lost) lose(self, errno);
    object_retire(self->stream);
    self->stream = nullptr;
    if (self->lost && !lost_before)
        LOG(LOG_ERROR, "audio: couldn't finish '%s'. (%s)", self->path, strerror(self->error));
    if (self->lost && settle_wav(self->path) == settled::nothing_kept) {
        // Not even a whole header reached the disk: no file is better than a broken one.
        remove_if_regular(self->path);
        LOG(LOG_ERROR, "audio: '%s' holds no sound; removed.", self->path);
    }
    free(self->path);
    self->path = nullptr;
    self->opened = 0;
    self->writing = 0;
    return self->lost ? 0 : 1;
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

// One block of 4096 interleaved stereo frames; the time counts the frames the library took.
// After a loss nothing more is written: the file ends where the disk stopped taking it.
void disk_write(pan_driver* base, float* buffer) {
    pan_disk_driver* self = as_disk(base);
    if (!self->opened || !self->writing || !buffer || self->lost) return;
    sf_count_t taken = sf_writef_float(self->sndfile, buffer, PAN_DISK_FRAMES_PER_BUFFER);
    if (taken > 0) self->frames_written += uint32_t(taken);
    if (taken != PAN_DISK_FRAMES_PER_BUFFER) {
        lose(self, 0);
        LOG(LOG_ERROR, "audio: couldn't write '%s'. (%s)", self->path, strerror(self->error));
    }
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
    self->lost = 0;
    self->error = 0;
    self->sndfile = sf_open_virtual(&stream_io, SFM_WRITE, &self->sf_info, self);
    if (!self->sndfile) {
        LOG(LOG_ERROR, "audio: error while opening sndfile '%s'.", file_name);
        sf_perror(nullptr);
        self->stream->close(self->stream);
        object_retire(self->stream);
        self->stream = nullptr;
        return 0;
    }
    if (self->lost) {
        // The header did not reach the file: the track could not be written at all.
        LOG(LOG_ERROR, "audio: error occured opening '%s' for writing. (%s)", file_name,
            strerror(self->error));
        sf_close(self->sndfile);
        self->sndfile = nullptr;
        self->stream->close(self->stream);
        object_retire(self->stream);
        self->stream = nullptr;
        remove_if_regular(file_name);
        return 0;
    }
    self->path = strdup(file_name);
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

int pan_disk_driver_lost_audio(pan_driver* self) {
    return self && self->open == pan_disk_new && as_disk(self)->lost;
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
