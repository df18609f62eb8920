// Compiling the texts that effects and the demo send: six tokens, plain and as an address.
#include <benchmark/benchmark.h>

#include "scripting/compile.h"

namespace {

// Each iteration compiles the same text and retires the stream at once, so the timing covers
// building and releasing one stream and no streams pile up.
void BM_CompileSixTokenText(benchmark::State& state) {
    for (auto _ : state) {
        bytecode_stream* s = compile_cstring("integer:1 set-mode 0 route effect route", nullptr);
        benchmark::DoNotOptimize(s);
        object_retire(s);
    }
}
BENCHMARK(BM_CompileSixTokenText);

void BM_CompileSixTokenAddressString(benchmark::State& state) {
    string text;
    text.header.mark = 0;
    // The string lives on the stack, so it is instantiated in place once and retired after the
    // loop, not on every iteration.
    string_instantiate(&text);
    text.set(&text, "/effect/0 set-mode integer:1 float:0.5 go now");
    for (auto _ : state) {
        bytecode_stream* s = compile_osc_string(&text, nullptr);
        benchmark::DoNotOptimize(s);
        object_retire(s);
    }
    object_retire(&text);
}
BENCHMARK(BM_CompileSixTokenAddressString);

void BM_InternKnownAtom(benchmark::State& state) {
    dictionary* d = get_dictionary();
    // Times repeated lookup of the same name, with the dictionary fetched once outside the loop.
    for (auto _ : state) benchmark::DoNotOptimize(d->get_atom(d, "set-mode"));
}
BENCHMARK(BM_InternKnownAtom);

}  // namespace
