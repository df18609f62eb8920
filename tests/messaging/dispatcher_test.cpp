/*
 * Tests the libffi dispatcher. set_callback turns a compiled description of argument types into a
 * call interface with the target pointer first, one type per described item, and the stamp pointer
 * last. dispatch reads a compiled message, looks up its last item as the selector, takes arguments
 * from the items before it, and calls the handler through that interface. Handlers append a Call
 * to a global list, so tests check how many calls were made and with what. The fixture gives each
 * test a fresh dispatcher and a stamp whose target is the address of a marker int.
 */
#include "messaging/dispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messaging/receiver.h"
#include "scripting/bytecode_stream.h"
#include "scripting/compile.h"
#include "scripting/dictionary.h"
#include "tests/messaging/log_capture.h"

namespace {

// One recorded handler call. Arguments are widened to double so handlers of every type share one
// record.
struct Call {
    std::string handler;
    void* target;
    std::vector<double> args;
    void* stamp;
};
std::vector<Call> calls;

// The handlers differ in arity and types. They are called through one cast function pointer, so
// each one reads its arguments correctly only if the interface describes exactly its parameters.
void one_integer(void* target, int a, void* stamp) { calls.push_back({"int", target, {double(a)}, stamp}); }
void other_integer(void* target, int a, void* stamp) { calls.push_back({"other", target, {double(a)}, stamp}); }
void no_arguments(void* target, void* stamp) { calls.push_back({"none", target, {}, stamp}); }
void mixed(void* target, float f, int i, double d, void* stamp) {
    calls.push_back({"mixed", target, {f, double(i), d}, stamp});
}
void pointer_argument(void* target, void* p, void* stamp) {
    // The pointer is stored as its integer value so it fits in args.
    calls.push_back({"pointer", target, {double(reinterpret_cast<uintptr_t>(p))}, stamp});
}

atom* intern(const char* name) {
    dictionary* d = get_dictionary();
    return d->new_atom(d, name);
}

// message_handler is one fixed pointer type, so handlers of other signatures are cast to it for
// storage.
template <typename F>
message_handler as_handler(F* f) {
    return reinterpret_cast<message_handler>(f);
}

class DispatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        storage.header.mark = 0;
        d = dispatcher_instantiate(&storage);
        stamp.header.mark = 0;
        message_stamp_instantiate(&stamp);
        // Handlers only record the target pointer, so calls[i].target can be compared with
        // &target_marker.
        stamp.target = reinterpret_cast<receiver*>(&target_marker);
    }
    void TearDown() override { object_retire(d); }

    libffi_selector_definition* define(const char* selector, const char* description,
                                       message_handler f) {
        // A null description stays null, so definitions without any description stream can be
        // tested too.
        bytecode_stream* desc = description ? compile_cstring(description, nullptr) : nullptr;
        definitions* defs = &d->definitions.base;
        auto* def = reinterpret_cast<libffi_selector_definition*>(
            defs->set_callback(defs, intern(selector), desc, f));
        // Retired at once, so the definition must not need the caller's stream afterwards.
        if (desc) object_retire(desc);
        return def;
    }
    void dispatch(const char* text) {
        bytecode_stream* m = compile_cstring(text, nullptr);
        d->dispatch(d, &stamp, m);
        object_retire(m);
    }

    dispatcher storage;
    dispatcher* d = nullptr;
    message_stamp stamp;
    int target_marker = 0;
};

TEST_F(DispatcherTest, IntegerDescriptionLinesUpTargetArgumentAndStamp) {
    libffi_selector_definition* def = define("set-mode", "integer", as_handler(one_integer));
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->base.argc, 1);
    // nargs counts the target and the stamp around the one described argument: 1 + 2 = 3.
    EXPECT_EQ(def->nargs, 3u);
    EXPECT_EQ(def->types[0], &ffi_type_pointer);
    EXPECT_EQ(def->types[1], &ffi_type_sint32);
    EXPECT_EQ(def->types[2], &ffi_type_pointer);

    struct Case { const char* message; int expected; };
    // Each case is one message and the integer the handler should receive.
    const Case cases[] = {
        {"integer:1 set-mode", 1},
        {"integer:-3 set-mode", -3},
        {"integer:7 integer:9 set-mode", 9},  // the item nearest the selector is argument 1
        {"set-mode", 0},                      // missing: a zero
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        calls.clear();
        dispatch(c.message);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].target, &target_marker);
        // The recorded double is compared with the int: -3 is held exactly.
        EXPECT_EQ(calls[0].args[0], c.expected);
        EXPECT_EQ(calls[0].stamp, &stamp);
    }
}

TEST_F(DispatcherTest, MissingArgumentsWarnAndPassZerosOfTheirWidth) {
    define("mix", "float integer double", as_handler(mixed));
    verbose_log_capture log;
    dispatch("float:2.5 mix");
    ASSERT_EQ(calls.size(), 1u);
    // Only the float is given, so the integer and the double arrive as zeros. The warning counts 1
    // found out of 3.
    EXPECT_EQ(calls[0].args, (std::vector<double>{2.5, 0.0, 0.0}));
    EXPECT_TRUE(log.contains("QUIL_MESSAGING_DISPATCHER", LOG_WARNING,
                        "selector: 'mix', not enough arguments. (found 1 / 3) Calling anyway."));

    calls.clear();
    dispatch("float:0.25 integer:4 float:1.5 mix");  // argument 1 is nearest the selector
    ASSERT_EQ(calls.size(), 1u);
    // Items are read back from the selector. float:1.5 is argument 1 (f), integer:4 is i, and
    // float:0.25 is d.
    EXPECT_EQ(calls[0].args, (std::vector<double>{1.5, 4.0, 0.25}));
}

