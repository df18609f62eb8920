// Effects that draw with OpenGL, and the adapter that shows a software "argb32[]" effect in an
// OpenGL driver.
//
// Drivers that present through OpenGL accept effects of the frame type "opengl_frame": such an
// effect draws into the current OpenGL context itself and receives a null frame. To show an
// "argb32[]" effect there, the driver wraps it in an opengl_adapter: the hosted effect computes
// into a buffer of the adapter's, and a gl_texture_renderer (a frame converter) uploads that
// buffer into a texture and draws it as one quad over the whole viewport, row 0 at the top.
// Every call needs a current OpenGL 1.2 context and runs on the main thread.
#pragma once

#include <cstdint>

#include "demos/system/effect.h"
#include "demos/system/video_effect.h"

struct gl_texture_renderer;

// An effect whose get_frame_type is "opengl_frame". No members of its own.
struct opengl_frame_effect {
    effect base;
};

struct opengl_adapter {
    opengl_frame_effect base;
    // Hosts an "argb32[]" effect (already configured); own: close also closes and retires it.
    int (*plug_effect)(opengl_adapter* self, struct effect* hosted, int own);
    gl_texture_renderer* renderer;  // owned, made by plug_effect
    uint32_t* buffer;               // owned: the hosted effect's frame
    int buffer_size;                // bytes: width x height x 4
    struct effect* effect;          // the hosted effect
    int owns_effect;
};

// An effect whose get_frame_type is "frame_converter_frame": it turns a frame of pixels into
// some other output. Its set_area takes a frame_converter_area, its compute a
// frame_converter_frame.
struct frame_converter {
    effect base;
};

struct frame_converter_area {
    object_header header;
    void* target;                   // always null here
    frame_area_descriptor* source;  // the incoming frame's geometry
};

struct frame_converter_frame {
    void* target;
    uint32_t* pixels;
};

// Uploads each frame into a power-of-two texture and draws it as a full-viewport quad.
struct gl_texture_renderer {
    frame_converter base;
    int width;                // frame width in pixels
    int height;               // frame height in pixels
    int stride;               // pixels per row of the incoming frame
    uint32_t* texture_buffer; // owned: the zeroed block the texture was created from
    uint32_t* repack_buffer;  // owned: width x height pixels, only when stride != width
    unsigned texture;         // GL texture name
    int texture_width;        // powers of two above the frame size
    int texture_height;
    float u_max;              // texture coordinates of the frame's right and bottom edges
    float v_max;
};

opengl_frame_effect* opengl_frame_effect_instantiate(void* storage);
opengl_adapter* opengl_adapter_instantiate(void* storage);
frame_converter* frame_converter_instantiate(void* storage);
gl_texture_renderer* gl_texture_renderer_instantiate(void* storage);
frame_converter_area* frame_converter_area_instantiate(void* storage);

// 1 when the effect was plugged; 0 (nothing allocated) when it is not "argb32[]". The frame size
// is the demo's.
int opengl_adapter_plug_effect(opengl_adapter* self, struct effect* hosted, int own);

// The frame types "opengl_frame" and "frame_converter_frame" (interned at the first call).
atom* opengl_frame_effect_frame_type();
atom* frame_converter_frame_type();
