// Cost of routing one input event: the key binding's signature test, and a whole listener tree
// as the demo builds it (source -> root binding "*" -> root listener -> key binding -> target).
#include <benchmark/benchmark.h>

#include "demos/system/event_listener.h"

namespace {

atom* word(const char* name) { return get_dictionary()->new_atom(get_dictionary(), name); }
typed_value atom_item(const char* name) { return {atom_get_value(word(name)), word("atom")}; }

event* key_event(const char* direction, const char* key) {
    event* e = key_event_instantiate(nullptr);
    e->items[1] = atom_item(direction);
    e->items[2] = atom_item(key);
    e->items[3] = {value_from_integer(0), word("integer")};
    return e;
}

void BM_KeySignatureMatch(benchmark::State& state) {
    event_binding* binding = event_binding_instantiate(nullptr);
    binding->set_signature(binding, "key ? ? *");
    event* e = key_event("down", "left");
    for (auto _ : state) benchmark::DoNotOptimize(binding->signature.match(&binding->signature, e));
}
BENCHMARK(BM_KeySignatureMatch);

int delivered;
void count_event(event_listener*, event*) { ++delivered; }

void BM_ListenerTree(benchmark::State& state) {
    event_listener* source = event_listener_instantiate(nullptr);
    event_listener* root = event_listener_instantiate(nullptr);
    event_listener* keys = event_listener_instantiate(nullptr);
    keys->handle = count_event;
    event_binding* root_binding = event_binding_instantiate(nullptr);
    root_binding->set_signature(root_binding, "*");
    root_binding->target = root;
    source->add_child(source, root_binding);
    // A few bindings that do not match, as a production might add, then the key binding.
    for (int i = 0; i < state.range(0); ++i) {
        event_binding* other = event_binding_instantiate(nullptr);
        other->set_signature(other, "mouse button ? *");
        other->target = keys;
        root->add_child(root, other);
    }
    event_binding* key_binding = event_binding_instantiate(nullptr);
    key_binding->set_signature(key_binding, "key ? ? *");
    key_binding->target = keys;
    root->add_child(root, key_binding);
    event* e = key_event("up", "escape");
    for (auto _ : state) source->handle(source, e);
    benchmark::DoNotOptimize(delivered);
}
BENCHMARK(BM_ListenerTree)->Arg(0)->Arg(8);

}  // namespace