TEST_F(DispatcherTest, NoDescriptionMeansTargetAndStampOnly) {
    // A null and an empty description both give argc 0 and nargs 2. The integer:5 item in the
    // message is then ignored.
    for (const char* description : {static_cast<const char*>(nullptr), ""}) {
        calls.clear();
        libffi_selector_definition* def = define("ping", description, as_handler(no_arguments));
        EXPECT_EQ(def->base.argc, 0);
        EXPECT_EQ(def->nargs, 2u);
        dispatch("integer:5 ping");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].target, &target_marker);
        EXPECT_EQ(calls[0].stamp, &stamp);
    }
}

TEST_F(DispatcherTest, BadDescriptionItemsBecomePointersWithAnError) {
    verbose_log_capture log;
    libffi_selector_definition* def =
        define("odd", "atom:foo integer:3", as_handler(pointer_argument));
    // "atom:foo" names an unknown type, and integer:3 is no atom. Each falls back to a pointer
    // type with its own error line; description items are numbered from 0, so integer:3 is #1.
    EXPECT_EQ(def->types[1], &ffi_type_pointer);
    EXPECT_EQ(def->types[2], &ffi_type_pointer);
    EXPECT_TRUE(log.contains("QUIL_MESSAGING_LIBFFI_DEFINITIONS", LOG_ERROR,
                        "Argument type: 'foo' unknown for selector: 'odd'"));
    EXPECT_TRUE(log.contains("QUIL_MESSAGING_LIBFFI_DEFINITIONS", LOG_ERROR,
                        "Argument bytecode #1 not an atom for selector: 'odd'"));
}

TEST_F(DispatcherTest, RedefinitionReplacesHandlerAndTypes) {
    define("swap", "float", as_handler(mixed));
    // The second definition of the selector replaces the first one's handler and types.
    define("swap", "integer", as_handler(other_integer));
    dispatch("integer:12 swap");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].handler, "other");
    EXPECT_EQ(calls[0].args[0], 12);
}

TEST_F(DispatcherTest, UnknownSelectorsAreNamedOnlyWhenTheyAreAtoms) {
    verbose_log_capture log;
    // A selector that is an atom is logged by name; any other selector is logged by its raw value
    // in hex.
    dispatch("nobody-home");
    dispatch("integer:5");
    dispatch("float:0.5");
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(log.contains("QUIL_MESSAGING_DISPATCHER", LOG_WARNING,
                        "description not found for verb 'nobody-home'"));
    EXPECT_TRUE(log.contains("QUIL_MESSAGING_DISPATCHER", LOG_WARNING,
                        "description not found for bytecode '5'"));
    EXPECT_TRUE(log.contains("QUIL_MESSAGING_DISPATCHER", LOG_WARNING,
                        "description not found for bytecode '3f000000'"));
}

TEST_F(DispatcherTest, EmptyOrNullMessageIsReported) {
    verbose_log_capture log;
    // A null message and an empty stream give the same warning, so it is counted twice.
    d->dispatch(d, &stamp, nullptr);
    bytecode_stream* empty = bytecode_stream_instantiate(nullptr);
    d->dispatch(d, &stamp, empty);
    object_retire(empty);
    EXPECT_EQ(log.count("QUIL_MESSAGING_DISPATCHER", LOG_WARNING, "message === null"), 2);
}

TEST_F(DispatcherTest, UnpreparedInterfaceIsNeverCalledThrough) {
    verbose_log_capture log;
    // Without memory for the argument types the interface cannot be prepared.
    bytecode_stream* description = compile_cstring("integer", nullptr);
    definitions* defs = &d->definitions.base;
    // The push and pop bracket only this set_callback, so later allocations work again.
    push_allocator(noop_allocator_get());
    defs->set_callback(defs, intern("broken"), description, as_handler(one_integer));
    pop_allocator();
    object_retire(description);
    EXPECT_TRUE(log.contains("QUIL_MESSAGING_LIBFFI_DEFINITIONS", LOG_ERROR,
                        "ffi_prep_cif failure for selector: 'broken'"));
    dispatch("integer:1 broken");
    // With no prepared interface, dispatch logs an error and makes no call.
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(log.contains("QUIL_MESSAGING_DISPATCHER", LOG_ERROR,
                        "no call interface for selector: 'broken'; not called."));

    // A later definition that can be prepared is called again.
    define("broken", "integer", as_handler(one_integer));
    dispatch("integer:1 broken");
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(DispatcherTest, ManyArgumentsAreLinedUpToo) {
    std::string description;
    // Twenty described integers, so the interface holds 22 types counting target and stamp.
    for (int i = 0; i < 20; ++i) description += "integer ";
    define("wide", description.c_str(), as_handler(one_integer));
    dispatch("integer:8 integer:42 wide");  // only the first argument is read by this handler
    ASSERT_EQ(calls.size(), 1u);
    // 42 is the item nearest the selector, so it is argument 1.
    EXPECT_EQ(calls[0].args[0], 42);
    EXPECT_EQ(calls[0].target, &target_marker);
}

}  // namespace
