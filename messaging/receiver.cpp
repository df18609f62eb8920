// Receivers: per-selector fifos kept in evaluation order, evaluated when due.
//
// Evaluated entries are reclaimed as soon as no walk of their fifo is in progress, so a
// receiver that is fed and evaluated for a long run keeps only its pending entries: receiving
// and evaluating cost the same after a million messages as after ten.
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

fifo* find_fifo(receiver* self, uintptr_t key) {
    ordered_map_result found = self->fifos.get(&self->fifos, key);
    return found.found ? static_cast<fifo*>(found.value) : nullptr;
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
    fifo** link = &self->fifo_list;
    while (*link && key_of((*link)->selector) < key) link = &(*link)->next_fifo;
    f->next_fifo = *link;
    *link = f;
    return f;
}

void retire(void* object) {
    if (object) object_retire(object);
}

void unlink_entry(fifo* f, fifo_node* node) {
    if (node->next == node) {
        f->first = nullptr;
    } else {
        node->prev->next = node->next;
        node->next->prev = node->prev;
        if (f->first == node) f->first = node->next;
    }
    free(node);
}

// Evaluated entries at the front are of no further use; later ones are reclaimed when a
// walk passes them.
void reclaim_front(fifo* f) {
    while (f->first && f->first->evaluated) unlink_entry(f, f->first);
}

void evaluate_entry(receiver* self, fifo_node* node) {
    // Marked first: a handler that evaluates this fifo again must not see it pending.
    node->evaluated = 1;
    self->eval(self, node->message, node->stamp);
    node->message = nullptr;
    node->stamp = nullptr;
}

fifo* define(receiver* self, atom* selector, bytecode_stream* description,
             message_handler function) {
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
    for (fifo* f = self->fifo_list; f; f = f->next_fifo) self->eval_pending(self, f->selector, now);
}

fifo_node* peek_earliest(receiver* self, message_stamp* stamp) {
    fifo_node* kept = nullptr;
    for (fifo* f = self->fifo_list; f; f = f->next_fifo) {
        fifo_node* p = self->peek_pending(self, f->selector, stamp);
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
    fifo* f = find_fifo(self, key_of(selector));
    if (!f) {
        LOG(LOG_WARNING, "fifo for selector '%s' inexistant.", atom_get_name(selector));
        return;
    }
    char name[96];
    LOG(LOG_TRACE, "eval_pending for fifo: '%s'", selector_name(f, name, sizeof name));
    ++f->walking;
    fifo_node* node = f->first;
    while (node) {
        if (!node->evaluated) {
            LOG(LOG_TRACE, "current: %f", node->stamp->time);
            if (!node->stamp->due_by(node->stamp, now)) break;
            evaluate_entry(self, node);
        }
        // The ring may have changed inside the handler; its shape is read afterwards.
        fifo_node* next = node->next == f->first ? nullptr : node->next;
        if (f->walking == 1) unlink_entry(f, node);
        node = next;
    }
    if (--f->walking == 0) reclaim_front(f);
}

fifo_node* receiver_peek_pending(receiver* self, atom* selector, message_stamp* stamp) {
    fifo* f = find_fifo(self, key_of(selector));
    if (!f) {
        LOG(LOG_WARNING, "fifo for selector '%s' inexistant.", atom_get_name(selector));
        return nullptr;
    }
    fifo_node* node = f->first;
    while (node) {
        if (!node->evaluated) {
            LOG(LOG_TRACE, "ms: %f.", node->stamp->time);
            if (node->stamp->due_by(node->stamp, stamp)) return node;
        }
        node = node->next == f->first ? nullptr : node->next;
    }
    return nullptr;
}

int receiver_receive(receiver* self, bytecode_stream* message, message_stamp* stamp) {
    if (!message || !message->tail || !stamp) {
        LOG(LOG_WARNING, "message === NULL");
        // Ownership passed with the call: whatever came is retired, not leaked.
        retire(message);
        retire(stamp);
        return 0;
    }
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

    if (!f->first) {
        LOG(LOG_TRACE, "append to empty fifo");
        node->next = node->prev = node;
        f->first = node;
    } else {
        // Walk back from the last entry: the new one goes before every pending entry it is
        // due by, so among equal times the one received last is evaluated first.
        fifo_node* passed = nullptr;
        fifo_node* stop = nullptr;
        for (fifo_node* e = f->first->prev;; e = e->prev) {
            if (!e->evaluated) {
                if (!stamp->due_by(stamp, e->stamp)) {
                    stop = e;
                    break;
                }
                LOG(LOG_TRACE, "current at: %f", e->stamp->time);
                passed = e;
            }
            if (e == f->first) break;
        }
        fifo_node* after;  // the entry the new one follows
        if (passed) {
            LOG(LOG_TRACE, "insert after last at %f", passed->stamp->time);
            after = passed->prev;
        } else if (stop) {
            LOG(LOG_TRACE, "insert before current at %f", stop->stamp->time);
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

    if (stamp->immediate) {
        // Counted as a walk, so that a handler evaluating this fifo reclaims nothing under us.
        ++f->walking;
        evaluate_entry(self, node);
        if (--f->walking == 0) {
            unlink_entry(f, node);
            reclaim_front(f);
        }
    }
    return 1;
}

int receiver_receive_as_target(receiver* self, bytecode_stream* message, message_stamp* stamp) {
    if (stamp) stamp->target = self;
    return receiver_receive(self, message, stamp);
}

int receiver_release(void* object) {
    auto* self = static_cast<receiver*>(object);
    void* value = nullptr;
    while (self->fifos.pop(&self->fifos, &value)) {
        auto* f = static_cast<fifo*>(value);
        while (fifo_node* node = f->first) {
            if (!node->evaluated) {
                retire(node->message);
                retire(node->stamp);
            }
            unlink_entry(f, node);
        }
        object_retire(f);
    }
    self->fifo_list = nullptr;
    self->fifos.destroy(&self->fifos);
    self->fifos.header.mark = 0;
    object_retire(&self->dispatcher);
    return 1;
}
