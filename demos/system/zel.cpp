// The video front functions: each forwards to the current video driver.
#include "demos/system/zel.h"

#include "library/log.h"

LOG_CATEGORY(QUIL_DEMOS_SYSTEM_ZEL);

// Each front function looks up the current driver at every call, so a later zel_open redirects
// every following call.
int zel_close() { zel_driver* d = zel_current_driver(); return d->close(d); }

void zel_start() {
    zel_driver* d = zel_current_driver();
    // Only start and stop may be null; when they are, the call does nothing.
    if (d->start) d->start(d);
}

void zel_stop() {
    zel_driver* d = zel_current_driver();
    if (d->stop) d->stop(d);
}

int zel_get_output_handle() {
    zel_driver* d = zel_current_driver();
    // Returns -1 without calling get_output_handle when the driver reports no handle.
    return d->has_output_handle(d) ? d->get_output_handle(d) : -1;
}

// These call their slot with no check, relying on zel_driver_instantiate to fill every such slot
// with a default.
event_listener* zel_get_event_listener() { zel_driver* d = zel_current_driver(); return d->get_event_listener(d); }
void zel_present(void* frame, int flag) { zel_driver* d = zel_current_driver(); d->present(d, frame, flag); }
int zel_configure_demo(demo* demo) { zel_driver* d = zel_current_driver(); return d->configure_demo(d, demo); }
atom* zel_get_frame_type() { zel_driver* d = zel_current_driver(); return d->get_frame_type(d); }
void* zel_get_frame() { zel_driver* d = zel_current_driver(); return d->get_frame(d); }
