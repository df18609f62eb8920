// The video front: the zel_ functions through which the loops talk to the current video driver
// (opened by name with zel_open, demos/system/zel_driver). Each calls that slot of the current
// driver; only start and stop may be unset, and are skipped then.
#pragma once

#include "demos/system/zel_driver.h"

int zel_close();
void zel_start();
void zel_stop();
int zel_get_output_handle();  // -1 when the driver says it has none
event_listener* zel_get_event_listener();
void zel_present(void* frame, int flag);
int zel_configure_demo(demo* d);
atom* zel_get_frame_type();
void* zel_get_frame();
