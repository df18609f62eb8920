// The production's own small containers and interfaces. The production does not use the
// framework's object model for its data: it is written with classes and virtual functions, and
// these are the pieces everything else stands on — the fixed-capacity GrowBuffer (it prints its
// allocation and release on the standard output stream), the ring-or-chain List, the
// axis-aligned box, the reference-counting shared_pointer, the abstract Promise, Sort and
// Iteratee the render core implements, the random unit vector and the scene's angle function.
//
// Function-local statics: the production keeps its long-lived buffers and shapes as
// function-local statics (`static GrowBuffer<T> buffer(1024);`). Each is constructed on first
// use and registered for destruction then, and process exit destroys them in the reverse order
// of registration, so their "Freeing" lines come out newest first. That is the language's own
// rule for such statics; nothing here has to be called for it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

// A buffer of fixed capacity chosen at construction; it never grows on append. Elements of a
// class type are default-constructed with the buffer and destroyed with it; plain values sit in
// raw storage. Users empty a buffer by setting `count` to 0. A buffer whose allocation failed
// has capacity 0, so every later append is refused instead of writing through null.
template <typename T>
struct GrowBuffer {
    T* data;
    unsigned capacity;
    unsigned count;

    explicit GrowBuffer(unsigned requested) : data(nullptr), capacity(0), count(0) {
        std::printf("Allocating buffer for %d * %d\n", static_cast<int>(requested),
                    static_cast<int>(sizeof(T)));
        data = allocate(requested);
        capacity = data ? requested : 0;
    }

    ~GrowBuffer() {
        if (data) {
            std::printf("Freeing %d\n", static_cast<int>(capacity));
            release(data);
            data = nullptr;
        }
    }

    GrowBuffer(const GrowBuffer&) = delete;
    GrowBuffer& operator=(const GrowBuffer&) = delete;

    // Adds n elements at the end, or prints the overflow line and stores nothing: a full buffer
    // keeps what it holds and drops the newcomers. Returns whether they were stored.
    bool append(const T* values, unsigned n) {
        if (n > capacity - count) {  // count <= capacity always, so this cannot wrap
            std::printf("buffer overflow! (%d + %d/ %d)\n", static_cast<int>(count),
                        static_cast<int>(n), static_cast<int>(capacity));
            return false;
        }
        for (unsigned i = 0; i < n; ++i) data[count + i] = values[i];
        count += n;
        return true;
    }
    bool append(const T& value) { return append(&value, 1); }

    // Makes room for n elements and empties the buffer. Storage already large enough stays in
    // place (its capacity then reads n, though more is allocated); a smaller one is replaced by
    // n fresh elements, silently. A failed replacement leaves capacity 0.
    void reserve(unsigned n) {
        if (!data || capacity < n) {
            if (data) release(data);
            data = allocate(n);
            capacity = data ? n : 0;
        } else {
            capacity = n;
        }
        count = 0;
    }

    T& operator[](unsigned i) { return data[i]; }
    const T& operator[](unsigned i) const { return data[i]; }
    T* begin() { return data; }
    T* end() { return data + count; }
    const T* begin() const { return data; }
    const T* end() const { return data + count; }

  private:
    static constexpr bool constructed = std::is_class_v<T>;

    // Class elements come from array new, so the runtime remembers how many were made and
    // destroys them all, last first, even after reserve has lowered `capacity`.
    static T* allocate(unsigned n) {
        T* storage;
        if constexpr (constructed) {
            storage = new (std::nothrow) T[n ? n : 1];
        } else {
            storage = (n > SIZE_MAX / sizeof(T))
                          ? nullptr
                          : static_cast<T*>(std::malloc(sizeof(T) * (n ? n : 1)));
        }
        if (!storage) std::puts("Out of memory");
        return storage;
    }
    static void release(T* storage) {
        if constexpr (constructed) {
            delete[] storage;
        } else {
            std::free(storage);
        }
    }
};

// One node of a singly linked list: a list is a pointer to its head, null when empty. insert
// builds a ring (the first node points at itself); some users build null-terminated chains
// instead, and every walk here stops at a null `next` or on coming back to where it began.
template <typename T>
struct List {
    T value;
    List* next;

    List() : value(), next(nullptr) {}
    List(const T& v, List* n) : value(v), next(n) {}
    virtual ~List() {}  // ends this node only

    // Adds a node holding v. An empty list becomes a ring of one; otherwise the new node goes
    // right after the head, so a walk from the head gives the head, then the others newest
    // first (inserting 1, 2, 3 reads 1, 3, 2). Returns the new node.
    static List* insert(List*& head, const T& v) {
        List* node = new List(v, nullptr);
        if (!head) {
            node->next = node;
            head = node;
        } else {
            node->next = head->next;
            head->next = node;
        }
        return node;
    }

