// ctest-labels: display
// A scripted player: drives the game in-process the way a person at the keyboard would, from
// the start of play through levels 0 to 3 and the key-press challenge to level 4, for a fixed
// set of generator seeds. It reads the game state to choose its keys (which room it is in,
// where the next item, fly, door or target is), presses and releases keys no faster than a
// person can (a key changes at most every third frame), and runs frames of about 20 ms with
// the scene drawn into a small window. It proves the shipped map and the rules make a game
// that can be finished, and catches what unit tests of single rules miss.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "intro/game.h"
#include "intro/keys.h"
#include "intro/levels.h"
#include "library/random.h"
#include "tests/intro/gl_window.h"
#include "tests/intro/map_picture.h"

namespace {

[[maybe_unused]] auto* const window = gl_window();

struct point {
    float x, y;
};

// The map's rooms, as the player knows them from the map picture.
enum room { ROOM_A, ROOM_B, ROOM_C, ROOM_D, ROOM_WALL };

struct Player {
    MapGame* game;
    KeyLatches latches{};
    bool held[6] = {};
    int changed_at[6] = {-100, -100, -100, -100, -100, -100};
    int frame = 0;
    int presses = 0;

    explicit Player(MapGame* g) : game(g) {}

    unsigned width() const { return game->walls.width; }
    unsigned height() const { return game->walls.height; }
    int wrap(int v, int n) const { return ((v % n) + n) % n; }
    int cell_x(float x) const { return wrap(int(std::floor(x + 0.5f)), int(width())); }
    int cell_y(float y) const { return wrap(int(std::floor(y + 0.5f)), int(height())); }
    bool open(int X, int Y) const {
        return game->walls.open(unsigned(wrap(X, width())), unsigned(wrap(Y, height())));
    }

    room room_of(float x, float y) const {
        const int X = cell_x(x), Y = cell_y(y);
        if (!open(X, Y)) return ROOM_WALL;
        if (Y == 14) return ROOM_A;
        if (Y == 12) return ROOM_B;
        if (X >= 3 && X <= 5 && Y <= 2) return ROOM_D;
        return ROOM_C;
    }

    // The shortest difference a - b on the wrapped axis of n.
    static float wrapped(float d, float n) {
        while (d > n / 2) d -= n;
        while (d < -n / 2) d += n;
        return d;
    }

    // A key changes no faster than a person presses: at most once every third frame.
    void set_key(int index, bool down) {
        if (held[index] == down || frame - changed_at[index] < 3) return;
        held[index] = down;
        changed_at[index] = frame;
        intro_key_on(game, latches, index, down);
    }

    // The next cell to walk to from the avatar's cell toward (X, Y), breadth first over open
    // cells; the target cell itself when already there or unreachable.
    std::pair<int, int> next_cell(int X0, int Y0, int X1, int Y1) const {
        const int w = int(width()), h = int(height());
        std::vector<int> from(size_t(w * h), -1);
        std::deque<int> queue;
        const int start = Y0 * w + X0, goal = Y1 * w + X1;
        from[size_t(start)] = start;
        queue.push_back(start);
        const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
        while (!queue.empty()) {
            const int c = queue.front();
            queue.pop_front();
            if (c == goal) break;
            for (int k = 0; k < 4; ++k) {
                const int X = wrap(c % w + dx[k], w), Y = wrap(c / w + dy[k], h);
                const int n = Y * w + X;
                if (from[size_t(n)] >= 0 || !open(X, Y)) continue;
                from[size_t(n)] = c;
                queue.push_back(n);
            }
        }
        if (from[size_t(goal)] < 0 || goal == start) return {X1, Y1};
        int c = goal;
        while (from[size_t(c)] != start) c = from[size_t(c)];
        return {c % w, c / w};
    }

