// library/stack: the chunked pointer stack. An emptied chunk is given back at once, so a stack
// that shrinks returns its memory as it goes.
#include "library/stack.h"

namespace {

// Makes a ring of one empty chunk whose next points to itself. A stack also works without init,
// because push creates the first chunk on demand.
int stack_init(stack* self) {
    stack_chunk* chunk = stack_chunk_instantiate(nullptr);
    if (!chunk) return 0;
    chunk->next = chunk;
    self->current = chunk;
    return 1;
}

// Walks from the oldest chunk along next until it gets back to current, and retires current last.
// The items themselves are not touched.
int stack_clear(stack* self) {
    stack_chunk* current = self->current;
    if (!current) return 1;
    stack_chunk* chunk = current->next;  // the oldest
    while (chunk != current) {
        stack_chunk* newer = chunk->next;
        object_retire(chunk);
        chunk = newer;
    }
    object_retire(current);
    self->current = nullptr;
    return 1;
}

// When the chunk allocation fails, the item is dropped and the stack is left unchanged.
void stack_push(stack* self, void* item) {
    stack_chunk* current = self->current;
    if (!current) {
        current = stack_chunk_instantiate(nullptr);
        if (!current) return;  // the allocator has logged it
        current->next = current;
        self->current = current;
    } else if (current->count == STACK_CHUNK_ENTRIES) {
        stack_chunk* chunk = stack_chunk_instantiate(nullptr);
        if (!chunk) return;
        // Example: chunk A is full with 1024 items. Pushing item 1025 makes chunk B, sets B->next
        // to A (the oldest), sets A->next to B, and makes B current.
        chunk->next = current->next;
        current->next = chunk;
        self->current = current = chunk;
    }
    current->entries[current->count++] = item;
}

void* stack_pop(stack* self) {
    stack_chunk* current = self->current;
    if (!current) return nullptr;
    void* item = nullptr;
    // With no chunk, or an empty ring of one left by init, the result is null. This cannot be told
    // apart from a null item that was pushed.
    if (current->count > 0) item = current->entries[--current->count];
    if (current->count == 0) {
        if (current->next == current) {
            self->current = nullptr;
        } else {
            // The predecessor in the ring is the next-newest chunk.
            stack_chunk* previous = current->next;
            while (previous->next != current) previous = previous->next;
            previous->next = current->next;
            self->current = previous;
        }
        // An emptied chunk is retired right away. Finding its predecessor costs a walk over all
        // the chunks.
        object_retire(current);
    }
    return item;
}

void* stack_top(stack* self) {
    stack_chunk* current = self->current;
    if (!current || current->count == 0) return nullptr;
    return current->entries[current->count - 1];
}

void stack_dup(stack* self) {
    // On an empty stack, stack_top returns null, so a null item is pushed and the count becomes 1.
    stack_push(self, stack_top(self));
}

void stack_swap(stack* self) {
    // With two or more items the former top is pushed back first, so the former second item ends
    // up on top.
    void* a = stack_pop(self);
    void* b = stack_pop(self);
    stack_push(self, a);
    stack_push(self, b);
}

uint32_t stack_count(stack* self) {
    stack_chunk* current = self->current;
    if (!current) return 0;
    uint32_t count = 0;
    stack_chunk* chunk = current;
    // Starting at current and walking until current comes around again adds up every chunk in the
    // ring exactly once.
    do {
        count += chunk->count;
        chunk = chunk->next;
    } while (chunk != current);
    return count;
}

}  // namespace

stack_chunk* stack_chunk_instantiate(stack_chunk* storage) {
    return static_cast<stack_chunk*>(object_instantiate(storage, sizeof(stack_chunk)));
}

// No chunk is made here. The first push, or init, creates it.
stack* stack_instantiate(stack* storage) {
    stack* self = static_cast<stack*>(object_instantiate(storage, sizeof(stack)));
    if (!self) return nullptr;
    self->init = stack_init;
    self->clear = stack_clear;
    self->push = stack_push;
    self->pop = stack_pop;
    self->top = stack_top;
    self->dup = stack_dup;
    self->swap = stack_swap;
    self->count = stack_count;
    return self;
}
