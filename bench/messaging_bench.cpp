// Costs on the audio thread's path: evaluating an effect's receiver with nothing pending,
// receiving and evaluating a long run of messages, and one dispatch through libffi, next to
// its anchors: a bare ffi_call through an interface prepared once, and a direct call.
#include <ffi.h>

#include <benchmark/benchmark.h>

#include "messaging/receiver.h"
#include "scripting/bytecode_stream.h"
#include "scripting/compile.h"
#include "scripting/dictionary.h"

namespace {

int sink;
void set_mode(receiver*, int mode, message_stamp*) { sink += mode; }

atom* intern(const char* name) {
    dictionary* d = get_dictionary();
    return d->new_atom(d, name);
}

// A receiver set up like an effect's: one selector with one integer argument.
struct effect_like {
    receiver storage;
    receiver* r;
    atom* selector;
    effect_like() {
        storage.header.mark = 0;
        r = receiver_instantiate_as_target(&storage);
        selector = intern("set-mode");
        bytecode_stream* description = compile_cstring("integer", nullptr);
        r->define(r, selector, description, reinterpret_cast<message_handler>(set_mode));
        object_retire(description);
    }
    ~effect_like() { object_retire(r); }
    void receive(double time) {
        bytecode_stream* m = bytecode_stream_instantiate(nullptr);
        m->append_integer(m, 1);
        m->append_atom(m, selector);
        message_stamp* stamp = message_stamp_instantiate(nullptr);
        stamp->time = time;
        r->receive(r, m, stamp);
    }
};

struct stack_stamp {
    message_stamp stamp;
    stack_stamp(receiver* target, double time) {
        stamp.header.mark = 0;
        message_stamp_instantiate(&stamp);
        stamp.target = target;
        stamp.time = time;
    }
    ~stack_stamp() { object_retire(&stamp); }
};

// What the audio effect does for every part of every buffer when nothing is pending.
void BM_EvalPendingEmpty(benchmark::State& state) {
    effect_like e;
    double t = 0;
    for (auto _ : state) {
        stack_stamp now(e.r, t);
        e.r->eval_all_pending(e.r, &now.stamp);
        stack_stamp horizon(e.r, t + 40);
        benchmark::DoNotOptimize(e.r->peek_earliest(e.r, &horizon.stamp));
        t += 40;
    }
}
BENCHMARK(BM_EvalPendingEmpty);

// A run of messages at increasing times, each received then evaluated when due; with
// `backlog` messages waiting ahead of the one evaluated. The receiver and the backlog are made
// once, outside the timing; each iteration carries the run on where the last one stopped. The
// cost per message must not grow with the length of the run.
void BM_ReceiveEvaluate(benchmark::State& state) {
    const int64_t run = state.range(0);
    const int64_t backlog = state.range(1);
    effect_like e;
    for (int64_t i = 0; i < backlog; ++i) e.receive(double(i));
    int64_t next = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < run; ++i, ++next) {
            e.receive(double(next + backlog));
            stack_stamp now(e.r, double(next));
            e.r->eval_all_pending(e.r, &now.stamp);
        }
    }
    state.SetItemsProcessed(state.iterations() * run);
    // Seconds per message ("n" is ns).
    state.counters["per_message"] = benchmark::Counter(
        double(state.iterations() * run), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReceiveEvaluate)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 64}})
    ->Unit(benchmark::kMillisecond);

// One call through the prepared interface: handler(target, 1, stamp), found by its selector.
void BM_Dispatch(benchmark::State& state) {
    effect_like e;
    bytecode_stream* m = compile_cstring("integer:1 set-mode", nullptr);
    stack_stamp stamp(e.r, 0);
    dispatcher* d = &e.r->dispatcher;
    for (auto _ : state) d->dispatch(d, &stamp.stamp, m);
    object_retire(m);
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_Dispatch);

// Anchor: the same handler through ffi_call with an interface prepared once and the argument
// values in place: what a dispatch cannot go below.
void BM_DispatchAnchorBareFfiCall(benchmark::State& state) {
    effect_like e;
    stack_stamp stamp(e.r, 0);
    ffi_type* types[] = {&ffi_type_pointer, &ffi_type_sint32, &ffi_type_pointer};
    ffi_cif cif;
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, 3, &ffi_type_void, types) != FFI_OK) {
        state.SkipWithError("ffi_prep_cif failed");
        return;
    }
    receiver* target = e.r;
    int32_t mode = 1;
    message_stamp* stamp_pointer = &stamp.stamp;
    void* values[] = {&target, &mode, &stamp_pointer};
    uint64_t result = 0;
    for (auto _ : state) ffi_call(&cif, FFI_FN(set_mode), &result, values);
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_DispatchAnchorBareFfiCall);

// Anchor: the handler called directly, through a pointer the compiler cannot see through.
void BM_DispatchAnchorDirectCall(benchmark::State& state) {
    effect_like e;
    stack_stamp stamp(e.r, 0);
    void (*volatile handler)(receiver*, int, message_stamp*) = set_mode;
    for (auto _ : state) handler(e.r, 1, &stamp.stamp);
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_DispatchAnchorDirectCall);

}  // namespace
