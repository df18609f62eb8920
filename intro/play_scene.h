// intro/play_scene: the picture of the playing state. Once per frame, after its fixed steps,
// the game step hands it the game record, the time since play began, the click-time buffer
// that is free this frame and the avatar's wall neighbourhood. It sets the level's projection
// and camera (flat in level 0; in the later levels a perspective camera that moves in and
// widens over the first two seconds), draws the walls around the avatar as white squares,
// hands the click synthesis the time of the avatar's last pick-up for 300 ms after it, builds
// the frame's render units (crosses, avatar, objects), draws the map inset and then the units.
//
// Everything is in view units: a map point p is drawn at (p - view centre) * view_scale, so a
// map cell is 2 view units wide and the view centre's cell spans -1 to 1.
#pragma once

#include "intro/game.h"
#include "intro/walls.h"

void draw_play_scene(MapGame* game, double elapsed, ClickEventBuffer* clicks,
                     const WallNeighbourhood& neighbourhood);

// The wall square of each neighbourhood entry, in view units: the centre cell whole, of each
// neighbour the half next to the centre.
extern const GenericAlignedBox<float> play_scene_wall_squares[9];
