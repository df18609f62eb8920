// The audio front functions: each forwards to the current audio driver.
#include "demos/system/pan.h"

#include "library/log.h"

LOG_CATEGORY(QUIL_DEMOS_SYSTEM_PAN);

namespace {

// A temporary of this type is made in each function, so the driver is looked up once per call and
// the same pointer serves both the slot lookup and the self argument.
struct current {
    pan_driver* driver = pan_current_driver();  // read once per call
};

}  // namespace

// No call checks the driver for null: a driver must be current, opened through pan_open, before
// any pan_ function runs.
int pan_close() { pan_driver* d = current().driver; return d->close(d); }
void pan_start() { pan_driver* d = current().driver; d->start(d); }
void pan_stop() { pan_driver* d = current().driver; d->stop(d); }
int pan_get_frames_per_buffer() { pan_driver* d = current().driver; return d->get_frames_per_buffer(d); }
int pan_get_sample_rate() { pan_driver* d = current().driver; return d->get_sample_rate(d); }
intptr_t pan_get_output_handle() { pan_driver* d = current().driver; return d->get_output_handle(d); }
int pan_is_offline() { pan_driver* d = current().driver; return d->is_offline(d); }
void pan_write(float* buffer) { pan_driver* d = current().driver; d->write(d, buffer); }
double pan_get_time() { pan_driver* d = current().driver; return d->get_time(d); }
int pan_configure_demo(demo* demo) { pan_driver* d = current().driver; return d->configure_demo(d, demo); }
