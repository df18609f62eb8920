// The audio front: the pan_ functions through which the loops talk to the current audio driver
// (opened by name with pan_open, demos/system/pan_driver). Each calls that slot of the current
// driver and returns its result.
#pragma once

#include <cstdint>

#include "demos/system/pan_driver.h"

int pan_close();
void pan_start();
void pan_stop();
int pan_get_frames_per_buffer();
int pan_get_sample_rate();
intptr_t pan_get_output_handle();
int pan_is_offline();
void pan_write(float* buffer);
double pan_get_time();
int pan_configure_demo(demo* d);
