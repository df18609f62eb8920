// Receivers: per-selector fifos kept in evaluation order, evaluated when due.
//
// Evaluated entries are reclaimed as soon as no walk of their fifo is in progress, so a
// receiver that is fed and evaluated for a long run keeps only its pending entries: receiving
// and evaluating cost the same after a million messages as after ten.
//
// In hand-off mode the ring of entries, and the definitions it is dispatched with, belong to the
// evaluating thread: senders pass new entries and definitions through an intrusive lock-free
// stack (the inbox) and get evaluated entries and replaced definitions back through another, so
// the evaluating thread neither locks, allocates nor frees, and reads nothing a sender writes
// but those two stacks and the fifo list.
#include "messaging/receiver.h"

#include <cstdlib>

#include "library/log.h"
#include "scripting/bytecode_stream.h"
#include "scripting/dictionary.h"

LOG_CATEGORY(QUIL_MESSAGING_RECEIVER);

namespace {

uintptr_t key_of(atom* selector) { return reinterpret_cast<uintptr_t>(selector); }

atom* atom_type() {
    dictionary* dict = get_dictionary();
    return dict->get_atom(dict, "atom");
}

// A fifo's selector as log lines show it: its name for an atom, its token form otherwise.
const char* selector_name(const fifo* f, char* buffer, size_t size) {
    typed_value item{key_of(f->selector), f->selector_type};
    return typed_value_to_text(&item, buffer, size);
}

fifo* load_link(fifo* const* link) { return __atomic_load_n(link, __ATOMIC_ACQUIRE); }

fifo* find_fifo(receiver* self, uintptr_t key) {
    ordered_map_result found = self->fifos.get(&self->fifos, key);
    return found.found ? static_cast<fifo*>(found.value) : nullptr;
}

// The fifo as the evaluating side finds it: in hand-off mode through the list, which senders
// extend only by publishing a fifo whole, while the map is theirs to write.
fifo* find_evaluated(receiver* self, uintptr_t key) {
    if (!self->handoff) return find_fifo(self, key);
    for (fifo* f = load_link(&self->fifo_list); f; f = load_link(&f->next_fifo)) {
        if (key_of(f->selector) >= key) return key_of(f->selector) == key ? f : nullptr;
    }
    return nullptr;
}

fifo* add_fifo(receiver* self, uintptr_t key, atom* type) {
    fifo* f = find_fifo(self, key);
    char name[96];
    typed_value item{key, type};
    LOG(LOG_TRACE, "adding fifo: '%s'\n", typed_value_to_text(&item, name, sizeof name));
    if (f) return f;
    f = fifo_instantiate(nullptr);
    if (!f) return nullptr;
    f->selector = reinterpret_cast<atom*>(key);
    f->selector_type = type;
    self->fifos.set(&self->fifos, key, f);
    // Published with release: in hand-off mode the evaluating thread walks the list while a
    // sender links a new fifo into it. Fifos are never unlinked while the receiver lives.
    fifo** link = &self->fifo_list;
    while (fifo* at = load_link(link)) {
        if (key_of(at->selector) >= key) break;
        link = &at->next_fifo;
    }
    f->next_fifo = load_link(link);
    __atomic_store_n(link, f, __ATOMIC_RELEASE);
    return f;
}

void retire(void* object) {
    if (object) object_retire(object);
}

// Sending side of a hand-off: an entry that came back, with what it carries.
void free_handed_back(fifo_node* node) {
    retire(node->message);
    retire(node->stamp);
    libffi_definition_free(node->definition);
    free(node);
}

// Evaluating side of a hand-off: the entry, its message and stamp go back to the senders.
void hand_back(receiver* self, fifo_node* node) {
    fifo_node* head = __atomic_load_n(&self->returned, __ATOMIC_RELAXED);
    do {
        node->next = head;
    } while (!__atomic_compare_exchange_n(&self->returned, &head, node, true, __ATOMIC_RELEASE,
                                          __ATOMIC_RELAXED));
}

void unlink_entry(receiver* self, fifo* f, fifo_node* node) {
    if (node->next == node) {
        f->first = nullptr;
        f->target = nullptr;
        f->unordered = 0;
    } else {
        node->prev->next = node->next;
        node->next->prev = node->prev;
        if (f->first == node) f->first = node->next;
    }
    if (self->handoff) {
        hand_back(self, node);
    } else {
        free(node);
    }
}

// Evaluated entries at the front are of no further use; later ones are reclaimed when a
// walk passes them.
void reclaim_front(receiver* self, fifo* f) {
    while (f->first && f->first->evaluated) unlink_entry(self, f, f->first);
}

// Evaluating side of a hand-off: dispatches with the definition the entry's fifo holds. While
// a handler runs nothing is taken from the inbox, so no definition it runs under is replaced.
void dispatch_handed_off(receiver* self, fifo_node* node) {
    ++self->dispatching;
    libffi_dispatch_definition(&self->dispatcher, node->queue->definition, node->stamp,
                               node->message);
    --self->dispatching;
}

void evaluate_entry(receiver* self, fifo_node* node) {
    // Marked first: a handler that evaluates this fifo again must not see it pending.
    node->evaluated = 1;
    if (self->handoff) {
        // Retiring would free on the evaluating thread: the senders retire them later.
        dispatch_handed_off(self, node);
        return;
    }
    self->eval(self, node->message, node->stamp);
    node->message = nullptr;
    node->stamp = nullptr;
}

// The helpers below do the work of public functions, and their lines speak for those: whether
// an entry is placed by receive or taken from the inbox, a fifo evaluated alone or with all the
// others, peeked alone or for the earliest.
constexpr const char receive_function[] = "receiver_receive";
constexpr const char eval_pending_function[] = "receiver_eval_pending";
constexpr const char peek_pending_function[] = "receiver_peek_pending";

// Links a new entry into its fifo: walking back from the last entry, it goes before every
// pending entry it is due by, so among equal times the one received last is evaluated first.
void insert_entry(fifo* f, fifo_node* node) {
    message_stamp* stamp = node->stamp;
    // Targets that disagree (or a NaN time) are not due by one another whatever their times:
    // the walk below may then leave a later time ahead of an earlier one.
    if (stamp->time != stamp->time) f->unordered = 1;
    if (stamp->target) {
        if (!f->target) f->target = stamp->target;
        else if (f->target != stamp->target) f->unordered = 1;
    }
    if (!f->first) {
        LOG_AS(receive_function, LOG_TRACE, "append to empty fifo");
        node->next = node->prev = node;
        f->first = node;
        return;
    }
    fifo_node* passed = nullptr;
    fifo_node* stop = nullptr;
    for (fifo_node* e = f->first->prev;; e = e->prev) {
        if (!e->evaluated) {
            if (!stamp->due_by(stamp, e->stamp)) {
                stop = e;
                break;
            }
            LOG_AS(receive_function, LOG_TRACE, "current at: %f", e->stamp->time);
            passed = e;
        }
        if (e == f->first) break;
    }
    fifo_node* after;  // the entry the new one follows
    if (passed) {
        LOG_AS(receive_function, LOG_TRACE, "insert after last at %f", passed->stamp->time);
        after = passed->prev;
    } else if (stop) {
        LOG_AS(receive_function, LOG_TRACE, "insert before current at %f", stop->stamp->time);
        after = stop;
    } else {
        after = f->first->prev;
    }
    node->prev = after;
    node->next = after->next;
    after->next->prev = node;
    after->next = node;
    if (passed && passed == f->first) f->first = node;
}

// Evaluating side: one entry from the inbox to where it belongs.
void take_entry(receiver* self, fifo_node* node) {
    fifo* f = node->queue;
    if (!node->message) {
        // A definition: the fifo's from now on; the one it replaces goes back to be freed.
        selector_definition* replaced = f->definition;
        f->definition = node->definition;
        node->definition = replaced;
        hand_back(self, node);
    } else if (node->stamp->immediate) {
        node->next = nullptr;
        if (self->immediate_last) {
            self->immediate_last->next = node;
        } else {
            self->immediate_first = node;
        }
        self->immediate_last = node;
    } else {
        insert_entry(f, node);
    }
}

// Evaluating side: moves what senders have pushed to where it belongs, in the order it was
// sent. Not while a handler runs: its definition must stay.
void take_inbox(receiver* self) {
    if (!self->handoff || self->dispatching || !__atomic_load_n(&self->inbox, __ATOMIC_RELAXED))
        return;
    fifo_node* newest_first = __atomic_exchange_n(&self->inbox, nullptr, __ATOMIC_ACQUIRE);
    fifo_node* oldest_first = nullptr;
    while (newest_first) {
        fifo_node* next = newest_first->next;
        newest_first->next = oldest_first;
        oldest_first = newest_first;
        newest_first = next;
    }
    while (oldest_first) {
        fifo_node* next = oldest_first->next;
        take_entry(self, oldest_first);
        oldest_first = next;
    }
}

// Evaluating side: the messages sent at once that were taken, in the order they were sent.
void eval_immediate(receiver* self) {
    while (fifo_node* node = self->immediate_first) {
        self->immediate_first = node->next;
        if (!self->immediate_first) self->immediate_last = nullptr;
        node->evaluated = 1;
        dispatch_handed_off(self, node);
        hand_back(self, node);
    }
}

// Sending side of a hand-off.
void push_inbox(receiver* self, fifo_node* node) {
    fifo_node* head = __atomic_load_n(&self->inbox, __ATOMIC_RELAXED);
    do {
        node->next = head;
    } while (!__atomic_compare_exchange_n(&self->inbox, &head, node, true, __ATOMIC_RELEASE,
                                          __ATOMIC_RELAXED));
}

// Evaluates, in order, the due entries at the front of one fifo.
void eval_fifo(receiver* self, fifo* f, message_stamp* now) {
    char name[96];
    LOG_AS(eval_pending_function, LOG_TRACE, "eval_pending for fifo: '%s'",
           selector_name(f, name, sizeof name));
    ++f->walking;
    fifo_node* node = f->first;
    while (node) {
        if (!node->evaluated) {
            LOG_AS(eval_pending_function, LOG_TRACE, "current: %f", node->stamp->time);
            if (!node->stamp->due_by(node->stamp, now)) break;
            evaluate_entry(self, node);
        }
        // The ring may have changed inside the handler; its shape is read afterwards.
        fifo_node* next = node->next == f->first ? nullptr : node->next;
        if (f->walking == 1) unlink_entry(self, f, node);
        node = next;
    }
    if (--f->walking == 0) reclaim_front(self, f);
}

// The first pending entry due by the stamp. The peeked stamp is never one queued here (the
// audio effect peeks with stamps of its own), so in a fifo in time order nothing after an
// entry later than the stamp can be due by it.
fifo_node* peek_fifo(fifo* f, message_stamp* stamp) {
    fifo_node* node = f->first;
    while (node) {
        if (!node->evaluated) {
            LOG_AS(peek_pending_function, LOG_TRACE, "ms: %f.", node->stamp->time);
            if (node->stamp->due_by(node->stamp, stamp)) return node;
            if (!f->unordered && node->stamp->time > stamp->time) return nullptr;
        }
        node = node->next == f->first ? nullptr : node->next;
    }
    return nullptr;
}

// Sending side of a hand-off: the evaluating thread may be calling through the selector's
// present definition, so the new one is made whole here and passed through the inbox.
fifo* define_handed_off(receiver* self, atom* selector, bytecode_stream* description,
                        message_handler function) {
    receiver_collect(self);
    auto* node = static_cast<fifo_node*>(calloc(1, sizeof(fifo_node)));
    if (!node) {
        LOG(LOG_WARNING, "Not enough memory left!");
        return nullptr;
    }
    // The fifo first: once the map holds the new definition, the one it replaced is freed only
    // by coming back through a fifo.
    fifo* f = add_fifo(self, selector);
    if (f) {
        node->definition = libffi_definitions_set_new(&self->dispatcher.definitions.base,
                                                      selector, description, function);
    }
    if (!node->definition) {
        free(node);
        return f;
    }
    node->queue = f;
    push_inbox(self, node);
    return f;
}

fifo* define(receiver* self, atom* selector, bytecode_stream* description,
             message_handler function) {
    if (self->handoff) return define_handed_off(self, selector, description, function);
    definitions* defs = &self->dispatcher.definitions.base;
    defs->set_callback(defs, selector, description, function);
    return add_fifo(self, selector);
}

void eval(receiver* self, bytecode_stream* message, message_stamp* stamp) {
    self->dispatcher.dispatch(&self->dispatcher, stamp, message);
    retire(message);
    retire(stamp);
}

// Walks the fifo list: no iterator is made, so nothing is allocated on the audio thread's
// path. A fifo a handler adds meanwhile is visited when its key comes later.
void eval_all_pending(receiver* self, message_stamp* now) {
    take_inbox(self);
    eval_immediate(self);
    for (fifo* f = load_link(&self->fifo_list); f; f = load_link(&f->next_fifo))
        eval_fifo(self, f, now);
}

fifo_node* peek_earliest(receiver* self, message_stamp* stamp) {
    take_inbox(self);
    fifo_node* kept = nullptr;
    for (fifo* f = load_link(&self->fifo_list); f; f = load_link(&f->next_fifo)) {
        fifo_node* p = peek_fifo(f, stamp);
        if (p && (!kept || p->stamp->time < kept->stamp->time)) kept = p;
    }
    return kept;
}

fifo* open_fifo(receiver* self, atom* selector) {
    fifo* f = add_fifo(self, selector);
    if (f) f->closed = 0;
    return f;
}

void close_fifo(receiver* self, atom* selector) {
    if (fifo* f = find_fifo(self, key_of(selector))) f->closed = 1;
}

}  // namespace

