// intro/game: the game record. MapGame holds the whole state of the game (tuning values, the
// key-press challenge, the game clock, the map, the level, the avatar, the object slots, the
// agent groups, the screen state and the click buffers shared with the audio thread); it is
// built once when the video effect gets its area and reached through intro_game. The map is
// read from a PNG through the url layer into a WallGrid, one flag per pixel.
#pragma once

#include <cstdint>

#include "intro/walls.h"

struct image;

// One 2 x 2 block of map pixels: flag (X mod 2) + 2 (Y mod 2) is 1 for floor, 0 for a wall.
struct WallCell {
    uint8_t flags[4];
    uint8_t unused[256];  // nothing reads or writes these
};

// The map: width x height pixels, y counting from the image's bottom row, wrapping at the
// edges. An empty grid (0 x 0, no cells) is a valid state: every lookup is then empty.
struct WallGrid {
    WallCell* cells;
    unsigned width;
    unsigned height;
    unsigned count;  // cell records: ceil(width / 2) * ceil(height / 2) + 1

    // Cells per row of the cell array: odd widths get a last, half-used column of cells.
    unsigned stride() const { return (width >> 1) + (width & 1); }
    // The flag of the map position (X, Y), both within the map.
    uint8_t open(unsigned x, unsigned y) const;

    static WallNeighbourhood neighbourhood(const WallGrid& walls, float x, float y);
    // Replaces the grid with the image's pixels (black, whatever the alpha, is a wall). False,
    // leaving the grid empty, when the cells cannot be allocated.
    bool load(const image& picture);
    // Reads a PNG named by a url text (a plain path is a file). On failure the grid is left
    // empty and one ERROR line names the path.
    bool read(const char* path);
    // Frees the cells; the grid is 0 x 0.
    void release();
};
