// Effects that draw with OpenGL, the adapter for software effects and its texture renderer.
#include "demos/system/opengl_adapter.h"

#include <GL/gl.h>

#include <cstdlib>
#include <cstring>

#include "demos/system/demo.h"
#include "library/log.h"
#include "scripting/dictionary.h"

LOG_CATEGORY(QUIL_DEMOS_SYSTEM_OPENGL_ADAPTER);

// A function-local static: the atom is interned on the first call only and the same pointer is
// returned after that, so frame types can be compared by address.
atom* opengl_frame_effect_frame_type() {
    static atom* type = get_dictionary()->new_atom(get_dictionary(), "opengl_frame");
    return type;
}

atom* frame_converter_frame_type() {
    static atom* type = get_dictionary()->new_atom(get_dictionary(), "frame_converter_frame");
    return type;
}

namespace {

// Texture sizes: the smallest power of two above the frame size, at least 2 (800 -> 1024,
// 1024 -> 2048), as OpenGL 1.2 wants.
int texture_size_above(int size) {
    // Strictly above: starting at 2 and doubling while t <= size, a size of 0, 1 or any negative
    // one gives 2.
    int t = 2;
    while (t <= size) t *= 2;
    return t;
}

atom* opengl_frame_get_frame_type(effect*) { return opengl_frame_effect_frame_type(); }
atom* converter_get_frame_type(effect*) { return frame_converter_frame_type(); }

// These casts hold because each struct starts with its base: gl_texture_renderer with
// frame_converter, opengl_adapter with opengl_frame_effect, and each of those starts with effect.
gl_texture_renderer* as_renderer(effect* self) { return reinterpret_cast<gl_texture_renderer*>(self); }
opengl_adapter* as_adapter(effect* self) { return reinterpret_cast<opengl_adapter*>(self); }

// A null area or source leaves the renderer unchanged. Otherwise both buffers are rebuilt for the
// new geometry, a texture is made from zeros, and the edge coordinates are set; for 800 x 600 the
// texture is 1024 x 1024, u_max 0.78125 and v_max 0.5859375.
void renderer_set_area(effect* base, void* descriptor) {
    gl_texture_renderer* self = as_renderer(base);
    auto* area = static_cast<frame_converter_area*>(descriptor);
    if (!area || !area->source) return;
    const int w = area->source->width;
    const int h = area->source->height;
    self->width = w;
    self->height = h;
    self->stride = area->source->pitch;
    std::free(self->repack_buffer);
    self->repack_buffer = nullptr;
    if (self->stride != w) {
        self->repack_buffer = static_cast<uint32_t*>(std::malloc(size_t(w) * size_t(h) * 4));
    }
    self->texture_width = texture_size_above(w);
    self->texture_height = texture_size_above(h);
    std::free(self->texture_buffer);
    const size_t texture_bytes = size_t(self->texture_width) * size_t(self->texture_height) * 4;
    // Zero-filled, so the texture's area beyond the frame starts as zero pixels.
    self->texture_buffer = static_cast<uint32_t*>(std::calloc(texture_bytes, 1));

    glEnable(GL_TEXTURE_2D);
    GLuint name = 0;
    glGenTextures(1, &name);
    self->texture = name;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, self->texture_width, self->texture_height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, self->texture_buffer);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Clamping keeps linear filtering at the texture's edges from sampling its opposite side.
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glDisable(GL_TEXTURE_2D);

    self->u_max = float(w) / float(self->texture_width);
    self->v_max = float(h * (1.0 / self->texture_height));
}

// Draws nothing until set_area has made a texture, or when the frame or its pixels are null. Rows
// of a frame whose stride differs from its width are first packed into repack_buffer: with width
// 800 and stride 1024, row r is read at pixel r x 1024 and written at r x 800, because the upload
// takes tightly packed rows.
void renderer_compute(effect* base, void* target, double) {
    gl_texture_renderer* self = as_renderer(base);
    auto* frame = static_cast<frame_converter_frame*>(target);
    if (!frame || !frame->pixels || !self->texture) return;
    const uint32_t* pixels = frame->pixels;
    if (self->stride != self->width && self->repack_buffer) {
        for (int row = 0; row < self->height; ++row) {
            std::memcpy(self->repack_buffer + size_t(row) * self->width,
                        pixels + size_t(row) * self->stride, size_t(self->width) * 4);
        }
        pixels = self->repack_buffer;
    }

    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, self->texture);
    // y grows downwards, so that row 0 of the frame is at the top of the screen.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1.0, 1.0, 1.0, -1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // 0xAARRGGBB words go in unchanged as BGRA bytes.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, self->width, self->height, GL_BGRA,
                    GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
    // Under the flipped projection, vertex (-1,-1) is the top left and takes texture (0,0), the
    // frame's first pixel; (1,1) takes (u_max, v_max), so only the frame's part of the texture is
    // stretched over the viewport.
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(-1.0f, -1.0f);
    glTexCoord2f(0.0f, self->v_max);
    glVertex2f(-1.0f, 1.0f);
    glTexCoord2f(self->u_max, self->v_max);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(self->u_max, 0.0f);
    glVertex2f(1.0f, -1.0f);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

// Can run twice: the texture name is reset to 0 and both pointers to null, so a second call
// deletes and frees nothing.
int renderer_close(effect* base) {
    gl_texture_renderer* self = as_renderer(base);
    if (self->texture) {
        GLuint name = self->texture;
        glDeleteTextures(1, &name);
        self->texture = 0;
    }
    std::free(self->texture_buffer);
    self->texture_buffer = nullptr;
    std::free(self->repack_buffer);
    self->repack_buffer = nullptr;
    return 1;
}

