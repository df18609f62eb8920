// Events and signatures.
//
// An event is a short array of typed values that names what happened, word by word: "key"
// "down" "left" 0, "mouse" "button" "up" "lmb", "drop" "file" and a file name. A signature is
// an event used as a pattern: item by item, the atom "?" stands for any one item and the atom
// "*" for everything that follows. Input sources build events with the makers below, fill the
// remaining items and hand them to a listener (demos/system/event_listener), which passes them
// to the bindings whose signatures match.
#pragma once

#include <cstdint>

#include "library/memory.h"
#include "scripting/dictionary.h"

struct bytecode_stream;
struct string;

struct event {
    object_header header;
    // `count` zero-filled items on the heap, owned by the event; null when there are none.
    typed_value* items;
    uint32_t count;
};

// No release hook: whoever ends an event calls event_clear before retiring it.
struct signature {
    event base;
    int (*match)(signature* self, event* e);
};

event* event_instantiate(event* storage);
// n zero-filled items. 1 on success; 0 when there is no memory, leaving no items and count 0.
int event_alloc_items(event* self, uint32_t n);
// Replaces the items by the stream's, head to tail. 0 when the items could not be had.
int event_from_bytecode_stream(event* self, bytecode_stream* stream);
// Compiles the text (tokens in written order become the items). 0 on failure.
int event_from_text(event* self, const char* text);
int event_from_string(event* self, string* text);
// 1 for the same record, or two events with equal counts and byte-equal items; 0 otherwise.
int event_equal(const event* a, const event* b);
// A new event with its own copy of the items; null for a null event.
event* event_clone(const event* self, event* storage);
// The items joined by "-": atoms by name, integers in lower-case hex, anything else "?".
// A new text the caller frees with free().
char* event_to_text(const event* self);
// Frees the items; always 1.
int event_clear(event* self);

// Makers: each instantiates the event and fills the items that belong to its kind.
event* key_event_instantiate(event* storage);             // "key" _ _ _
event* mouse_event_instantiate(event* storage);           // _ _ _ _
event* mouse_button_event_instantiate(event* storage);    // "mouse" "button" _ _
event* mouse_move_event_instantiate(event* storage);      // "mouse" "move" _ _
event* drop_event_instantiate(event* storage);            // "drop" "file" (type "string")

signature* signature_instantiate(signature* storage);
// 1 when the event matches the signature; an empty signature matches everything.
int signature_match_event_p(signature* self, event* e);
// The same test on a plain event used as a pattern, without the empty-signature log line.
int event_match_pattern(const event* pattern, const event* e);
