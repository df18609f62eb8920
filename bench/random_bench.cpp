// Cost of one draw from the shared generator, alone and with a second thread drawing at once
// (the main thread and the audio thread do so in the intro).
#include "library/random.h"

#include <benchmark/benchmark.h>

static void BM_random_next(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(random_next());
}
BENCHMARK(BM_random_next);
BENCHMARK(BM_random_next)->Threads(2);
