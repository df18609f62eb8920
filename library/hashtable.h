// library/hashtable: a table from zero-terminated texts to pointers. Keys compare by their
// characters (case-sensitive) but are neither copied nor freed: the caller's key pointer is kept
// and must stay valid and unchanged while its entry exists. Values are not owned either. It has no
// release hook: its owner calls destroy before retiring it (or before the embedding record goes).
#pragma once

#include "library/memory.h"

struct hashtable_container;
struct hashtable_iterator;
struct hashtable_iterator_state;

struct hashtable_result {
    int found;
    void* value;  // null when not found
};

struct hashtable {
    object_header header;
    hashtable_container* table;
    // Makes a new, empty container; an earlier one is not freed.
    int (*init)(hashtable* self);
    int (*destroy)(hashtable* self);
    // A replaced value keeps the key pointer of the first insertion.
    void (*set)(hashtable* self, const char* key, void* value);
    hashtable_result (*get)(hashtable* self, const char* key);
    int (*remove)(hashtable* self, const char* key);
    hashtable_iterator* (*get_iterator)(hashtable* self, hashtable_iterator* storage);
};

// Walks every entry once, in the container's own order.
struct hashtable_iterator {
    object_header header;
    hashtable* table;
    hashtable_iterator_state* state;  // calloc'ed, freed by destroy
    int (*destroy)(hashtable_iterator* self);
    hashtable_result (*next)(hashtable_iterator* self);
    // The key text of the entry last returned; null before any.
    const char* (*key)(hashtable_iterator* self);
};

hashtable* hashtable_instantiate(hashtable* storage);

int hashtable_result_found(hashtable_result result);
void* hashtable_result_value(hashtable_result result);
