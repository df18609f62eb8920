// intro/walls: the world's walls and collisions. The map (WallGrid, intro/game.h) is looked up
// as the 3 x 3 block of positions around a point, wrapping at the edges; push_out moves a box out
// of another along its shortest way, and the wall push-out applies it to the wall cells around
// the avatar. The game step, the start-of-play scan, the agents' planning and the play scene
// all read the map through WallGrid::neighbourhood.
#pragma once

#include <cstdint>

#include "intro/containers.h"

struct MapGame;
struct WallCell;

// The nine positions around a centre, as (column, row) offsets with rows counting upwards:
// (-1,+1) (0,+1) (+1,+1) / (-1,0) (0,0) (+1,0) / (-1,-1) (0,-1) (+1,-1).
struct WallNeighbourhood {
    struct entry {
        WallCell* cell;
        uint32_t flag;  // index 0..3 of the flag byte in the cell
    };
    bool empty;  // the map has no pixels: no entries, centre (0, 0)
    entry cells[9];
    float centre_x;
    float centre_y;

    // 1 for open floor, 0 for a wall; entry 4 is the centre. Only for a neighbourhood that is
    // not empty.
    uint8_t open(unsigned i) const;
};

// Column and row offsets of the nine entries, in entry order.
extern const int wall_neighbourhood_dx[9];
extern const int wall_neighbourhood_dy[9];

// The displacement that moves the box `moving` out of `fixed` across the nearest edge, one
// axis at a time, corner by corner: (left, bottom), (right, bottom), (right, top), (left, top).
// A corner inside (edges included) moves along its shorter way out (ties go right and up;
// equal ways move diagonally), and the corners after it move with it.
GenericPoint<float> push_out(const GenericAlignedBox<float>& fixed,
                             const GenericAlignedBox<float>& moving);

// The wall push-out of the game step: every wall among the nine entries is the unit square
// around its offset from the view centre; each one that the avatar's box (at its position,
// `avatar_box`) overlaps, taken relative to the view centre, pushes the avatar by push_out.
// The pushes are all computed from the same box and add up.
void wall_push_out(MapGame& game, const WallNeighbourhood& around,
                   const GenericAlignedBox<float>& avatar_box);