message_stamp* message_stamp_instantiate(void* storage) {
    auto* self = static_cast<message_stamp*>(object_instantiate(storage, sizeof(message_stamp)));
    if (!self) return nullptr;
    self->due_by = message_stamp_due_by;
    self->target = nullptr;
    self->time = 0.0;
    return self;
}

int message_stamp_due_by(message_stamp* self, message_stamp* other) {
    if (self == other) return 1;
    if (self->target && other->target && self->target != other->target) return 0;
    return self->time > other->time ? 0 : 1;
}

fifo* fifo_instantiate(void* storage) {
    return static_cast<fifo*>(object_instantiate(storage, sizeof(fifo)));
}

fifo* add_fifo(receiver* self, atom* selector) {
    return add_fifo(self, key_of(selector), atom_type());
}

receiver* receiver_instantiate(void* storage) {
    auto* self = static_cast<receiver*>(object_instantiate(storage, sizeof(receiver)));
    if (!self) return nullptr;
    self->dispatcher.header.mark = 0;
    dispatcher_instantiate(&self->dispatcher);
    self->fifos.header.mark = 0;
    ordered_map_instantiate(&self->fifos);
    self->define = define;
    self->eval = eval;
    self->eval_pending = receiver_eval_pending;
    self->eval_all_pending = eval_all_pending;
    self->peek_pending = receiver_peek_pending;
    self->peek_earliest = peek_earliest;
    self->receive = receiver_receive;
    self->open_fifo = open_fifo;
    self->close_fifo = close_fifo;
    object_set_release_hook(self, receiver_release);
    return self;
}

