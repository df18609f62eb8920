// library/ordered_map: a map from unsigned keys to pointers kept in ascending key order. The
// framework uses it as a sorted table (selectors, names, instance numbers, atoms by address) and,
// through append, as an append-only list keyed 0, 1, 2, ... It neither owns nor frees its values.
// It has no release hook: its owner calls destroy before retiring it.
#pragma once

#include <cstdint>

#include "library/memory.h"

// Wide enough for an address: some tables are keyed by the address of an atom.
typedef uintptr_t ordered_map_key;

struct ordered_map_tree;
struct ordered_map_iterator;
struct ordered_map_iterator_state;

struct ordered_map_result {
    int found;
    void* value;  // null when not found
};

struct ordered_map {
    object_header header;
    ordered_map_tree* tree;
    void (*set)(ordered_map* self, ordered_map_key key, void* value);
    ordered_map_result (*get)(ordered_map* self, ordered_map_key key);
    unsigned (*size)(ordered_map* self);
    ordered_map_result (*get_nth)(ordered_map* self, unsigned n);
    void (*remove)(ordered_map* self, ordered_map_key key);
    // Under the key one above the largest, or 0 for an empty map.
    void (*append)(ordered_map* self, void* value);
    // Removes the entry with the largest key; 0 (out untouched) when empty.
    int (*pop)(ordered_map* self, void** out);
    int (*destroy)(ordered_map* self);
    ordered_map_iterator* (*get_iterator)(ordered_map* self, ordered_map_iterator* storage);
};

struct ordered_map_iterator {
    object_header header;
    ordered_map* map;
    ordered_map_iterator_state* state;  // calloc'ed, freed by ordered_map_iterator_destroy
};

ordered_map* ordered_map_instantiate(ordered_map* storage);
// Gives the map a new, empty tree.
void ordered_map_init(ordered_map* self);

int ordered_map_result_found(ordered_map_result result);
void* ordered_map_result_value(ordered_map_result result);

ordered_map_iterator* ordered_map_iterator_instantiate(ordered_map_iterator* storage);
ordered_map_iterator* ordered_map_get_forward_iterator(ordered_map* map, ordered_map_iterator* storage);
// Positioned past the largest key, for a walk downwards with ordered_map_iterator_previous.
ordered_map_iterator* ordered_map_get_reverse_iterator(ordered_map* map, ordered_map_iterator* storage);
ordered_map_result ordered_map_iterator_next(ordered_map_iterator* self);
ordered_map_result ordered_map_iterator_previous(ordered_map_iterator* self);
// The key of the entry last returned; 0 before any.
ordered_map_key ordered_map_iterator_key(ordered_map_iterator* self);
int ordered_map_iterator_destroy(ordered_map_iterator* self);
