// Bytecode streams: a ring of typed-value nodes reached through its tail.
#include "scripting/bytecode_stream.h"

#include <execinfo.h>

#include <cinttypes>
#include <cstddef>

#include "library/log.h"
#include "library/memory_impl.h"

LOG_CATEGORY(QUIL_SCRIPTING_BYTECODE_STREAM);

// The gap between `value` and `type` in a node must equal the gap in `typed_value`, as the
// header's layout note for a node's payload expects; reordering either struct stops the build
// here.
static_assert(offsetof(bytecode_node, type) - offsetof(bytecode_node, value) ==
              offsetof(typed_value, type) - offsetof(typed_value, value));

namespace {

// The builders' type atoms, looked up once: they exist from the dictionary's creation and
// atoms never go away, so a stream built on any thread reads no shared table.
struct builder_types {
    atom* atom_type;
    atom* integer_type;
    atom* float_type;
};

const builder_types& types() {
    // The lambda runs once, under the language's guard for function-local statics. It uses
    // get_atom rather than new_atom, so a name missing from the dictionary would leave a null type
    // in every node built from it.
    static const builder_types known = [] {
        dictionary* d = get_dictionary();
        return builder_types{d->get_atom(d, "atom"), d->get_atom(d, "integer"), d->get_atom(d, "float")};
    }();
    return known;
}

// Links `node` after the tail; the caller decides whether it becomes the tail or the head.
void link_node(bytecode_stream* self, bytecode_node* node) {
    // An empty stream makes the node a one-element ring that is its own next and prev and already
    // the tail, so append and prepend agree on a first node.
    bytecode_node* tail = self->tail;
    if (!tail) {
        node->next = node->prev = node;
        self->tail = node;
        return;
    }
    // The node goes between tail and head. With ring A (head) B C (tail), linking N gives C->next
    // = N and N->next = A. Setting tail = N appends it; leaving the tail at C makes N the new
    // head.
    bytecode_node* head = tail->next;
    node->prev = tail;
    node->next = head;
    tail->next = node;
    head->prev = node;
}

// The copy is a bare `typed_value` with no object header, so its receiver frees it rather than
// retiring it. A null result leaves the node unchanged.
typed_value* copy_item(const bytecode_node* node) {
    typed_value* item = static_cast<typed_value*>(memory_allocate(sizeof(typed_value)));
    if (!item) return nullptr;
    item->value = node->value;
    item->type = node->type;
    return item;
}

// Next and prev stay unset here, because link_node fills them. A null result reaches append_node
// or prepend_node, which log a warning and leave the stream unchanged.
bytecode_node* new_node(uintptr_t value, atom* type) {
    bytecode_node* node = bytecode_node_instantiate(nullptr);
    if (!node) return nullptr;
    node->value = value;
    node->type = type;
    return node;
}

int bytecode_stream_release(void* object) {
    bytecode_stream* self = static_cast<bytecode_stream*>(object);
    bytecode_node* tail = self->tail;
    if (!tail) return 1;
    // The walk goes from head to tail. `next` is read before each retire, because the node's links
    // cannot be used once it is retired.
    bytecode_node* node = tail->next;
    for (;;) {
        bytecode_node* next = node->next;
        bool last = node == tail;
        object_retire(node);
        if (last) break;
        node = next;
    }
    // Clearing the tail makes a second release, or any later call, see an empty stream.
    self->tail = nullptr;
    return 1;
}

int bytecode_stream_forget(bytecode_stream* self) {
    // No node is retired here. Once the tail is cleared, the nodes are unreachable through this
    // stream, and retiring the stream afterwards retires none of them.
    self->tail = nullptr;
    return 1;
}

// Kept for old callers; the release hook does this when the stream is retired.
__attribute__((noinline)) int bytecode_stream_destroy(bytecode_stream* self) {
    // [0] is inside this function, [1] in the caller, [2] in the caller's caller. backtrace
    // reads unwind tables, so it is safe without frame pointers.
    void* frames[3] = {nullptr, nullptr, nullptr};
    // Frames that backtrace does not fill stay null and are logged as 0.
    backtrace(frames, 3);
    LOG(LOG_ERROR, "DEPRECATED, don't call this method anymore. caller is: %" PRIxPTR " - %" PRIxPTR,
        reinterpret_cast<uintptr_t>(frames[1]), reinterpret_cast<uintptr_t>(frames[2]));
    return bytecode_stream_release(self);
}

bytecode_stream* bytecode_stream_assign(bytecode_stream* self, bytecode_stream* other) {
    bytecode_stream_release(self);
    // Assigning a stream to itself leaves it empty: the release ran first.
    if (other == self || !other || !other->tail) return self;
    // Copies are taken from head to tail and each becomes the new tail, so A B C is copied as A B
    // C. A copy whose node cannot be made is skipped, leaving a shorter stream.
    bytecode_node* node = other->tail->next;
    for (;;) {
        if (bytecode_node* copy = new_node(node->value, node->type)) {
            link_node(self, copy);
            self->tail = copy;
        }
        if (node == other->tail) break;
        node = node->next;
    }
    return self;
}

int bytecode_stream_count(bytecode_stream* self) {
    if (!self->tail) return 0;
    // The count starts at 1 for the tail, then adds every node from the head up to it. For A B C
    // the loop visits A and B, giving 3.
    int n = 1;
    for (bytecode_node* node = self->tail->next; node != self->tail; node = node->next) ++n;
    return n;
}

bytecode_stream* bytecode_stream_append_node(bytecode_stream* self, bytecode_node* node) {
    if (!node) {
        LOG(LOG_WARNING, "tried to append null node.");
        return self;
    }
    link_node(self, node);
    self->tail = node;
    return self;
}

bytecode_stream* bytecode_stream_prepend_node(bytecode_stream* self, bytecode_node* node) {
    if (!node) {
        LOG(LOG_WARNING, "tried to append null node.");
        return self;
    }
    link_node(self, node);  // the tail stays, so the node is the new head
    return self;
}

bytecode_stream* bytecode_stream_append_atom(bytecode_stream* self, atom* a) {
    // The call goes through the stream's own append_node pointer, so a replaced pointer sees these
    // items too. An atom item carries the atom's address as its word.
    return self->append_node(self, new_node(reinterpret_cast<uintptr_t>(a), types().atom_type));
}

bytecode_stream* bytecode_stream_append_integer(bytecode_stream* self, int i) {
    // Only the low 32 bits hold the integer, as value_from_integer leaves them.
    return self->append_node(self, new_node(value_from_integer(i), types().integer_type));
}

bytecode_stream* bytecode_stream_append_float(bytecode_stream* self, float f) {
    return self->append_node(self, new_node(value_from_float(f), types().float_type));
}

bytecode_stream* bytecode_stream_prepend_atom(bytecode_stream* self, atom* a) {
    return self->prepend_node(self, new_node(reinterpret_cast<uintptr_t>(a), types().atom_type));
}

bytecode_stream* bytecode_stream_prepend_integer(bytecode_stream* self, int i) {
    return self->prepend_node(self, new_node(value_from_integer(i), types().integer_type));
}

bytecode_stream* bytecode_stream_prepend_float(bytecode_stream* self, float f) {
    return self->prepend_node(self, new_node(value_from_float(f), types().float_type));
}

// The tail is the last item appended or pushed, so pop undoes push. For A B C it returns C, leaves
// B as the tail and links B->next back to A.
typed_value* bytecode_stream_pop(bytecode_stream* self) {
    bytecode_node* tail = self->tail;
    if (!tail) return nullptr;
    typed_value* item = copy_item(tail);
    if (!item) return nullptr;  // the stream stays as it was
    // A tail that is its own next is the only node, so the stream becomes empty.
    if (tail->next == tail) {
        self->tail = nullptr;
    } else {
        bytecode_node* head = tail->next;
        head->prev = tail->prev;
        tail->prev->next = head;
        self->tail = tail->prev;
    }
    object_retire(tail);
    return item;
}

bytecode_stream* bytecode_stream_push(bytecode_stream* self, typed_value* item) {
    if (!item) return self;
    // The item is freed whether or not its node could be made, so a non-null item is always
    // consumed.
    bytecode_node* node = new_node(item->value, item->type);
    allocator* current = get_current_allocator();
    current->free(current, item);
    if (!node) return self;
    link_node(self, node);
    self->tail = node;
    return self;
}

typed_value* iterator_next(bytecode_stream_iterator* self) {
    bytecode_node* node = self->node;
    if (!node) return nullptr;
    typed_value* item = copy_item(node);
    // On a failed copy the position stays put, so a later call can retry the same node.
    if (!item) return nullptr;
    // The walk ends after the tail, so for A B C from the head, next returns A, B, C and then
    // null.
    self->node = node == self->stream->tail ? nullptr : node->next;
    return item;
}

typed_value* iterator_previous(bytecode_stream_iterator* self) {
    bytecode_node* node = self->node;
    if (!node) return nullptr;
    typed_value* item = copy_item(node);
    if (!item) return nullptr;
    bytecode_node* tail = self->stream->tail;
    // The walk ends after the head. A stream emptied since the iterator was made has no tail, and
    // the walk stops there too.
    self->node = (tail && node == tail->next) ? nullptr : node->prev;
    return item;
}

bytecode_stream_iterator* make_iterator(bytecode_stream* self, bytecode_stream_iterator* storage) {
    // Given storage is always made fresh, so an old iterator record can be reused.
    if (storage) storage->header.mark = 0;
    bytecode_stream_iterator* it = bytecode_stream_iterator_instantiate(storage);
    if (it) it->stream = self;
    return it;
}

bytecode_stream_iterator* bytecode_stream_get_iterator(bytecode_stream* self,
                                                       bytecode_stream_iterator* storage) {
    bytecode_stream_iterator* it = make_iterator(self, storage);
    // An empty stream starts the walk at null, so its first step returns null.
    if (it) it->node = self->tail ? self->tail->next : nullptr;
    return it;
}

bytecode_stream_iterator* bytecode_stream_get_reverse_iterator(bytecode_stream* self,
                                                               bytecode_stream_iterator* storage) {
    bytecode_stream_iterator* it = make_iterator(self, storage);
    // A reverse walk starts at the tail and uses previous to go towards the head.
    if (it) it->node = self->tail;
    return it;
}

}  // namespace

