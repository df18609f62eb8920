// Software video effects and the descriptor through which a video effect learns its frame size.
//
// An "argb32[]" frame is width x height 32-bit pixels 0xAARRGGBB (in memory B, G, R, A), row 0
// at the top, rows `pitch` pixels apart; drivers give pitch = width. argb32_video_effect clears
// its frame; subclasses draw over it. The chained effect clears, then lets its child draw on the
// same frame. Drivers that show frames through OpenGL wrap these in an opengl_adapter.
#pragma once

#include <cstdint>

#include "demos/system/effect.h"

// What set_area of a video effect receives.
struct frame_area_descriptor {
    object_header header;
    int width;
    int height;
    int pitch;  // pixels from one row's start to the next
};

frame_area_descriptor* frame_area_descriptor_instantiate(void* storage);

struct argb32_video_effect {
    effect base;
    void (*set_size)(argb32_video_effect* self, int width, int height, int pitch);
    int width;
    int height;
    int pitch;
};

struct chained_video_effect {
    argb32_video_effect base;
    void (*set_child)(chained_video_effect* self, argb32_video_effect* child);
    argb32_video_effect* child;  // not owned
};

argb32_video_effect* argb32_video_effect_instantiate(void* storage);
chained_video_effect* chained_video_effect_instantiate(void* storage);

// The argb32 compute: frame is a uint32_t* of at least height x pitch pixels.
void argb32_video_effect_compute(effect* self, void* frame, double time_ms);
void argb32_video_effect_set_size(argb32_video_effect* self, int width, int height, int pitch);

// The frame type "argb32[]".
atom* argb32_video_effect_frame_type();
