// The audio driver record, the registry of audio drivers by name, the default configure_demo
// and the "null" audio driver.
//
// An audio driver is a record of operations. pan_driver_instantiate sets only configure_demo:
// a concrete driver must fill every other slot, because the pan_ front functions
// (demos/system/pan) call them without a check. A driver that needs more in configure_demo
// (opening a stream, say) keeps pan_driver_configure_demo, calls it first and goes on only when
// it returned 1. The "null" driver plays nothing and keeps time with clock_get_time; one is
// registered as "null" and another is the current driver from start-up.
#pragma once

#include <cstdint>

#include "library/memory.h"

struct demo;
struct ordered_map;

struct pan_driver {
    object_header header;
    // nonzero = opened
    int (*open)(pan_driver* self, const char* device, int sample_rate);
    int (*close)(pan_driver* self);
    void (*start)(pan_driver* self);
    void (*stop)(pan_driver* self);
    int (*get_frames_per_buffer)(pan_driver* self);
    int (*get_sample_rate)(pan_driver* self);  // Hz
    int (*has_output_handle)(pan_driver* self);
    // a handle wide enough for a pointer (the disk driver gives its FILE)
    intptr_t (*get_output_handle)(pan_driver* self);
    int (*is_offline)(pan_driver* self);  // 1 when output is not realtime
    void (*write)(pan_driver* self, float* buffer);
    double (*get_time)(pan_driver* self);  // ms of audio played since start
    // 1 = the demo's audio effect is ready for this driver
    int (*configure_demo)(pan_driver* self, demo* d);
};

struct null_pan_driver {
    pan_driver base;
    int sample_rate;    // the rate given to open
    double start_time;  // clock_get_time at start
    double stop_time;   // clock_get_time at stop
    int running;        // 1 between start and stop
};

// On the given storage, or on memory from the current allocator when null; only
// configure_demo is set.
pan_driver* pan_driver_instantiate(void* storage);

// The demo's audio effect must report "audio_area"; it is configured, the demo takes the
// driver's rate and buffer size, and the effect receives {rate, frames per buffer, 2}.
int pan_driver_configure_demo(pan_driver* self, demo* d);

// A new null driver on fresh memory.
pan_driver* null_pan_driver_instantiate();

// From the name atom (its identity word as the key) to pan_driver*; made on first use.
ordered_map* get_pan_driver_registry();

// Registers the driver under the name (interned, not copied: the text must live as long as the
// process). A second registration of a name warns and replaces the first driver. A driver
// module registers itself from a start-up constructor:
//     __attribute__((constructor)) static void register_my_driver() {
//         put_pan_driver("mine", my_driver_instantiate(nullptr));
//     }
// The framework is linked as object files, so such constructors always run before main.
void put_pan_driver(const char* name, pan_driver* driver);

// Makes the driver registered under the name current and opens it; returns open's result
// (the driver stays current when open fails). 0 and the current driver unchanged when no
// driver has that name.
int pan_open(const char* name, const char* device, int sample_rate);

// The current audio driver: a null driver from start-up until the first pan_open that finds
// its name. Chosen on the main thread before any stream exists; the audio thread only reads it.
pan_driver* pan_current_driver();
