// intro/shapes: procedural mesh shapes; see shapes.h.
#include "intro/shapes.h"

#include <algorithm>
#include <cmath>

#include "library/float_math.h"
#include "library/matrix4.h"
#include "library/random.h"

using visuals::Vec4;

namespace {

constexpr double two_pi = 6.283185307179586;
// Below this radius a disc is segmented as if it had this one.
constexpr float min_segment_radius = 0.0075f;
// Wing turn: within +-0.33 pi.
constexpr double wing_swing = 2.0734512;

// Counts are kept so that six indices per segment or petal still fit 32 bits.
constexpr uint32_t max_count = UINT32_MAX / 6;

Vec4 at(float x, float y) { return Vec4{x, y, 0, 0}; }

// trunc(x) as a count. Sweeps and steps the production never makes (negative, NaN, absurdly
// large) give an empty or capped shape instead of an undefined conversion.
uint32_t whole(double x, uint32_t cap = max_count) {
    if (!(x >= 0)) return 0;
    return x >= cap ? cap : uint32_t(x);
}

// The begin every shape makes: positions and indices, no colours, no texture coordinates.
// False when the pool refused it; the shape then writes nothing.
bool begin_shape(visuals::Mesh& mesh, uint32_t vertices, uint32_t indices, Vec4** positions, uint32_t** index) {
    Vec4* texcoords = nullptr;
    return mesh.begin(shape_mesh_flags, vertices, indices, positions, nullptr, &texcoords, index);
}

void triangle(uint32_t*& out, uint32_t a, uint32_t b, uint32_t c) {
    *out++ = a;
    *out++ = b;
    *out++ = c;
}

// Walks the sweep of a disc or ring: calls segment(k, a, b) for every one of the n segments
// counted. Segments past the end angle (when the sweep divides into whole steps) are degenerate
// at the end angle, so every vertex the mesh was begun with is written.
template <typename F>
void sweep(const DrawDisc& disc, const DrawDisc::Segments& s, F&& segment) {
    double a = disc.start_angle;
    for (uint32_t k = 0; k < s.count; k++) {
        const double from = std::min(a, double(disc.end_angle));
        const double to = std::min(a + s.step, double(disc.end_angle));
        segment(k, from, to);
        a += s.step;
    }
}

}  // namespace

void DrawIsoceleTriangle::fulfil(visuals::Mesh& mesh) {
    Vec4* p;
    uint32_t* index;
    if (!begin_shape(mesh, 3, 3, &p, &index)) return;
    const float w = width, h = height;
    p[0] = at(-w / 2, -h / 3);
    p[1] = at(w / 2, -h / 3);
    p[2] = at(0, -h / 3 + h);
    triangle(index, 0, 1, 2);
    mesh.commit();
}

DrawDisc::Segments DrawDisc::segments(float radius, float start_angle, float end_angle) {
    const double step = double(float_sqrt(min_segment_radius)) / double(float_sqrt(std::max(radius, min_segment_radius)));
    const float sweep = end_angle - start_angle;
    const uint32_t count = whole(sweep / step + 1);
    if (count <= shape_max_segments) return Segments{step, count};
    // Wider segments for the capped count: the first ones whole, the last a half step that
    // ends on the end angle, so the shape still covers its sweep.
    return Segments{sweep / (shape_max_segments - 0.5), shape_max_segments};
}

Vec4 DrawDisc::point(float rho, double a) {
    const double angle = M_PI / 2 - a;
    return at(float(rho * std::cos(angle)), float(rho * std::sin(angle)));
}

void DrawDisc::fulfil(visuals::Mesh& mesh) {
    const Segments s = segments(radius, start_angle, end_angle);
    Vec4* p;
    uint32_t* index;
    if (!begin_shape(mesh, 2 * s.count + 1, 3 * s.count, &p, &index)) return;
    p[0] = at(0, 0);
    sweep(*this, s, [&](uint32_t k, double a, double b) {
        p[1 + 2 * k] = point(radius, a);
        p[2 + 2 * k] = point(radius, b);
    });
    for (uint32_t k = 0; k < s.count; k++) triangle(index, 0, 1 + 2 * k, 2 + 2 * k);
    mesh.commit();
}

void DrawArc::fulfil(visuals::Mesh& mesh) {
    const Segments s = segments(radius, start_angle, end_angle);
    Vec4* p;
    uint32_t* index;
    if (!begin_shape(mesh, 4 * s.count, 6 * s.count, &p, &index)) return;
    const float inner = radius - thickness / 2, outer = radius + thickness / 2;
    sweep(*this, s, [&](uint32_t k, double a, double b) {
        p[4 * k] = point(inner, a);
        p[4 * k + 1] = point(outer, a);
        p[4 * k + 2] = point(outer, b);
        p[4 * k + 3] = point(inner, b);
    });
    for (uint32_t k = 0; k < s.count; k++) {
        triangle(index, 4 * k, 4 * k + 2, 4 * k + 1);
        triangle(index, 4 * k, 4 * k + 3, 4 * k + 2);
    }
    mesh.commit();
}