    // Holds the cursor keys that bring the avatar to p; `precise` brakes to stop on it.
    void steer_to(point p, bool precise) {
        const MapGame::avatar_t& a = game->avatar;
        const float w = float(width()), h = float(height());
        point aim = p;
        const int X0 = cell_x(a.x), Y0 = cell_y(a.y), X1 = cell_x(p.x), Y1 = cell_y(p.y);
        bool final_leg = X0 == X1 && Y0 == Y1;
        if (!final_leg) {
            const auto [X, Y] = next_cell(X0, Y0, X1, Y1);
            if (X == X1 && Y == Y1 && !precise) {
                final_leg = true;
            } else if (!(X == X1 && Y == Y1)) {
                // Cell centres of the doors' column are passed a little to the side, away
                // from the doors that lie on its cell edges.
                aim = {float(X) + (X == 0 ? 0.3f : 0.0f), float(Y)};
                precise = false;
            }
        }
        const float dx = wrapped(aim.x - a.x, w), dy = wrapped(aim.y - a.y, h);
        // Stopping distance at the current speed: the drag's time constant is about 86 ms.
        const float reach_x = precise ? std::fabs(a.velocity.x) * 86.0f + 0.004f : 0.03f;
        const float reach_y = precise ? std::fabs(a.velocity.y) * 86.0f + 0.004f : 0.03f;
        const bool right = dx > reach_x, left = dx < -reach_x;
        const bool up = dy > reach_y, down = dy < -reach_y;
        set_key(KEY_LEFT, left);
        set_key(KEY_RIGHT, right);
        set_key(KEY_UP, up);
        set_key(KEY_DOWN, down);
    }

    // Door positions by the room they lead out of, toward the room after (A, B, C, D in line).
    point door_out(room from, room to) const {
        if (from == ROOM_A) return {0.0f, 14.49f};
        if (from == ROOM_B) return to == ROOM_A ? point{0.0f, 11.51f} : point{0.0f, 12.49f};
        if (from == ROOM_C) return to == ROOM_D ? point{0.0f, 10.49f} : point{0.0f, 9.51f};
        return {4.0f, 0.51f};
    }

    // Walks to p in whatever room it lies, through the doors.
    void go_to(point p, bool precise) {
        const MapGame::avatar_t& a = game->avatar;
        const room here = room_of(a.x, a.y), there = room_of(p.x, p.y);
        if (here == there || here == ROOM_WALL || there == ROOM_WALL) {
            steer_to(p, precise);
            return;
        }
        const room next = room(there > here ? here + 1 : here - 1);
        const point door = door_out(here, next);
        if (a.door_lock && std::fabs(wrapped(door.x - a.x, float(width()))) < 0.05f &&
            std::fabs(door.y - a.y) < 0.05f) {
            steer_to({door.x + 0.2f, door.y}, false);  // step off the door to re-arm it
            return;
        }
        steer_to(door, true);
    }

    const MapGame::object_slot_t* nearest(int32_t kind, point& where) const {
        const MapGame::avatar_t& a = game->avatar;
        const MapGame::object_slot_t* best = nullptr;
        float best_d = 1e30f;
        for (const MapGame::object_slot_t& slot : game->objects)
            for (unsigned k = 0; k < 4; ++k) {
                if (!slot.present[k] || slot.kind[k] != kind) continue;
                const float dx = wrapped(slot.position[k].x - a.x, float(width()));
                const float dy = wrapped(slot.position[k].y - a.y, float(height()));
                // Whatever lies in another room counts as far away.
                const GenericPoint<float>& o = slot.position[k];
                const bool here = room_of(o.x, o.y) == room_of(a.x, a.y);
                const float d = dx * dx + dy * dy + (here ? 0.0f : 100.0f);
                if (d < best_d) {
                    best_d = d;
                    best = &slot;
                    where = {slot.position[k].x, slot.position[k].y};
                }
            }
        return best;
    }

    void tap(int index) {
        // Pressed now, released three frames later by release_taps.
        set_key(index, true);
    }
    void release_taps() {
        if (held[KEY_LEFT_ALT]) set_key(KEY_LEFT_ALT, false);
        if (held[KEY_LEFT_CONTROL] && !game->challenge_active) set_key(KEY_LEFT_CONTROL, false);
    }

