/*
 * Sends compiled text messages to a wildcard router that has two plain router children, and checks
 * where each message lands, when it runs and what is logged. Every child, and in one test the
 * root, defines "set-mode" with record as its handler, so each handler call is appended to the
 * global seen list, which SetUp clears. receive pops "route" items from the message's tail to pick
 * the next receiver. It then queues the rest in that receiver's per-selector fifo, or runs it at
 * once when the stamp is immediate. pending and eval_all inspect and drain those queues.
 */
#include "messaging/router.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "library/strings.h"
#include "scripting/bytecode_stream.h"
#include "scripting/compile.h"
#include "scripting/dictionary.h"
#include "tests/messaging/log_capture.h"

namespace {

struct Seen {
    receiver* target;
    int value;
    message_stamp* stamp;
};
// Global because the handler is a plain function pointer with no room for test data; SetUp clears
// it before each test.
std::vector<Seen> seen;

// Registered through define_set_mode, cast to message_handler; the tests read value as the
// message's integer argument, so "integer:5 set-mode" records 5.
void record(receiver* target, int value, message_stamp* stamp) {
    seen.push_back({target, value, stamp});
}

// Atoms are compared by pointer throughout, so the tests rely on each call with the same name
// giving the atom the compiler and the routers use.
atom* intern(const char* name) {
    dictionary* d = get_dictionary();
    return d->new_atom(d, name);
}

// The argument description is the compiled text "integer", and it is retired as soon as define
// returns.
void define_set_mode(receiver* r) {
    bytecode_stream* description = compile_cstring("integer", nullptr);
    r->define(r, intern("set-mode"), description, reinterpret_cast<message_handler>(record));
    object_retire(description);
}

// fifos is keyed by the atom's pointer value; a selector never queued at r gives 0.
int pending(receiver* r, const char* selector) {
    ordered_map_result found = r->fifos.get(&r->fifos, reinterpret_cast<uintptr_t>(intern(selector)));
    if (!found.found) return 0;
    auto* f = static_cast<fifo*>(found.value);
    int n = 0;
    // The fifo is a ring, so the walk stops when next comes back to first, and a ring of one is
    // visited once.
    if (fifo_node* e = f->first) do {
            n += !e->evaluated;
            e = e->next;
        } while (e != f->first);
    return n;
}

class RouterTest : public ::testing::Test {
protected:
    // Each child gets "set-mode" so that a message routed to it has a handler to wait for or run.
    void SetUp() override {
        seen.clear();
        root_storage.base.base.header.mark = 0;
        root = wildcard_router_instantiate(&root_storage);
        for (auto& c : child_storage) {
            c.base.header.mark = 0;
            router* child = router_instantiate(&c);
            define_set_mode(&child->base);
            children.push_back(child);
        }
    }
    // Children are retired before the root that holds them in its slots.
    void TearDown() override {
        for (router* c : children) object_retire(c);
        object_retire(root);
    }

    // The compiled message and the stamp are both handed to receive and are not retired here. The
    // tests expect 1 when a message was delivered or queued and 0 when it was dropped; a message
    // whose stamp is not immediate is queued.
    int post(receiver* r, const char* text, double time = 0, int immediate = 0) {
        message_stamp* stamp = message_stamp_instantiate(nullptr);
        stamp->time = time;
        stamp->immediate = immediate;
        return r->receive(r, compile_cstring(text, nullptr), stamp);
    }
    // The stamp lives on the stack and is retired before returning.
    void eval_all(receiver* r, double time) {
        message_stamp now;
        now.header.mark = 0;
        message_stamp_instantiate(&now);
        now.time = time;
        r->eval_all_pending(r, &now);
        object_retire(&now);
    }
    receiver* root_receiver() { return &root->base.base; }
    // Hanging a second child under a name already in use replaces the first one; see
    // SetChildTwiceKeepsOneSlotWithTheSecondChild.
    void hang(int i, const char* name) {
        router* r = &root->base;
        r->set_child(r, intern(name), &children[i]->base);
    }

    wildcard_router root_storage;
    wildcard_router* root = nullptr;
    router child_storage[2];
    std::vector<router*> children;
};

TEST_F(RouterTest, RoutedMessagesReachTheNamedChildWithoutTheirAddress) {
    hang(0, "a");
    hang(1, "b");
    // pop takes the tail first, so "route" and then "b" are read as the address, and child 1
    // queues "integer:5 set-mode" at time 10.
    EXPECT_EQ(post(root_receiver(), "integer:5 set-mode b route", 10), 1);
    EXPECT_EQ(pending(&children[1]->base, "set-mode"), 1);
    EXPECT_EQ(pending(&children[0]->base, "set-mode"), 0);
    eval_all(&children[1]->base, 10);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].value, 5);
    EXPECT_EQ(seen[0].target, &children[1]->base);  // queued at a router: the router is the target
}

