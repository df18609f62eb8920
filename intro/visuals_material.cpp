// intro/visuals_material: materials and model matrices; see visuals_material.h.
#include "intro/visuals_material.h"

#include <GL/gl.h>

namespace {

// Flags 0 make apply switch blending off and depth testing on; no colour, so apply leaves the
// current colour as it is.
constexpr MaterialHalf default_half = {0, {1, 1, 1, 1}, 0};

// The filters act on whatever texture is bound to each target.
constexpr GLenum texture_targets[] = {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D};

}  // namespace

Material::Material() : halves{default_half, default_half}, selector(0) {}

void Material::set(uint32_t flags) {
    // With selector 0, the first set writes halves[1] and flips to 1; a second set writes
    // halves[0] and flips back, so the latest set is always the front half.
    MaterialHalf& back = halves[1 - selector];
    back.flags = flags;
    // Only the flag is cleared: colour floats left in this half from an earlier set stay but are
    // never applied.
    back.has_colour = 0;
    selector = static_cast<uint8_t>(1 - selector);
}

void Material::set(uint32_t flags, float r, float g, float b, float a) {
    MaterialHalf& back = halves[1 - selector];
    back.flags = flags;
    back.colour[0] = r;
    back.colour[1] = g;
    back.colour[2] = b;
    back.colour[3] = a;
    back.has_colour = 1;
    selector = static_cast<uint8_t>(1 - selector);
}

void Material::apply(const Material& material) {
    const MaterialHalf& half = material.front();
    const uint32_t f = half.flags;

    // Plain blending wins over additive when both are set.
    bool blending = true;
    if (f & MATERIAL_BLEND) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else if (f & MATERIAL_ADDITIVE) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    } else {
        glDisable(GL_BLEND);
        blending = false;
    }

    // A blended drawable is never depth-tested.
    if ((f & MATERIAL_NO_DEPTH) || blending) {
        glDisable(GL_DEPTH_TEST);
    } else {
        glEnable(GL_DEPTH_TEST);
    }

    const bool nearest = (f & MATERIAL_NEAREST) != 0;
    for (GLenum target : texture_targets) {
        // Set on every apply, so a material without MATERIAL_NEAREST overrides nearest filtering
        // left on the bound textures by an earlier one.
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, nearest ? GL_NEAREST : GL_NEAREST_MIPMAP_LINEAR);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
    }

    if (half.has_colour) glColor4fv(half.colour);
}

void Material::undo(const Material& material) {
    // Reads the front half again, so a set between apply and undo changes what undo disables.
    if (material.blends()) glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
}

namespace visuals {

void Transform::load(const Transform& transform) {
    glMatrixMode(GL_MODELVIEW);
    // Replaces the modelview matrix rather than multiplying onto it.
    glLoadMatrixf(transform.m);
}

void load_identity() {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

}  // namespace visuals
