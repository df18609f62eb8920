// intro/levels: what each level puts on the map. The objects of a level live in the game
// record's 21 object slots of four sub-objects; a level reset frees them all, and the setup
// of the new level takes free sub-objects in order (slot 0 to 20, index 0 to 3): items laid
// out by MapGame::place_item_grid, flies with their agents, the challenge target and doors.
// Installing level 4 ends the game.
#pragma once

#include <cstdint>

// How the game step treats an object.
enum : int32_t {
    OBJECT_ITEM = 0,
    OBJECT_BLOCK = 1,
    OBJECT_DOOR = 2,
    OBJECT_FLY = 3,
    OBJECT_CHALLENGE_TARGET = 4,
};

// How an object is drawn, and what agents seek.
enum : int32_t {
    REPRESENTATION_DOOR = 1,
    REPRESENTATION_ITEM = 2,
    REPRESENTATION_FLY = 3,
    REPRESENTATION_CHALLENGE_TARGET = 4,
};

// Doors come in pairs leading to each other; a level places the first n rows.
struct level_door {
    int32_t value;
    int32_t link;
    float x;
    float y;
};
constexpr unsigned level_door_count = 6;
extern const level_door level_doors[level_door_count];

// Box half-sizes of what the setups place.
constexpr float level_item_half_size = 0.017f;
constexpr float level_door_half_size = 0.025f;
constexpr float level_target_half_size = 0.025f;
// Flies and the target go this far from their centre, in a random direction.
constexpr float level_scatter_radius = 0.25f;
