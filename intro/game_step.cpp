// intro/game_step: one video frame of play. In order: install a due level and notice a
// finished one; apply the cursor keys and the avatar's modes (the dash's braking and thrust
// windows, the challenge's standstill); run up to four fixed 20 ms steps of avatar and agent
// motion, catching up on a small lag and snapping the clock on a large one; push the avatar
// out of walls and solid objects, let it pick things up and pass doors; keep the view centre
// on the avatar's cell; then draw the scene and, while the challenge runs, its overlay.
#include <cmath>

#include "intro/challenge.h"
#include "intro/game.h"
#include "intro/levels.h"
#include "intro/play_scene.h"

namespace {

using box_t = GenericAlignedBox<float>;

bool point_in(const GenericPoint<float>& p, const box_t& b) {
    const float lo_x = b.left < b.right ? b.left : b.right;
    const float hi_x = b.left < b.right ? b.right : b.left;
    const float lo_y = b.bottom < b.top ? b.bottom : b.top;
    const float hi_y = b.bottom < b.top ? b.top : b.bottom;
    return lo_x <= p.x && p.x <= hi_x && lo_y <= p.y && p.y <= hi_y;
}

bool overlap(const box_t& a, const box_t& b) {
    return a.top > b.bottom && a.right > b.left && b.top > a.bottom && b.right > a.left;
}

bool is_goal(int32_t kind) {
    return kind == OBJECT_ITEM || kind == OBJECT_FLY || kind == OBJECT_CHALLENGE_TARGET;
}

float dot(const GenericPoint<float>& a, const GenericPoint<float>& b) {
    return a.x * b.x + a.y * b.y;
}

GenericPoint<float> scaled(const GenericPoint<float>& v, float f) { return {v.x * f, v.y * f}; }

void level_end(MapGame* game) {
    for (const MapGame::object_slot_t& slot : game->objects)
        for (unsigned k = 0; k < 4; ++k)
            if (slot.present[k] && is_goal(slot.kind[k])) return;
    game->next_level = game->level + 1;
    game->reset_pending = true;
}

// Whether the avatar still stands on an object with the door's value: keeps the lock.
bool on_door_destination(const MapGame* game, const box_t& avatar_box) {
    const int32_t id = game->avatar.door_id;
    for (const MapGame::object_slot_t& slot : game->objects)
        for (unsigned k = 0; k < 4; ++k)
            if (slot.present[k] && slot.value[k] == id &&
                overlap(slot.box[k] + slot.position[k], avatar_box) &&
                point_in(slot.position[k], avatar_box))
                return true;
    return false;
}

void keys_and_modes(MapGame* game) {
    MapGame::avatar_t& a = game->avatar;
    const bool any = a.keys[0] || a.keys[1] || a.keys[2] || a.keys[3];
    bool differs = false;
    for (int k = 0; k < 4; ++k) differs = differs || a.keys[k] != a.facing[k];
    if (any && differs)
        for (int k = 0; k < 4; ++k) a.facing[k] = a.keys[k];
    if (a.mode_request) {
        a.mode_request = false;
        a.mode = a.requested_mode;
        a.mode_start = game->clock;
    }
    a.force = {0.0f, 0.0f};
    if (a.door_lock && game->clock - a.door_time >= 100.0)
        a.door_lock = on_door_destination(game, a.box.translated(a.x, a.y));
    if (a.mode == 2 && !game->challenge_active) challenge_start(game);
}

void key_force(MapGame* game, float k) {
    MapGame::avatar_t& a = game->avatar;
    a.force = MapGame::avatar_t::direction(a.keys, k);
    if (a.mode != 1) return;
    const double t = game->clock - a.mode_start;
    if (t <= 50.0) {
        const GenericPoint<float> d = MapGame::avatar_t::direction(a.facing, 1.0f);
        if (dot(a.velocity, d) > 0.1f * k) a.force = scaled(a.velocity, -0.092f);
    } else if (t <= 95.0) {
        const bool pushed = a.force.x != 0.0f || a.force.y != 0.0f;
        a.force = MapGame::avatar_t::direction(pushed ? a.keys : a.facing, 6.5f * k);
    } else if (t < 320.0) {
        // the key force stays
    } else if (t < 370.0) {
        const GenericPoint<float> d = MapGame::avatar_t::direction(a.facing, 1.0f);
        if (dot(a.velocity, d) > 0.1f * k) a.force = scaled(a.velocity, -0.046f);
    } else {
        a.requested_mode = 0;
        a.mode_request = true;
    }
}

void fixed_step(MapGame* game) {
    MapGame::avatar_t& a = game->avatar;
    const float s = float(game->step_ms), h = s * 0.5f;
    const GenericPoint<float> v = {a.velocity.x + h * a.acceleration.x,
                                   a.velocity.y + h * a.acceleration.y};
    a.x += s * v.x;
    a.y += s * v.y;
    a.velocity = {v.x + h * a.force.x, v.y + h * a.force.y};
    a.acceleration = a.force;
    for (AgentGroup& group : game->agent_groups) AgentGroup::move(group, *game);
    game->clock += game->step_ms;
}

void fixed_steps(MapGame* game, double elapsed) {
    if (std::fabs(elapsed - game->clock) >= 8.0 * game->step_ms) {
        game->clock = elapsed;  // a stalled frame or a jumped clock: no catching up
        return;
    }
    for (int n = 0; n < 4 && game->clock + game->step_ms <= elapsed; ++n) fixed_step(game);
}

void pick_up(MapGame* game, MapGame::object_slot_t& slot, unsigned k) {
    MapGame::avatar_t& a = game->avatar;
    List<int>::insert(a.picked, slot.value[k]);
    a.last_pickup = game->clock;
    slot.present[k] = false;
}

void pass_door(MapGame* game, const MapGame::object_slot_t& door, unsigned k) {
    MapGame::avatar_t& a = game->avatar;
    const int32_t link = door.link[k];
    const GenericPoint<float>* destination = nullptr;
    for (const MapGame::object_slot_t& slot : game->objects)
        for (unsigned j = 0; j < 4; ++j)
            if (slot.present[j] && slot.value[j] == link) destination = &slot.position[j];
    if (destination) {
        a.x = destination->x;
        a.y = destination->y;
    }
    a.door_lock = true;
    a.door_id = link;
    a.door_time = game->clock;
}

void push(MapGame* game, const box_t& solid, box_t& working) {
    MapGame::avatar_t& a = game->avatar;
    const GenericPoint<float> d = push_out(solid, working);
    a.x += d.x;
    a.y += d.y;
    working = working.translated(d.x, d.y);
    a.velocity = {0.0f, 0.0f};
}

void contacts(MapGame* game, const WallNeighbourhood& around) {
    MapGame::avatar_t& a = game->avatar;
    const box_t avatar_box = a.box.translated(a.x, a.y);
    if (!around.empty) wall_push_out(*game, around, avatar_box);
    box_t working = avatar_box;
    for (MapGame::object_slot_t& slot : game->objects) {
        for (unsigned k = 0; k < 4; ++k) {
            if (!slot.present[k]) continue;
            const GenericPoint<float>& p = slot.position[k];
            const box_t placed = slot.box[k] + p;
            switch (slot.kind[k]) {
            case OBJECT_FLY:
                if (a.mode != 1) break;
                [[fallthrough]];
            case OBJECT_ITEM:
                if (point_in(p, avatar_box)) pick_up(game, slot, k);
                break;
            case OBJECT_DOOR:
                if (!a.door_lock && overlap(placed, avatar_box) && point_in(p, avatar_box))
                    pass_door(game, slot, k);
                break;
            case OBJECT_BLOCK:
                if (overlap(placed, avatar_box)) push(game, placed, working);
                break;
            case OBJECT_CHALLENGE_TARGET: {
                if (overlap(placed, avatar_box)) push(game, placed, working);
                const float gx = 0.05f * (placed.right - placed.left);
                const float gy = 0.05f * (placed.top - placed.bottom);
                const box_t grown(placed.left - gx, placed.right + gx, placed.top + gy,
                                  placed.bottom - gy);
                if (overlap(grown, avatar_box)) {
                    a.spot_time = game->clock;
                    a.glow = DecayEnvelope(0.01, 1000.0);
                    a.on_spot = true;
                }
                break;
            }
            default:
                break;
            }
        }
    }
}

// Moves the view centre by whole cells (2 / view_scale map units) so that the avatar's view
// offset falls in (-1, 1].
float follow(float position, float centre, float scale) {
    const float u = (position - centre) * scale;
    const float n = std::ceil((u - 1.0f) / 2.0f);
    return centre + 2.0f * n / scale;
}

}  // namespace

