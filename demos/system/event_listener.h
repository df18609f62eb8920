// Event listeners and bindings.
//
// Events travel down a tree: a listener holds an ordered list of child bindings, a binding
// pairs a signature with a target listener, and handling an event hands it to the target of
// every child whose signature matches, in the order the children were added. Input sources are
// listeners themselves (they extend this record with an accept method that turns platform
// input into events). Trees must be acyclic; listeners do not check it.
#pragma once

#include "demos/system/event.h"
#include "library/ordered_map.h"

struct event_listener;

struct event_binding {
    object_header header;
    struct signature signature;  // the pattern the binding accepts
    event_listener* target;      // receives matching events; not owned
    int (*set_signature)(event_binding* self, const char* text);
};

struct event_listener {
    object_header header;
    void (*handle)(event_listener* self, event* e);
    void (*add_child)(event_listener* self, event_binding* child);
    void (*remove_child)(event_listener* self, event_binding* child);
    // Child bindings (not owned) under keys 0, 1, 2, ... in the order they were added.
    ordered_map children;
};

// An empty signature and no target; set `target` before adding the binding to a listener.
event_binding* event_binding_instantiate(event_binding* storage);
// The text's tokens, in written order, become the signature's items. 1, or 0 on failure.
int event_binding_set_signature(event_binding* self, const char* text);

event_listener* event_listener_instantiate(event_listener* storage);
// Targets may add or remove children of `self` meanwhile: a child removed before its turn is
// skipped, one added during the walk first gets the next event.
void event_listener_handle(event_listener* self, event* e);
void event_listener_add_child(event_listener* self, event_binding* child);
void event_listener_remove_child(event_listener* self, event_binding* child);

// The process-wide plain listener, made at the first call and kept to the end of the process.
event_listener* get_default_event_listener();
