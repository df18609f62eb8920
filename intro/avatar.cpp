// intro/avatar: the avatar's drawing providers. Its transform places the head and rings at
// the avatar's view position, turned toward the cursor keys last held; its head is a small
// coloured wedge made from the avatar's box, pointing along +x before that turn.
#include "intro/game.h"
#include "intro/visuals_material.h"
#include "intro/visuals_mesh.h"
#include "library/matrix4.h"
#include "library/vector3.h"

void MapGame::avatar_t::Head::fulfil(visuals::Mesh& mesh) {
    const float s = game ? game->view_scale : 1.0f;
    const float l = avatar->box.left * s, r = avatar->box.right * s;
    const float t = avatar->box.top * s, b = avatar->box.bottom * s;
    const float w = r - l;
    const float x0 = w * -0.33333334f;  // the wedge's centroid sits on the origin horizontally
    visuals::Vec4* positions = nullptr;
    visuals::Vec4* colours = nullptr;
    uint32_t* indices = nullptr;
    if (!mesh.begin(MESH_POOLED | MESH_INTERLEAVED, 3, 3, &positions, &colours, nullptr, &indices))
        return;
    positions[0] = {x0, t, 0.0f, 0.0f};
    positions[1] = {x0, b, 0.0f, 0.0f};
    positions[2] = {x0 + w, b + (t - b) * 0.5f, 0.0f, 0.0f};
    colours[0] = colours[1] = {0.8f, 1.0f, 0.5f, 0.25f};
    colours[2] = {0.4f, 1.0f, 0.5f, 0.25f};
    indices[0] = 0;
    indices[1] = 1;
    indices[2] = 2;
    mesh.commit();
}

namespace {

// The turn toward the facing keys: the first set direction of right, up, left, down
// (counter-clockwise) gives the base angle, tilted by a quarter of a right angle toward each
// set neighbour direction. No key: a full turn, which faces right.
double facing_angle(const bool facing[4]) {
    const bool set[4] = {facing[1], facing[2], facing[0], facing[3]};  // right, up, left, down
    const double half_pi = 1.57079632679489661923;
    float base[4];
    base[0] = 0.0f;
    for (int k = 1; k < 4; ++k) base[k] = float(double(base[k - 1]) + half_pi);
    for (int k = 0; k < 4; ++k) {
        if (!set[k]) continue;
        const double before = set[(k + 3) % 4] ? 1.0 : 0.0, after = set[(k + 1) % 4] ? 1.0 : 0.0;
        return double(base[k]) - half_pi * 0.5 * before + half_pi * 0.5 * after;
    }
    return 4.0 * half_pi;
}

}  // namespace

void MapGame::avatar_t::Transform::fulfil(visuals::Transform& transform) {
    const float view_x = game ? game->view_x : 0.0f, view_y = game ? game->view_y : 0.0f;
    const float scale = game ? game->view_scale : 1.0f;
    const vector3 offset = {(avatar->x - view_x) * scale, (avatar->y - view_y) * scale, 0.0f};
    const vector3 z_axis = {0.0f, 0.0f, 1.0f};
    matrix4 moved{}, turned{}, result{};
    matrix4_translation(&moved, &offset);
    matrix4_from_axis_angle(&turned, facing_angle(avatar->facing), &z_axis);
    matrix4_product(&result, &turned, &moved);  // the turn acts first, then the move
    for (int e = 0; e < 16; ++e) transform.m[e] = result.m[e];
    object_retire(&moved);
    object_retire(&turned);
    object_retire(&result);
}