TEST_F(RouterTest, AddressStringsRouteInTheirWrittenOrder) {
    router* grand_child = children[1];
    hang(0, "effect");
    // The grand child hangs under "0", the last step of the OSC address below.
    children[0]->set_child(children[0], intern("0"), &grand_child->base);
    string* text = string_instantiate(nullptr);
    text->set(text, "/effect/0 set-mode integer:3");
    // The OSC compiler puts the address steps at the tail, so they are popped before set-mode and
    // its argument.
    bytecode_stream* message = compile_osc_string(text, nullptr);
    object_retire(text);
    message_stamp* stamp = message_stamp_instantiate(nullptr);
    stamp->immediate = 1;
    root_receiver()->receive(root_receiver(), message, stamp);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, &grand_child->base);
    EXPECT_EQ(seen[0].value, 3);
}

TEST_F(RouterTest, UnroutedMessagesQueueAtTheRouterItself) {
    // Only here does the root define "set-mode", so a message with no route is queued at the root.
    define_set_mode(root_receiver());
    post(root_receiver(), "integer:2 set-mode", 5);
    EXPECT_EQ(pending(root_receiver(), "set-mode"), 1);
    eval_all(root_receiver(), 5);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, root_receiver());
}

TEST_F(RouterTest, BadAddressesAreReportedAndDropped) {
    hang(0, "a");
    verbose_log_capture log;
    struct Case { const char* text; const char* line; };
    // In order: an unknown name, an item that is not a name (reported by its text), a bare route
    // with nothing left to pop, and a first hop to child a that then fails there on "x".
    const Case cases[] = {
        {"integer:1 set-mode x route", "route 'x' not defined."},
        {"integer:1 set-mode integer:3 route", "route 'integer:3' not defined."},
        {"route", "no destination provided."},
        {"integer:1 set-mode x route a route", "route 'x' not defined."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        log.clear();
        EXPECT_EQ(post(root_receiver(), c.text), 0);
        EXPECT_TRUE(log.contains("ROUTER", LOG_WARNING, c.line));
    }
    EXPECT_EQ(pending(&children[0]->base, "set-mode"), 0);
    EXPECT_EQ(root->base.base.fifos.size(&root->base.base.fifos), 0u);
}

TEST_F(RouterTest, PlainRouterReportsItsOwnBadAddresses) {
    receiver* r = &children[0]->base;
    verbose_log_capture log;
    // A plain router logs the same warnings for an unknown name and for a bare route.
    EXPECT_EQ(post(r, "integer:1 set-mode x route"), 0);
    EXPECT_EQ(post(r, "route"), 0);
    EXPECT_TRUE(log.contains("ROUTER", LOG_WARNING, "route 'x' not defined."));
    EXPECT_TRUE(log.contains("ROUTER", LOG_WARNING, "no destination provided."));
}

TEST_F(RouterTest, WildcardGivesEveryChildItsOwnCopyInKeyOrder) {
    hang(0, "0");
    hang(1, "1");
    post(root_receiver(), "integer:1 set-mode * route", 0, 1);
    ASSERT_EQ(seen.size(), 2u);
    // Key order is the order of the names' identity words.
    bool zero_first = reinterpret_cast<uintptr_t>(intern("0")) < reinterpret_cast<uintptr_t>(intern("1"));
    EXPECT_EQ(seen[0].target, &children[zero_first ? 0 : 1]->base);
    EXPECT_EQ(seen[1].target, &children[zero_first ? 1 : 0]->base);
    EXPECT_EQ(seen[0].value, 1);
    EXPECT_EQ(seen[1].value, 1);

    // Queued copies are evaluated independently.
    seen.clear();
    post(root_receiver(), "integer:2 set-mode * route", 50);
    message_stamp later;
    later.header.mark = 0;
    message_stamp_instantiate(&later);
    later.time = 50;
    // peek_earliest gives the entry each child would evaluate first at time 50; different stamps
    // and messages show that the wildcard gave each child its own copies.
    fifo_node* a = children[0]->base.peek_earliest(&children[0]->base, &later);
    fifo_node* b = children[1]->base.peek_earliest(&children[1]->base, &later);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->stamp, b->stamp);
    EXPECT_NE(a->message, b->message);
    EXPECT_EQ(a->stamp->time, 50);
    EXPECT_EQ(b->stamp->time, 50);
    eval_all(&children[1]->base, 50);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(pending(&children[0]->base, "set-mode"), 1);
}

TEST_F(RouterTest, WildcardWithoutChildrenRetiresTheMessage) {
    EXPECT_EQ(post(root_receiver(), "integer:2 set-mode * route"), 1);
    EXPECT_TRUE(seen.empty());
}

TEST_F(RouterTest, SetChildTwiceKeepsOneSlotWithTheSecondChild) {
    hang(0, "a");
    hang(1, "a");
    // The second set_child under "a" replaces the child instead of adding a slot.
    EXPECT_EQ(root->base.slots.size(&root->base.slots), 1u);
    post(root_receiver(), "integer:9 set-mode a route", 0, 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, &children[1]->base);
}

