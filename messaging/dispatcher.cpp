// The dispatcher: lines a message's items up as a handler's arguments and calls it through
// the call interface its definition prepared.
#include "messaging/dispatcher.h"

#include <cstdlib>
#include <cstring>

#include "library/log.h"
#include "messaging/receiver.h"
#include "scripting/bytecode_stream.h"
#include "scripting/dictionary.h"

LOG_CATEGORY(QUIL_MESSAGING_DISPATCHER);

namespace {

// One argument's storage, wide enough for any declared type: a missing argument is all zero
// bits, which is a zero of every width. Only the slots a call uses are written.
union argument_slot {
    void* pointer;
    int32_t integer;
    float real;
    double wide;
    uint64_t raw;
};

// The function the dispatch lines are logged in, whichever entry the dispatch came through.
constexpr const char dispatch_function[] = "libffi_dispatch";

// Handlers take a few arguments; more than this go to the heap.
constexpr uint32_t inline_arguments = 16;

float float_from_bits(uintptr_t value) {
    uint32_t bits = static_cast<uint32_t>(value);
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

void set_argument(argument_slot* slot, const ffi_type* type, uintptr_t value) {
    if (type == &ffi_type_sint32) {
        slot->integer = static_cast<int32_t>(static_cast<uint32_t>(value));
    } else if (type == &ffi_type_float) {
        slot->real = float_from_bits(value);
    } else if (type == &ffi_type_double) {
        // Items carry 32-bit floats: a double parameter gets the item's float, widened.
        slot->wide = static_cast<double>(float_from_bits(value));
    } else {
        slot->pointer = reinterpret_cast<void*>(value);
    }
}

}  // namespace

void libffi_dispatch(dispatcher* self, message_stamp* stamp, bytecode_stream* message) {
    definitions* defs = &self->definitions.base;
    // A message without a selector is reported by the call below.
    selector_definition* d =
        message && message->tail
            ? defs->get_definition(defs, reinterpret_cast<atom*>(message->tail->value))
            : nullptr;
    libffi_dispatch_definition(self, d, stamp, message);
}

void libffi_dispatch_definition(dispatcher* self, selector_definition* definition,
                                message_stamp* stamp, bytecode_stream* message) {
    if (!message || !message->tail) {
        LOG_AS(dispatch_function, LOG_WARNING, "message === null");
        return;
    }
    // Items are read in place, from the tail towards the head: no copies are taken.
    bytecode_node* selector = message->tail;
    auto* d = reinterpret_cast<libffi_selector_definition*>(definition);
    if (!d) {
        if (selector->type && selector->type == self->atom_type) {
            LOG_AS(dispatch_function, LOG_WARNING, "description not found for verb '%s'",
                   atom_get_name(reinterpret_cast<atom*>(selector->value)));
        } else {
            LOG_AS(dispatch_function, LOG_WARNING, "description not found for bytecode '%lx'",
                   static_cast<unsigned long>(selector->value));
        }
        return;
    }
    // The selector's name is looked up only for the lines that show it.
    if (!d->prepared || !d->base.function) {
        LOG_AS(dispatch_function, LOG_ERROR, "no call interface for selector: '%s'; not called.",
               atom_get_name(d->base.selector));
        return;
    }

    uint32_t nargs = d->nargs;
    argument_slot inline_slots[inline_arguments];
    void* inline_values[inline_arguments];
    argument_slot* slots = inline_slots;
    void** values = inline_values;
    if (nargs > inline_arguments) {
        slots = static_cast<argument_slot*>(calloc(nargs, sizeof *slots));
        values = static_cast<void**>(calloc(nargs, sizeof *values));
        if (!slots || !values) {
            free(slots);
            free(values);
            LOG_AS(dispatch_function, LOG_ERROR,
                   "no memory for the arguments of selector: '%s'; not called.",
                   atom_get_name(d->base.selector));
            return;
        }
    }

    slots[0].pointer = stamp ? stamp->target : nullptr;
    values[0] = &slots[0];
    int argc = d->base.argc;
    int found = 0;
    for (bytecode_node* node = selector->prev; node != selector && found < argc;
         node = node->prev) {
        ++found;
        slots[found].raw = 0;  // a narrower value leaves no stale bytes above it
        set_argument(&slots[found], d->types[found], node->value);
        values[found] = &slots[found];
    }
    if (found < argc) {
        LOG_AS(dispatch_function, LOG_WARNING,
               "selector: '%s', not enough arguments. (found %d / %d) Calling anyway.",
               atom_get_name(d->base.selector), found, argc);
        // What the message does not supply is passed as zero, of whatever width.
        for (int i = found + 1; i <= argc; ++i) {
            slots[i].raw = 0;
            values[i] = &slots[i];
        }
    }
    slots[nargs - 1].pointer = stamp;
    values[nargs - 1] = &slots[nargs - 1];

    LOG_AS(dispatch_function, LOG_TRACE, "calling function.");
    uint64_t result;  // the handlers return nothing; libffi still wants somewhere to write
    ffi_call(&d->cif, FFI_FN(d->base.function), &result, values);
    if (slots != inline_slots) {
        free(slots);
        free(values);
    }
}

namespace {

int dispatcher_release(void* object) {
    auto* self = static_cast<dispatcher*>(object);
    object_retire(&self->definitions);
    return 1;
}

}  // namespace

dispatcher* dispatcher_instantiate(void* storage) {
    auto* self = static_cast<dispatcher*>(object_instantiate(storage, sizeof(dispatcher)));
    if (!self) return nullptr;
    self->definitions.base.header.mark = 0;
    libffi_definitions_instantiate(&self->definitions);
    self->dispatch = libffi_dispatch;
    dictionary* dict = get_dictionary();
    self->atom_type = dict->get_atom(dict, "atom");
    object_set_release_hook(self, dispatcher_release);
    return self;
}
