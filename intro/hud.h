// intro/hud: the heads-up display of the playing state, a small translucent 3 x 3 map of the
// wall cells around the avatar (white walls, cyan floor) on a dark backdrop near the lower
// left of the view, with a red marker where the avatar stands in its cell. It is drawn in the
// play scene's projection and view units, so it zooms with the camera, writes no depth, and
// the render units drawn after it cover it where they overlap.
#pragma once

#include "intro/game.h"
#include "intro/walls.h"

// A flat quad in the current colour, (right, top), (left, top), (left, bottom), (right, bottom)
// at z = 0: the walls, blocks, doors and the inset's cells are all drawn so.
void draw_flat_quad(float left, float right, float top, float bottom);

// One step of the play scene, after the objects and before the render units.
void draw_map_inset(MapGame* game, const WallNeighbourhood& neighbourhood);
