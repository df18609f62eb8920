/*
 * Tests the event listener tree, in which a listener holds ordered child bindings, each pairing a
 * parsed signature with a target listener, and handling an event hands it to the target of every
 * child whose signature matches. Recorder, Binding and Event are small wrappers that set their
 * object up on construction and clear and retire it on destruction. Recorders append
 * "name:event-text" to a shared log, so each test checks both which targets were reached and in
 * what order. The tests cover removal, nested trees, repeated children, children changed during a
 * walk, a null child, signature parsing and the process-wide default listener.
 */
#include "demos/system/event_listener.h"

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

atom* word(const char* name) { return get_dictionary()->new_atom(get_dictionary(), name); }
// Event items are value and type pairs; an atom item carries the word's value typed by the
// interned word "atom".
typed_value atom_item(const char* name) { return {atom_get_value(word(name)), word("atom")}; }

// A target listener that records which events reached it, and in what order.
struct Recorder {
    // The listener must stay the first member, because handle receives only the event_listener
    // pointer and casts it back to the Recorder; the static_assert after the struct enforces this.
    event_listener listener{};
    std::string name;
    std::vector<std::string>* log;
    Recorder(const char* n, std::vector<std::string>* l) : name(n), log(l) {
        event_listener_instantiate(&listener);
        // A captureless lambda converts to the plain function pointer that handle needs, so the
        // recorder's name and log are reached through self.
        listener.handle = [](event_listener* self, event* e) {
            Recorder* r = reinterpret_cast<Recorder*>(self);
            char* text = event_to_text(e);
            r->log->push_back(r->name + ":" + text);
            // event_to_text hands back heap memory that the caller owns.
            free(text);
        };
    }
    ~Recorder() {
        // The child container is destroyed before the object is retired, the same order the
        // fixture's TearDown uses.
        listener.children.destroy(&listener.children);
        object_retire(&listener);
    }
};
static_assert(offsetof(Recorder, listener) == 0);

struct Binding {
    event_binding b{};
    Binding(const char* text, event_listener* target) {
        event_binding_instantiate(&b);
        // set_signature parses the text, such as "key ? ? *", into the binding's signature and
        // returns 1 on success.
        EXPECT_EQ(b.set_signature(&b, text), 1);
        b.target = target;
    }
    ~Binding() {
        // The signature's event owns its item array, so it is cleared before the binding is
        // retired.
        event_clear(&b.signature.base);
        object_retire(&b);
    }
};

struct Event {
    event e{};
    Event(std::initializer_list<const char*> words) {
        event_instantiate(&e);
        // The item array is sized to the word count and then filled in written order.
        event_alloc_items(&e, words.size());
        uint32_t i = 0;
        for (const char* w : words) e.items[i++] = atom_item(w);
    }
    ~Event() { event_clear(&e); object_retire(&e); }
};

struct ListenerTest : ::testing::Test {
    std::vector<std::string> log;
    event_listener root{};
    void SetUp() override { event_listener_instantiate(&root); }
    void TearDown() override {
        root.children.destroy(&root.children);
        object_retire(&root);
    }
};

// "key ? ? *" matches only the key event, while "*" matches both, so B sees two events and A sees
// one, and A comes first because its binding was added first.
TEST_F(ListenerTest, EveryMatchingChildGetsTheEventInOrderOfAddition) {
    Recorder a("A", &log), b("B", &log);
    Binding keys("key ? ? *", &a.listener), all("*", &b.listener);
    root.add_child(&root, &keys.b);
    root.add_child(&root, &all.b);
    Event key{"key", "down", "left", "x"}, mouse{"mouse", "move", "x", "y"};
    root.handle(&root, &key.e);
    root.handle(&root, &mouse.e);
    EXPECT_EQ(log, (std::vector<std::string>{"A:key-down-left-x", "B:key-down-left-x",
                                             "B:mouse-move-x-y"}));
}

TEST_F(ListenerTest, RemoveKeepsTheOthersInOrder) {
    Recorder a("A", &log), b("B", &log), d("D", &log);
    Binding ba("*", &a.listener), bb("*", &b.listener), bd("*", &d.listener);
    root.add_child(&root, &ba.b);
    root.add_child(&root, &bb.b);
    // Once ba is removed, a second removal of ba finds nothing to remove and must leave B and D in
    // place and in order.
    root.remove_child(&root, &ba.b);
    // bd is added after ba's removal, yet its key is still placed above bb's, which is why it is
    // looked up at key 2.
    root.add_child(&root, &bd.b);
    root.remove_child(&root, &ba.b);  // no longer a child: nothing changes
    Event e{"x"};
    root.handle(&root, &e.e);
    EXPECT_EQ(log, (std::vector<std::string>{"B:x", "D:x"}));
    // The new child went under the key after the largest one.
    EXPECT_EQ(root.children.get(&root.children, 2).value, &bd.b);
}

