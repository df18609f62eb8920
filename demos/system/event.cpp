// Events and signatures: the event record, the makers of key, mouse and drop events, and the
// signature test that listeners use to route events to bindings.
#include "demos/system/event.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "library/log.h"
#include "scripting/bytecode_stream.h"
#include "scripting/compile.h"

LOG_CATEGORY(QUIL_DEMOS_SYSTEM_EVENT);

namespace {

// The atom "atom" is the type tag of word items; it is interned once and kept in a static, so
// is_atom_item and event_to_text test a word by comparing this pointer with an item's type.
atom* type_atom() {
    static atom* type = get_dictionary()->new_atom(get_dictionary(), "atom");
    return type;
}

// The atom "integer" is the type tag of integer items, which event_to_text writes in hex.
atom* integer_atom() {
    static atom* type = get_dictionary()->new_atom(get_dictionary(), "integer");
    return type;
}

// The pattern words, interned once: atoms live as long as the process.
atom* star_atom() {
    static atom* star = get_dictionary()->new_atom(get_dictionary(), "*");
    return star;
}

atom* any_atom() {
    static atom* any = get_dictionary()->new_atom(get_dictionary(), "?");
    return any;
}

// An item is that word only when both its type is the "atom" tag and its value is the atom's
// value.
bool is_atom_item(const typed_value& item, const atom* a) {
    return item.type == type_atom() && item.value == atom_get_value(a);
}

// Writes a word by interning the name and storing its atom value under the "atom" type tag.
void set_word(event* e, uint32_t index, const char* name) {
    if (index >= e->count) return;  // the items could not be had
    dictionary* d = get_dictionary();
    e->items[index].value = atom_get_value(d->new_atom(d, name));
    e->items[index].type = type_atom();
}

void intern_all(std::initializer_list<const char*> names) {
    dictionary* d = get_dictionary();
    for (const char* name : names) d->new_atom(d, name);
}

// Pattern test shared by the signature method and event_match_pattern.
int match_items(const event* pattern, const event* e) {
    const uint32_t count = e ? e->count : 0;  // a missing event has no items
    // Example: pattern "mouse ? up *" against "mouse button up lmb" matches "mouse", skips
    // "button" at "?", matches "up", then returns 1 at "*". A pattern shorter than the event
    // matches it as a prefix: "key down" matches "key down left 0".
    for (uint32_t i = 0; i < pattern->count; ++i) {
        const typed_value& p = pattern->items[i];
        if (is_atom_item(p, star_atom())) return 1;
        // "*" is tested before this, so it matches even past the end of the event or with a null
        // event. "?" still needs an item to be present.
        if (i >= count) return 0;
        if (is_atom_item(p, any_atom())) continue;
        if (p.type != e->items[i].type || p.value != e->items[i].value) return 0;
    }
    return 1;
}

}  // namespace

event* event_instantiate(event* storage) {
    return static_cast<event*>(object_instantiate(storage, sizeof(event)));
}

// Any old items are freed first, so this also replaces the items. With n zero the event ends with
// null items and count 0, and the call succeeds.
int event_alloc_items(event* self, uint32_t n) {
    free(self->items);
    self->items = nullptr;
    self->count = 0;
    if (n == 0) return 1;
    self->items = static_cast<typed_value*>(calloc(n, sizeof(typed_value)));
    // A failed allocation leaves an empty event, so nobody walks items that are not there.
    if (!self->items) return 0;
    self->count = n;
    return 1;
}

// The stream's nodes form a ring reached through its tail, and tail->next is the head. Counting
// starts at 1 for the tail and adds one for each node from the head up to the tail: three nodes
// give 1 + 2 = 3. A null tail gives zero items and still returns 1.
int event_from_bytecode_stream(event* self, bytecode_stream* stream) {
    if (!stream) return 0;
    uint32_t n = 0;
    if (stream->tail) {
        n = 1;
        for (bytecode_node* node = stream->tail->next; node != stream->tail; node = node->next) ++n;
    }
    if (!event_alloc_items(self, n)) return 0;
    if (n == 0) return 1;
    uint32_t i = 0;
    bytecode_node* node = stream->tail->next;  // the head
    while (i < n) {
        self->items[i].value = node->value;
        self->items[i].type = node->type;
        ++i;
        if (node == stream->tail) break;
        node = node->next;
    }
    return 1;
}

// The stream is retired once its values and types have been copied into the items.
int event_from_text(event* self, const char* text) {
    bytecode_stream* stream = compile_cstring(text, nullptr);
    if (!stream) return 0;
    int result = event_from_bytecode_stream(self, stream);
    object_retire(stream);
    return result;
}

int event_from_string(event* self, string* text) {
    bytecode_stream* stream = compile_string(text, nullptr);
    if (!stream) return 0;
    int result = event_from_bytecode_stream(self, stream);
    object_retire(stream);
    return result;
}

