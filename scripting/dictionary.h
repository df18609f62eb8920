// Atoms, the process-wide dictionary that interns them, and typed values.
//
// Every name the framework compares at run time (type tags, selectors, route names, instance
// numbers, event words) is an atom: one object per text, compared by identity. A typed value
// pairs a word with a type atom; messages, argument descriptions, events and signatures are
// made of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "library/hashtable.h"
#include "library/memory.h"

// An interned name. `value` is the atom's identity word, its own address, so a typed value of
// type "atom" carries the atom itself and maps keyed by atoms use this word as their key.
struct atom {
    object_header header;
    uintptr_t value;
    // The caller's text, not a copy: it must live as long as the process.
    const char* name;
};

struct dictionary {
    object_header header;
    atom* (*new_atom)(dictionary* self, const char* name);
    atom* (*new_number_atom)(dictionary* self, uint32_t n);
    atom* (*get_atom)(dictionary* self, const char* name);
    // Name texts (not copied) to atoms. The dictionary owns its atoms and never frees them.
    hashtable table;
};

// A word and its type. The word is pointer-wide because atoms and text pointers travel in it;
// integers and floats keep their 32-bit encodings in the low bits.
struct typed_value {
    uintptr_t value;
    atom* type;  // null only in a zero-filled item nobody has set
};

// The process-wide dictionary, made at the first call (usually a start-up registration) with
// the type atoms "atom", "pulsegrid", "integer" and "float" interned in that order.
dictionary* get_dictionary();
// The same construction on the given storage (or fresh memory), outside the process-wide record.
dictionary* dictionary_instantiate(dictionary* storage);

// A bare atom with both members zero.
atom* atom_instantiate(atom* storage);
// The identity word; 0 for null.
uintptr_t atom_get_value(const atom* a);
// The name; "#undefined" for null.
const char* atom_get_name(const atom* a);

// Bit moves only: no rounding, truncation or range check.
uint32_t value_from_float(float f);
float value_to_float(uintptr_t v);
uint32_t value_from_integer(int i);
int value_to_integer(uintptr_t v);

// Writes a printable form of an item into `buffer` (always terminated when size > 0) and
// returns `buffer`. Only items of type "atom" are read as atoms; the form is the token that
// compiles back to the item where there is one: "name", "integer:-3", "float:0.5",
// "string:text", "other-type:0x2a"; an item without a type prints as "#undefined:0x...".
// Safe for any item, so log lines may name message items through it.
const char* typed_value_to_text(const typed_value* item, char* buffer, size_t size);
