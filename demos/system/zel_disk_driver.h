// The video driver "disk": every frame presented between start and stop becomes one
// uncompressed 24-bit TGA file in the working directory, named after the title given to open
// with a hyphen and the frame number in 10 digits (intro-0000000000.tga, ...). It takes
// "argb32[]" frames, so the demo's video effect must draw into memory. The offline loop uses it.
//
// A frame file that cannot be created, written whole or closed is logged at ERROR with its name
// and the system's reason; the broken file is removed and the driver reports the loss
// (zel_disk_driver_lost_frame) so that the offline loop stops there.
#pragma once

#include "demos/system/zel_driver.h"
#include "demos/x-7/image.h"

struct zel_disk_driver {
    zel_driver base;
    struct image image;     // the opened frame geometry (stride = width) and its buffer; frames
                            // are written straight from the presented buffer
    int frame_counter;      // number of the next file; never reset, not even by open
    char* name;             // copy of the title
    int file_name_size;
    int digits;             // 10: as many as the largest unsigned 32-bit number has
    char* file_name;
    char* file_name_format;  // "%s-%010d.tga"
    int recording;          // 1 between start and stop
    int lost;               // 1 once a frame was lost; cleared by open
    event_listener* listener;  // the driver's event source, made on first request
};

// On the given storage (or fresh memory), not registered. The start-up constructor
// register_zel_disk_driver registers one as "disk". Retiring it retires its event source too,
// detached from the demo first when the demo still takes events from it.
zel_disk_driver* zel_disk_driver_instantiate(void* storage);

int zel_disk_driver_open(zel_driver* self, const char* title, int width, int height);
void zel_disk_driver_present(zel_driver* self, void* frame, int flag);

// 1 when the driver is a disk video driver that lost a frame since it was opened. 0 for any
// other driver.
int zel_disk_driver_lost_frame(zel_driver* self);