    // One frame's decisions.
    void think() {
        const MapGame::avatar_t& a = game->avatar;
        if (game->challenge_active) {
            for (int k = 0; k < 4; ++k) set_key(k, false);
            // A person waits for "STARTED !!!"; presses during the announcement are all
            // stamped 0 and would make the first rates absurd.
            if (game->challenge_phase != 2) {
                set_key(KEY_LEFT_CONTROL, false);
                return;
            }
            const bool before = held[KEY_LEFT_CONTROL];
            set_key(KEY_LEFT_CONTROL, !held[KEY_LEFT_CONTROL]);  // as fast as a person can
            presses += !before && held[KEY_LEFT_CONTROL];
            return;
        }
        release_taps();
        point p{};
        if (nearest(OBJECT_FLY, p)) {
            const float dx = wrapped(p.x - a.x, float(width())), dy = p.y - a.y;
            const bool same_room = room_of(p.x, p.y) == room_of(a.x, a.y);
            if (same_room && std::fabs(dx) < 0.03f && std::fabs(dy) < 0.03f && a.mode == 0 &&
                !a.mode_request)
                tap(KEY_LEFT_ALT);
            go_to(p, true);
        } else if (nearest(OBJECT_ITEM, p)) {
            go_to(p, true);
        } else if (nearest(OBJECT_CHALLENGE_TARGET, p)) {
            if (a.on_spot && a.mode != 2 && room_of(a.x, a.y) == ROOM_D) {
                tap(KEY_LEFT_CONTROL);
            }
            go_to(p, true);
        }
    }
};

struct Outcome {
    bool finished = false;
    double play_ms = 0;
    int level = 0;
    double score = 0;
    std::string where;
};

Outcome play(uint32_t seed) {
    random_seed(seed);
    quiet_game game;
    Outcome out;
    Player player(game.game);
    // The press-start screen: left-control pressed and released starts play.
    game->state = 1;
    player.set_key(KEY_LEFT_CONTROL, true);
    player.frame += 3;
    player.set_key(KEY_LEFT_CONTROL, false);
    if (game->next_state != 4 || !game->reset_pending) return out;
    game->state = 5;
    player.frame = 0;
    double t = 0;
    uint32_t jitter = seed * 2654435761u + 1;
    const int frame_limit = 30 * 60 * 50;  // half an hour of play
    for (; player.frame < frame_limit; ++player.frame) {
        jitter = jitter * 1664525u + 1013904223u;
        t += 18.0 + 4.0 * double(jitter >> 8) / double(1u << 24);  // about 20 ms a frame
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ClickEventBuffer* free_buffer = game->click_buffer_ptrs[1];
        free_buffer->count = 0;
        MapGame::step(game.game, t, free_buffer);
        if (game->level == 4) {
            out.finished = true;
            break;
        }
        player.think();
    }
    out.play_ms = t;
    out.level = game->level;
    out.score = game->best_rate * 6.25;
    out.where = "avatar (" + std::to_string(game->avatar.x) + ", " +
                std::to_string(game->avatar.y) + ")";
    return out;
}

// One test per seed, so that the seeds run side by side.
class ScriptedPlayer : public testing::TestWithParam<uint32_t> {};

TEST_P(ScriptedPlayer, FinishesTheGame) {
    const uint32_t seed = GetParam();
    reset_gl();
    const Outcome o = play(seed);
    ASSERT_TRUE(o.finished) << "seed " << seed << ": stuck in level " << o.level << " after "
                            << o.play_ms / 1000 << " s, " << o.where;
    // About 8 presses a second: a score near 72 (the rate counts three presses over the
    // last two intervals; 16 a second would read 100).
    EXPECT_GT(o.score, 30.0) << "seed " << seed;
    EXPECT_LT(o.score, 100.0) << "seed " << seed;
    std::printf("seed %u: finished in %.1f s of play, score %.2f\n", seed, o.play_ms / 1000,
                o.score);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ScriptedPlayer,
                         testing::Values(1u, 2u, 3u, 5u, 8u, 13u, 21u, 34u, 55u, 89u));

}  // namespace
