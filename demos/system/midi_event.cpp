// MIDI event makers. They log nothing: a maker's only failure is a failed item allocation,
// which leaves an event without items.
#include "demos/system/midi_event.h"

namespace {

// An index at or past the event's count is skipped, so on an event whose items could not be
// allocated every set does nothing. The item's value is the named atom's value and its type is the
// atom "atom".
void set_atom(event* e, uint32_t index, const char* name) {
    if (index >= e->count) return;
    dictionary* d = get_dictionary();
    e->items[index].value = atom_get_value(d->new_atom(d, name));
    e->items[index].type = d->new_atom(d, "atom");
}

void set_integer(event* e, uint32_t index, int n) {
    if (index >= e->count) return;
    dictionary* d = get_dictionary();
    e->items[index].value = value_from_integer(n);
    e->items[index].type = d->new_atom(d, "integer");
}

// Fills items 1 to 5 over the base event from midi_event_instantiate, giving the row "midi"
// "channel" 0 <kind> 0 0; a null from the base maker is passed on as null.
event* midi_row(event* storage, const char* kind) {
    event* self = midi_event_instantiate(storage);
    if (!self) return nullptr;
    set_atom(self, 1, "channel");
    set_integer(self, 2, 0);
    set_atom(self, 3, kind);
    set_integer(self, 4, 0);
    set_integer(self, 5, 0);
    return self;
}

}  // namespace

event* midi_event_instantiate(event* storage) {
    event* self = event_instantiate(storage);
    if (!self) return nullptr;
    dictionary* d = get_dictionary();
    // All five names are interned before any item is set, on every call.
    for (const char* name : {"midi", "channel", "cc", "noteon", "noteoff"}) d->new_atom(d, name);
    event_alloc_items(self, 6);
    set_atom(self, 0, "midi");
    return self;
}

event* midi_noteoff_event_instantiate(event* storage) { return midi_row(storage, "noteoff"); }

event* midi_noteon_event_instantiate(event* storage) { return midi_row(storage, "noteon"); }

event* midi_cc_event_instantiate(event* storage) { return midi_row(storage, "cc"); }

event* midi_event_instantiate_bare(event* storage) { return event_instantiate(storage); }
