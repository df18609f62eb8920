// intro/visuals_material: the render state and the model matrix of one drawable. A Material
// says how a drawable blends, whether it is depth-tested, how its textures are filtered and
// which colour it is drawn in; it is double-buffered like the meshes (the producer writes the
// back half and flips), and apply/undo always read the front half. A visuals::Transform is the
// model matrix a transform promise fills and the draw loop loads as the modelview matrix.
//
// Calling order around one drawable: apply, Transform::load, draw, load_identity, undo.
#pragma once

#include <cstdint>

enum : uint32_t {
    MATERIAL_NEAREST = 1,   // nearest-neighbour texture filtering
    MATERIAL_BLEND = 2,     // source alpha, one minus source alpha
    MATERIAL_ADDITIVE = 4,  // source alpha, one
    MATERIAL_NO_DEPTH = 8,  // no depth test
};

struct MaterialHalf {
    uint32_t flags;
    float colour[4];  // r, g, b, a
    uint8_t has_colour;
};

struct Material {
    MaterialHalf halves[2];
    uint8_t selector;  // index of the front half

    // Both halves {flags 0, colour (1, 1, 1, 1), no colour}, selector 0.
    Material();

    // Write the back half and flip: the new state is the front from here on. Without a colour
    // the drawable keeps whatever colour the preceding drawing left current.
    void set(uint32_t flags);
    void set(uint32_t flags, float r, float g, float b, float a);

    const MaterialHalf& front() const { return halves[selector]; }
    // Whether the front half blends (either blending flag).
    bool blends() const { return (front().flags & (MATERIAL_BLEND | MATERIAL_ADDITIVE)) != 0; }

    // Sets blending, depth test, the texture filters of the 1D, 2D and 3D targets and, when the
    // half has one, the colour, from the front half.
    static void apply(const Material& material);
    // Switches blending off if the front half blends, and the depth test off in every case.
    static void undo(const Material& material);
};

namespace visuals {

// A 4x4 model matrix in OpenGL's column order (element 4c + r is row r of column c).
struct Transform {
    float m[16];

    // glMatrixMode(GL_MODELVIEW), then glLoadMatrixf with the sixteen floats.
    static void load(const Transform& transform);
};

// glMatrixMode(GL_MODELVIEW), then glLoadIdentity.
void load_identity();

}  // namespace visuals