TEST_F(ListenerTest, TreesAndRepeatedChildren) {
    // source -> root binding ("*") -> root listener -> key binding -> key listener
    Recorder keys("K", &log);
    // source is created here rather than by the fixture, so it is destroyed and retired by hand at
    // the end of the test.
    event_listener source{};
    event_listener_instantiate(&source);
    Binding root_binding("*", &root), key_binding("key ? ? *", &keys.listener);
    source.add_child(&source, &root_binding.b);
    root.add_child(&root, &key_binding.b);
    // The same binding added twice makes two entries, so a matching key event reaches K twice,
    // while the drop event passes root's "*" and then fails "key ? ? *".
    root.add_child(&root, &key_binding.b);  // two entries: called twice
    Event key{"key", "up", "char", "a"}, drop{"drop", "file", "f"};
    source.handle(&source, &key.e);
    source.handle(&source, &drop.e);
    EXPECT_EQ(log, (std::vector<std::string>{"K:key-up-char-a", "K:key-up-char-a"}));
    source.children.destroy(&source.children);
    object_retire(&source);
}

// A target that changes the children of the listener walking it, as a one-shot binding does.
struct Changer {
    event_listener listener{};
    std::function<void()>* action;  // a pointer keeps the record standard-layout
    explicit Changer(std::function<void()>* a) : action(a) {
        event_listener_instantiate(&listener);
        // The event is ignored, and the handler only runs the action that changes the walked
        // listener.
        listener.handle = [](event_listener* self, event*) {
            (*reinterpret_cast<Changer*>(self)->action)();
        };
    }
    ~Changer() {
        listener.children.destroy(&listener.children);
        object_retire(&listener);
    }
};
static_assert(offsetof(Changer, listener) == 0);

TEST_F(ListenerTest, TargetsMayAddAndRemoveChildrenOfTheListenerBeingWalked) {
    Recorder a("A", &log), b("B", &log), c("C", &log);
    // Heap bindings, freed as soon as they are removed: a walk that read one after its removal
    // would read freed memory.
    auto* next = new Binding("*", &b.listener);
    auto* late = new Binding("*", &c.listener);
    Binding* added = nullptr;
    Binding* self_removing = nullptr;
    // The null check makes the action a no-op on the second event, after next is gone.
    std::function<void()> remove_next = [&] {
        if (!next) return;
        root.remove_child(&root, &next->b);
        delete next;
        next = nullptr;
    };
    std::function<void()> remove_itself_and_add = [&] {
        root.remove_child(&root, &self_removing->b);
        added = new Binding("*", &a.listener);
        root.add_child(&root, &added->b);
    };
    Changer removes_next(&remove_next), removes_itself_and_adds(&remove_itself_and_add);
    Binding first("*", &removes_next.listener);
    self_removing = new Binding("*", &removes_itself_and_adds.listener);
    // Children are walked in the order first, next, self_removing, late: first's target deletes
    // next before the walk gets to it, and self_removing's target removes its own binding and
    // appends added.
    root.add_child(&root, &first.b);
    root.add_child(&root, &next->b);           // removed by the first target: never called
    root.add_child(&root, &self_removing->b);  // a one-shot binding
    root.add_child(&root, &late->b);           // still reached after all that
    Event e{"x"}, f{"y"};
    root.handle(&root, &e.e);
    EXPECT_EQ(log, (std::vector<std::string>{"C:x"}));  // the added binding waits for the next event
    // self_removing is deleted only after handle has returned, since it was removed during its own
    // call.
    delete self_removing;
    log.clear();
    // On the second event only late and added remain, and added comes after late because it was
    // appended last.
    root.handle(&root, &f.e);
    EXPECT_EQ(log, (std::vector<std::string>{"C:y", "A:y"}));
    root.remove_child(&root, &late->b);
    root.remove_child(&root, &added->b);
    delete late;
    delete added;
}

TEST_F(ListenerTest, EmptyListenerAndNullChild) {
    Event e{"x"};
    // A listener with no children handles an event without effect.
    root.handle(&root, &e.e);
    log_capture capture;
    // A null child is refused: nothing is added and one error is logged from
    // event_listener_add_child.
    root.add_child(&root, nullptr);
    EXPECT_EQ(root.children.size(&root.children), 0u);
    ASSERT_EQ(capture.count("QUIL_DEMOS_SYSTEM_EVENT_LISTENER", LOG_ERROR, "listener is null."), 1u);
    EXPECT_EQ(capture.lines()[0].function, "event_listener_add_child");
}

TEST(EventBinding, SetSignatureFromText) {
    event_binding b{};
    event_binding_instantiate(&b);
    EXPECT_EQ(b.target, nullptr);
    ASSERT_EQ(b.set_signature(&b, "mouse button down"), 1);
    // "mouse button down" parses into three items, and empty text leaves none.
    EXPECT_EQ(b.signature.base.count, 3u);
    ASSERT_EQ(b.set_signature(&b, ""), 1);
    EXPECT_EQ(b.signature.base.count, 0u);
    Event anything{"drop"};
    // A signature with no items matches any event.
    EXPECT_EQ(b.signature.match(&b.signature, &anything.e), 1);
    object_retire(&b);
}

TEST(EventListener, DefaultListenerIsProcessWide) {
    event_listener* l = get_default_event_listener();
    ASSERT_NE(l, nullptr);
    // Repeated calls return the same listener, whose handle is the plain event_listener_handle.
    EXPECT_EQ(l, get_default_event_listener());
    EXPECT_EQ(l->handle, event_listener_handle);
}

}  // namespace
