// Costs on the audio thread's path: evaluating an effect's receiver with nothing pending,
// receiving and evaluating a long run of messages, and one dispatch through libffi.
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
// `backlog` messages waiting ahead of the one evaluated. The cost per message must not grow
// with the length of the run.
void BM_ReceiveEvaluate(benchmark::State& state) {
    const int64_t run = state.range(0);
    const int64_t backlog = state.range(1);
    for (auto _ : state) {
        effect_like e;
        for (int64_t i = 0; i < backlog; ++i) e.receive(double(i));
        for (int64_t i = 0; i < run; ++i) {
            e.receive(double(i + backlog));
            stack_stamp now(e.r, double(i));
            e.r->eval_all_pending(e.r, &now.stamp);
        }
    }
    state.SetItemsProcessed(state.iterations() * run);
}
BENCHMARK(BM_ReceiveEvaluate)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 64}})
    ->Unit(benchmark::kMillisecond);

// One call through the prepared interface: handler(target, 1, stamp).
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

}  // namespace
