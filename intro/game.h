// intro/game: the game record. MapGame holds the whole state of the game (tuning values, the
// key-press challenge, the game clock, the map, the level, the avatar, the object slots, the
// agent groups, the screen state and the click buffers shared with the audio thread); it is
// built once when the video effect gets its area and reached through intro_game. The map is
// read from a PNG through the url layer into a WallGrid, one flag per pixel.
//
// The record owns what it points to: the map cells, the avatar's picked list and the agents'
// lists are released with it and by the resets that drop them.
#pragma once

#include <atomic>
#include <cstdint>

#include "intro/agents.h"
#include "intro/containers.h"
#include "intro/decay_envelope.h"
#include "intro/walls.h"

struct image;
namespace visuals {
class Mesh;
struct Transform;
}  // namespace visuals

// One 2 x 2 block of map pixels: flag (X mod 2) + 2 (Y mod 2) is 1 for floor, 0 for a wall.
// Only the four flags are kept: one byte a map pixel (for even sizes), a quarter of the 32-bit
// picture the map is read from, whose size the picture loader bounds.
struct WallCell {
    uint8_t flags[4];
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

// Click times in ms, handed from the frame to the audio thread (two per game record).
struct ClickEventBuffer : GrowBuffer<double> {
    ClickEventBuffer() : GrowBuffer<double>(256) {}
};

struct MapGame {
    using agent_action_t = MapGameAgentAction;
    using object_representation_t = MapGameRepresentation;

    struct avatar_t {
        // The avatar's model matrix: its view position, turned toward the keys last held.
        struct Transform : Promise<visuals::Transform> {
            avatar_t* avatar;
            MapGame* game;  // set by the builder of the avatar's render units before each use
            explicit Transform(avatar_t* a) : avatar(a), game(nullptr) {}
            void fulfil(visuals::Transform& transform) override;
        };
        // The avatar's head: a coloured wedge made from its box.
        struct Head : Promise<visuals::Mesh> {
            avatar_t* avatar;
            MapGame* game;  // set by the builder of the avatar's render units before each use
            explicit Head(avatar_t* a) : avatar(a), game(nullptr) {}
            void fulfil(visuals::Mesh& mesh) override;
        };

        bool present = false;
        float x = 0.0f;
        float y = 0.0f;
        GenericPoint<float> velocity = {0.0f, 0.0f};      // map units per ms
        GenericPoint<float> acceleration = {0.0f, 0.0f};  // the previous fixed step's force
        GenericPoint<float> force = {0.0f, 0.0f};
        GenericAlignedBox<float> box;
        List<int>* picked = nullptr;  // values of the objects picked up
        double last_pickup = 0.0;     // -1e20: never
        double door_time = 0.0;
        int door_id = 0;
        bool door_lock = false;
        double spot_time = 0.0;
        // Until the first touch of the challenge target: base 0, so always 0.
        DecayEnvelope glow = DecayEnvelope::from_fields(0.0, 0.0, double(0.01f), double(1e20f));
        bool on_spot = false;
        int mode = 0;  // 0 normal, 1 dash, 2 challenge
        int requested_mode = 0;
        bool mode_request = false;
        double mode_start = 0.0;
        bool keys[4] = {};    // cursor keys held: left, right, up, down
        bool facing[4] = {};  // the last non-empty set of held cursor keys
        Transform transform{this};
        Head head{this};

        avatar_t() = default;
        avatar_t(const avatar_t&) = delete;
        avatar_t& operator=(const avatar_t&) = delete;

        // The held keys as a direction: left (-scale, 0), right (scale, 0), up (0, scale),
        // down (0, -scale), summed (not normalised).
        static GenericPoint<float> direction(const bool keys[4], float scale);
    };

    // Four objects: items, blocks, doors, flies and the challenge target.
    struct object_slot_t {
        bool present[4] = {};
        int32_t kind[4] = {};
        object_representation_t representation[4] = {};
        int32_t value[4] = {};
        int32_t link[4] = {};
        GenericAlignedBox<float> box[4];
        GenericPoint<float> position[4] = {};
    };

    static constexpr unsigned object_slot_count = 21;
    static constexpr unsigned agent_group_count = 4;

    double step_ms = 20.0;
    double tuning_d = 0.02;
    double item_size = double(0.0075f);
    bool challenge_active = false;
    double challenge_phase_start = 0.0;
    int challenge_phase = 0;  // 1 announce, 2 counting
    bool challenge_over = false;
    double challenge_elapsed = 0.0;
    unsigned press_count = 0;
    double last_press_time = 0.0;
    double last_interval = 0.0;
    double last_two_intervals = 0.0;
    double max_rate = 0.0;
    double best_rate = 0.0;  // the score, presses per second
    double sampled_rate = 0.0;
    double sample_time = 0.0;
    double clock = 0.0;  // game clock, ms
    WallGrid walls = {nullptr, 0, 0, 0};
    const char* map_path = nullptr;
    int scan_for_start = 0;
    int start_x = 0;
    int start_y = 0;
    int level = 0;
    double level_start = 0.0;
    int next_level = 0;
    bool reset_pending = false;
    avatar_t avatar;
    float view_x = 0.0f;
    float view_y = 0.0f;
    float view_scale = 2.0f;
    object_slot_t objects[object_slot_count];
    AgentGroup agent_groups[agent_group_count] = {};
    unsigned state = 0;  // 0 title, 1 press start, 4 pre-roll, 5 play, 6 game over, 7 held
    unsigned next_state = 0;
    bool state_change_pending = true;
    double state_start = 0.0;
    // Written by the frame when a screen is installed, read by the audio thread.
    std::atomic<double> audio_base{0.0};
    // Written by the audio thread (sample frames rendered since construction).
    std::atomic<double> audio_samples{0.0};
    // Written from the audio format (possibly on the audio thread); nothing reads it.
    std::atomic<int> audio_frames{0};
    ClickEventBuffer click_buffers[2];
    ClickEventBuffer* click_buffer_ptrs[2] = {&click_buffers[0], &click_buffers[1]};
    // The buffer the audio thread reads; flipped by the frame.
    std::atomic<uint8_t> click_selector{0};

    // Construction values, the built-in map configuration and the map read from map_path.
    MapGame();
    // Releases the map cells, the picked list and the agents' lists.
    ~MapGame();
    MapGame(const MapGame&) = delete;
    MapGame& operator=(const MapGame&) = delete;

    // The level setups (intro/levels).
    // Places n items in a grid around (x0, y0), into the first free sub-objects.
    static void place_item_grid(MapGame* game, float x0, float y0, unsigned n);
    // Places the objects of game->level into the free sub-objects.
    static void setup_level(MapGame* game);
    // Installs next_level: clears every object and agent, then sets the new level up.
    static void reset_level(MapGame* game);
    // One video frame of play (intro/game_step): elapsed is the ms since play began,
    // click_buffer the click buffer free this frame.
    static void step(MapGame* game, double elapsed, ClickEventBuffer* click_buffer);
};

// The game record, or null before the video effect's set_area and after its close.
extern MapGame* intro_game;

// Builds a new record (screen 0 requested) into intro_game; a record already there is
// destroyed first.
void intro_create_game();
// Destroys the record intro_game points to, if any, and clears intro_game.
void intro_destroy_game();
// The production's start and close hooks.
bool intro_start();
bool intro_stop();

// The built-in map configuration.
constexpr const char* intro_map_path = "data/map2.png";
