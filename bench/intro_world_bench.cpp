// The game world's per-frame costs: one frame of agent steering plus the four fixed steps of
// motion for a full house of 16 agents, against the 20 ms frame period ("frame_percent" is the
// share of one frame period it takes), and map lookups near the map and a million map widths
// away (the wrap is closed-form, so both cost the same).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

#include "intro/agents.h"
#include "intro/game.h"
#include "intro/levels.h"
#include "library/random.h"

namespace {

// The shipped map at level 2 (five agents) with eleven more flies and agents beside them.
struct Sixteen {
    MapGame game;
    Sixteen() {
        random_seed(2026);
        game.next_level = 2;
        MapGame::reset_level(&game);
        for (unsigned n = 5; n < 16; ++n) {
            const unsigned number = 20 + n;
            MapGame::object_slot_t& slot = game.objects[number / 4];
            slot.present[number % 4] = true;
            slot.kind[number % 4] = OBJECT_FLY;
            slot.representation[number % 4] = REPRESENTATION_FLY;
            slot.position[number % 4] = {float(n % 4) - 1.5f, 6.0f + float(n / 4)};
            AgentGroup::create(game, n, number);
        }
        game.avatar.box = GenericAlignedBox<float>(-0.02f, 0.02f, 0.0225f, -0.0225f);
    }
};

void BM_agents_frame(benchmark::State& state) {
    Sixteen world;
    MapGame& game = world.game;
    float t = 0.0f;
    for (auto _ : state) {
        t += 0.01f;
        game.avatar.x = 0.3f * std::cos(t);
        game.avatar.y = 10.0f + 0.3f * std::sin(t);
        game.avatar.velocity = {-1.5e-4f * std::sin(t), 1.5e-4f * std::cos(t)};
        for (AgentGroup& g : game.agent_groups) AgentGroup::steer(g, game);
        for (int step = 0; step < 4; ++step)
            for (AgentGroup& g : game.agent_groups) AgentGroup::move(g, game);
        benchmark::ClobberMemory();
    }
    // elapsed / (iterations x 20 ms) x 100: the share of one frame period, in percent.
    state.counters["frame_percent"] = benchmark::Counter(
        double(state.iterations()) * 0.020 / 100.0, benchmark::Counter::kIsRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_agents_frame);

// Lookups per second around a point `widths` map widths away from the map.
void BM_neighbourhood(benchmark::State& state) {
    MapGame game;
    const float base = float(double(state.range(0)) * game.walls.width);
    float x = 0.0f;
    unsigned open = 0;
    for (auto _ : state) {
        x += 0.37f;
        if (x > 16.0f) x -= 16.0f;
        const WallNeighbourhood n = WallGrid::neighbourhood(game.walls, base + x, x * 0.5f);
        open += n.open(4);
        benchmark::DoNotOptimize(open);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_neighbourhood)->Arg(0)->Arg(1000000)->Arg(-1000000)->Arg(1000000000);

}  // namespace