TEST_F(RouterTest, RouterAsItsOwnChildKeepsRouting) {
    verbose_log_capture log;
    router* r = &root->base;
    // Hanging the root under itself logs a warning but still takes effect, as the routing below
    // shows.
    r->set_child(r, intern("self"), &r->base);
    EXPECT_TRUE(log.contains("ROUTER", LOG_WARNING, "what the fuck are you trying to do."));
    hang(0, "a");
    // Popped from the tail, the steps are self, self, a: two hops back to the root, then child 0.
    post(root_receiver(), "integer:4 set-mode a route self route self route", 0, 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, &children[0]->base);
}

TEST_F(RouterTest, UnknownRoutesAreNamedWithTheDefaultThresholds) {
    log_capture log;  // TRACE off: nothing may depend on a TRACE line's arguments
    hang(0, "a");
    struct Case { receiver* at; const char* text; const char* line; const char* function; };
    // The last column names the receive function that logged, which tells whether the root or the
    // child reported the bad step.
    const Case cases[] = {
        {root_receiver(), "integer:1 set-mode nowhere route", "route 'nowhere' not defined.",
         "wildcard_router_receive"},
        {&children[0]->base, "integer:1 set-mode elsewhere route", "route 'elsewhere' not defined.",
         "router_receive"},
        // Through the wildcard router into the plain one: the line is the plain router's.
        {root_receiver(), "integer:1 set-mode deeper route a route", "route 'deeper' not defined.",
         "router_receive"},
        {root_receiver(), "route", "no destination provided.", "wildcard_router_receive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        log.clear();
        EXPECT_EQ(post(c.at, c.text), 0);
        const std::vector<captured_line> lines = log.lines_of("ROUTER");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].priority, LOG_WARNING);
        EXPECT_EQ(lines[0].text, c.line);
        EXPECT_EQ(lines[0].function, c.function);
    }
}

TEST_F(RouterTest, LongAddressesThroughACycleOfRoutersUseNoStackPerComponent) {
    log_capture quiet;
    // root -> "down" -> child 1 -> "up" -> root: a cycle, then "a" leaves it for child 0.
    hang(1, "down");
    children[1]->set_child(children[1], intern("up"), root_receiver());
    hang(0, "a");
    std::string text = "integer:6 set-mode a route";
    // The tail is popped first, so each round is a hop down and then a hop up. That makes 100000
    // hops before "a" sends the message to child 0.
    for (int i = 0; i < 50000; ++i) text += " up route down route";
    EXPECT_EQ(post(root_receiver(), text.c_str(), 0, 1), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, &children[0]->base);
    EXPECT_EQ(seen[0].value, 6);

    // A long walk round the wildcard router's own cycle, then "*": every child gets one copy
    // ("b" and "down" both lead to child 1; "self" queues root's copy at root).
    seen.clear();
    router* r = &root->base;
    r->set_child(r, intern("self"), root_receiver());
    hang(1, "b");
    text = "integer:7 set-mode * route";
    for (int i = 0; i < 50000; ++i) text += " self route";
    EXPECT_EQ(post(root_receiver(), text.c_str(), 0, 1), 1);
    std::vector<receiver*> targets;
    for (const Seen& s : seen) targets.push_back(s.target);
    EXPECT_EQ(std::count(targets.begin(), targets.end(), &children[0]->base), 1);
    // Child 1 hangs under both "down" and "b", so it gets two copies; child 0, hung under "a"
    // only, gets one.
    EXPECT_EQ(std::count(targets.begin(), targets.end(), &children[1]->base), 2);
}

TEST_F(RouterTest, EmptyMessagesAreReportedByTheReceiverPart) {
    verbose_log_capture log;
    // An instantiated stream with no items, kept on the stack so its mark can still be read after
    // receive.
    bytecode_stream message;
    message.header.mark = 0;
    bytecode_stream_instantiate(&message);
    EXPECT_EQ(root_receiver()->receive(root_receiver(), &message, message_stamp_instantiate(nullptr)),
              0);
    EXPECT_EQ(message.header.mark, OBJECT_MARK_RAW);  // retired, not leaked
    EXPECT_TRUE(log.contains("QUIL_MESSAGING_RECEIVER", LOG_WARNING, "message === NULL"));
}

TEST_F(RouterTest, AddressThatCannotBeReadIsDropped) {
    hang(0, "a");
    message_stamp* stamp = message_stamp_instantiate(nullptr);
    bytecode_stream* message = compile_cstring("integer:1 set-mode a route", nullptr);
    verbose_log_capture log;
    // No memory for the item copies that pop hands out.
    push_allocator(noop_allocator_get());
    EXPECT_EQ(root_receiver()->receive(root_receiver(), message, stamp), 0);
    pop_allocator();
    EXPECT_TRUE(log.contains("ROUTER", LOG_WARNING, "could not read the address; message dropped."));
    EXPECT_EQ(pending(&children[0]->base, "set-mode"), 0);
}

}  // namespace
