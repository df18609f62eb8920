// Handler definitions: for each selector atom, the function a message with that selector is
// delivered to and the types of its arguments.
//
// A definition is made from an argument description, a bytecode stream of type atoms such as
// the one compiled from "integer". The libffi flavour prepares its call interface once, when
// the selector is defined, so that a dispatch (possibly on the audio thread) only fills in the
// argument values and calls.
#pragma once

#include <cstdint>

#include <ffi.h>

#include "library/memory.h"
#include "library/ordered_map.h"

struct atom;
struct allocator;
struct bytecode_stream;
struct dictionary;

// A handler is called as handler(receiver* target, argument 1, ..., argument argc,
// message_stamp* stamp) and returns nothing; it is stored untyped and cast on definition.
using message_handler = void (*)();

struct selector_definition {
    atom* selector;
    int argc;  // items of the description: the message arguments the handler takes
    message_handler function;
};

struct libffi_selector_definition {
    selector_definition base;
    uint32_t nargs;  // argc + 2: the target, the arguments, the stamp
    ffi_cif cif;
    // The nargs argument types the interface refers to, owned by the definition and taken
    // from `types_allocator`.
    ffi_type** types;
    allocator* types_allocator;
    // Nonzero once `cif` has been prepared; an unprepared interface is never called through.
    int prepared;
};

struct definitions {
    object_header header;
    // Defines or redefines the selector; returns the definition (null when none could be made).
    selector_definition* (*set_callback)(definitions* self, atom* selector,
                                         bytecode_stream* description, message_handler function);
    selector_definition* (*get_definition)(definitions* self, atom* selector);
    // The selector atom's identity word to its definition (owned).
    ordered_map entries;
};

struct libffi_definitions {
    definitions base;
    dictionary* dict;
    atom* atom_type;
    atom* integer_type;
    atom* float_type;
    atom* double_type;
};

// Empty definitions with the plain set_callback (no call interface).
definitions* definitions_instantiate(void* storage);
// Definitions whose entries are libffi_selector_definitions.
libffi_definitions* libffi_definitions_instantiate(void* storage);

selector_definition* definitions_set_callback(definitions* self, atom* selector,
                                              bytecode_stream* description,
                                              message_handler function);
selector_definition* libffi_definitions_set_callback(definitions* self, atom* selector,
                                                     bytecode_stream* description,
                                                     message_handler function);
// Defines the selector with a definition made anew, leaving any previous one whole: the map
// holds the new one, and the previous one (no longer the map's) stays with whoever may still be
// calling through it, to be freed with libffi_definition_free once nobody can. For definitions
// that another thread reads (a receiver in hand-off mode, messaging/receiver.h).
selector_definition* libffi_definitions_set_new(definitions* self, atom* selector,
                                                bytecode_stream* description,
                                                message_handler function);
// Frees a libffi definition and its type array.
void libffi_definition_free(selector_definition* definition);
// Looks a definition up by the selector's identity word; the selector is not dereferenced,
// so any word may be asked for.
selector_definition* definitions_get_definition(definitions* self, atom* selector);

// Frees every definition (and its type array) and the map; the release hook of both kinds.
int definitions_release(void* self);
