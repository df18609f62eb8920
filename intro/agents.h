// intro/agents: the computer-driven agents. An agent has no looks of its own: it drives one
// object of the game record's slots like a small body with mass, velocity and force. Each
// frame it steers toward the target of its plan queue, planning anew when it gets there or
// grows impatient: it seeks objects of the representations it likes, wanders in random steps,
// and flees when what it sees of the avatar's motion alarms it. Each fixed game step then
// moves every agent by velocity Verlet. Four groups of four slots live in the game record.
#pragma once

#include <cstdint>

#include "intro/containers.h"

struct MapGame;

// One plan step: a target in map cells; hold 0 means done once the agent gets there.
struct MapGameAgentAction {
    float x;
    float y;
    int32_t hold;
};
// How an object is drawn and what agents seek: 1 door, 2 item, 3 fly, 4 challenge target.
using MapGameRepresentation = int32_t;

enum : int32_t {
    AGENT_PLANS = 1,
    AGENT_SEEKS = 2,
    AGENT_WATCHES = 4,
};

struct AgentGroup {
    static constexpr unsigned slots = 4;
    static constexpr unsigned vision_bins = 16;

    struct motion_t {
        GenericPoint<float> position;      // map cells
        GenericPoint<float> velocity;      // cells per ms
        GenericPoint<float> acceleration;  // cells per ms squared
    };

    bool present[slots];
    uint32_t object[slots];  // object slot * 4 + sub-object
    motion_t motion[slots];
    GenericPoint<float> force[slots];
    float mass[slots];
    List<MapGameAgentAction>* actions[slots];         // the plan queue: a ring of one node
    List<MapGameAgentAction>* current_action[slots];  // the node followed, or null
    int32_t behaviour[slots];                         // AGENT_PLANS | AGENT_SEEKS | AGENT_WATCHES
    float impatience[slots];
    float force_gain[slots];
    float view_half_angle[slots];
    float seek_range_sq[slots];
    List<MapGameRepresentation>* sought[slots];  // a chain of sought representations
    float restlessness[slots];
    float vision[slots][vision_bins];
    float alarm[slots];

    // One frame of steering for the four slots.
    static void steer(AgentGroup& group, MapGame& game);
    // Chooses a new target for one agent into action; its impatience becomes 1.
    static void plan(AgentGroup& group, MapGame& game, unsigned slot,
                     MapGameAgentAction& action);
    // One fixed step of motion for every present agent whose object is present.
    static void move(AgentGroup& group, MapGame& game);
    // The reset of a new game or level: no agents, the lists they held released.
    static void reset(AgentGroup& group);
    // Makes the n-th agent of a level (n from 0) in the first free slot of the game's groups,
    // driving the object `object`. False when all slots are taken.
    static bool create(MapGame& game, unsigned n, uint32_t object);
    // The heading of a slot: its velocity direction, or a random direction at rest.
    static GenericPoint<float> heading(const AgentGroup& group, unsigned slot);
};