receiver* receiver_instantiate_as_target(void* storage) {
    // One fresh dispatcher and fifo map are all it needs: making them a second time would
    // only lose the first ones.
    receiver* self = receiver_instantiate(storage);
    if (self) self->receive = receiver_receive_as_target;
    return self;
}

void receiver_eval_pending(receiver* self, atom* selector, message_stamp* now) {
    take_inbox(self);
    eval_immediate(self);
    fifo* f = find_evaluated(self, key_of(selector));
    if (!f) {
        LOG(LOG_WARNING, "fifo for selector '%s' inexistant.", atom_get_name(selector));
        return;
    }
    eval_fifo(self, f, now);
}

fifo_node* receiver_peek_pending(receiver* self, atom* selector, message_stamp* stamp) {
    take_inbox(self);
    fifo* f = find_evaluated(self, key_of(selector));
    if (!f) {
        LOG(LOG_WARNING, "fifo for selector '%s' inexistant.", atom_get_name(selector));
        return nullptr;
    }
    return peek_fifo(f, stamp);
}

int receiver_receive(receiver* self, bytecode_stream* message, message_stamp* stamp) {
    if (!message || !message->tail || !stamp) {
        LOG(LOG_WARNING, "message === NULL");
        // Ownership passed with the call: whatever came is retired, not leaked.
        retire(message);
        retire(stamp);
        return 0;
    }
    if (self->handoff) receiver_collect(self);
    bytecode_node* tail = message->tail;
    fifo* f = find_fifo(self, tail->value);
    if (!f) f = add_fifo(self, tail->value, tail->type);
    if (!f || f->closed) {
        retire(message);
        retire(stamp);
        return 0;
    }
    char name[96];
    LOG(LOG_TRACE, "adding at: %f in fifo: %s", stamp->time, selector_name(f, name, sizeof name));

    auto* node = static_cast<fifo_node*>(calloc(1, sizeof(fifo_node)));
    if (!node) {
        LOG(LOG_WARNING, "Not enough memory left!");
        retire(message);
        retire(stamp);
        return 0;
    }
    node->message = message;
    node->stamp = stamp;
    if (self->handoff) {
        node->queue = f;
        push_inbox(self, node);
        return 1;
    }
    insert_entry(f, node);

    if (stamp->immediate) {
        // Counted as a walk, so that a handler evaluating this fifo reclaims nothing under us.
        ++f->walking;
        evaluate_entry(self, node);
        if (--f->walking == 0) {
            unlink_entry(self, f, node);
            reclaim_front(self, f);
        }
    }
    return 1;
}

