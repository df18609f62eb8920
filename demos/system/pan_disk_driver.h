// The audio driver "disk": the sound track of the offline run as a 16-bit stereo PCM WAV file
// named after the demo ("%s.wav"), written from interleaved float frames in blocks of 4096
// through libsndfile, which reaches the file only through a framework stream. Its time is the
// number of frames written, in ms.
//
// A write the file system refuses (a full disk, a size limit) is logged with the file's name and
// the system's reason and loses the rest of the track: nothing more reaches the file, and close
// leaves a valid WAV holding the whole frames that did reach it.
#pragma once

#include <sndfile.h>

#include <cstdint>

#include "demos/system/pan_driver.h"

struct stream;

constexpr int PAN_DISK_FRAMES_PER_BUFFER = 4096;

struct pan_disk_driver {
    pan_driver base;
    struct stream* stream;    // the WAV file
    SF_INFO sf_info;          // rate, 2 channels, WAV with 16-bit PCM
    SNDFILE* sndfile;
    uint32_t frames_written;  // since start
    int frames_per_buffer;    // 4096
    int opened;               // 1 after a successful open
    int writing;              // 1 between start and stop
    int lost;                 // 1 once a write or the close failed; cleared by open
    int error;                // errno of the first failed write, 0 when none
    char* path;               // the file's name, for messages and the repair after a loss
};

// On the given storage (or fresh memory), not registered. The start-up constructor
// register_pan_disk_driver registers one as "disk".
pan_disk_driver* pan_disk_driver_instantiate(void* storage);

// The driver's open: creates the file and the sound file on it. 1, or 0 after a logged failure.
int pan_disk_new(pan_driver* self, const char* device, int sample_rate);

// 1 when the driver is a disk audio driver that lost sound since it was opened; the offline
// loop stops the render there. 0 for any other driver.
int pan_disk_driver_lost_audio(pan_driver* self);
