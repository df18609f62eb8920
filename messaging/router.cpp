// Routers: pass a message whose tail is "route" and a name on to the named child; queue
// every other message at the router itself. A message goes down its whole address in one loop,
// from router to router, so addresses of any length (and through cycles of routers, which
// set_child allows) use no stack per component.
#include "messaging/router.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "library/log.h"
#include "scripting/bytecode_stream.h"
#include "scripting/dictionary.h"

LOG_CATEGORY_UNDER(ROUTER, QUIL_MESSAGING_RECEIVER);

namespace {

uintptr_t key_of(atom* selector) { return reinterpret_cast<uintptr_t>(selector); }

void retire(void* object) {
    if (object) object_retire(object);
}

void drop(bytecode_stream* message, message_stamp* stamp) {
    retire(message);
    retire(stamp);
}

// Item copies from pop go back to the allocator that is current, as they came from it.
void release_item(typed_value* item) {
    allocator* a = get_current_allocator();
    a->free(a, item);
}

router_slot* find_slot(router* self, uintptr_t key) {
    ordered_map_result found = self->slots.get(&self->slots, key);
    return found.found ? static_cast<router_slot*>(found.value) : nullptr;
}

}  // namespace

void router_set_child(router* self, atom* selector, receiver* child) {
    if (child == &self->base) LOG(LOG_WARNING, "what the fuck are you trying to do.");
    router_slot* slot = find_slot(self, key_of(selector));
    if (!slot) {
        slot = static_cast<router_slot*>(calloc(1, sizeof(router_slot)));
        if (!slot) {
            LOG(LOG_WARNING, "Not enough memory left!");
            return;
        }
        self->slots.set(&self->slots, key_of(selector), slot);
        LOG(LOG_TRACE, "added slot for selector: '%s'", atom_get_name(selector));
    }
    slot->selector = selector;
    slot->child = child;
}