void MapGame::step(MapGame* game, double elapsed, ClickEventBuffer* click_buffer) {
    const bool quiet = !game->challenge_active;  // no challenge as the call began
    avatar_t& a = game->avatar;

    if (game->reset_pending) reset_level(game);
    level_end(game);

    const WallNeighbourhood around = WallGrid::neighbourhood(game->walls, a.x, a.y);
    if (around.empty) a.present = false;

    if (quiet) keys_and_modes(game);
    const double kd = 0.15 * game->tuning_d;
    const float k = float(kd * kd);
    if (a.present && quiet) key_force(game, k);

    if (a.mode == 0 && quiet) {
        if (a.velocity.x != 0.0f || a.velocity.y != 0.0f) {
            a.force.x += -0.035f * a.velocity.x;
            a.force.y += -0.035f * a.velocity.y;
        }
    } else if (a.mode == 2) {
        a.force = scaled(a.velocity, -0.035f);
        a.velocity = {0.0f, 0.0f};
    }
    a.force = {float(a.force.x * 0.3333333333333333), float(a.force.y * 0.3333333333333333)};

    if (quiet)
        for (AgentGroup& group : game->agent_groups) AgentGroup::steer(group, *game);

    // A reading that is not a finite number tells no time: the clock keeps its value and no
    // fixed step runs, so the times stamped from the clock (pick-ups, doors, touches, modes)
    // stay numbers.
    if (std::isfinite(elapsed)) {
        if (quiet)
            fixed_steps(game, elapsed);
        else
            game->clock = elapsed;
    }

    if (quiet) contacts(game, around);

    game->view_x = follow(a.x, game->view_x, game->view_scale);
    game->view_y = follow(a.y, game->view_y, game->view_scale);

    if (!around.empty) draw_play_scene(game, elapsed, click_buffer, around);
    if (game->challenge_active) challenge_frame(game);
}
