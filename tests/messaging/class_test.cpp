/*
 * Tests messaging classes. class_get makes one class per name and hangs its instance router on the
 * demo's root router under that name. class_attach_instance gives each instance the next number of
 * its class as its slot name in that router. The demo's send then reaches instances by class and
 * number, or all of them with *. Retiring an instance removes it from every class it was attached
 * to. The dictionary and demo are shared by the whole process, so each test uses class names of
 * its own.
 */
#include "messaging/class.h"

#include <gtest/gtest.h>

#include <vector>

#include "demos/system/demo.h"
#include "messaging/router.h"
#include "scripting/bytecode_stream.h"
#include "scripting/compile.h"
#include "scripting/dictionary.h"
#include "tests/messaging/log_capture.h"

namespace {

// Every handler call appends its target here. Tests clear it before a send, so it then holds only
// that send's deliveries.
std::vector<receiver*> reached;
// Its signature matches an "integer" description: target, one integer, stamp.
void record(receiver* target, int, message_stamp*) { reached.push_back(target); }

// Interning the same name gives the same atom pointer, so atoms can be compared with EXPECT_EQ.
atom* intern(const char* name) {
    dictionary* d = get_dictionary();
    return d->new_atom(d, name);
}

// Router slots are keyed by the atom's address. Gives the slot's child, or null when the name has
// no slot.
receiver* child_of(router* r, const char* name) {
    ordered_map_result found = r->slots.get(&r->slots, reinterpret_cast<uintptr_t>(intern(name)));
    return found.found ? static_cast<router_slot*>(found.value)->child : nullptr;
}

TEST(MessagingClassTest, ClassIsMadeOnceAndHungOnTheDemoRouter) {
    router* root = &get_demo()->router.base;
    // The root router is shared with other tests, so only growth by exactly one slot is checked.
    uint32_t children = root->slots.size(&root->slots);
    messaging_class* c = class_get("widget");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->name, intern("widget"));
    EXPECT_EQ(c->counter, 0u);
    EXPECT_EQ(c->attach, class_attach_instance);
    EXPECT_EQ(child_of(root, "widget"), &c->instances->base.base);
    EXPECT_EQ(class_get("widget"), c);
    EXPECT_EQ(root->slots.size(&root->slots), children + 1);
    // A null name gives no class and adds no slot.
    EXPECT_EQ(class_get(nullptr), nullptr);
}

TEST(MessagingClassTest, InstancesAreNumberedPerClass) {
    messaging_class* gadgets = class_get("gadget");
    messaging_class* gizmos = class_get("gizmo");
    receiver instances[4];
    for (auto& r : instances) {
        // Every stack object in these tests has its header mark zeroed before its instantiate
        // call.
        r.header.mark = 0;
        receiver_instantiate(&r);
    }
    verbose_log_capture log;
    // Instance names are atoms of decimal numbers, counted per class. gadget gives 0, 1 and 2,
    // while gizmo starts again at 0.
    EXPECT_EQ(class_attach_instance(gadgets, &instances[0]), intern("0"));
    EXPECT_EQ(class_attach_instance(gadgets, &instances[1]), intern("1"));
    // The attach pointer gives the same numbering as the direct call.
    EXPECT_EQ(gadgets->attach(gadgets, &instances[2]), intern("2"));
    EXPECT_EQ(class_attach_instance(gizmos, &instances[3]), intern("0"));
    // A null instance gives null and leaves gizmo's counter at 1.
    EXPECT_EQ(class_attach_instance(gizmos, nullptr), nullptr);
    EXPECT_EQ(gadgets->counter, 3u);
    EXPECT_EQ(gizmos->counter, 1u);
    EXPECT_EQ(child_of(&gadgets->instances->base, "2"), &instances[2]);
    EXPECT_TRUE(log.contains("QUIL_MESSAGING_CLASS", LOG_TRACE, "added instance '1' of class 'gadget'"));
    // Retiring also detaches each instance from its class, as the last test checks.
    for (auto& r : instances) object_retire(&r);
}

TEST(MessagingClassTest, InstancesAreReachedFromTheDemoByClassAndNumber) {
    messaging_class* c = class_get("sprocket");
    router instances[2];
    // One description serves both definitions and is retired right after, so define cannot depend
    // on the caller keeping it.
    bytecode_stream* description = compile_cstring("integer", nullptr);
    for (auto& r : instances) {
        r.base.header.mark = 0;
        router_instantiate(&r);
        r.base.define(&r.base, intern("set-mode"), description,
                      reinterpret_cast<message_handler>(record));
        class_attach_instance(c, &r.base);
    }
    object_retire(description);
    demo* d = get_demo();
    reached.clear();
    // Routes are taken from the end of the message: "sprocket route" picks the class at the root,
    // then "1 route" picks instance 1. Only instances[1] gets set-mode.
    d->send(d, "integer:1 set-mode 1 route sprocket route");
    EXPECT_EQ(reached, (std::vector<receiver*>{&instances[1].base}));
    reached.clear();
    // * reaches each instance once, so two distinct targets are recorded.
    d->send(d, "integer:1 set-mode * route sprocket route");
    ASSERT_EQ(reached.size(), 2u);
    EXPECT_NE(reached[0], reached[1]);
    // The class keeps routing to them: detach before the storage goes.
    router* by_number = &c->instances->base;
    // Setting a child to null removes the slot by that name.
    for (const char* n : {"0", "1"}) by_number->set_child(by_number, intern(n), nullptr);
    for (auto& r : instances) object_retire(&r);
}

TEST(MessagingClassTest, RetiredInstancesAreDetachedFromEveryClass) {
    messaging_class* cogs = class_get("cog");
    messaging_class* wheels = class_get("wheel");
    router kept, retired;
    bytecode_stream* description = compile_cstring("integer", nullptr);
    for (router* r : {&kept, &retired}) {
        r->base.header.mark = 0;
        router_instantiate(r);
        r->base.define(&r->base, intern("set-mode"), description,
                       reinterpret_cast<message_handler>(record));
    }
    object_retire(description);
    class_attach_instance(cogs, &kept.base);        // cog 0
    class_attach_instance(cogs, &retired.base);     // cog 1
    class_attach_instance(wheels, &retired.base);   // wheel 0
    // One retire removes the router from both classes it joined.
    object_retire(&retired);
    EXPECT_EQ(child_of(&cogs->instances->base, "0"), &kept.base);
    EXPECT_EQ(child_of(&cogs->instances->base, "1"), nullptr);
    EXPECT_EQ(child_of(&wheels->instances->base, "0"), nullptr);
    // The counter does not go back, so number 1 is not given to a later instance.
    EXPECT_EQ(cogs->counter, 2u);  // names are not given again

    demo* d = get_demo();
    reached.clear();
    d->send(d, "integer:1 set-mode * route cog route");
    d->send(d, "integer:1 set-mode * route wheel route");
    EXPECT_EQ(reached, (std::vector<receiver*>{&kept.base}));
    d->send(d, "integer:1 set-mode 1 route cog route");  // an unknown route now
    // No delivery is added to the single one from the * route above.
    EXPECT_EQ(reached.size(), 1u);
    object_retire(&kept);
    // Retiring the last instance empties cog's slot 0 as well.
    EXPECT_EQ(child_of(&cogs->instances->base, "0"), nullptr);
}

}  // namespace
