// Bytecode streams: ordered lists of typed values, the body of every message, the argument
// description of a handler and the source of events and signatures.
//
// A stream is a ring of nodes reached through its tail, so both ends are cheap: routers pop
// the tail and push items back, the dispatcher reads from the tail towards the head, events
// read from the head towards the tail. A stream belongs to one thread at a time.
#pragma once

#include <cstdint>

#include "library/memory.h"
#include "scripting/dictionary.h"

struct bytecode_node {
    object_header header;
    // (value, type) is laid out like a typed_value: a node's payload is an item.
    uintptr_t value;
    atom* type;
    bytecode_node* next;  // towards the tail; the tail's next is the head
    bytecode_node* prev;  // towards the head; the head's prev is the tail
};

struct bytecode_stream_iterator;

// Item copies (returned by pop and the iterator steps, consumed by push) are typed_values in
// raw memory from the thread's current allocator; whoever receives one gives it back with
// that allocator's free method.
struct bytecode_stream {
    object_header header;
    bytecode_node* tail;  // null when empty; the head is tail->next
    int (*forget)(bytecode_stream* self);
    int (*destroy)(bytecode_stream* self);
    bytecode_stream* (*assign)(bytecode_stream* self, bytecode_stream* other);
    int (*count)(bytecode_stream* self);
    bytecode_stream* (*append_node)(bytecode_stream* self, bytecode_node* node);
    bytecode_stream* (*append_atom)(bytecode_stream* self, atom* a);
    bytecode_stream* (*append_integer)(bytecode_stream* self, int i);
    bytecode_stream* (*append_float)(bytecode_stream* self, float f);
    bytecode_stream* (*prepend_node)(bytecode_stream* self, bytecode_node* node);
    bytecode_stream* (*prepend_atom)(bytecode_stream* self, atom* a);
    bytecode_stream* (*prepend_integer)(bytecode_stream* self, int i);
    bytecode_stream* (*prepend_float)(bytecode_stream* self, float f);
    typed_value* (*pop)(bytecode_stream* self);
    bytecode_stream* (*push)(bytecode_stream* self, typed_value* item);
    bytecode_stream_iterator* (*get_iterator)(bytecode_stream* self, bytecode_stream_iterator* storage);
    bytecode_stream_iterator* (*get_reverse_iterator)(bytecode_stream* self,
                                                      bytecode_stream_iterator* storage);
};

// Walks a stream; must not outlive changes to it.
struct bytecode_stream_iterator {
    object_header header;
    typed_value* (*next)(bytecode_stream_iterator* self);      // then towards the tail
    typed_value* (*previous)(bytecode_stream_iterator* self);  // then towards the head
    bytecode_stream* stream;  // not owned
    bytecode_node* node;      // the node the next step returns; null once the walk is over
};

// An empty stream; retiring it retires its nodes.
bytecode_stream* bytecode_stream_instantiate(bytecode_stream* storage);
// A zeroed node.
bytecode_node* bytecode_node_instantiate(bytecode_node* storage);
// An iterator with its steps set and no stream.
bytecode_stream_iterator* bytecode_stream_iterator_instantiate(bytecode_stream_iterator* storage);