    // The ring held by its most recent node: a new node (value default-constructed) goes after
    // `last`, whose next is the first node, and becomes the new last. Returns its value.
    static T& append(List*& last) {
        List* node = new List();
        if (!last) {
            node->next = node;
        } else {
            node->next = last->next;
            last->next = node;
        }
        last = node;
        return node->value;
    }

    // Visits every value from `start`, following next, until a null next or back at start.
    template <typename F>
    static void for_each(List* start, F&& visit) {
        for (List* node = start; node;) {
            visit(node->value);
            node = node->next;
            if (node == start) break;
        }
    }

    // The number of nodes from `start` (ring or chain).
    static unsigned length(List* start) {
        unsigned n = 0;
        for_each(start, [&n](T&) { ++n; });
        return n;
    }

    // Deletes every node of a ring or chain and empties the holder.
    static void destroy(List*& start) {
        List* node = start;
        while (node) {
            List* following = node->next;
            delete node;
            node = (following == start) ? nullptr : following;
        }
        start = nullptr;
    }
};

template <typename T>
struct GenericPoint {
    T x;
    T y;
};

// An axis-aligned box, y up: top >= bottom for a proper box.
template <typename T>
struct GenericAlignedBox {
    T left;
    T right;
    T top;
    T bottom;

    GenericAlignedBox() : left(), right(), top(), bottom() {}
    GenericAlignedBox(T l, T r, T t, T b) : left(l), right(r), top(t), bottom(b) {}
    virtual ~GenericAlignedBox() {}

    GenericAlignedBox translated(T x, T y) const {
        return GenericAlignedBox(left + x, right + x, top + y, bottom + y);
    }
    GenericAlignedBox(const GenericAlignedBox&) = default;
    GenericAlignedBox& operator=(const GenericAlignedBox&) = default;
};

template <typename T>
GenericAlignedBox<T> operator+(const GenericAlignedBox<T>& box, const GenericPoint<T>& p) {
    return box.translated(p.x, p.y);
}
template <typename T>
GenericAlignedBox<T> operator+(const GenericPoint<T>& p, const GenericAlignedBox<T>& box) {
    return box.translated(p.x, p.y);
}

// A reference-counted owner: every copy shares one count; the last release deletes the pointee
// through its virtual destructor. A pointer holding null still has a count (1 when made), so
// copies of "nothing" are counted like any other.
template <typename T>
struct shared_pointer {
    int* count;
    T* ptr;

    explicit shared_pointer(T* p = nullptr) : count(new int(1)), ptr(p) {}
    shared_pointer(const shared_pointer& other) : count(other.count), ptr(other.ptr) {
        if (count) ++*count;
    }
    shared_pointer& operator=(const shared_pointer& other) {
        if (this == &other) return *this;
        int* shared = other.count;
        T* held = other.ptr;
        if (shared) ++*shared;  // take the new reference before dropping the old one
        release();
        count = shared;
        ptr = held;
        return *this;
    }
    virtual ~shared_pointer() { release(); }

    // Drops this reference; afterwards this pointer holds nothing, so a second release (or the
    // destructor after it) does nothing. The count is freed with the last reference even when
    // nothing is held, so pointers to null do not leak their counts.
    void release() {
        if (!count) return;
        if (*count <= 0) return;  // already at 0: a program error, touch nothing
        if (--*count == 0) {
            delete ptr;
            delete count;
        }
        ptr = nullptr;
        count = nullptr;
    }

    T* get() const { return ptr; }
    T* operator->() const { return ptr; }
    T& operator*() const { return *ptr; }
    explicit operator bool() const { return ptr != nullptr; }
    int use_count() const { return count ? *count : 0; }
};

// Builds something in place: a mesh from a shape's parameters, a matrix from a placement.
template <typename T>
struct Promise {
    virtual ~Promise() {}
    virtual void fulfil(T& target) = 0;
};

// The base of the sorts; the operations belong to each subclass.
template <typename T>
struct Sort {
    virtual ~Sort() {}
};

// A visitor over a collection's elements.
template <typename T>
struct Iteratee {
    virtual ~Iteratee() {}
    virtual void visit(T element) = 0;
};

// A uniformly distributed unit vector from the process-wide generator (never (0, 0)).
void random_direction(float* x, float* y);

// The scene's angle acos(b * (1 / sqrt(a * (a + 1)))): the square root, reciprocal and product
// in single precision, the arc cosine in double, the result rounded to float.
float scene_angle(float a, float b);
