// Event listeners and bindings: the default handle walks the children in the order they were
// added and gives the event to every matching binding's target.
#include "demos/system/event_listener.h"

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

void event_listener_handle(event_listener* self, event* e) {
    // The iterator keeps its place when a target adds or removes other children meanwhile.
    ordered_map_iterator walk;
    walk.header.mark = 0;
    ordered_map_iterator* it = self->children.get_iterator(&self->children, &walk);
    for (ordered_map_result r = ordered_map_iterator_next(it); r.found;
         r = ordered_map_iterator_next(it)) {
        event_binding* child = static_cast<event_binding*>(r.value);
        if (!child) continue;
        if (child->signature.match(&child->signature, e) && child->target)
            child->target->handle(child->target, e);
    }
    ordered_map_iterator_destroy(it);
    object_retire(it);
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
