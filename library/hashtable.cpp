// library/hashtable: the text-keyed table over the standard unordered map. The map's key is the
// caller's pointer; hashing and equality look at the characters it points to.
#include "library/hashtable.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string_view>
#include <unordered_map>

namespace {

// Hashes the characters the key points to, so two different pointers to equal text land in the
// same bucket and, through text_equal, in one entry. A null key must never reach it; table_set,
// table_get and table_remove filter null first.
struct text_hash {
    size_t operator()(const char* key) const { return std::hash<std::string_view>{}(key); }
};
struct text_equal {
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) == 0; }
};

}  // namespace

// A named type rather than an alias, so the header can forward-declare it.
struct hashtable_container : std::unordered_map<const char*, void*, text_hash, text_equal> {};

// Lives in calloc'ed memory and is built with placement new, so iterator_destroy runs its
// destructor by hand before freeing it.
struct hashtable_iterator_state {
    hashtable_container::iterator current;  // the entry next returns, or the container's end
    hashtable_container* container;
    const char* last_key;
};

namespace {

constexpr hashtable_result not_found = {0, nullptr};
// Room the container has before it first grows.
constexpr size_t initial_entries = 100;

// reserve(100) lets the first 100 entries go in without a rehash. Always returns 1.
int table_init(hashtable* self) {
    self->table = new hashtable_container;
    self->table->reserve(initial_entries);
    return 1;
}

// After this, get and remove see no table, while set and get_iterator build a new empty one
// through table_init.
int table_destroy(hashtable* self) {
    delete self->table;
    self->table = nullptr;
    return 1;
}

void table_set(hashtable* self, const char* key, void* value) {
    if (!key) return;
    if (!self->table) table_init(self);
    (*self->table)[key] = value;
}

hashtable_result table_get(hashtable* self, const char* key) {
    if (!key || !self->table) return not_found;
    auto entry = self->table->find(key);
    if (entry == self->table->end()) return not_found;
    return {1, entry->second};
}

// Returns 1 whether or not the key was present.
int table_remove(hashtable* self, const char* key) {
    if (key && self->table) self->table->erase(key);
    return 1;
}

int iterator_destroy(hashtable_iterator* self) {
    if (self->state) {
        self->state->~hashtable_iterator_state();
        std::free(self->state);
        self->state = nullptr;
    }
    return 1;
}

// Returns the value at current, remembers its key for iterator_key, then advances. A set that
// makes the container rehash, or removing the entry current points at, invalidates current.
hashtable_result iterator_next(hashtable_iterator* self) {
    hashtable_iterator_state* state = self->state;
    if (!state || state->current == state->container->end()) return not_found;
    state->last_key = state->current->first;
    void* value = state->current->second;
    ++state->current;
    return {1, value};
}

const char* iterator_key(hashtable_iterator* self) { return self->state ? self->state->last_key : nullptr; }

hashtable_iterator* table_get_iterator(hashtable* self, hashtable_iterator* storage) {
    // Clearing the mark makes object_instantiate zero the storage, so no state pointer from an
    // earlier use survives.
    if (storage) storage->header.mark = 0;  // always a fresh iterator, even on reused storage
    auto* iterator = static_cast<hashtable_iterator*>(object_instantiate(storage, sizeof(hashtable_iterator)));
    if (!iterator) return nullptr;
    void* memory = std::calloc(1, sizeof(hashtable_iterator_state));
    if (!memory) {
        // On fresh memory this gives it back to its allocator. On caller storage the zeroed header
        // has no allocator, so nothing is freed.
        object_retire(iterator);
        return nullptr;
    }
    // The container must exist before begin() is taken.
    if (!self->table) table_init(self);
    iterator->table = self;
    iterator->state = new (memory) hashtable_iterator_state{self->table->begin(), self->table, nullptr};
    iterator->destroy = iterator_destroy;
    iterator->next = iterator_next;
    iterator->key = iterator_key;
    return iterator;
}

}  // namespace

hashtable* hashtable_instantiate(hashtable* storage) {
    auto* self = static_cast<hashtable*>(object_instantiate(storage, sizeof(hashtable)));
    if (!self) return nullptr;
    self->init = table_init;
    self->destroy = table_destroy;
    self->set = table_set;
    self->get = table_get;
    self->remove = table_remove;
    self->get_iterator = table_get_iterator;
    // Runs on every instantiation, so storage that already held a live table still gets a new,
    // empty container.
    self->init(self);
    return self;
}

int hashtable_result_found(hashtable_result result) { return result.found; }
void* hashtable_result_value(hashtable_result result) { return result.value; }
