// Messaging classes: named registries of numbered instances.
//
// A class names its instances "0", "1", ... in the order they are attached and routes them
// through a wildcard router that hangs on the demo's router under the class name, so that
// every instance is reached from the root by the path class name, instance number ("*" for
// all of them). Classes live until the process ends; an instance leaves every class it was
// attached to when it is retired (its release hook detaches it first).
#pragma once

#include <cstdint>

struct atom;
struct receiver;
struct wildcard_router;

struct messaging_class {
    atom* name;
    wildcard_router* instances;  // children: the instances under their number atoms
    atom* (*attach)(messaging_class* self, receiver* instance);
    uint32_t counter;  // the next instance number
};

// The class of that name, made and hung on the demo's router on first use; null for a null
// name. The name is interned without a copy and must stay valid.
messaging_class* class_get(const char* name);
// The instance's name, or null for a null instance (or class).
atom* class_attach_instance(messaging_class* self, receiver* instance);
// Takes the instance out of every class: its names stay taken but lead nowhere. Receivers
// attached to a class call it when they are released.
void class_detach_instance(receiver* instance);
