// intro/object_transform: the model matrix of one placed object. The scene fills a record of
// position, uniform scale and three angles for every object it draws, and the draw loop asks it
// for the matrix just before the mesh is drawn: T . S . Rx . Ry . Rz, so a vertex is turned about
// z, then y, then x, then scaled, then moved.
#pragma once

#include "intro/containers.h"
#include "intro/visuals_material.h"

class ObjectTransform : public Promise<visuals::Transform> {
  public:
    ~ObjectTransform() override = default;
    // Writes all sixteen floats; keeps no state.
    void fulfil(visuals::Transform& transform) override;

    float x = 0, y = 0, z = 0;
    float scale = 1;
    float angle_x = 0, angle_y = 0, angle_z = 0;  // radians
};
