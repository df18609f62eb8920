// The dispatcher: delivers an evaluated message to the handler its selector is defined with.
//
// The selector is the message's tail item; the handler's arguments are the items before it,
// nearest first, lined up with the types of the selector's definition and passed through
// libffi. Every receiver embeds one.
#pragma once

#include "library/memory.h"
#include "messaging/libffi_definitions.h"

struct atom;
struct bytecode_stream;
struct message_stamp;

struct dispatcher {
    object_header header;
    // The message and the stamp stay the caller's.
    void (*dispatch)(dispatcher* self, message_stamp* stamp, bytecode_stream* message);
    libffi_definitions definitions;
    atom* atom_type;  // "atom": only items of this type are named as atoms in log lines
};

dispatcher* dispatcher_instantiate(void* storage);
void libffi_dispatch(dispatcher* self, message_stamp* stamp, bytecode_stream* message);
// The same with the selector's definition already found (null: the selector has none), for a
// caller that keeps definitions where it can read them without the map.
void libffi_dispatch_definition(dispatcher* self, selector_definition* definition,
                                message_stamp* stamp, bytecode_stream* message);