// Does nothing until plug_effect has set the hosted effect, the buffer and the renderer. The
// driver's target is not given to the hosted effect; it goes, with the buffer, inside the
// frame_converter_frame the renderer draws.
void adapter_compute(effect* base, void* target, double t) {
    opengl_adapter* self = as_adapter(base);
    if (!self->effect || !self->buffer || !self->renderer) return;
    // The hosted effect sees a cleared frame every time.
    std::memset(self->buffer, 0, size_t(self->buffer_size));
    self->effect->compute(self->effect, self->buffer, t);
    frame_converter_frame frame = {target, self->buffer};
    effect* renderer = &self->renderer->base.base;
    renderer->compute(renderer, &frame, t);
}

// The renderer is closed before it is retired, and the hosted effect is closed and retired only
// when owned; an effect that is not owned keeps its pointer.
int adapter_close(effect* base) {
    opengl_adapter* self = as_adapter(base);
    if (self->renderer) {
        effect* renderer = &self->renderer->base.base;
        renderer->close(renderer);
        object_retire(self->renderer);
        self->renderer = nullptr;
    }
    if (self->buffer) {
        std::free(self->buffer);
        self->buffer = nullptr;
    }
    if (self->owns_effect && self->effect) {
        self->effect->close(self->effect);
        object_retire(self->effect);
    }
    if (self->owns_effect) self->effect = nullptr;
    return 1;
}

}  // namespace

// Builds the effect in place in the same storage, then replaces only get_frame_type; the frame
// type is interned here so that it exists before any comparison.
opengl_frame_effect* opengl_frame_effect_instantiate(void* storage) {
    auto* self = static_cast<opengl_frame_effect*>(
        object_instantiate(storage, sizeof(opengl_frame_effect)));
    if (!self) return nullptr;
    effect_instantiate(self);
    opengl_frame_effect_frame_type();
    self->base.get_frame_type = opengl_frame_get_frame_type;
    return self;
}

// Each derived instantiate first runs its base's instantiate on its own storage, then sets its own
// slots, so those slots replace the base's defaults.
opengl_adapter* opengl_adapter_instantiate(void* storage) {
    auto* self = static_cast<opengl_adapter*>(object_instantiate(storage, sizeof(opengl_adapter)));
    if (!self) return nullptr;
    opengl_frame_effect_instantiate(self);
    effect& base = self->base.base;
    base.close = adapter_close;
    base.compute = adapter_compute;
    self->plug_effect = opengl_adapter_plug_effect;
    return self;
}

frame_converter* frame_converter_instantiate(void* storage) {
    auto* self = static_cast<frame_converter*>(object_instantiate(storage, sizeof(frame_converter)));
    if (!self) return nullptr;
    effect_instantiate(self);
    frame_converter_frame_type();
    self->base.get_frame_type = converter_get_frame_type;
    return self;
}

gl_texture_renderer* gl_texture_renderer_instantiate(void* storage) {
    auto* self = static_cast<gl_texture_renderer*>(
        object_instantiate(storage, sizeof(gl_texture_renderer)));
    if (!self) return nullptr;
    frame_converter_instantiate(self);
    effect& base = self->base.base;
    base.close = renderer_close;
    base.compute = renderer_compute;
    base.set_area = renderer_set_area;
    return self;
}

frame_converter_area* frame_converter_area_instantiate(void* storage) {
    return static_cast<frame_converter_area*>(object_instantiate(storage, sizeof(frame_converter_area)));
}

// A null hosted effect gets a null type and is refused like any other type. The source geometry is
// the demo's, with pitch equal to width, so the renderer makes no repack buffer; for 640 x 480 the
// buffer is 1228800 bytes and the texture 1024 x 512. The renderer's set_area runs before the
// hosted effect's, and both descriptors live on the stack and are retired before the return.
int opengl_adapter_plug_effect(opengl_adapter* self, effect* hosted, int own) {
    atom* type = hosted ? hosted->get_frame_type(hosted) : nullptr;
    // A type is needed: an effect without one must not pass for "argb32[]".
    if (!type || type != argb32_video_effect_frame_type()) {
        LOG(LOG_ERROR, "Unknown frame type: '%s'\n", atom_get_name(type));
        return 0;
    }
    LOG(LOG_INFO, "all is fine and dandy.");

    self->renderer = gl_texture_renderer_instantiate(nullptr);
    effect* renderer = &self->renderer->base.base;
    renderer->configure(renderer);

    // The frame has the demo's size, whatever the effect was configured with.
    demo* d = get_demo();
    frame_converter_area area;
    area.header.mark = 0;  // fresh stack storage: let instantiate clear it
    frame_converter_area_instantiate(&area);
    frame_area_descriptor source;
    source.header.mark = 0;
    frame_area_descriptor_instantiate(&source);
    source.width = d->width;
    source.height = d->height;
    source.pitch = d->width;
    area.target = nullptr;
    area.source = &source;

    self->buffer_size = d->width * d->height * 4;
    std::free(self->buffer);
    self->buffer = static_cast<uint32_t*>(std::malloc(size_t(self->buffer_size)));

    renderer->set_area(renderer, &area);
    hosted->set_area(hosted, &source);
    object_retire(&area);
    object_retire(&source);

    self->effect = hosted;
    // Any nonzero own counts as owning.
    self->owns_effect = own ? 1 : 0;
    return 1;
}
