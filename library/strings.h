// library/strings: texts made of pieces. Each piece names a stretch of a character buffer that
// belongs to somebody else, so setting, appending, prepending and inserting never copy characters
// and cutting or deleting only adjusts or re-links pieces; the buffers must outlive the strings
// that reference them. A string_iterator walks and edits a string character by character; a
// string_tokenizer splits it at a separator into new strings. The compiler tokenizes its source
// with it, events build their texts with it and the text renderers walk texts through it.
#pragma once

#include "library/memory.h"

struct string;
struct string_iterator;
struct string_tokenizer;

// One piece, calloc'ed. The pieces of a string form a doubly linked ring.
struct string_node {
    const char* data;  // not owned
    unsigned offset;   // where the piece starts within data
    unsigned n;        // length in characters
    string_node* next;
    string_node* prev;
};

struct string {
    object_header header;
    string_node* tail;  // the last piece (its next is the first); null without pieces
    // One piece over the whole text; 0 (and no pieces) for a null text.
    int (*set)(string* self, const char* text);
    int (*clear)(string* self);
    // New piece records over the same buffers; null for a string without pieces.
    string* (*clone)(string* self, string* storage);
    // At the first character; null for a string without pieces.
    string_iterator* (*get_iterator)(string* self, string_iterator* storage);
    unsigned (*get_length)(string* self);
    // A calloc'ed, zero-terminated copy; the caller frees it.
    char* (*to_cstring)(string* self);
    string_tokenizer* (*get_tokenizer)(string* self, string_tokenizer* storage, char separator);
    void (*append)(string* self, const char* text);
    void (*prepend)(string* self, const char* text);
};

// A position is a piece and an index into it (0 ... n): the next character read is index
// characters into the piece. Made in given storage or malloc'ed (the user frees it).
struct string_iterator {
    // The character at the position (inside the referenced buffer), then one forward; null at the
    // end, where the position stays.
    const char* (*next_character)(string_iterator* self);
    // One back, then the character there; null at the start, where the position stays.
    const char* (*previous_character)(string_iterator* self);
    void (*delete_chars)(string_iterator* self, unsigned count);
    // Moves everything from the position on into a new string; the iterator stays at the end of
    // what the walked string keeps.
    struct string* (*split)(string_iterator* self, struct string* storage);
    // Drops everything from the position on.
    void (*truncate)(string_iterator* self);
    // The whole text becomes a new piece at the position; the position ends after it.
    void (*insert)(string_iterator* self, const char* text);
    // A new string repeating the characters from the position to the end.
    struct string* (*copy)(string_iterator* self, struct string* storage);
    struct string* string;
    string_node* node;
    unsigned index;
};

// Made in given storage or malloc'ed (the user frees it).
struct string_tokenizer {
    // The next token as a new string from the current allocator (the caller retires it), or null
    // when the text is used up. One separator before a token is skipped; the one after ends it.
    struct string* (*next)(string_tokenizer* self);
    struct string* string;
    string_node* node;  // where the next token starts; null once used up
    unsigned index;
    char separator;
};

string* string_instantiate(string* storage);
