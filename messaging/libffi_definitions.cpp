// Handler definitions and their libffi call interfaces, prepared once per definition.
#include "messaging/libffi_definitions.h"

#include <cstdlib>

#include "library/log.h"
#include "scripting/bytecode_stream.h"
#include "scripting/dictionary.h"

LOG_CATEGORY(QUIL_MESSAGING_LIBFFI_DEFINITIONS);

namespace {

uintptr_t key_of(atom* selector) { return reinterpret_cast<uintptr_t>(selector); }

// A null description counts as no arguments, so its libffi interface has only the target and the
// stamp (nargs 2).
int count_of(bytecode_stream* description) {
    return description ? description->count(description) : 0;
}

// Both fields are cleared, so a second call frees nothing twice; an array with no recorded
// allocator is not freed.
void free_types(libffi_selector_definition* d) {
    if (d->types && d->types_allocator) d->types_allocator->free(d->types_allocator, d->types);
    d->types = nullptr;
    d->types_allocator = nullptr;
}

// The type array comes from the thread's current allocator, which is recorded so that a
// redefinition on another thread (or under another allocator) gives it back to the right one.
ffi_type** allocate_types(libffi_selector_definition* d, uint32_t n) {
    allocator* a = get_current_allocator();
    auto** types = static_cast<ffi_type**>(a->allocate(a, n * sizeof(ffi_type*)));
    // On failure `d->types` keeps whatever it held; `fill` has already cleared it through
    // free_types.
    if (!types) return nullptr;
    d->types = types;
    d->types_allocator = a;
    return types;
}

}  // namespace

// The map is keyed by the selector pointer's bits, so lookup never reads the atom; a selector
// never defined gives null.
selector_definition* definitions_get_definition(definitions* self, atom* selector) {
    ordered_map_result found = self->entries.get(&self->entries, key_of(selector));
    return found.found ? static_cast<selector_definition*>(found.value) : nullptr;
}

selector_definition* definitions_set_callback(definitions* self, atom* selector,
                                              bytecode_stream* description,
                                              message_handler function) {
    // A redefinition reuses the existing entry in place: only selector, argc and function are
    // rewritten, and no call interface is made.
    selector_definition* d = self->get_definition(self, selector);
    if (!d) {
        d = static_cast<selector_definition*>(calloc(1, sizeof(selector_definition)));
        if (!d) return nullptr;
        self->entries.set(&self->entries, key_of(selector), d);
    }
    d->selector = selector;
    d->argc = count_of(description);
    d->function = function;
    return d;
}

namespace {

// fill does set_callback's work, also for a definition made new for a hand-off: its lines name
// set_callback.
constexpr const char set_callback_function[] = "libffi_definitions_set_callback";

// Gives the definition the selector, handler and argument types, and prepares its interface.
void fill(libffi_definitions* self, libffi_selector_definition* d, atom* selector,
          bytecode_stream* description, message_handler function) {
    const char* name = atom_get_name(selector);
    int argc = count_of(description);
    d->base.selector = selector;
    d->base.argc = argc;
    // Two extra slots surround the message arguments: a description of two type atoms gives argc 2
    // and nargs 4, as target, argument 1, argument 2, stamp.
    d->nargs = static_cast<uint32_t>(argc) + 2;
    d->base.function = function;
    // The previous interface goes before anything else: until the new one is prepared the
    // definition must not be called through.
    d->prepared = 0;
    free_types(d);

    ffi_type** types = allocate_types(d, d->nargs);
    if (!types) {
        // The definition stays unprepared and without types, so the dispatcher logs and refuses it
        // rather than calling through a stale interface.
        LOG_AS(set_callback_function, LOG_ERROR, "ffi_prep_cif failure for selector: '%s'", name);
        return;
    }
    // Slot 0 carries the target receiver and the last slot the message stamp, whatever the
    // description says.
    types[0] = &ffi_type_pointer;
    types[d->nargs - 1] = &ffi_type_pointer;

    // The description is walked node by node: reading it takes no item copies.
    bytecode_node* node = description && description->tail ? description->tail->next : nullptr;
    for (int i = 1; i <= argc; ++i) {
        // Every slot gets a type before any check, so a bad or missing item still leaves a
        // complete array and falls back to a pointer.
        types[i] = &ffi_type_pointer;
        if (!node) {
            LOG_AS(set_callback_function, LOG_ERROR,
                   "Unexpectedly exhausted argument list for selector: '%s'", name);
            // A description shorter than its own count leaves the remaining slots as pointers; the
            // interface is still prepared.
            continue;
        }
        uintptr_t value = node->value;
        atom* type = node->type;
        // Reaching the tail ends the walk, so the ring is never read twice.
        node = node == description->tail ? nullptr : node->next;
        if (type != self->atom_type) {
            LOG_AS(set_callback_function, LOG_ERROR,
                   "Argument bytecode #%d not an atom for selector: '%s'", i - 1, name);
        } else if (value == key_of(self->atom_type)) {
            LOG_AS(set_callback_function, LOG_TRACE, "%s#%d ffi_type_pointer", name, i);
        } else if (value == key_of(self->integer_type)) {
            types[i] = &ffi_type_sint32;
            LOG_AS(set_callback_function, LOG_TRACE, "%s#%d ffi_type_sint", name, i);
        } else if (value == key_of(self->float_type)) {
            types[i] = &ffi_type_float;
            LOG_AS(set_callback_function, LOG_TRACE, "%s#%d ffi_type_float", name, i);
        } else if (value == key_of(self->double_type)) {
            types[i] = &ffi_type_double;
            LOG_AS(set_callback_function, LOG_TRACE, "%s#%d ffi_type_double", name, i);
        } else {
            LOG_AS(set_callback_function, LOG_ERROR,
                   "Argument type: '%s' unknown for selector: '%s'",
                   atom_get_name(reinterpret_cast<atom*>(value)), name);
        }
    }

    // Handlers return nothing, hence the void return type; a failed preparation leaves `prepared`
    // at zero.
    if (ffi_prep_cif(&d->cif, FFI_DEFAULT_ABI, d->nargs, &ffi_type_void, types) != FFI_OK) {
        LOG_AS(set_callback_function, LOG_ERROR, "ffi_prep_cif failure for selector: '%s'", name);
        return;
    }
    d->prepared = 1;
}

libffi_selector_definition* make_definition() {
    return static_cast<libffi_selector_definition*>(calloc(1, sizeof(libffi_selector_definition)));
}

}  // namespace

