// The core library's hot paths: a log call below its threshold, an object's whole life on the
// current allocator, and a stack that keeps crossing a chunk boundary.
#include <benchmark/benchmark.h>

#include "library/log.h"
#include "library/memory.h"
#include "library/stack.h"

LOG_CATEGORY(BENCH_CORE);

namespace {

struct small_object {
    object_header header;
    int value[8];
};

void BM_SuppressedLogCall(benchmark::State& state) {
    log_initAndCheck(LOG_DEBUG, quil_log_module);  // resolved before timing, at root's threshold 5
    int value = 0;
    for (auto _ : state) {
        LOG(LOG_DEBUG, "not printed %d", value);
        benchmark::DoNotOptimize(++value);
    }
}
BENCHMARK(BM_SuppressedLogCall);

void BM_InstantiateRetire(benchmark::State& state) {
    for (auto _ : state) {
        void* object = object_instantiate(nullptr, sizeof(small_object));
        benchmark::DoNotOptimize(object);
        object_retire(object);
    }
}
BENCHMARK(BM_InstantiateRetire);

void BM_InstantiateRetireOnStorage(benchmark::State& state) {
    small_object storage{};
    for (auto _ : state) {
        void* object = object_instantiate(&storage, sizeof storage);
        benchmark::DoNotOptimize(object);
        object_retire(object);
    }
}
BENCHMARK(BM_InstantiateRetireOnStorage);

// One push past a full chunk makes a chunk, the pop gives it back: the worst case of both.
void BM_StackPushPopAcrossChunk(benchmark::State& state) {
    stack* s = stack_instantiate(nullptr);
    for (uint32_t i = 0; i < STACK_CHUNK_ENTRIES; ++i) s->push(s, nullptr);
    for (auto _ : state) {
        s->push(s, s);
        benchmark::DoNotOptimize(s->pop(s));
    }
    s->clear(s);
    object_retire(s);
}
BENCHMARK(BM_StackPushPopAcrossChunk);

void BM_StackPushPopWithinChunk(benchmark::State& state) {
    stack* s = stack_instantiate(nullptr);
    s->push(s, nullptr);
    for (auto _ : state) {
        s->push(s, s);
        benchmark::DoNotOptimize(s->pop(s));
    }
    s->clear(s);
    object_retire(s);
}
BENCHMARK(BM_StackPushPopWithinChunk);

}  // namespace