// Items are compared as raw bytes. A null event equals only another null.
int event_equal(const event* a, const event* b) {
    if (a == b) return 1;
    if (!a || !b || a->count != b->count) return 0;
    if (a->count == 0) return 1;
    return memcmp(a->items, b->items, a->count * sizeof(typed_value)) == 0;
}

// The copy is all or nothing: when the items cannot be had, the new record is retired and null is
// returned. An event with no items gives an empty copy.
event* event_clone(const event* self, event* storage) {
    if (!self) return nullptr;
    if (storage) storage->header.mark = 0;
    event* copy = event_instantiate(storage);
    if (!copy) return nullptr;
    if (!event_alloc_items(copy, self->count)) {
        object_retire(copy);
        return nullptr;
    }
    if (self->count) memcpy(copy->items, self->items, self->count * sizeof(typed_value));
    return copy;
}

// Example: the words "key" and "down" and the integer 0x1f measure 3+1+4+1+2 = 11, so 12 bytes are
// allocated and the text is "key-down-1f". An empty event gives "". A number is at most 8 hex
// digits, so it fits the 16-byte buffer.
char* event_to_text(const event* self) {
    // Two passes over the items: the lengths, then the text itself.
    size_t length = 0;
    char number[16];
    for (uint32_t i = 0; i < self->count; ++i) {
        const typed_value& item = self->items[i];
        if (i) ++length;
        if (item.type == type_atom())
            length += strlen(atom_get_name(reinterpret_cast<const atom*>(item.value)));
        else if (item.type == integer_atom())
            length += snprintf(number, sizeof number, "%x", static_cast<uint32_t>(item.value));
        else
            ++length;
    }
    char* text = static_cast<char*>(malloc(length + 1));
    if (!text) return nullptr;
    char* out = text;
    for (uint32_t i = 0; i < self->count; ++i) {
        const typed_value& item = self->items[i];
        if (i) *out++ = '-';
        if (item.type == type_atom()) {
            const char* name = atom_get_name(reinterpret_cast<const atom*>(item.value));
            size_t n = strlen(name);
            memcpy(out, name, n);
            out += n;
        } else if (item.type == integer_atom()) {
            // snprintf also writes a terminating zero, and that zero falls on the byte that the
            // next separator or the final '\0' overwrites.
            out += snprintf(out, sizeof number, "%x", static_cast<uint32_t>(item.value));
        } else {
            *out++ = '?';
        }
    }
    *out = '\0';
    return text;
}

int event_clear(event* self) {
    free(self->items);
    self->items = nullptr;
    self->count = 0;
    return 1;
}

// The other three items stay zero for the source to fill. When the items cannot be had, set_word
// writes nothing and the event is left empty.
event* key_event_instantiate(event* storage) {
    event* self = event_instantiate(storage);
    if (!self) return nullptr;
    intern_all({"key", "up", "down"});
    event_alloc_items(self, 4);
    set_word(self, 0, "key");
    return self;
}

// Four zero items, with no word set; the button and move makers fill the first two.
event* mouse_event_instantiate(event* storage) {
    event* self = event_instantiate(storage);
    if (!self) return nullptr;
    intern_all({"mouse", "move", "button", "up", "down", "lmb", "mmb", "rmb"});
    event_alloc_items(self, 4);
    return self;
}

event* mouse_button_event_instantiate(event* storage) {
    event* self = mouse_event_instantiate(storage);
    if (!self) return nullptr;
    set_word(self, 0, "mouse");
    set_word(self, 1, "button");
    return self;
}

event* mouse_move_event_instantiate(event* storage) {
    event* self = mouse_event_instantiate(storage);
    if (!self) return nullptr;
    set_word(self, 0, "mouse");
    set_word(self, 1, "move");
    return self;
}

event* drop_event_instantiate(event* storage) {
    event* self = event_instantiate(storage);
    if (!self) return nullptr;
    intern_all({"drop", "file", "string"});
    event_alloc_items(self, 3);
    set_word(self, 0, "drop");
    set_word(self, 1, "file");
    // The third item gets only the "string" type here; its value stays zero. Without the three
    // items this step is skipped.
    if (self->count == 3) {
        dictionary* d = get_dictionary();
        self->items[2].type = d->new_atom(d, "string");  // the source sets the text pointer
    }
    return self;
}

// The embedded event is instantiated on the signature's own storage. The "*" and "?" atoms are
// interned here, before any match.
signature* signature_instantiate(signature* storage) {
    signature* self = static_cast<signature*>(object_instantiate(storage, sizeof(signature)));
    if (!self) return nullptr;
    event_instantiate(&self->base);
    self->match = signature_match_event_p;
    star_atom();
    any_atom();
    return self;
}

int signature_match_event_p(signature* self, event* e) {
    // match_items would also return 1 for a pattern with no items; this branch only adds the log
    // line.
    if (self->base.count == 0) {
        LOG(LOG_DEBUG, "empty signature");
        return 1;
    }
    return match_items(&self->base, e);
}

int event_match_pattern(const event* pattern, const event* e) {
    return match_items(pattern, e);
}
