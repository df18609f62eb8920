// Makers of MIDI events: "midi" "channel" <channel> <kind> <number> <value>, with kind
// "noteoff", "noteon" or "cc". No input source feeds them yet; a MIDI source would build an
// event with one of these makers and fill items 2, 4 and 5 (integers) before handing it on.
#pragma once

#include "demos/system/event.h"

// Six zero items, then item 0 "midi".
event* midi_event_instantiate(event* storage);
// The rows of the three kinds, channel, number and value 0.
event* midi_noteoff_event_instantiate(event* storage);
event* midi_noteon_event_instantiate(event* storage);
event* midi_cc_event_instantiate(event* storage);
// An event with no items.
event* midi_event_instantiate_bare(event* storage);
