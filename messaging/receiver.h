// Receivers: the objects messages are delivered to.
//
// A receiver keeps one fifo per selector, a ring of entries in the order they will be
// evaluated (time order, for stamps whose targets agree). It queues what it receives and
// evaluates when asked: the due messages of one selector, of every selector, or at once when
// the stamp says immediate. Evaluation hands the message to the embedded dispatcher, then
// retires the message and its stamp. Routers (and so every effect) are receivers.
//
// Times are milliseconds of the demo clock. A receiver is not safe for concurrent use, with one
// exception: a receiver put in hand-off mode (receiver_hand_off) is evaluated on one thread
// while another sends to it and defines its selectors.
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
    // The fifo it is queued in, while the entry travels through a receiver's hand-off.
    struct fifo* queue;
    // An entry without message and stamp carries a definition through a hand-off: the fifo's
    // new one on the way in, the one it replaced on the way back.
    selector_definition* definition;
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
    // While every entry's target is null or one same receiver and no time is NaN, the pending
    // entries lie in time order, and a peek can stop at the first one later than its stamp.
    // `target` is that receiver (null while none is known); `unordered` says the order may be
    // broken. Both start again when the fifo empties.
    receiver* target;
    int unordered;
    // In hand-off mode, the selector's definition as the evaluating thread dispatches with it:
    // that thread never reads the definitions map the senders write.
    selector_definition* definition;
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
    // Set by a messaging class that routes to this receiver: takes it out of every class before
    // it is released, so that no router is left pointing at freed memory.
    void (*detach)(receiver* self);
    // Hand-off mode (receiver_hand_off): nonzero when the thread that evaluates is not the one
    // that sends.
    int handoff;
    // Entries received and not yet in their fifo, newest first: pushed by senders, taken by the
    // evaluating thread before it evaluates or peeks. Accessed atomically.
    fifo_node* inbox;
    // Evaluated entries, message and stamp still attached, handed back by the evaluating thread
    // for a sender to retire and free. Accessed atomically.
    fifo_node* returned;
    // Evaluating side of a hand-off only: messages sent at once, taken from the inbox and not
    // yet evaluated, oldest first (linked through next); and the handlers running.
    fifo_node* immediate_first;
    fifo_node* immediate_last;
    int dispatching;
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

// Puts the receiver in hand-off mode, for a receiver evaluated on another thread than the one
// that sends to it (the audio effect's: the audio thread evaluates, the main thread sends).
// From then on every message is evaluated on the evaluating thread, and the two sides share
// nothing but two lock-free stacks and the fifo list:
// - receive never touches a fifo's entries: a message goes, with its entry made on the sending
//   thread, into an inbox that the evaluating thread empties when it next evaluates or peeks
//   (eval_all_pending, peek_earliest, eval_pending, peek_pending, receiver_eval_immediate);
//   timed messages join their fifos, and messages sent at once (immediate stamps) are evaluated
//   by the next of those calls that evaluates, in the order they were sent, before any timed
//   one;
// - define makes the new definition on the sending thread and passes it through the inbox too:
//   messages received after it are evaluated with it; the evaluating thread takes it up between
//   two handlers (never while one runs), and the definition it replaces goes back to be freed
//   by a sender, so a redefinition frees nothing another thread may be calling through;
// - the evaluating thread allocates and frees nothing: evaluated entries go back, with their
//   message and stamp, to the senders, which retire them on their next receive or define (or
//   receiver_collect);
// - fifos are made (and opened, closed, defined) by the sending side only; the evaluating side
//   finds them through fifo_list and dispatches with the definition each fifo holds, never
//   reading the maps the senders write. The senders are one thread at a time.
// Call it before the two threads share the receiver; from then on selectors are defined through
// define only, not through the dispatcher's definitions.
void receiver_hand_off(receiver* self);
// Sending side: retires what the evaluating thread has handed back since the last call.
void receiver_collect(receiver* self);
// Evaluating side: takes what senders have passed and evaluates the messages sent at once,
// leaving timed ones queued. For a compute that evaluates nothing else (an effect switched off),
// so that a message sent at once still reaches it. Nothing to do outside hand-off mode.
void receiver_eval_immediate(receiver* self);

// The selector's fifo, made empty and open when missing.
fifo* add_fifo(receiver* self, atom* selector);
fifo* fifo_instantiate(void* storage);

// Frees the fifos, their entries (retiring messages still pending) and the dispatcher's
// definitions; the release hook of receivers.
int receiver_release(void* self);
