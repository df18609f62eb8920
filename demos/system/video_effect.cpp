// The argb32 video effect (clears its frame) and the chained video effect.
#include "demos/system/video_effect.h"

#include <cstring>

#include "scripting/dictionary.h"

frame_area_descriptor* frame_area_descriptor_instantiate(void* storage) {
    return static_cast<frame_area_descriptor*>(
        object_instantiate(storage, sizeof(frame_area_descriptor)));
}

atom* argb32_video_effect_frame_type() {
    // A function-local static, so the "argb32[]" atom is interned on the first call and every
    // later call returns the same pointer; the drivers' configure_demo compare frame types against
    // it with ==.
    static atom* type = get_dictionary()->new_atom(get_dictionary(), "argb32[]");
    return type;
}

namespace {

// Valid because effect is the first member of argb32_video_effect, so both pointers share one
// address.
argb32_video_effect* as_argb32(effect* self) { return reinterpret_cast<argb32_video_effect*>(self); }

// Rows from the bottom up; pixels between width and pitch are left alone.
void clear_frame(const argb32_video_effect* self, uint32_t* frame) {
    // Rows go from height - 1 down to 0. With height 3, pitch 5 and width 4, it clears 16 bytes at
    // pixel offsets 10, 5 and 0. A negative width clears nothing, and height <= 0 skips the loop.
    for (int y = self->height - 1; y >= 0; --y) {
        std::memset(frame + static_cast<long long>(y) * self->pitch, 0,
                    static_cast<size_t>(self->width > 0 ? self->width : 0) * 4);
    }
}

// This effect has nothing to prepare or release, so configure and close always report success.
int argb32_configure(effect*) { return 1; }
int argb32_close(effect*) { return 1; }
atom* argb32_get_frame_type(effect*) { return argb32_video_effect_frame_type(); }
void argb32_set_area(effect* self, void* descriptor) {
    auto* area = static_cast<frame_area_descriptor*>(descriptor);
    // Goes through the set_size slot rather than the plain setter, so a chained effect's override
    // also passes the size on to its child.
    as_argb32(self)->set_size(as_argb32(self), area->width, area->height, area->pitch);
}

void chained_compute(effect* base, void* frame, double t) {
    auto* self = reinterpret_cast<chained_video_effect*>(base);
    // The clear must come before the child draws, or it would erase the child's picture; a null
    // child leaves a cleared frame.
    clear_frame(&self->base, static_cast<uint32_t*>(frame));
    if (argb32_video_effect* child = self->child) child->base.compute(&child->base, frame, t);
}

void chained_set_size(argb32_video_effect* base, int width, int height, int pitch) {
    auto* self = reinterpret_cast<chained_video_effect*>(base);
    // Stores its own geometry first, so chained_set_child and clear_frame later see the same size
    // the child got.
    argb32_video_effect_set_size(base, width, height, pitch);
    if (argb32_video_effect* child = self->child) child->set_size(child, width, height, pitch);
}

// The child learns the geometry at once, even while it is still 0 x 0.
void chained_set_child(chained_video_effect* self, argb32_video_effect* child) {
    self->child = child;
    if (child) child->set_size(child, self->base.width, self->base.height, self->base.pitch);
}

}  // namespace

// The time is ignored: the frame is only cleared.
void argb32_video_effect_compute(effect* self, void* frame, double) {
    clear_frame(as_argb32(self), static_cast<uint32_t*>(frame));
}

void argb32_video_effect_set_size(argb32_video_effect* self, int width, int height, int pitch) {
    self->width = width;
    self->height = height;
    self->pitch = pitch;
}

argb32_video_effect* argb32_video_effect_instantiate(void* storage) {
    auto* self = static_cast<argb32_video_effect*>(
        object_instantiate(storage, sizeof(argb32_video_effect)));
    if (!self) return nullptr;
    // Runs before the slots below, so they replace whatever defaults it installs.
    effect_instantiate(self);
    // Called only to intern the atom now, before any driver compares against it.
    argb32_video_effect_frame_type();
    effect& base = self->base;
    base.configure = argb32_configure;
    base.close = argb32_close;
    base.compute = argb32_video_effect_compute;
    base.get_frame_type = argb32_get_frame_type;
    base.set_area = argb32_set_area;
    self->set_size = argb32_video_effect_set_size;
    return self;
}

chained_video_effect* chained_video_effect_instantiate(void* storage) {
    auto* self = static_cast<chained_video_effect*>(
        object_instantiate(storage, sizeof(chained_video_effect)));
    if (!self) return nullptr;
    // Builds the base on the same memory, then replaces compute and set_size with the chained
    // versions.
    argb32_video_effect_instantiate(self);
    self->base.base.compute = chained_compute;
    self->base.set_size = chained_set_size;
    self->set_child = chained_set_child;
    return self;
}
