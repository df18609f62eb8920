// library/ordered_map: the ordered map over a standard balanced tree. Iterators hold a position
// in the tree, so a walk survives inserts and removals of other entries.
#include "library/ordered_map.h"

#include <cstdlib>
#include <iterator>
#include <map>
#include <new>

// A named struct rather than an alias, so that the header can forward-declare ordered_map_tree and
// the map can hold a pointer to it without including the tree.
struct ordered_map_tree : std::map<ordered_map_key, void*> {};

struct ordered_map_iterator_state {
    // A tree position stays valid while other entries are inserted or erased, but not when its own
    // entry is erased or the tree is deleted.
    ordered_map_tree::iterator position;  // the entry next returns, or the end
    ordered_map_key last_key;
    int index;
};

namespace {

constexpr ordered_map_result not_found = {0, nullptr};

// The tree is created on first use. operator[] replaces the value of a key that is already present
// instead of adding a duplicate.
void map_set(ordered_map* self, ordered_map_key key, void* value) {
    if (!self->tree) ordered_map_init(self);
    (*self->tree)[key] = value;
}

ordered_map_result map_get(ordered_map* self, ordered_map_key key) {
    if (!self->tree) return not_found;
    auto entry = self->tree->find(key);
    if (entry == self->tree->end()) return not_found;
    return {1, entry->second};
}

unsigned map_size(ordered_map* self) { return self->tree ? unsigned(self->tree->size()) : 0; }

// Example: with 5 entries, n = 1 steps 1 forward from begin, while n = 3 (not below 5 / 2 = 2)
// steps 2 back from end. Either way it reaches the 4th smallest key.
ordered_map_result map_get_nth(ordered_map* self, unsigned n) {
    if (!self->tree || n >= self->tree->size()) return not_found;
    // Walk from whichever end is nearer: lists are mostly read at their ends.
    const size_t size = self->tree->size();
    auto entry = n < size / 2 ? std::next(self->tree->begin(), long(n))
                              : std::prev(self->tree->end(), long(size - n));
    return {1, entry->second};
}

void map_remove(ordered_map* self, ordered_map_key key) {
    // Erasing a key that is absent, or erasing when there is no tree, does nothing.
    if (self->tree) self->tree->erase(key);
}

void map_append(ordered_map* self, void* value) {
    if (!self->tree) ordered_map_init(self);
    // Example: keys {0, 1, 5} give the new value key 6, not 2, so an append never fills a gap.
    const ordered_map_key key = self->tree->empty() ? 0 : self->tree->rbegin()->first + 1;
    (*self->tree)[key] = value;
}

int map_pop(ordered_map* self, void** out) {
    if (!self->tree || self->tree->empty()) return 0;
    auto last = std::prev(self->tree->end());
    *out = last->second;
    self->tree->erase(last);
    return 1;
}

// Afterwards get and size treat the map as empty, and set or append build a new tree. Iterators
// made earlier still refer to the deleted tree.
int map_destroy(ordered_map* self) {
    delete self->tree;
    self->tree = nullptr;
    return 1;
}

ordered_map_iterator* map_get_iterator(ordered_map* self, ordered_map_iterator* storage) {
    return ordered_map_get_forward_iterator(self, storage);
}

// A fresh iterator on `storage` (zeroed even when it held an iterator before) with its state.
ordered_map_iterator* make_iterator(ordered_map* map, ordered_map_iterator* storage) {
    // object_instantiate leaves storage untouched when it is already marked instantiated, so
    // clearing the mark makes it zero the old map and state pointers.
    if (storage) storage->header.mark = 0;
    ordered_map_iterator* self = ordered_map_iterator_instantiate(storage);
    if (!self) return nullptr;
    void* memory = std::calloc(1, sizeof(ordered_map_iterator_state));
    if (!memory) {
        object_retire(self);
        return nullptr;
    }
    // Makes sure begin() and end() have a tree to refer to, including for a map that was
    // destroyed.
    if (!map->tree) ordered_map_init(map);
    self->map = map;
    // The state is built with placement new on calloc'ed memory, which is why
    // ordered_map_iterator_destroy runs the destructor before std::free.
    self->state = new (memory) ordered_map_iterator_state{map->tree->begin(), 0, 0};
    return self;
}

}  // namespace

// Whether the storage is fresh or reused, the map always gets a new empty tree and the full set of
// method pointers.
ordered_map* ordered_map_instantiate(ordered_map* storage) {
    auto* self = static_cast<ordered_map*>(object_instantiate(storage, sizeof(ordered_map)));
    if (!self) return nullptr;
    ordered_map_init(self);
    self->set = map_set;
    self->get = map_get;
    self->size = map_size;
    self->get_nth = map_get_nth;
    self->remove = map_remove;
    self->append = map_append;
    self->pop = map_pop;
    self->destroy = map_destroy;
    self->get_iterator = map_get_iterator;
    return self;
}

void ordered_map_init(ordered_map* self) { self->tree = new ordered_map_tree; }

int ordered_map_result_found(ordered_map_result result) { return result.found; }
void* ordered_map_result_value(ordered_map_result result) { return result.value; }

ordered_map_iterator* ordered_map_iterator_instantiate(ordered_map_iterator* storage) {
    return static_cast<ordered_map_iterator*>(object_instantiate(storage, sizeof(ordered_map_iterator)));
}

ordered_map_iterator* ordered_map_get_forward_iterator(ordered_map* map, ordered_map_iterator* storage) {
    return make_iterator(map, storage);
}

ordered_map_iterator* ordered_map_get_reverse_iterator(ordered_map* map, ordered_map_iterator* storage) {
    ordered_map_iterator* self = make_iterator(map, storage);
    if (!self) return nullptr;
    // Starting at end() lets the first call to previous return the entry with the largest key.
    self->state->position = map->tree->end();
    self->state->index = int(map->tree->size()) - 1;
    return self;
}

// Returns the entry at the position, then steps forward. Once the end is reached, every later call
// returns not found and leaves the state as it is. After destroy the state is null, so the call
// also returns not found.
ordered_map_result ordered_map_iterator_next(ordered_map_iterator* self) {
    ordered_map_iterator_state* state = self->state;
    if (!state || state->position == self->map->tree->end()) return not_found;
    state->last_key = state->position->first;
    void* value = state->position->second;
    ++state->position;
    ++state->index;
    return {1, value};
}

ordered_map_result ordered_map_iterator_previous(ordered_map_iterator* self) {
    ordered_map_iterator_state* state = self->state;
    // The step back comes before the read. Example: with keys {1, 4}, starting at end the calls
    // return 4, then 1, then not found at begin.
    if (!state || state->position == self->map->tree->begin()) return not_found;
    --state->position;
    --state->index;
    state->last_key = state->position->first;
    return {1, state->position->second};
}

ordered_map_key ordered_map_iterator_key(ordered_map_iterator* self) {
    return self->state ? self->state->last_key : 0;
}

int ordered_map_iterator_destroy(ordered_map_iterator* self) {
    if (self->state) {
        // Undoes the placement new from make_iterator. The iterator object itself stays
        // instantiated.
        self->state->~ordered_map_iterator_state();
        std::free(self->state);
        self->state = nullptr;
    }
    return 1;
}