bytecode_stream* bytecode_stream_instantiate(bytecode_stream* storage) {
    bytecode_stream* self =
        static_cast<bytecode_stream*>(object_instantiate(storage, sizeof(bytecode_stream)));
    if (!self) return nullptr;
    // With this hook, retiring the stream runs bytecode_stream_release and retires every node
    // still linked.
    object_set_release_hook(self, bytecode_stream_release);
    self->forget = bytecode_stream_forget;
    self->destroy = bytecode_stream_destroy;
    self->assign = bytecode_stream_assign;
    self->count = bytecode_stream_count;
    self->append_node = bytecode_stream_append_node;
    self->append_atom = bytecode_stream_append_atom;
    self->append_integer = bytecode_stream_append_integer;
    self->append_float = bytecode_stream_append_float;
    self->prepend_node = bytecode_stream_prepend_node;
    self->prepend_atom = bytecode_stream_prepend_atom;
    self->prepend_integer = bytecode_stream_prepend_integer;
    self->prepend_float = bytecode_stream_prepend_float;
    self->pop = bytecode_stream_pop;
    self->push = bytecode_stream_push;
    self->get_iterator = bytecode_stream_get_iterator;
    self->get_reverse_iterator = bytecode_stream_get_reverse_iterator;
    return self;
}

bytecode_node* bytecode_node_instantiate(bytecode_node* storage) {
    return static_cast<bytecode_node*>(object_instantiate(storage, sizeof(bytecode_node)));
}

bytecode_stream_iterator* bytecode_stream_iterator_instantiate(bytecode_stream_iterator* storage) {
    bytecode_stream_iterator* self = static_cast<bytecode_stream_iterator*>(
        object_instantiate(storage, sizeof(bytecode_stream_iterator)));
    if (!self) return nullptr;
    // Only the two steps are set here. The caller still has to fill `stream` and `node`, as
    // make_iterator and the get_iterator methods do.
    self->next = iterator_next;
    self->previous = iterator_previous;
    return self;
}
