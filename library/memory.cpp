// library/memory: objects, the allocator kinds and the per-thread allocator stack and override.
//
// The two per-thread slots live in thread-specific keys, each created once by the first thread
// that needs it. Should a key not be creatable, that slot falls back to thread-local storage for
// the rest of the process rather than touching a key that does not exist.
//
// Every object made asks for the current allocator, so the thread keeps a copy of both slots in
// plain thread-local storage, written wherever the slots are written: the lookup reads two
// thread-local words instead of going through the keys.
#include "library/memory.h"

#include <pthread.h>

#include <atomic>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "library/log.h"
#include "library/stack.h"

LOG_CATEGORY(QUIL_LIBRARY_MEMORY);

namespace {

void* malloc_allocate(allocator*, uint32_t size) { return std::malloc(size); }
void malloc_free(allocator*, void* pointer) { std::free(pointer); }
void* system_allocate(allocator*, uint32_t size) { return std::malloc(size); }
void system_free(allocator*, void* pointer) { std::free(pointer); }

void* noop_allocate(allocator*, uint32_t) {
    LOG(LOG_ERROR, "You are not supposed to call this.");
    return nullptr;
}
void noop_free(allocator*, void*) {}

// The static instances are complete before any code runs, so every thread may use them at once.
constexpr object_header static_header = {OBJECT_MARK_INSTANTIATED, nullptr, nullptr,
                                         uint32_t(sizeof(allocator))};
allocator malloc_instance = {static_header, malloc_allocate, malloc_free};
allocator system_instance = {static_header, system_allocate, system_free};
allocator noop_instance = {static_header, noop_allocate, noop_free};

uintptr_t address_of(const void* object) { return reinterpret_cast<uintptr_t>(object); }

enum key_state { KEY_MISSING, KEY_CREATED, KEY_FAILED };

struct thread_slot {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_key_t key{};
    std::atomic<int> state{KEY_MISSING};
};

thread_slot stack_slot;
thread_slot override_slot;

// The thread's copy of its two slots (trivial, so it stays readable while the keys' destructors
// run at the thread's end).
struct slot_copies {
    stack* allocators;
    allocator* override;
};
thread_local slot_copies copies = {nullptr, nullptr};

// A thread's stack goes with the thread, chunks included.
void release_thread_stack(void* record) {
    stack* allocators = static_cast<stack*>(record);
    // Anything the rest of the thread's end makes builds a new stack rather than use this one.
    if (copies.allocators == allocators) copies.allocators = nullptr;
    allocators->clear(allocators);
    object_retire(allocators);
}

struct fallback_slots {
    stack* allocators = nullptr;
    allocator* override = nullptr;
    ~fallback_slots() {
        if (allocators) release_thread_stack(allocators);
        allocators = nullptr;
    }
};
thread_local fallback_slots fallback;

// Creates the slot's key once; on failure the slot uses thread-local storage from then on.
bool create_key(thread_slot& slot, void (*destructor)(void*)) {
    if (pthread_key_create(&slot.key, destructor) == 0) {
        slot.state.store(KEY_CREATED, std::memory_order_release);
        return true;
    }
    slot.state.store(KEY_FAILED, std::memory_order_release);
    return false;
}

void init_allocator_override_key() {
    if (override_slot.state.load(std::memory_order_acquire) != KEY_MISSING) return;
    if (pthread_mutex_lock(&override_slot.mutex) != 0) LOG(LOG_ERROR, "error, lock stack key mutex");
    if (override_slot.state.load(std::memory_order_acquire) == KEY_MISSING &&
        !create_key(override_slot, nullptr))
        LOG(LOG_ERROR, "error, stack key create");
    if (pthread_mutex_unlock(&override_slot.mutex) != 0) LOG(LOG_ERROR, "error, unlock stack key mutex");
}

// The slot is only ever written through write_override, so its copy is always current.
allocator* read_override() {
    init_allocator_override_key();
    return copies.override;
}

void write_override(allocator* value) {
    init_allocator_override_key();
    if (override_slot.state.load(std::memory_order_acquire) == KEY_CREATED)
        pthread_setspecific(override_slot.key, value);
    else
        fallback.override = value;
    copies.override = value;
}

}  // namespace

static allocator* get_allocator_stack_top(stack* allocators) {
    allocator* top = allocators ? static_cast<allocator*>(allocators->top(allocators)) : nullptr;
    return top ? top : &malloc_instance;  // a stack that could not be built still has its bottom
}

void* object_instantiate(void* storage, uint32_t size) {
    if (size < sizeof(object_header)) {
        LOG(LOG_ERROR, "object size %" PRIu32 " is smaller than its header.", size);
        return nullptr;
    }
    const bool fresh = storage == nullptr;
    // Asked once: the allocator that gives the memory is the one recorded.
    allocator* current = nullptr;
    if (fresh) {
        current = get_current_allocator();
        storage = memory_allocate(current, size);
        if (!storage) return nullptr;
        static_cast<object_header*>(storage)->mark = OBJECT_MARK_RAW;
    }
    object_header* header = static_cast<object_header*>(storage);
    if (header->mark != OBJECT_MARK_INSTANTIATED) {
        std::memset(storage, 0, size);
        header->mark = OBJECT_MARK_INSTANTIATED;
        header->size = size;
    }
    if (fresh) header->allocator = current;
    return storage;
}

