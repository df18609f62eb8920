// intro/agents: steering, planning, vision and fixed-step motion of the agents.
//
// Numbers follow the game's single-precision rules: fields and stored intermediates are floats,
// cos, sin and square roots are the float functions, and every random number comes from the
// process-wide generator in a fixed order, so a seeded generator repeats a run exactly.
#include "intro/agents.h"

#include <cmath>

#include "intro/game.h"
#include "library/float_math.h"
#include "library/random.h"

namespace {

// Single-precision pi, used as the upper bound of the wander spread in plan.
constexpr float pi_f = 3.14159265358979323846f;
// Each object slot holds four sub-objects, so valid object indices run from 0 to four times the
// slot count minus one.
constexpr unsigned object_count = MapGame::object_slot_count * 4;
// Watching agents whose alarm reaches this flee; below it they may seek. Both plan and seeking
// test against it.
constexpr float alarm_to_flee = 1.68f;

// u: a random value scaled to [0, 1]; u': scaled to [0, 1).
double random_unit() { return double(random_next()) / 4294967295.0; }
double random_unit_open() { return double(random_next()) * (1.0 / 4294967296.0); }

// A NaN v passes through unchanged, because both comparisons fail; update_vision tests for NaN
// before clamping.
float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

float length(GenericPoint<float> v) { return float_sqrt(v.x * v.x + v.y * v.y); }

// The object an agent drives, or null when the index lies outside the slots.
struct object_ref {
    MapGame::object_slot_t* slot;
    unsigned index;
};
// An object index is the slot times 4 plus the sub-object. For example, 9 drives sub-object 1 of
// slot 2.
object_ref driven(MapGame& game, uint32_t object) {
    if (object >= object_count) return {nullptr, 0};
    return {&game.objects[object / 4], object % 4};
}

// The chain may end in null or loop back to its head. The walk stops at either, so a null chain
// seeks nothing.
bool seeks(const List<MapGameRepresentation>* sought, MapGameRepresentation r) {
    for (const List<MapGameRepresentation>* node = sought; node;) {
        if (node->value == r) return true;
        node = node->next;
        if (node == sought) break;
    }
    return false;
}

// Fills the agent's 16 vision bins from the avatar's speed and distance, then raises or lowers its
// alarm. Calls heading, which draws random numbers when the agent is at rest.
void update_vision(AgentGroup& g, MapGame& game, unsigned i) {
    const GenericPoint<float> h = AgentGroup::heading(g, i);
    const float half = g.view_half_angle[i];
    // The bins split the view of 2 * half into 16 equal sectors of half / 8.
    const float w = half * 0.125f;
    const MapGame::avatar_t& a = game.avatar;
    // The heading against the avatar's position itself, not its offset from the agent.
    const float c = h.x * a.x + h.y * a.y;
    const float dx = a.x - g.motion[i].position.x, dy = a.y - g.motion[i].position.y;
    const float distance = float_sqrt(dx * dx + dy * dy);
    const float speed = length(a.velocity);
    float sum = 0.0f;
    for (unsigned j = 0; j < AgentGroup::vision_bins; ++j) {
        const float theta = float(j) * w - half;
        const float lo = float_cos(theta), hi = float_cos(theta + w);
        float r = 0.0f;
        // A bin fires only when c lies between the cosines of its two edges, lo inclusive and hi
        // exclusive.
        if (lo <= c && c < hi) {
            r = float(60.0 * double(speed) / game.item_size * double(a.box.right - a.box.left) *
                      16.0 / double(distance) + 0.25);
            // Standing still on the agent gives 0/0: nothing seen. Moving on it sees all.
            r = std::isnan(r) ? 0.0f : clampf(r, 0.0f, 16.0f);
        }
        // Each bin keeps its new reading minus 0.81 of its previous value.
        g.vision[i][j] = r - 0.81f * g.vision[i][j];
        sum += g.vision[i][j];
    }
    // Multiplying by 0.0625 gives the mean over the 16 bins. From alarm 1, two alarmed frames give
    // 1.39 and then 1.9321, which passes alarm_to_flee.
    if (sum * 0.0625f >= 0.015f) {
        g.alarm[i] *= 1.39f;
        g.impatience[i] = g.alarm[i] * g.impatience[i] * 1.001f;
    } else {
        g.alarm[i] *= 0.96f;
    }
    // The clamp keeps alarm in [1, 4], so the gain in steer never drops below force_gain times the
    // base.
    g.alarm[i] = clampf(g.alarm[i], 1.0f, 4.0f);
}

// Bins that saw little of the avatar's motion weigh most: the agent turns away from it.
float flee_angle(const AgentGroup& g, unsigned i) {
    float top = 0.0f;
    // The top starts at 0, so every weight below is at least 0 even when bins are negative.
    for (float v : g.vision[i]) top = v > top ? v : top;
    float weight[AgentGroup::vision_bins];
    float total = 0.0f;
    for (unsigned j = 0; j < AgentGroup::vision_bins; ++j) {
        weight[j] = top - g.vision[i][j];
        total += weight[j];
    }
    // Draws a bin with chance in proportion to its weight. For example, with 16 weights of 1 a
    // draw of 8 starts r at 7, and the walk stops at k = 7 with r = 0. The angle is then 7 * half
    // / 8 - half, which is -half / 8.
    float r = float(random_unit_open() * double(total)) - weight[0];
    unsigned k = 0;
    while (r > 0.0f && k < 15) {
        ++k;
        r -= weight[k];
    }
    // Float rounding can leave r above 0 after all 16 weights; the far edge then stands.
    if (r > 0.0f) k = 16;
    const float half = g.view_half_angle[i];
    return float(k) * half / 8.0f - half + r;
}

void release_lists(AgentGroup& g, unsigned i) {
    List<MapGameAgentAction>::destroy(g.actions[i]);
    // current_action points into the action ring, so it is cleared together with that ring.
    g.current_action[i] = nullptr;
    List<MapGameRepresentation>::destroy(g.sought[i]);
}

}  // namespace

