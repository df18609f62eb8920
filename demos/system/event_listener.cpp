// Event listeners and bindings: the default handle walks the children in the order they were
// added and gives the event to every matching binding's target; the targets may change the
// children of the listener being walked.
#include "demos/system/event_listener.h"

#include <vector>

#include "library/log.h"

LOG_CATEGORY(QUIL_DEMOS_SYSTEM_EVENT_LISTENER);

event_binding* event_binding_instantiate(event_binding* storage) {
    event_binding* self =
        static_cast<event_binding*>(object_instantiate(storage, sizeof(event_binding)));
    if (!self) return nullptr;
    self->signature.base.header.mark = 0;  // the embedded signature starts zeroed
    signature_instantiate(&self->signature);
    self->target = nullptr;
    self->set_signature = event_binding_set_signature;
    return self;
}

int event_binding_set_signature(event_binding* self, const char* text) {
    return event_from_text(&self->signature.base, text);
}

event_listener* event_listener_instantiate(event_listener* storage) {
    event_listener* self =
        static_cast<event_listener*>(object_instantiate(storage, sizeof(event_listener)));
    if (!self) return nullptr;
    self->children.header.mark = 0;  // made fresh, even when a subclass instantiated the record
    ordered_map_instantiate(&self->children);
    self->handle = event_listener_handle;
    self->add_child = event_listener_add_child;
    self->remove_child = event_listener_remove_child;
    return self;
}

namespace {

// A child as it stood when a walk began.
struct child_entry {
    ordered_map_key key;
    event_binding* binding;
};

}  // namespace

void event_listener_handle(event_listener* self, event* e) {
    // Targets may add or remove children of this very listener (a one-shot binding removes
    // itself), and a removed binding may be freed at once. So the walk holds no place inside
    // the map while a target runs: it visits the children present when it began, each only if
    // it is still a child under the same key when its turn comes. Children added meanwhile
    // first get the next event.
    child_entry few[8];
    std::vector<child_entry> many;
    child_entry* entries = few;
    const unsigned size = self->children.size(&self->children);
    if (size > sizeof few / sizeof few[0]) {
        many.resize(size);
        entries = many.data();
    }
    unsigned count = 0;
    ordered_map_iterator walk;
    walk.header.mark = 0;
    ordered_map_iterator* it = self->children.get_iterator(&self->children, &walk);
    for (ordered_map_result r = ordered_map_iterator_next(it); r.found && count < size;
         r = ordered_map_iterator_next(it)) {
        entries[count++] = {ordered_map_iterator_key(it), static_cast<event_binding*>(r.value)};
    }
    ordered_map_iterator_destroy(it);
    object_retire(it);

    for (unsigned i = 0; i < count; ++i) {
        if (!entries[i].binding) continue;
        if (i > 0) {  // the first cannot have been touched yet
            ordered_map_result now = self->children.get(&self->children, entries[i].key);
            if (!now.found || now.value != entries[i].binding) continue;  // removed meanwhile
        }
        event_binding* child = entries[i].binding;
        if (child->signature.match(&child->signature, e) && child->target)
            child->target->handle(child->target, e);
    }
}

void event_listener_add_child(event_listener* self, event_binding* child) {
    if (!child) {
        LOG(LOG_ERROR, "listener is null.");
        return;
    }
    self->children.append(&self->children, child);
}

void event_listener_remove_child(event_listener* self, event_binding* child) {
    ordered_map_iterator walk;
    walk.header.mark = 0;
    ordered_map_iterator* it = self->children.get_iterator(&self->children, &walk);
    bool found = false;
    ordered_map_key key = 0;
    for (ordered_map_result r = ordered_map_iterator_next(it); r.found;
         r = ordered_map_iterator_next(it)) {
        if (r.value == child) {
            found = true;
            key = ordered_map_iterator_key(it);
            break;
        }
    }
    ordered_map_iterator_destroy(it);
    object_retire(it);
    if (found) self->children.remove(&self->children, key);
}

event_listener* get_default_event_listener() {
    static event_listener* listener = event_listener_instantiate(nullptr);
    return listener;
}
