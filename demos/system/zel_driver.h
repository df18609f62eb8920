// The video driver record and the registry of video drivers by name.
//
// A video driver is a record of operations; a concrete driver is a larger record that begins
// with a zel_driver and replaces slots after zel_driver_instantiate. Drivers register under a
// name at start-up (put_zel_driver, usually from a constructor in the driver's own module); a
// loop opens one by name (zel_open, demos/system/zel) and then talks only to the current driver
// through the zel_ front functions (demos/system/zel). A "null" driver made of the defaults is always registered,
// and another one is current from start-up, so the front functions always have a target.
#pragma once

#include "library/memory.h"

struct atom;
struct demo;
struct event_listener;
struct ordered_map;

struct zel_driver {
    object_header header;
    // nonzero = opened
    int (*open)(zel_driver* self, const char* title, int width, int height);
    int (*close)(zel_driver* self);
    // start and stop may stay null; the fronts skip them then
    void (*start)(zel_driver* self);
    void (*stop)(zel_driver* self);
    int (*has_output_handle)(zel_driver* self);
    int (*get_output_handle)(zel_driver* self);
    event_listener* (*get_event_listener)(zel_driver* self);
    // flag: 0 for the first realtime frame and for every offline frame, 1 otherwise
    void (*present)(zel_driver* self, void* frame, int flag);
    atom* (*get_frame_type)(zel_driver* self);
    void* (*get_frame)(zel_driver* self);
    // 1 = the demo's video effect is ready for this driver
    int (*configure_demo)(zel_driver* self, demo* d);
    void* reserved;
};

// The defaults, also for drivers that want to call them.
int zel_driver_open(zel_driver* self, const char* title, int width, int height);
int zel_driver_close(zel_driver* self);
int zel_driver_has_output_handle(zel_driver* self);
int zel_driver_get_output_handle(zel_driver* self);
event_listener* zel_driver_get_event_listener(zel_driver* self);
void zel_driver_present(zel_driver* self, void* frame, int flag);
atom* zel_driver_get_frame_type(zel_driver* self);
void* zel_driver_get_frame(zel_driver* self);

// Default configure_demo, for drivers that take "argb32[]" frames: the driver's event listener
// becomes the demo's video event source; the demo's video effect must report "argb32[]", is
// configured and receives {width, height, pitch = width} of the demo.
int video_effect_zel_driver_configure_demo(zel_driver* self, demo* d);

// On the given storage, or on memory from the current allocator when null.
zel_driver* zel_driver_instantiate(void* storage);
// A driver with nothing but the defaults (the "null" driver), on fresh memory.
zel_driver* null_zel_driver_instantiate();

// From the name atom (its identity word as the key) to zel_driver*; made on first use.
ordered_map* get_zel_driver_registry();

// Registers the driver under the name (interned, not copied: the text must live as long as the
// process). A second registration of a name warns and replaces the first driver. A driver
// module registers itself from a start-up constructor:
//     __attribute__((constructor)) static void register_my_driver() {
//         put_zel_driver("mine", my_driver_instantiate(nullptr));
//     }
// The framework is linked as object files, so such constructors always run before main.
void put_zel_driver(const char* name, zel_driver* driver);

// Makes the driver registered under the name current and opens it; returns open's result
// (the driver stays current when open fails). 0 and the current driver unchanged when no
// driver has that name.
int zel_open(const char* name, const char* title, int width, int height);

// The current video driver: a default driver from start-up until the first zel_open that
// finds its name.
zel_driver* zel_current_driver();
