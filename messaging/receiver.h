// Receivers: the objects messages are delivered to.
//
// A receiver keeps one fifo per selector, a ring of entries in the order they will be
// evaluated (time order, for stamps whose targets agree). It queues what it receives and
// evaluates when asked: the due messages of one selector, of every selector, or at once when
// the stamp says immediate. Evaluation hands the message to the embedded dispatcher, then
// retires the message and its stamp. Routers (and so every effect) are receivers.
//
// Times are milliseconds of the demo clock. A receiver is not safe for concurrent use.
#pragma once

#include <cstdint>

#include "library/memory.h"
#include "library/ordered_map.h"
#include "messaging/dispatcher.h"

struct atom;
struct bytecode_stream;
struct receiver;

// The delivery record that travels with a message.
struct message_stamp {
    object_header header;
    // self is due by other: the same stamp, or targets that do not disagree and a time not
    // after the other's.
    int (*due_by)(message_stamp* self, message_stamp* other);
    receiver* target;  // null = any; passed to the handler as its first argument
    double time;       // ms
    int immediate;     // nonzero: evaluate on receipt
};

struct fifo_node {
    bytecode_stream* message;  // owned until evaluated
    message_stamp* stamp;      // owned until evaluated
    // Nonzero once evaluated: message and stamp are retired and must not be touched.
    int evaluated;
    fifo_node* prev;  // first->prev is the last entry
    fifo_node* next;  // towards later times; the last entry's next is first
};

struct fifo {
    object_header header;
    atom* selector;     // the selector word; an atom unless selector_type says otherwise
    fifo_node* first;   // the earliest entry; null when the fifo holds none
    int closed;         // nonzero: messages for this selector are dropped on receipt
    atom* selector_type;  // the type of the selector item, so log lines name it safely
    // Walks of eval_pending in progress on this fifo; entries are reclaimed only outside them.
    int walking;
    fifo* next_fifo;  // the fifo with the next larger key, for walks that must not allocate
};

struct receiver {
    object_header header;
    struct dispatcher dispatcher;
    ordered_map fifos;  // the selector's identity word to its fifo (owned)
    // Defines the selector's handler (the description stays the caller's) and returns its fifo.
    fifo* (*define)(receiver* self, atom* selector, bytecode_stream* description,
                    message_handler function);
    void (*eval)(receiver* self, bytecode_stream* message, message_stamp* stamp);
    void (*eval_pending)(receiver* self, atom* selector, message_stamp* now);
    void (*eval_all_pending)(receiver* self, message_stamp* now);
    // The first unevaluated entry of the selector's fifo that is due by the stamp, or null.
    // The entry is the receiver's: read it, do not keep it across an evaluation.
    fifo_node* (*peek_pending)(receiver* self, atom* selector, message_stamp* stamp);
    // Over all fifos, the peeked entry with the smallest time (ties keep the earlier fifo).
    fifo_node* (*peek_earliest)(receiver* self, message_stamp* stamp);
    // Queues, drops or evaluates; from the call on the receiver owns message and stamp.
    // 1 when the message was taken (queued or evaluated), 0 when it was dropped.
    int (*receive)(receiver* self, bytecode_stream* message, message_stamp* stamp);
    fifo* (*open_fifo)(receiver* self, atom* selector);
    void (*close_fifo)(receiver* self, atom* selector);
    // The fifos in ascending key order, linked through next_fifo: walking them over all
    // selectors takes neither memory nor a search per fifo.
    fifo* fifo_list;
};

message_stamp* message_stamp_instantiate(void* storage);
int message_stamp_due_by(message_stamp* self, message_stamp* other);

receiver* receiver_instantiate(void* storage);
// The same with receive = receiver_receive_as_target (what routers are built on).
receiver* receiver_instantiate_as_target(void* storage);

void receiver_eval_pending(receiver* self, atom* selector, message_stamp* now);
fifo_node* receiver_peek_pending(receiver* self, atom* selector, message_stamp* stamp);
int receiver_receive(receiver* self, bytecode_stream* message, message_stamp* stamp);
// Makes the receiver the stamp's target, then receives.
int receiver_receive_as_target(receiver* self, bytecode_stream* message, message_stamp* stamp);

// The selector's fifo, made empty and open when missing.
fifo* add_fifo(receiver* self, atom* selector);
fifo* fifo_instantiate(void* storage);

// Frees the fifos, their entries (retiring messages still pending) and the dispatcher's
// definitions; the release hook of receivers.
int receiver_release(void* self);
