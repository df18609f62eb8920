// Routers: receivers with named children, the way messages are addressed by a path of names.
//
// A message whose tail items are "route" and a name goes on, without those two items, to the
// child registered under the name; any other message is queued at the router itself, with the
// router as its stamp's target. A wildcard router also understands the name "*": every child
// gets its own copy of the message and of the stamp.
#pragma once

#include "library/ordered_map.h"
#include "messaging/receiver.h"

struct atom;

struct router_slot {
    atom* selector;   // the child's name
    receiver* child;  // not owned
};

struct router {
    receiver base;
    // Registers or replaces the child reached under `selector`.
    void (*set_child)(router* self, atom* selector, receiver* child);
    // The receiver part's receive, kept for the messages that are not routed.
    int (*base_receive)(receiver* self, bytecode_stream* message, message_stamp* stamp);
    ordered_map slots;  // the name's identity word to its router_slot (owned)
    atom* route;        // "route"
};

struct wildcard_router {
    router base;
    atom* wildcard;  // "*"
};

router* router_instantiate(void* storage);
wildcard_router* wildcard_router_instantiate(void* storage);

void router_set_child(router* self, atom* selector, receiver* child);
int router_receive(receiver* self, bytecode_stream* message, message_stamp* stamp);
int wildcard_router_receive(receiver* self, bytecode_stream* message, message_stamp* stamp);

// Frees the slots, then releases the receiver part; the release hook of routers.
int router_release(void* self);
