// intro/keys: key handling by screen, the challenge's press counting and the start of play.
#include "intro/keys.h"

#include "intro/game.h"

// All three latches start disarmed, so a key-up that arrives before any key-down on a screen
// requests nothing.
KeyLatches intro_key_latches = {false, false, false};

namespace {

void request(MapGame* game, unsigned state) {
    game->next_state = state;
    game->state_change_pending = true;
}

void play_key(MapGame* game, KeyLatches& latches, int index, bool pressed) {
    MapGame::avatar_t& a = game->avatar;
    // During the challenge only left-control counts, once per press; cursor keys and left-alt are
    // dropped, so the avatar's keys keep their values.
    if (game->challenge_active) {
        if (index != KEY_LEFT_CONTROL) return;
        if (!pressed) {
            latches.press = false;
        } else if (!latches.press) {  // a held key repeats its key-down: one count per press
            latches.press = true;
            intro_count_press(game);
        }
        return;
    }
    // The four cursor indices are 0 to 3, so the index names the avatar's own key slot; a release
    // clears it.
    if (index >= KEY_LEFT && index <= KEY_DOWN) {
        a.keys[index] = pressed;
    } else if (index == KEY_LEFT_CONTROL && pressed) {
        // The challenge mode is granted only while the avatar stands on the spot and is not
        // already in it; releases of left-control and left-alt do nothing here.
        if (a.mode != 2 && a.on_spot) {
            a.requested_mode = 2;
            a.mode_request = true;
        }
    } else if (index == KEY_LEFT_ALT && pressed) {
        if (a.mode != 1) {
            a.requested_mode = 1;
            a.mode_request = true;
        }
    }
}

}  // namespace

void intro_key(int index, bool pressed) {
    if (!intro_game) return;
    intro_key_on(intro_game, intro_key_latches, index, pressed);
}

void intro_key_on(MapGame* game, KeyLatches& latches, int index, bool pressed) {
    if (!game) return;
    const unsigned state = game->state;
    switch (state) {
    case 0:
    case 7:
        if (pressed) {
            latches.any_key = true;
        } else if (latches.any_key) {
            latches.any_key = false;
            request(game, state == 0 ? 1 : 0);
        }
        break;
    case 1:
        if (index != KEY_LEFT_CONTROL) break;
        if (pressed) {
            latches.start = true;
        } else if (latches.start) {
            latches.start = false;
            request(game, 4);
            // The start-of-play reset runs at once on the release, with screen 4 still only
            // requested.
            intro_start_play(game);
        }
        break;
    case 5:
        play_key(game, latches, index, pressed);
        break;
    default:  // pre-roll, game over: keys do nothing
        break;
    }
}

void intro_count_press(MapGame* game) {
    // Intervals use the challenge time: presses at 100, 250 and 450 leave last_interval 200 and
    // last_two_intervals 150 + 200 = 350; the first press sets only the time.
    if (game->press_count > 0) {
        const double interval = game->challenge_elapsed - game->last_press_time;
        if (game->press_count > 1) game->last_two_intervals = game->last_interval + interval;
        game->last_interval = interval;
    }
    ++game->press_count;
    game->last_press_time = game->challenge_elapsed;
}

void intro_start_play(MapGame* game) {
    game->clock = 0.0;
    game->level_start = 0.0;
    game->next_level = 0;
    game->level = 0;
    game->reset_pending = true;

    MapGame::avatar_t& a = game->avatar;
    a.present = true;
    a.x = a.y = 0.0f;
    a.force = {0.0f, 0.0f};
    a.box = GenericAlignedBox<float>(-0.02f, 0.02f, 0.0225f, -0.0225f);
    for (int k = 0; k < 4; ++k) a.keys[k] = a.facing[k] = false;
    List<int>::destroy(a.picked);  // the last game's pick-ups go with it
    a.door_lock = false;
    a.on_spot = false;
    // Stamps far in the past, so no window timed from them is open at the start.
    a.last_pickup = a.door_time = a.spot_time = -1e20;
    a.mode = 0;
    a.mode_request = false;

    if (game->scan_for_start) {
        // The first open position, row by row from the bottom; none on an empty map.
        const float width = float(game->walls.width), height = float(game->walls.height);
        bool found = false;
        for (float y = 0.0f; !found && y < height; y += 1.0f)
            for (float x = 0.0f; !found && x < width; x += 1.0f) {
                const WallNeighbourhood n = WallGrid::neighbourhood(game->walls, x, y);
                // Index 4 is the centre of the 3 x 3 neighbourhood, the cell at (x, y) itself;
                // when nothing is found the avatar stays at (0, 0).
                if (!n.empty && n.open(4)) {
                    a.x = x;
                    a.y = y;
                    found = true;
                }
            }
    } else {
        a.x = float(unsigned(game->start_x));
        a.y = float(unsigned(game->start_y));
    }
    game->view_x = game->view_y = 0.0f;

    for (AgentGroup& group : game->agent_groups) AgentGroup::reset(group);
    for (MapGame::object_slot_t& slot : game->objects)
        for (bool& present : slot.present) present = false;
    game->challenge_active = false;
}
