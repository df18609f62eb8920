// The dictionary interns texts into atoms; it is process-wide, made by the first start-up
// registration and never destroyed.
#include "scripting/dictionary.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "library/log.h"

LOG_CATEGORY(QUIL_SCRIPTING_DICTIONARY);

namespace {

// Atoms outlive whatever allocator a thread has pushed (a test's counting allocator, an arena),
// so the dictionary takes their memory from the static malloc allocator.
void* allocate_forever(void* storage, uint32_t size) {
    push_allocator(malloc_allocator_get());
    void* memory = object_instantiate(storage, size);
    pop_allocator();
    return memory;
}

// Lookup without the "unknown atom" line, for callers that only ask.
atom* quiet_lookup(dictionary* self, const char* name) {
    hashtable_result found = self->table.get(&self->table, name);
    return found.found ? static_cast<atom*>(found.value) : nullptr;
}

atom* dictionary_new_atom(dictionary* self, const char* name) {
    if (!name) return nullptr;
    hashtable_result found = self->table.get(&self->table, name);
    if (found.found && found.value) return static_cast<atom*>(found.value);
    atom* a = static_cast<atom*>(allocate_forever(nullptr, sizeof(atom)));
    if (!a) return nullptr;
    a->value = reinterpret_cast<uintptr_t>(a);
    a->name = name;
    self->table.set(&self->table, name, a);
    LOG(LOG_TRACE, "new atom: '%s' (<%" PRIxPTR ">)", name, a->value);
    return a;
}

atom* dictionary_get_atom(dictionary* self, const char* name) {
    if (!name) return nullptr;
    hashtable_result found = self->table.get(&self->table, name);
    if (found.found && found.value) return static_cast<atom*>(found.value);
    LOG(LOG_TRACE, "unknown atom: '%s'", name);
    return nullptr;
}

atom* dictionary_new_number_atom(dictionary* self, uint32_t n) {
    char digits[sizeof "4294967295"];
    std::snprintf(digits, sizeof digits, "%u", n);
    if (atom* known = self->get_atom(self, digits)) return known;
    // The atom keeps its name for the life of the process.
    char* name = strdup(digits);
    if (!name) return nullptr;
    return self->new_atom(self, name);
}

}  // namespace

dictionary* dictionary_instantiate(dictionary* storage) {
    dictionary* self = static_cast<dictionary*>(object_instantiate(storage, sizeof(dictionary)));
    if (!self) return nullptr;
    // The embedded table starts zeroed, so it is made fresh in place.
    self->table.header.mark = 0;
    hashtable_instantiate(&self->table);
    self->new_atom = dictionary_new_atom;
    self->new_number_atom = dictionary_new_number_atom;
    self->get_atom = dictionary_get_atom;
    // The built-in types, in this order.
    self->new_atom(self, "atom");
    self->new_atom(self, "pulsegrid");
    self->new_atom(self, "integer");
    self->new_atom(self, "float");
    return self;
}

dictionary* get_dictionary() {
    // A function-local static: made on first use whatever the static-initialisation order of
    // the registering modules, and made once even if two threads ask first.
    static dictionary* const the_dictionary =
        dictionary_instantiate(static_cast<dictionary*>(allocate_forever(nullptr, sizeof(dictionary))));
    return the_dictionary;
}

atom* atom_instantiate(atom* storage) {
    return static_cast<atom*>(object_instantiate(storage, sizeof(atom)));
}

uintptr_t atom_get_value(const atom* a) { return a ? a->value : 0; }

const char* atom_get_name(const atom* a) { return a ? a->name : "#undefined"; }

uint32_t value_from_float(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

float value_to_float(uintptr_t v) {
    uint32_t bits = static_cast<uint32_t>(v);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

uint32_t value_from_integer(int i) { return static_cast<uint32_t>(i); }

int value_to_integer(uintptr_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

const char* typed_value_to_text(const typed_value* item, char* buffer, size_t size) {
    if (!buffer || size == 0) return buffer;
    if (!item) {
        std::snprintf(buffer, size, "#undefined");
        return buffer;
    }
    dictionary* d = get_dictionary();
    const atom* type = item->type;
    // Compare by identity: only a real "atom" item carries an atom in its word.
    if (type && type == quiet_lookup(d, "atom")) {
        std::snprintf(buffer, size, "%s", atom_get_name(reinterpret_cast<const atom*>(item->value)));
    } else if (type && type == quiet_lookup(d, "integer")) {
        std::snprintf(buffer, size, "integer:%d", value_to_integer(item->value));
    } else if (type && type == quiet_lookup(d, "float")) {
        std::snprintf(buffer, size, "float:%g", static_cast<double>(value_to_float(item->value)));
    } else if (type && item->value && type == quiet_lookup(d, "string")) {
        std::snprintf(buffer, size, "string:%s", reinterpret_cast<const char*>(item->value));
    } else {
        std::snprintf(buffer, size, "%s:0x%" PRIxPTR, atom_get_name(type), item->value);
    }
    return buffer;
}