selector_definition* libffi_definitions_set_callback(definitions* base, atom* selector,
                                                     bytecode_stream* description,
                                                     message_handler function) {
    // The map of libffi definitions is assumed to hold only libffi_selector_definitions, so the
    // entry is read as one.
    auto* d = reinterpret_cast<libffi_selector_definition*>(base->get_definition(base, selector));
    if (!d) {
        d = make_definition();
        if (!d) return nullptr;
        // The entry is in the map before `fill` runs, so a failed fill still leaves it there,
        // unprepared.
        base->entries.set(&base->entries, key_of(selector), d);
    }
    fill(reinterpret_cast<libffi_definitions*>(base), d, selector, description, function);
    return &d->base;
}

selector_definition* libffi_definitions_set_new(definitions* base, atom* selector,
                                                bytecode_stream* description,
                                                message_handler function) {
    // Here the definition is filled before the map sees it, and the entry it displaces is neither
    // read nor freed.
    libffi_selector_definition* d = make_definition();
    if (!d) return nullptr;
    fill(reinterpret_cast<libffi_definitions*>(base), d, selector, description, function);
    base->entries.set(&base->entries, key_of(selector), d);
    return &d->base;
}

void libffi_definition_free(selector_definition* definition) {
    auto* d = reinterpret_cast<libffi_selector_definition*>(definition);
    // A null definition is ignored.
    if (!d) return;
    free_types(d);
    free(d);
}

definitions* definitions_instantiate(void* storage) {
    auto* self = static_cast<definitions*>(object_instantiate(storage, sizeof(definitions)));
    if (!self) return nullptr;
    self->entries.header.mark = 0;
    ordered_map_instantiate(&self->entries);
    self->set_callback = definitions_set_callback;
    self->get_definition = definitions_get_definition;
    object_set_release_hook(self, definitions_release);
    return self;
}

libffi_definitions* libffi_definitions_instantiate(void* storage) {
    auto* self = static_cast<libffi_definitions*>(
        object_instantiate(storage, sizeof(libffi_definitions)));
    if (!self) return nullptr;
    // The plain setup runs on the same storage first, giving the map, the lookup and the release
    // hook; only set_callback is then replaced.
    definitions_instantiate(self);
    self->base.set_callback = libffi_definitions_set_callback;
    dictionary* dict = get_dictionary();
    self->dict = dict;
    // The four type atoms are interned once here, so `fill` compares words instead of names.
    self->atom_type = dict->new_atom(dict, "atom");
    self->integer_type = dict->new_atom(dict, "integer");
    self->float_type = dict->new_atom(dict, "float");
    self->double_type = dict->new_atom(dict, "double");
    return self;
}

int definitions_release(void* object) {
    auto* self = static_cast<definitions*>(object);
    // Only libffi definitions own type arrays; plain ones leave the extra fields unread.
    bool libffi = self->set_callback == libffi_definitions_set_callback;
    void* d = nullptr;
    // Entries are popped until the map is empty, each freed by the matching rule before the map
    // itself is destroyed.
    while (self->entries.pop(&self->entries, &d)) {
        if (libffi) {
            libffi_definition_free(static_cast<selector_definition*>(d));
        } else {
            free(d);
        }
    }
    self->entries.destroy(&self->entries);
    self->entries.header.mark = 0;
    return 1;
}