void object_retire(void* object) {
    object_header* header = static_cast<object_header*>(object);
    if (!header || header->mark != OBJECT_MARK_INSTANTIATED) {
        LOG(LOG_ERROR, "object '%" PRIxPTR "' hasn't been instantiated.", address_of(object));
        return;
    }
    header->mark = OBJECT_MARK_RAW;
    if (header->release && header->release(object) == 0)
        LOG(LOG_ERROR, "object '%" PRIxPTR "' could not be released.", address_of(object));
    if (allocator* owner = header->allocator) {
        header->allocator = nullptr;
        owner->free(owner, object);
    }
}

void object_set_release_hook(void* object, object_release_hook hook) {
    static_cast<object_header*>(object)->release = hook;
}

void* object_clone(void* object) {
    const object_header* header = static_cast<const object_header*>(object);
    if (!header || header->size == 0) return nullptr;
    // The copy would share what the original owns, and both would release it.
    if (header->release) {
        LOG(LOG_ERROR, "object '%" PRIxPTR "' owns further memory and cannot be cloned.",
            address_of(object));
        return nullptr;
    }
    void* clone = object_instantiate(nullptr, header->size);
    if (!clone) return nullptr;
    std::memcpy(static_cast<char*>(clone) + sizeof(object_header),
                static_cast<const char*>(object) + sizeof(object_header),
                header->size - sizeof(object_header));
    static_cast<object_header*>(clone)->release = header->release;
    return clone;
}

stack* get_allocator_stack() {
    if (stack* known = copies.allocators) return known;
    if (stack_slot.state.load(std::memory_order_acquire) == KEY_MISSING) {
        if (pthread_mutex_lock(&stack_slot.mutex) != 0) LOG(LOG_ERROR, "error, lock stack key mutex");
        if (stack_slot.state.load(std::memory_order_acquire) == KEY_MISSING &&
            !create_key(stack_slot, release_thread_stack))
            LOG(LOG_ERROR, "error, stack key create");
        if (pthread_mutex_unlock(&stack_slot.mutex) != 0) LOG(LOG_ERROR, "error, unlock stack key mutex");
    }
    const bool keyed = stack_slot.state.load(std::memory_order_acquire) == KEY_CREATED;
    stack* allocators = keyed ? static_cast<stack*>(pthread_getspecific(stack_slot.key))
                              : fallback.allocators;
    if (allocators) {
        copies.allocators = allocators;
        return allocators;
    }

    // The override makes the stack's own memory come from malloc without asking for the stack.
    init_allocator_override_key();
    write_override(&malloc_instance);
    allocators = stack_instantiate(nullptr);
    if (allocators) {
        allocators->push(allocators, &malloc_instance);
        if (keyed)
            pthread_setspecific(stack_slot.key, allocators);
        else
            fallback.allocators = allocators;
        copies.allocators = allocators;
    }
    write_override(nullptr);
    return allocators;
}

allocator* get_current_allocator() {
    if (allocator* override = copies.override) return override;
    if (stack* allocators = copies.allocators) return get_allocator_stack_top(allocators);
    // The thread's first lookup: the keys are made in their order, override first.
    if (allocator* override = read_override()) return override;
    return get_allocator_stack_top(get_allocator_stack());
}

void push_allocator(allocator* pushed) {
    stack* allocators = get_allocator_stack();
    if (allocators) allocators->push(allocators, pushed);
}

allocator* pop_allocator() {
    allocator* override = read_override();
    stack* allocators = get_allocator_stack();
    allocator* result;
    if (!allocators || allocators->count(allocators) <= 1) {
        LOG(LOG_ERROR, "tried to pop top allocator.");
        result = get_allocator_stack_top(allocators);
    } else {
        result = static_cast<allocator*>(allocators->pop(allocators));
    }
    return override ? override : result;
}

allocator* allocator_instantiate(allocator* storage) {
    return static_cast<allocator*>(object_instantiate(storage, sizeof(allocator)));
}

allocator* malloc_allocator_instantiate(allocator* storage) {
    allocator* self = allocator_instantiate(storage);
    if (!self) return nullptr;
    self->allocate = malloc_allocate;
    self->free = malloc_free;
    return self;
}

allocator* system_allocator_instantiate(allocator* storage) {
    allocator* self = allocator_instantiate(storage);
    if (!self) return nullptr;
    self->allocate = system_allocate;
    self->free = system_free;
    return self;
}

allocator* noop_allocator_instantiate(allocator* storage) {
    allocator* self = allocator_instantiate(storage);
    if (!self) return nullptr;
    self->allocate = noop_allocate;
    self->free = noop_free;
    return self;
}

allocator* malloc_allocator_get() { return &malloc_instance; }
allocator* system_allocator_get() { return &system_instance; }
allocator* noop_allocator_get() { return &noop_instance; }
