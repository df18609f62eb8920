// Messaging classes: numbered instances routed from the demo's router under the class name.
#include "messaging/class.h"

#include <cstdlib>

#include "demos/system/demo.h"
#include "library/log.h"
#include "library/ordered_map.h"
#include "messaging/router.h"
#include "scripting/dictionary.h"

LOG_CATEGORY(QUIL_MESSAGING_CLASS);

namespace {

// Class name atoms to their classes; made on first use, never emptied.
ordered_map* registry() {
    static ordered_map* classes = [] {
        push_allocator(malloc_allocator_get());
        ordered_map* map = ordered_map_instantiate(nullptr);
        pop_allocator();
        return map;
    }();
    return classes;
}

}  // namespace

messaging_class* class_get(const char* name) {
    if (!name) return nullptr;
    dictionary* dict = get_dictionary();
    atom* a = dict->new_atom(dict, name);
    ordered_map* classes = registry();
    uintptr_t key = reinterpret_cast<uintptr_t>(a);
    ordered_map_result found = classes->get(classes, key);
    if (found.found) return static_cast<messaging_class*>(found.value);

    auto* c = static_cast<messaging_class*>(calloc(1, sizeof(messaging_class)));
    if (!c) return nullptr;
    c->name = a;
    // Classes live as long as the process: their router must not come from an allocator a
    // caller has pushed for a while.
    push_allocator(malloc_allocator_get());
    c->instances = wildcard_router_instantiate(nullptr);
    pop_allocator();
    c->attach = class_attach_instance;
    c->counter = 0;
    classes->set(classes, key, c);

    router* root = &get_demo()->router.base;
    root->set_child(root, a, &c->instances->base.base);
    return c;
}

atom* class_attach_instance(messaging_class* self, receiver* instance) {
    if (!self || !instance) return nullptr;
    uint32_t n = self->counter++;
    dictionary* dict = get_dictionary();
    atom* name = dict->new_number_atom(dict, n);
    router* instances = &self->instances->base;
    instances->set_child(instances, name, instance);
    instance->detach = class_detach_instance;
    LOG(LOG_TRACE, "added instance '%s' of class '%s'", atom_get_name(name), atom_get_name(self->name));
    return name;
}

void class_detach_instance(receiver* instance) {
    if (!instance) return;
    ordered_map* classes = registry();
    for (unsigned i = 0, n = classes->size(classes); i < n; ++i) {
        auto* c = static_cast<messaging_class*>(classes->get_nth(classes, i).value);
        router* instances = &c->instances->base;
        ordered_map_iterator* it = instances->slots.get_iterator(&instances->slots, nullptr);
        if (!it) continue;
        // A slot left without a child is passed over by broadcasts and answered as an unknown
        // route, like a name never given. Replacing a child changes no entry of the walk.
        for (ordered_map_result s = ordered_map_iterator_next(it); s.found;
             s = ordered_map_iterator_next(it)) {
            auto* slot = static_cast<router_slot*>(s.value);
            if (slot && slot->child == instance)
                instances->set_child(instances, slot->selector, nullptr);
        }
        ordered_map_iterator_destroy(it);
        object_retire(it);
    }
    instance->detach = nullptr;
}