namespace {

bool is_router(const receiver* r) {
    return r->receive == router_receive || r->receive == wildcard_router_receive;
}

// What reading an address gave: the destination with its printable name, or why the message
// could not be routed.
struct route_step {
    const char* failure;  // null: `destination` and `name` hold the popped name
    typed_value destination;
    char name[96];
};

// Pops "route" and the destination from the tail of a message whose tail is "route". The name
// is filled here, whatever the log level, for whichever line reports it.
route_step pop_destination(bytecode_stream* message) {
    route_step step{};
    typed_value* route = message->pop(message);
    if (!route) {
        step.failure = "could not read the address; message dropped.";
        return step;
    }
    release_item(route);
    if (!message->tail) {
        step.failure = "no destination provided.";
        return step;
    }
    typed_value* item = message->pop(message);
    if (!item) {
        step.failure = "could not read the address; message dropped.";
        return step;
    }
    step.destination = *item;
    release_item(item);
    typed_value_to_text(&step.destination, step.name, sizeof step.name);
    return step;
}

// A message waiting to be delivered to a receiver.
struct delivery {
    receiver* at;
    bytecode_stream* message;
    message_stamp* stamp;
};

// Queues a copy of the message, with a stamp of its own, for every child in key order; the
// first child's copy ends on top of `waiting`, so it is delivered first.
void fan_out(router* r, bytecode_stream* message, message_stamp* stamp,
             std::vector<delivery>& waiting) {
    const size_t first = waiting.size();
    ordered_map_iterator* it = r->slots.get_iterator(&r->slots, nullptr);
    if (!it) return;
    for (ordered_map_result s = ordered_map_iterator_next(it); s.found;
         s = ordered_map_iterator_next(it)) {
        auto* slot = static_cast<router_slot*>(s.value);
        if (!slot || !slot->child) continue;
        bytecode_stream* copy = bytecode_stream_instantiate(nullptr);
        message_stamp* copy_stamp = message_stamp_instantiate(nullptr);
        if (!copy || !copy_stamp) {
            drop(copy, copy_stamp);
            continue;
        }
        copy->assign(copy, message);
        copy_stamp->time = stamp->time;
        copy_stamp->target = stamp->target;
        copy_stamp->immediate = stamp->immediate;
        LOG_AS("wildcard_router_receive", LOG_TRACE, "sending event to slot: '%s'",
               atom_get_name(slot->selector));
        waiting.push_back({slot->child, copy, copy_stamp});
    }
    ordered_map_iterator_destroy(it);
    object_retire(it);
    std::reverse(waiting.begin() + std::ptrdiff_t(first), waiting.end());
}

// Takes one message down its address as far as it goes. Each "route" name moves it one router
// down in this loop rather than by a call, so an address that runs through a cycle of routers
// costs no stack however long it is. A wildcard's copies go onto `waiting`.
int deliver_one(delivery d, std::vector<delivery>& waiting) {
    for (;;) {
        receiver* at = d.at;
        if (!is_router(at)) return at->receive(at, d.message, d.stamp);
        auto* r = reinterpret_cast<router*>(at);
        if (!d.message || !d.message->tail || !d.stamp ||
            d.message->tail->value != key_of(r->route)) {
            // Not routed: queued here, as it came.
            return r->base_receive(at, d.message, d.stamp);
        }
        const bool wildcard = at->receive == wildcard_router_receive;
        const char* function = wildcard ? "wildcard_router_receive" : "router_receive";
        const route_step step = pop_destination(d.message);
        if (step.failure) {
            LOG_AS(function, LOG_WARNING, "%s", step.failure);
            drop(d.message, d.stamp);
            return 0;
        }
        if (wildcard) {
            LOG_AS(function, LOG_TRACE, "routing towards selector '%s' requested.", step.name);
            if (step.destination.value == key_of(reinterpret_cast<wildcard_router*>(r)->wildcard)) {
                fan_out(r, d.message, d.stamp, waiting);
                drop(d.message, d.stamp);
                return 1;
            }
        }
        router_slot* slot = find_slot(r, step.destination.value);
        if (!slot || !slot->child) {
            LOG_AS(function, LOG_WARNING, "route '%s' not defined.", step.name);
            drop(d.message, d.stamp);
            return 0;
        }
        d.at = slot->child;
    }
}

// The result is the first message's; wildcard copies are delivered after it, depth first, in
// the order a recursive delivery would take.
int deliver(receiver* at, bytecode_stream* message, message_stamp* stamp) {
    std::vector<delivery> waiting;  // allocates only when a wildcard fans out
    const int result = deliver_one({at, message, stamp}, waiting);
    while (!waiting.empty()) {
        const delivery next = waiting.back();
        waiting.pop_back();
        deliver_one(next, waiting);
    }
    return result;
}

}  // namespace

int router_receive(receiver* self, bytecode_stream* message, message_stamp* stamp) {
    return deliver(self, message, stamp);
}

int wildcard_router_receive(receiver* self, bytecode_stream* message, message_stamp* stamp) {
    return deliver(self, message, stamp);
}

router* router_instantiate(void* storage) {
    auto* self = static_cast<router*>(object_instantiate(storage, sizeof(router)));
    if (!self) return nullptr;
    receiver_instantiate_as_target(self);
    self->slots.header.mark = 0;
    ordered_map_instantiate(&self->slots);
    self->set_child = router_set_child;
    self->base_receive = receiver_receive_as_target;
    self->base.receive = router_receive;
    dictionary* dict = get_dictionary();
    self->route = dict->new_atom(dict, "route");
    object_set_release_hook(self, router_release);
    return self;
}

wildcard_router* wildcard_router_instantiate(void* storage) {
    auto* self = static_cast<wildcard_router*>(
        object_instantiate(storage, sizeof(wildcard_router)));
    if (!self) return nullptr;
    router_instantiate(self);
    self->base.base.receive = wildcard_router_receive;
    dictionary* dict = get_dictionary();
    self->wildcard = dict->new_atom(dict, "*");
    return self;
}

int router_release(void* object) {
    auto* self = static_cast<router*>(object);
    void* slot = nullptr;
    while (self->slots.pop(&self->slots, &slot)) free(slot);
    self->slots.destroy(&self->slots);
    self->slots.header.mark = 0;
    return receiver_release(self);
}
