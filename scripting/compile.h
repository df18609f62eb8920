// The compiler from text to bytecode streams.
//
// A text is a sequence of tokens separated by spaces; each token becomes one item: a bare word
// (a numeral included) is an atom, and an adverb before the first colon gives the type, as in
// integer:42, float:0.5 or atom:name. Plain text keeps the written order from head to tail;
// an address string (/effect/0 set-mode integer:1) comes out of the tail as the routers and
// the dispatcher read it: "route", "effect", "route", "0", then the remaining tokens in
// written order.
#pragma once

#include "library/strings.h"
#include "scripting/bytecode_stream.h"
#include "scripting/dictionary.h"

// Parses one token into `out`, which must come zeroed; null when the token has no text after
// its adverb (or is empty). An unknown adverb gives its atom as the type and leaves the value.
typed_value* parse_definition(string* token, typed_value* out);

// Plain text, written order from head to tail. Null for a string without pieces; otherwise a
// stream (on `storage` when given) even when no token survives.
bytecode_stream* compile_string(string* text, bytecode_stream* storage);
// The same for a zero-terminated text (referenced, not copied); null for a null text.
bytecode_stream* compile_cstring(const char* text, bytecode_stream* storage);
// An address string; null for a string without pieces. Given storage is made fresh.
bytecode_stream* compile_osc_string(string* text, bytecode_stream* storage);