DrawFlower::Petals DrawFlower::petals(float s) {
    const uint32_t per_turn = whole(two_pi / s + 1);
    // A step just above a whole number of radians needs many turns before the petals close up.
    const float q = float_round(s);
    uint32_t turns = 1;
    if (s > q) turns = whole(float_trunc(1.0f / (s - q)));
    const uint64_t total = uint64_t(turns) * per_turn;
    return Petals{turns, per_turn, uint32_t(std::min<uint64_t>(total, max_count / 4))};
}

void DrawFlower::fulfil(visuals::Mesh& mesh) {
    const float s = petal_step;
    const Petals n = petals(s);
    Vec4* p;
    uint32_t* index;
    if (!begin_shape(mesh, 4 * n.total, 6 * n.total, &p, &index)) return;

    const float t = float(std::tan(s * 0.5));
    const float c = float(std::cos(0.2 * s));
    const Vec4 petal[4] = {at(0.1658f, 0), at(0.3316f, -t), at(c, -t), at(c + 0.3366f, 0)};
    float phi = 0;
    for (uint32_t k = 0; k < n.total; k++) {
        const double cos_phi = std::cos(phi), sin_phi = std::sin(phi);
        for (int v = 0; v < 4; v++) {
            const Vec4& q = petal[v];
            p[4 * k + v] = at(float(q.x * cos_phi - q.y * sin_phi), float(q.x * sin_phi + q.y * cos_phi));
        }
        triangle(index, 4 * k, 4 * k + 1, 4 * k + 3);
        triangle(index, 4 * k + 1, 4 * k + 2, 4 * k + 3);
        phi += s;
    }
    mesh.commit();
}

void DrawFly::fulfil(visuals::Mesh& mesh) {
    static const vector3 y_axis = {0, 1, 0};
    static const vector3 wing[3] = {{0.65f, -0.5f, 0}, {1, 0, 0}, {0.65f, 0.5f, 0}};
    static const Vec4 body[6] = {at(0.048f, 1), at(-0.048f, 1), at(-0.029f, 0),
                                 at(-0.048f, -1), at(0.048f, -1), at(0.029f, 0)};
    constexpr double unit = 1.0 / 4294967296.0;

    Vec4* p;
    uint32_t* index;
    if (!begin_shape(mesh, 13, 30, &p, &index)) return;

    // The second wing turns by a random fraction of the first one's angle, the other way.
    const double alpha = (random_next() * unit - 0.5) * wing_swing;
    const double beta = random_next() * unit * -alpha;
    matrix4 first{}, second{};
    matrix4_from_axis_angle(&first, alpha, &y_axis);
    matrix4_from_axis_angle(&second, beta, &y_axis);

    p[0] = at(0, 0);
    for (int i = 0; i < 3; i++) {
        vector3 out;
        matrix4_apply(&first, &out, &wing[i]);
        p[1 + i] = Vec4{out.x, out.y, out.z, 0};
        const vector3 mirrored = {-wing[i].x, -wing[i].y, 0};
        matrix4_apply(&second, &out, &mirrored);
        p[4 + i] = Vec4{out.x, out.y, out.z, 0};
    }
    for (int i = 0; i < 6; i++) p[7 + i] = body[i];

    triangle(index, 0, 1, 3);
    triangle(index, 1, 2, 3);
    triangle(index, 0, 4, 6);
    triangle(index, 4, 5, 6);
    for (uint32_t i = 0; i < 6; i++) triangle(index, 7 + i, 7 + (i + 1) % 6, 0);
    mesh.commit();
}

void DrawCross::fulfil(visuals::Mesh& mesh) {
    Vec4* p;
    uint32_t* index;
    if (!begin_shape(mesh, 20, 30, &p, &index)) return;
    const float hx = length / 2, hy = thickness / 2;
    struct Rect {
        float left, right, bottom, top;
    };
    const Rect rects[5] = {
        {-hx, -hy, -hy, hy},  // left arm
        {hy, hx, -hy, hy},    // right arm
        {-hy, hy, hy, hx},    // upper arm
        {-hy, hy, -hx, -hy},  // lower arm
        {-hy, hy, -hy, hy},   // centre
    };
    for (uint32_t k = 0; k < 5; k++) {
        const Rect& r = rects[k];
        p[4 * k] = at(r.left, r.bottom);
        p[4 * k + 1] = at(r.right, r.bottom);
        p[4 * k + 2] = at(r.right, r.top);
        p[4 * k + 3] = at(r.left, r.top);
        triangle(index, 4 * k, 4 * k + 2, 4 * k + 3);
        triangle(index, 4 * k, 4 * k + 1, 4 * k + 2);
    }
    mesh.commit();
}