GenericPoint<float> AgentGroup::heading(const AgentGroup& group, unsigned slot) {
    const GenericPoint<float> v = group.motion[slot].velocity;
    const float len = length(v);
    // At rest the heading is random, so it uses up generator draws and moves the seeded sequence
    // along.
    if (len > 0.0f) return {v.x / len, v.y / len};
    GenericPoint<float> d;
    random_direction(&d.x, &d.y);
    return d;
}

void AgentGroup::plan(AgentGroup& g, MapGame& game, unsigned i, MapGameAgentAction& action) {
    // Together with the test at the end of the loop this allows 9 tries. scale flips sign and
    // grows by 1% on each try.
    int retries = 8;
    float scale = 1.0f;
    const float s = float(game.item_size);
    for (;;) {
        const GenericPoint<float> p = g.motion[i].position;
        const GenericPoint<float> h = heading(g, i);
        bool chosen = false;
        GenericPoint<float> target = p;
        const bool alarmed = (g.behaviour[i] & AGENT_WATCHES) && g.alarm[i] >= alarm_to_flee;
        // Only alarmed agents scale by alarm. They never reach the seek branch, because it
        // requires alarm below the same threshold.
        if (alarmed) scale *= g.alarm[i];

        if ((g.behaviour[i] & AGENT_SEEKS) && g.alarm[i] < alarm_to_flee) {
            const float cv = float_cos(g.view_half_angle[i]);
            float m = 0.0f;
            // Restless agents draw a minimum squared distance. 0.9u + 0.1 lies in [0.1, 1], so m
            // lies in [0.065, 0.65]: u = 0 gives 0.65 and u = 1 is clamped up to 0.065. Other
            // agents make no draw here, which changes the random order.
            if (g.restlessness[i] >= 6.6f)
                m = clampf(float(-0.65 * std::log10(0.9 * random_unit() + 0.1)), 0.065f, 1.0f);
            // The minimum never exceeds the range minus 8 cells and is floored at 0. Objects are
            // accepted with squared distance in [lo_seek, seek_range_sq].
            const float upper = g.seek_range_sq[i] - 8.0f * s;
            const float lo = m > upper ? upper : m;
            const float lo_seek = lo < 0.0f ? 0.0f : lo;
            const float hi = g.seek_range_sq[i];
            bool found = false;
            float best_d2 = 0.0f;
            GenericPoint<float> best = {0.0f, 0.0f};
            for (const MapGame::object_slot_t& slot : game.objects) {
                for (unsigned k = 0; k < 4; ++k) {
                    if (!slot.present[k] || !seeks(g.sought[i], slot.representation[k])) continue;
                    const float dx = slot.position[k].x - p.x, dy = slot.position[k].y - p.y;
                    const float d2 = dx * dx + dy * dy;
                    // c is the offset's projection on the unit heading and must lie between
                    // cos(view_half_angle) and 1.
                    const float c = h.x * dx + h.y * dy;
                    // Of equally near objects the last visited wins.
                    if (lo_seek <= d2 && d2 <= hi && cv <= c && c <= 1.0f &&
                        (!found || d2 <= best_d2)) {
                        found = true;
                        best_d2 = d2;
                        best = slot.position[k];
                    }
                }
            }
            // When only the per-try flip changes scale, scale² is 1.0201^(try - 1). This passes
            // 1.1 on the sixth try (about 1.1046), so only the first five tries can seek.
            if (found && scale * scale <= 1.1f) {
                // A far target calms the agent down to a floor of 1, and a near one makes it 7%
                // more restless. Restlessness of 6.6 or more turns on the minimum distance above.
                if (best_d2 > 2.0f * s) {
                    const float lowered = 0.92f * g.restlessness[i];
                    g.restlessness[i] = lowered > 1.0f ? lowered : 1.0f;
                } else {
                    g.restlessness[i] *= 1.07f;
                }
                if (best_d2 > 0.0f) {
                    target = best;
                    chosen = true;
                } else {
                    // Standing exactly on the object gives no target. The wander step that follows
                    // is shrunk to 0.35 of its size.
                    scale *= 0.35f;
                }
            }
        }

        if (!chosen) {
            // When not fleeing, (0.5 - u') lies in (-0.5, 0.5], so the turn stays within half the
            // spread. With alarm 1 and half 0.95π, the spread clamps to π and the turn stays
            // within ±π/2.
            const float angle =
                alarmed ? flee_angle(g, i)
                        : float((0.5 - random_unit_open()) *
                                double(clampf(g.alarm[i] * g.view_half_angle[i], 0.0f, pi_f)));
            // The log term lies in [0, 0.15], so the step is 0.015 to 0.15 cells times scale. On
            // even tries scale is negative and the step points backward.
            const float step =
                clampf(float(-0.15 * std::log10(0.9 * random_unit() + 0.1)), 0.015f, 0.5f) *
                scale;
            const float ca = float_cos(angle), sa = float_sin(angle);
            // The heading is turned by the angle and stretched by the step.
            target = {p.x + step * (h.x * ca - h.y * sa), p.y + step * (h.x * sa + h.y * ca)};
        }

        action = {target.x, target.y, 0};
        scale *= -1.01f;
        // Targets on walls are tried again; the ninth try stands wherever it lies. An empty
        // map has no cells to test: the first target stands.
        const WallNeighbourhood n = WallGrid::neighbourhood(game.walls, target.x, target.y);
        if (!n.empty && n.open(4) == 0 && --retries >= 0) continue;
        break;
    }
    // A fresh plan restarts the impatience count that steer uses to force a replan.
    g.impatience[i] = 1.0f;
}

