// intro/levels: the four level setups, the item grid and the level reset.
#include "intro/levels.h"

#include "intro/agents.h"
#include "intro/game.h"
#include "library/float_math.h"

// Rows pair up by link: 0 and 1 lead to each other, as do 2 and 3, and 4 and 5; level 1 places
// rows 0 to 1, level 2 rows 0 to 3, level 3 all six.
const level_door level_doors[level_door_count] = {
    {0, 1, 0.0f, 14.49f}, {1, 0, 0.0f, 11.51f}, {2, 3, 0.0f, 12.49f},
    {3, 2, 0.0f, 9.51f},  {4, 5, 0.0f, 10.49f}, {5, 4, 4.0f, 0.51f},
};

namespace {

// For example, slot 2, index 3 is number 11.
struct placed {
    MapGame::object_slot_t* slot;
    unsigned index;
    uint32_t number;  // slot * 4 + index, how agents name it
};

// The first free sub-object in order, now present; null slot when all 84 are taken.
placed take_free(MapGame* game) {
    for (unsigned s = 0; s < MapGame::object_slot_count; ++s)
        for (unsigned k = 0; k < 4; ++k)
            if (!game->objects[s].present[k]) {
                game->objects[s].present[k] = true;
                return {&game->objects[s], k, s * 4 + k};
            }
    return {nullptr, 0, 0};
}

void set(const placed& p, int32_t kind, int32_t representation, int32_t value, float half,
         float x, float y) {
    p.slot->kind[p.index] = kind;
    p.slot->representation[p.index] = representation;
    p.slot->value[p.index] = value;
    // A square box centred on the object's own origin; the position is stored apart and added when
    // the box is placed.
    p.slot->box[p.index] = GenericAlignedBox<float>(-half, half, half, -half);
    p.slot->position[p.index] = {x, y};
}

void place_doors(MapGame* game, unsigned n) {
    for (unsigned d = 0; d < n; ++d) {
        const placed p = take_free(game);
        // Stops at the first full table, so later rows of this level are not placed.
        if (!p.slot) return;
        const level_door& door = level_doors[d];
        set(p, OBJECT_DOOR, REPRESENTATION_DOOR, door.value, level_door_half_size, door.x, door.y);
        // The link is the value of the partner door the avatar is carried to.
        p.slot->link[p.index] = door.link;
    }
}

// An object 0.25 map units from (cx, cy) in a fresh random direction.
placed scatter(MapGame* game, int32_t kind, int32_t representation, int32_t value, float half,
               float cx, float cy) {
    const placed p = take_free(game);
    // With no free sub-object the null slot is passed back for the caller to check.
    if (!p.slot) return p;
    float dx, dy;
    random_direction(&dx, &dy);
    set(p, kind, representation, value, half, cx + level_scatter_radius * dx,
        cy + level_scatter_radius * dy);
    return p;
}

}  // namespace

void MapGame::place_item_grid(MapGame* game, float x0, float y0, unsigned n) {
    if (n == 0) return;  // no grid of nothing (and no division by zero columns)
    const double s = game->item_size;
    const float a = float(2.5 * s), b = float(4.0 * s);
    // Items sit e = 2 * 4s + 2.5s = 10.5 item sizes apart on both axes.
    const float e = 2.0f * b + a;
    // c is the count of items along y before x advances; r = n / c whole rows are centred on (x0,
    // y0), and a remainder adds a partial row beyond them. For n = 2: c = 2, r = 1, items at y0 -
    // e/2 and y0 + e/2.
    const unsigned c = n <= 2 ? n : unsigned(float_to_int(float_sqrt(float(n))));
    const unsigned r = n / c;
    float ox = -float(r - 1) * e / 2.0f;
    const float oy_start = -float(c - 1) * e / 2.0f;
    float oy = oy_start;
    for (unsigned placed_count = 0; placed_count < n;) {
        const placed p = take_free(game);
        if (!p.slot) return;
        set(p, OBJECT_ITEM, REPRESENTATION_ITEM, 0, level_item_half_size, x0 + ox, y0 + oy);
        ++placed_count;
        oy += e;
        if (placed_count % c == 0) {
            ox += e;
            oy = oy_start;
        }
    }
}

void MapGame::setup_level(MapGame* game) {
    switch (game->level) {
    case 0:
        place_item_grid(game, 0.0f, 14.25f, 1);
        break;
    case 1:
        place_item_grid(game, 0.0f, 12.0f, 8);
        place_doors(game, 2);
        break;
    case 2: {
        place_item_grid(game, 0.0f, 10.0f, 5);
        // Only placed flies are collected, so agent groups are numbered from 0 without gaps even
        // when the slots run out.
        uint32_t flies[5];
        unsigned fly_count = 0;
        for (unsigned f = 0; f < 5; ++f) {
            const placed p =
                scatter(game, OBJECT_FLY, REPRESENTATION_FLY, 1, level_item_half_size, 0.0f, 10.0f);
            if (p.slot) flies[fly_count++] = p.number;
        }
        for (unsigned n = 0; n < fly_count; ++n) AgentGroup::create(*game, n, flies[n]);
        place_doors(game, 4);
        break;
    }
    case 3:
        scatter(game, OBJECT_CHALLENGE_TARGET, REPRESENTATION_CHALLENGE_TARGET, 3,
                level_target_half_size, 4.0f, 1.0f);
        place_doors(game, 6);
        break;
    default:  // below 0 and from 4 on: nothing
        break;
    }
}

void MapGame::reset_level(MapGame* game) {
    // The level is set before setup reads it, and all objects are freed first, so take_free fills
    // from slot 0; level_start takes the clock at install.
    game->reset_pending = false;
    game->level = game->next_level;
    game->level_start = game->clock;
    for (object_slot_t& slot : game->objects)
        for (bool& present : slot.present) present = false;
    for (AgentGroup& group : game->agent_groups) AgentGroup::reset(group);
    setup_level(game);
}
