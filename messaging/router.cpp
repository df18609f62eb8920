// Routers: pass a message whose tail is "route" and a name on to the named child; queue
// every other message at the router itself.
#include "messaging/router.h"

#include <cstdlib>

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

int router_receive(receiver* base, bytecode_stream* message, message_stamp* stamp) {
    auto* self = reinterpret_cast<router*>(base);
    if (!message || !message->tail || !stamp) return self->base_receive(base, message, stamp);
    if (message->tail->value != key_of(self->route)) {
        // Not routed: queued here, as it came.
        return self->base_receive(base, message, stamp);
    }
    typed_value* route = message->pop(message);
    if (!route) {
        LOG(LOG_WARNING, "could not read the address; message dropped.");
        drop(message, stamp);
        return 0;
    }
    release_item(route);
    if (!message->tail) {
        LOG(LOG_WARNING, "no destination provided.");
        drop(message, stamp);
        return 0;
    }
    typed_value* item = message->pop(message);
    if (!item) {
        LOG(LOG_WARNING, "could not read the address; message dropped.");
        drop(message, stamp);
        return 0;
    }
    typed_value destination = *item;
    release_item(item);
    router_slot* slot = find_slot(self, destination.value);
    if (!slot || !slot->child) {
        char name[96];
        LOG(LOG_WARNING, "route '%s' not defined.",
                    typed_value_to_text(&destination, name, sizeof name));
        drop(message, stamp);
        return 0;
    }
    return slot->child->receive(slot->child, message, stamp);
}

int wildcard_router_receive(receiver* base, bytecode_stream* message, message_stamp* stamp) {
    auto* self = reinterpret_cast<wildcard_router*>(base);
    router* r = &self->base;
    if (!message || !message->tail || !stamp) return r->base_receive(base, message, stamp);
    if (message->tail->value != key_of(r->route)) return r->base_receive(base, message, stamp);
    typed_value* route = message->pop(message);
    if (!route) {
        LOG(LOG_WARNING, "could not read the address; message dropped.");
        drop(message, stamp);
        return 0;
    }
    release_item(route);
    if (!message->tail) {
        LOG(LOG_WARNING, "no destination provided.");
        drop(message, stamp);
        return 0;
    }
    typed_value* item = message->pop(message);
    if (!item) {
        LOG(LOG_WARNING, "could not read the address; message dropped.");
        drop(message, stamp);
        return 0;
    }
    typed_value destination = *item;
    release_item(item);
    char name[96];
    LOG(LOG_TRACE, "routing towards selector '%s' requested.",
              typed_value_to_text(&destination, name, sizeof name));

    if (destination.value == key_of(self->wildcard)) {
        ordered_map_iterator* it = r->slots.get_iterator(&r->slots, nullptr);
        if (it) {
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
                LOG(LOG_TRACE, "sending event to slot: '%s'", atom_get_name(slot->selector));
                slot->child->receive(slot->child, copy, copy_stamp);
            }
            ordered_map_iterator_destroy(it);
            object_retire(it);
        }
        drop(message, stamp);
        return 1;
    }
    router_slot* slot = find_slot(r, destination.value);
    if (!slot || !slot->child) {
        LOG(LOG_WARNING, "route '%s' not defined.", name);
        drop(message, stamp);
        return 0;
    }
    return slot->child->receive(slot->child, message, stamp);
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