void AgentGroup::steer(AgentGroup& g, MapGame& game) {
    const double k = 0.15 * game.tuning_d;
    // Alarmed agents push harder, because gain grows with alarm up to 4 times.
    const float base = float(k * k);
    const float s = float(game.item_size);
    for (unsigned i = 0; i < slots; ++i) {
        if (!g.present[i]) continue;
        const float gain = base * g.force_gain[i] * g.alarm[i];
        const object_ref o = driven(game, g.object[i]);
        // The agent first takes its object's position, which it reads back after anything else has
        // moved it.
        if (o.slot && o.slot->present[o.index]) g.motion[i].position = o.slot->position[o.index];
        const bool plans = (g.behaviour[i] & AGENT_PLANS) != 0;

        // A planning agent with no queue gets a queue holding one fresh target.
        if (plans && !g.actions[i]) {
            MapGameAgentAction fresh{};
            plan(g, game, i, fresh);
            List<MapGameAgentAction>::insert(g.actions[i], fresh);
        }
        if (g.actions[i]) {
            // With no node being followed yet, following starts at the node after the queue head.
            if (!g.current_action[i]) g.current_action[i] = g.actions[i]->next;
            List<MapGameAgentAction>* current = g.current_action[i];
            const GenericPoint<float> p = g.motion[i].position;
            const MapGameAgentAction& a = current->value;
            // The agent has arrived when it is within s on both axes of the target.
            const bool inside = a.x - s <= p.x && p.x <= a.x + s && a.y - s <= p.y && p.y <= a.y + s;
            if (inside) {
                if (a.hold == 0) {
                    g.current_action[i] = current->next;
                    // Coming back around to the first node triggers a replan written into that
                    // same node.
                    if (plans && g.current_action[i] == g.actions[i]->next)
                        plan(g, game, i, g.current_action[i]->value);
                }
            } else {
                // From 1, impatience passes 3 after 111 frames away from the target, because
                // 1.01^111 ≈ 3.02. Vision can speed this up.
                if (plans) g.impatience[i] *= 1.01f;
                const GenericPoint<float> d = {a.x - p.x, a.y - p.y};
                const float len = length(d);
                const GenericPoint<float> u = {d.x / len, d.y / len};
                // Full gain applies while the target is farther than 300 ms of travel at the
                // current speed. For example, at 0.01 cells/ms that is 3 cells. Nearer than that,
                // 80% applies.
                const float f = len > 300.0f * length(g.motion[i].velocity) ? gain : 0.8f * gain;
                // Impatience boosts the push by at most 1.9 times.
                const float patience = clampf(g.impatience[i], 0.0f, 1.9f);
                g.force[i] = {f * u.x * patience, f * u.y * patience};
            }
            if (plans) {
                if (g.behaviour[i] & AGENT_WATCHES) update_vision(g, game, i);
                // A planning agent that grows too impatient replans the node it is following, in
                // place.
                if (g.impatience[i] > 3.0f) plan(g, game, i, g.current_action[i]->value);
            }
        }
        // Drag of 0.045 times the velocity applies to every present agent, whether or not it has a
        // queue.
        g.force[i].x -= 0.045f * g.motion[i].velocity.x;
        g.force[i].y -= 0.045f * g.motion[i].velocity.y;
    }
}