int receiver_receive_as_target(receiver* self, bytecode_stream* message, message_stamp* stamp) {
    if (stamp) stamp->target = self;
    return receiver_receive(self, message, stamp);
}

void receiver_hand_off(receiver* self) {
    // Once only: a second fill would give fifos the map's definitions while others are still
    // on their way through the inbox.
    if (self->handoff) return;
    definitions* defs = &self->dispatcher.definitions.base;
    for (fifo* f = self->fifo_list; f; f = f->next_fifo)
        f->definition = defs->get_definition(defs, f->selector);
    self->handoff = 1;
}

void receiver_collect(receiver* self) {
    if (!__atomic_load_n(&self->returned, __ATOMIC_RELAXED)) return;
    fifo_node* node = __atomic_exchange_n(&self->returned, nullptr, __ATOMIC_ACQUIRE);
    while (node) {
        fifo_node* next = node->next;
        free_handed_back(node);
        node = next;
    }
}

void receiver_eval_immediate(receiver* self) {
    take_inbox(self);
    eval_immediate(self);
}

int receiver_release(void* object) {
    auto* self = static_cast<receiver*>(object);
    // Out of every class first: a broadcast must not reach what is being freed.
    if (self->detach) self->detach(self);
    take_inbox(self);
    receiver_collect(self);
    // Sent at once but never evaluated: nobody evaluates any more.
    while (fifo_node* node = self->immediate_first) {
        self->immediate_first = node->next;
        free_handed_back(node);
    }
    self->immediate_last = nullptr;
    self->handoff = 0;  // from here entries are freed, not handed back: nobody evaluates any more
    void* value = nullptr;
    while (self->fifos.pop(&self->fifos, &value)) {
        auto* f = static_cast<fifo*>(value);
        while (fifo_node* node = f->first) {
            // What is not yet retired: pending entries, and evaluated ones a hand-off keeps
            // until they go back.
            retire(node->message);
            retire(node->stamp);
            node->message = nullptr;
            node->stamp = nullptr;
            unlink_entry(self, f, node);
        }
        object_retire(f);
    }
    self->fifo_list = nullptr;
    self->inbox = nullptr;
    self->returned = nullptr;
    self->fifos.destroy(&self->fifos);
    self->fifos.header.mark = 0;
    object_retire(&self->dispatcher);
    return 1;
}
