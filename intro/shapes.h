// intro/shapes: the production's procedural geometry. Each shape is a mesh promise whose fulfil
// rebuilds a whole pooled mesh from a few parameters, in the z = 0 plane and centred on the
// origin (the fly's wings turn out of it); placement, scale and orientation come from the unit's
// transform. The scene keeps the shape objects and calls fulfil on a fresh mesh for every unit
// it draws, so a shape is rebuilt every frame (a fly with new random wing angles each time).
//
// Discs and rings are swept from +y clockwise; their angular step shrinks with the square root
// of the radius, so larger arcs get more segments, up to shape_max_segments.
#pragma once

#include <cstdint>

#include "intro/containers.h"
#include "intro/visuals_mesh.h"

// The most segments a disc or ring gets, whatever its radius. A ring segment takes 4 vertices
// and 6 indices, so 170 of them fit the vertex pool's arrays as first made (1024 of each): no
// disc or ring makes a frame grow the pool. A full turn reaches the cap only past a radius of
// about 5.5 view units, and a ring that large around the avatar lies wholly outside every view
// of the scene (which reaches at most about 3.3 view units from it): nothing drawn changes.
constexpr uint32_t shape_max_segments = 170;

// The flags of every shape's mesh but the avatar's head (which has colours).
constexpr uint32_t shape_mesh_flags = MESH_POOLED | MESH_INTERLEAVED | MESH_NO_COLOURS;

// Width w, height h: (-w/2, -h/3), (w/2, -h/3), (0, 2h/3); its centroid is the origin.
class DrawIsoceleTriangle : public Promise<visuals::Mesh> {
  public:
    DrawIsoceleTriangle(float width = 0, float height = 0) : width(width), height(height) {}
    ~DrawIsoceleTriangle() override = default;
    void fulfil(visuals::Mesh& mesh) override;

    float width;
    float height;
};

// A fan from the origin over the sweep start_angle .. end_angle (radians from +y, clockwise).
class DrawDisc : public Promise<visuals::Mesh> {
  public:
    DrawDisc(float radius = 0, float start_angle = 0, float end_angle = 0)
        : radius(radius), start_angle(start_angle), end_angle(end_angle) {}
    ~DrawDisc() override = default;
    void fulfil(visuals::Mesh& mesh) override;

    float radius;
    float start_angle;
    float end_angle;

    // The sweep's segmentation: the angular step and the segment count given to begin.
    struct Segments {
        double step;
        uint32_t count;
    };
    static Segments segments(float radius, float start_angle, float end_angle);
    // The point at radius rho and angle a (from +y, clockwise).
    static visuals::Vec4 point(float rho, double a);
};

// A ring band of width `thickness` centred on `radius`, over the same sweep as a disc.
class DrawArc : public DrawDisc {
  public:
    DrawArc(float radius = 0, float start_angle = 0, float end_angle = 0, float thickness = 0)
        : DrawDisc(radius, start_angle, end_angle), thickness(thickness) {}
    ~DrawArc() override = default;
    void fulfil(visuals::Mesh& mesh) override;

    float thickness;
};

// Petals petal_step radians apart, going round as many turns as it takes to close up.
class DrawFlower : public Promise<visuals::Mesh> {
  public:
    explicit DrawFlower(float petal_step = 0) : petal_step(petal_step) {}
    ~DrawFlower() override = default;
    void fulfil(visuals::Mesh& mesh) override;

    float petal_step;

    // k turns of n petals each: N = k * n petals.
    struct Petals {
        uint32_t turns;
        uint32_t per_turn;
        uint32_t total;
    };
    static Petals petals(float petal_step);
};

// A body along the y axis and two wings turned about it by random angles (each fulfil draws two
// numbers from the process-wide generator).
class DrawFly : public Promise<visuals::Mesh> {
  public:
    ~DrawFly() override = default;
    void fulfil(visuals::Mesh& mesh) override;
};

// Four arms and a centre square: `length` tip to tip, arms `thickness` wide.
class DrawCross : public Promise<visuals::Mesh> {
  public:
    DrawCross(float length = 0, float thickness = 0) : length(length), thickness(thickness) {}
    ~DrawCross() override = default;
    void fulfil(visuals::Mesh& mesh) override;

    float length;
    float thickness;
};