void AgentGroup::move(AgentGroup& g, MapGame& game) {
    // Each step lasts step_ms, which is the ms unit of the velocity and acceleration fields.
    const float dt = float(game.step_ms);
    const float half = dt / 2.0f;
    for (unsigned i = 0; i < slots; ++i) {
        if (!g.present[i]) continue;
        const object_ref o = driven(game, g.object[i]);
        if (!o.slot || !o.slot->present[o.index]) continue;
        motion_t& m = g.motion[i];
        m.position = o.slot->position[o.index];
        const GenericPoint<float> a = {g.force[i].x / g.mass[i], g.force[i].y / g.mass[i]};
        // The velocity takes a half step with the last step's acceleration, the position moves
        // with it, and then the new acceleration from force / mass completes the velocity.
        const GenericPoint<float> vh = {m.velocity.x + half * m.acceleration.x,
                                        m.velocity.y + half * m.acceleration.y};
        m.position.x += dt * vh.x;
        m.position.y += dt * vh.y;
        m.velocity = {vh.x + half * a.x, vh.y + half * a.y};
        m.acceleration = a;
        // The object takes the new position, which steer reads back on the next frame.
        o.slot->position[o.index] = m.position;
    }
}

void AgentGroup::reset(AgentGroup& g) {
    for (unsigned i = 0; i < slots; ++i) {
        g.present[i] = false;
        release_lists(g, i);
        g.behaviour[i] = 0;
        g.impatience[i] = 1.0f;
        g.force_gain[i] = 1.0f;
        // These defaults give a view of ±60° and a squared seek range of 0.25. create widens the
        // view for its agents.
        g.view_half_angle[i] = float(3.14159265358979323846 / 3.0);
        g.seek_range_sq[i] = 0.25f;
        g.restlessness[i] = 1.0f;
        g.alarm[i] = 1.0f;
    }
}

bool AgentGroup::create(MapGame& game, unsigned n, uint32_t object) {
    // Groups are searched in order and slots in order, so the first free slot of the first group
    // with one is taken.
    for (AgentGroup& g : game.agent_groups) {
        for (unsigned i = 0; i < slots; ++i) {
            if (g.present[i]) continue;
            release_lists(g, i);  // a slot freed without a reset may still hold lists
            g.present[i] = true;
            g.object[i] = object;
            // Motion, alarm, impatience and vision are not set here. They keep what reset or the
            // slot's last agent left.
            g.force[i] = {0.0f, 0.0f};
            g.mass[i] = 2.0f;
            g.behaviour[i] = AGENT_PLANS | AGENT_SEEKS | AGENT_WATCHES;
            g.force_gain[i] = 0.75f;
            g.view_half_angle[i] = float(0.95 * 3.14159265358979323846);
            // Items for all; the odd ones seek flies first, as a chain 3 -> 2.
            List<MapGameRepresentation>* items = new List<MapGameRepresentation>(2, nullptr);
            // Even-numbered agents seek only items.
            g.sought[i] = (n % 2) ? new List<MapGameRepresentation>(3, items) : items;
            return true;
        }
    }
    return false;
}
