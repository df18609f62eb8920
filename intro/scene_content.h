// intro/scene_content: what the play scene puts into each frame. Behind everything a field of
// 13 x 13 glowing crosses that wobble in place and whose arms creep toward a size set by the
// level; the avatar as its head and two glowing rings that swell after a pick-up and brighten
// after a touch of the challenge target; and every object on the map, as a flat square and a
// set of render units chosen by its kind and representation (flowers for items, flies, the
// challenge target's triangle, squares for doors and blocks). The shapes, materials and
// transform buffers are statics made on first use and kept until process exit.
#pragma once

#include "intro/game.h"
#include "intro/object_transform.h"
#include "intro/shapes.h"
#include "intro/visuals_scene.h"

// The crosses: creeps the cross shape toward the level's size and appends 169 units.
// t: ms since the playing state began.
void draw_background_crosses(MapGame* game, double t, visuals::Scene& scene);

// The avatar's head unit and its two ring units.
void build_avatar_units(MapGame::avatar_t& avatar, MapGame* game, visuals::Scene& scene);

// Every present object: its flat quads now (GL immediate mode, z = 0) and its units.
void draw_objects(MapGame* game, double t, visuals::Scene& scene);

// The statics, for tests and the benchmark: the cross shape (its creeping length and
// thickness), the avatar's glow material and the transform buffers. The shapes are made at the
// first call with the game's item size.
DrawCross& scene_cross_shape(const MapGame* game);
Material& scene_avatar_glow_material(const MapGame* game);
GrowBuffer<ObjectTransform>& scene_cross_transforms();
GrowBuffer<ObjectTransform>& scene_object_transforms();
