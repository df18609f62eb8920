// The "disk" video driver. Each presented frame is written with the TGA writer straight from
// the caller's buffer, one file per frame. A frame whose file cannot be created, written or
// closed keeps its number (the next frame takes the next one), is logged, and marks the driver
// as having lost a frame.
#include "demos/system/zel_disk_driver.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "demos/system/demo.h"
#include "demos/system/event_listener.h"
#include "demos/x-7/image_save_targa.h"
#include "library/log.h"
#include "scripting/dictionary.h"

LOG_CATEGORY(QUIL_DEMOS_SYSTEM_ZEL_DISK);

namespace {

zel_disk_driver* as_disk(zel_driver* self) { return reinterpret_cast<zel_disk_driver*>(self); }

int disk_close(zel_driver* base) {
    zel_disk_driver* self = as_disk(base);
    image_destroy(&self->image);
    free(self->name);
    free(self->file_name);
    free(self->file_name_format);
    self->name = self->file_name = self->file_name_format = nullptr;
    self->file_name_size = 0;
    return 1;
}

void disk_start(zel_driver* self) { as_disk(self)->recording = 1; }
void disk_stop(zel_driver* self) { as_disk(self)->recording = 0; }
int disk_has_output_handle(zel_driver*) { return 0; }
int disk_get_output_handle(zel_driver*) { return -1; }

// A plain listener that nothing feeds, the same one at every call: a new one per request would
// be left behind by every run after the first (the demo keeps only its latest source). It lives
// as long as the driver, so it is not made on whatever allocator a caller has pushed.
event_listener* disk_get_event_listener(zel_driver* base) {
    zel_disk_driver* self = as_disk(base);
    if (!self->listener) {
        push_allocator(malloc_allocator_get());
        self->listener = event_listener_instantiate(nullptr);
        pop_allocator();
    }
    return self->listener;
}

int disk_release(void* object) {
    zel_disk_driver* self = static_cast<zel_disk_driver*>(object);
    disk_close(&self->base);
    if (event_listener* listener = self->listener) {
        demo* d = get_demo();
        if (d->video_event_source == listener) {
            listener->remove_child(listener, &d->root_binding);
            d->set_video_event_source(d, nullptr);
        }
        listener->children.destroy(&listener->children);
        object_retire(listener);
        self->listener = nullptr;
    }
    return 1;
}

atom* disk_get_frame_type(zel_driver*) {
    dictionary* d = get_dictionary();
    return d->new_atom(d, "argb32[]");
}

// A new frame of the opened size at every call; the caller owns it. Null before a successful
// open. Cleared, so that a frame no effect draws into is written as black, not as whatever
// the heap held.
void* disk_get_frame(zel_driver* base) {
    zel_disk_driver* self = as_disk(base);
    if (!self->image.pixels) return nullptr;
    return calloc(size_t(self->image.width) * size_t(self->image.height), 4);
}

}  // namespace

int zel_disk_driver_open(zel_driver* base, const char* title, int width, int height) {
    zel_disk_driver* self = as_disk(base);
    disk_close(base);  // a second open without close keeps nothing of the first
    self->recording = 0;
    if (width <= 0 || height <= 0 || !image_init(&self->image, width, height, width))
        return 0;
    self->lost = 0;
    self->name = strdup(title ? title : "");
    self->digits = int(std::log10(4294967295.0)) + 1;
    int format_size = int(std::log10(double(self->digits))) + 12;
    self->file_name_format = static_cast<char*>(calloc(size_t(format_size), 1));
    if (self->name && self->file_name_format) {
        snprintf(self->file_name_format, size_t(format_size), "%%s-%%0%dd.tga", self->digits);
        self->file_name_size = int(strlen(self->name)) + 13 + self->digits + 2;
        self->file_name = static_cast<char*>(calloc(size_t(self->file_name_size), 1));
    }
    if (!self->file_name) {
        disk_close(base);
        return 0;
    }
    return 1;
}

void zel_disk_driver_present(zel_driver* base, void* frame, int) {
    zel_disk_driver* self = as_disk(base);
    if (!self->recording || !frame || !self->image.pixels) return;
    // The file is written straight from the presented frame, through an image on the stack with
    // the opened geometry: a copy first would cost a fifth of the frame's time on tmpfs.
    image view;
    view.header.mark = 0;
    image_instantiate(&view);
    view.width = view.stride = self->image.width;
    view.height = self->image.height;
    view.pixels = static_cast<uint32_t*>(frame);
    snprintf(self->file_name, size_t(self->file_name_size), self->file_name_format, self->name,
             self->frame_counter);
    self->frame_counter += 1;
    FILE* file = fopen(self->file_name, "wb");
    if (!file) {
        self->lost = 1;
        LOG(LOG_ERROR, "video: couldn't open '%s' for writing. (%s)", self->file_name,
            strerror(errno));
        return;
    }
    // The writer leaves errno as the failed write set it; the close may lose what stdio still
    // held.
    const char* failure = nullptr;
    int error = 0;
    const int saved = image_save_targa(&view, file);
    object_retire(&view);  // the pixels are the caller's: not image_destroy
    if (!saved) {
        failure = "write";
        error = errno;
    }
    errno = 0;
    if (fclose(file) != 0 && !failure) {
        failure = "close";
        error = errno;
    }
    if (!failure) return;
    self->lost = 1;
    LOG(LOG_ERROR, "video: couldn't %s '%s'. (%s)", failure, self->file_name,
        strerror(error ? error : EIO));
    // A part of a frame is no frame: only regular files are removed (not, say, a device the
    // name leads to).
    struct stat st;
    if (lstat(self->file_name, &st) == 0 && S_ISREG(st.st_mode)) remove(self->file_name);
}

int zel_disk_driver_lost_frame(zel_driver* self) {
    return self && self->present == zel_disk_driver_present && as_disk(self)->lost;
}

zel_disk_driver* zel_disk_driver_instantiate(void* storage) {
    zel_disk_driver* self =
        static_cast<zel_disk_driver*>(object_instantiate(storage, sizeof(zel_disk_driver)));
    if (!self) return nullptr;
    zel_driver_instantiate(self);
    self->image.header.mark = 0;  // the embedded image starts zeroed
    image_instantiate(&self->image);
    self->base.open = zel_disk_driver_open;
    self->base.close = disk_close;
    self->base.start = disk_start;
    self->base.stop = disk_stop;
    self->base.has_output_handle = disk_has_output_handle;
    self->base.get_output_handle = disk_get_output_handle;
    self->base.get_event_listener = disk_get_event_listener;
    self->base.present = zel_disk_driver_present;
    self->base.get_frame_type = disk_get_frame_type;
    self->base.get_frame = disk_get_frame;
    object_set_release_hook(self, disk_release);
    return self;
}

__attribute__((constructor)) static void register_zel_disk_driver() {
    if (zel_disk_driver* driver = zel_disk_driver_instantiate(nullptr))
        put_zel_driver("disk", &driver->base);
}
