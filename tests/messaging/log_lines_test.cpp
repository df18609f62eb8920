// The messaging layer's log lines, read as a user with TRACE on reads them: each one names the
// public function it speaks for, whichever helper writes it, on every path that reaches it (a
// receiver evaluating in place, or one handing its entries and definitions to an evaluating
// side; a message routed by a router, or by a wildcard router and then a router).
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "library/memory.h"
#include "messaging/receiver.h"
#include "messaging/router.h"
#include "scripting/bytecode_stream.h"
#include "scripting/compile.h"
#include "scripting/dictionary.h"
#include "tests/messaging/log_capture.h"

namespace {

// A line is matched to a row by equal category and priority and by its text fitting the row's
// format.
constexpr const char* dispatcher_category = "QUIL_MESSAGING_DISPATCHER";
constexpr const char* definitions_category = "QUIL_MESSAGING_LIBFFI_DEFINITIONS";
constexpr const char* receiver_category = "QUIL_MESSAGING_RECEIVER";
constexpr const char* router_category = "ROUTER";

// Each of these is the public function that a line must name, even when a helper inside it writes
// the line.
constexpr const char* dispatch = "libffi_dispatch";
constexpr const char* set_callback = "libffi_definitions_set_callback";
constexpr const char* add_fifo_function = "add_fifo";
constexpr const char* eval_pending = "receiver_eval_pending";
constexpr const char* peek_pending = "receiver_peek_pending";
constexpr const char* receive = "receiver_receive";
constexpr const char* set_child = "router_set_child";
constexpr const char* router_receive_function = "router_receive";
constexpr const char* wildcard_receive = "wildcard_router_receive";

// One expected log line: its category and priority, the function it must name, and its printf
// format.
struct Prescribed {
    const char* category;
    int priority;
    const char* function;
    const char* format;
};

using Table = std::vector<Prescribed>;

// Rows for the dispatcher, the definitions and the receiver. The two "inexistant" rows share
// category, priority and format and differ only by function, so one line can match both.
const Table message_lines = {
    {dispatcher_category, LOG_WARNING, dispatch, "message === null"},
    {dispatcher_category, LOG_WARNING, dispatch, "description not found for verb '%s'"},
    {dispatcher_category, LOG_WARNING, dispatch, "description not found for bytecode '%x'"},
    {dispatcher_category, LOG_WARNING, dispatch,
     "selector: '%s', not enough arguments. (found %d / %d) Calling anyway."},
    {dispatcher_category, LOG_TRACE, dispatch, "calling function."},
    {definitions_category, LOG_ERROR, set_callback,
     "Unexpectedly exhausted argument list for selector: '%s'"},
    {definitions_category, LOG_ERROR, set_callback,
     "Argument bytecode #%d not an atom for selector: '%s'"},
    {definitions_category, LOG_TRACE, set_callback, "%s#%d ffi_type_pointer"},
    {definitions_category, LOG_TRACE, set_callback, "%s#%d ffi_type_sint"},
    {definitions_category, LOG_TRACE, set_callback, "%s#%d ffi_type_float"},
    {definitions_category, LOG_TRACE, set_callback, "%s#%d ffi_type_double"},
    {definitions_category, LOG_ERROR, set_callback, "Argument type: '%s' unknown for selector: '%s'"},
    {definitions_category, LOG_ERROR, set_callback, "ffi_prep_cif failure for selector: '%s'"},
    {receiver_category, LOG_TRACE, add_fifo_function, "adding fifo: '%s'\n"},
    {receiver_category, LOG_WARNING, eval_pending, "fifo for selector '%s' inexistant."},
    {receiver_category, LOG_TRACE, eval_pending, "eval_pending for fifo: '%s'"},
    {receiver_category, LOG_TRACE, eval_pending, "current: %f"},
    {receiver_category, LOG_WARNING, peek_pending, "fifo for selector '%s' inexistant."},
    {receiver_category, LOG_TRACE, peek_pending, "ms: %f."},
    {receiver_category, LOG_WARNING, receive, "message === NULL"},
    {receiver_category, LOG_TRACE, receive, "adding at: %f in fifo: %s"},
    {receiver_category, LOG_TRACE, receive, "current at: %f"},
    {receiver_category, LOG_TRACE, receive, "append to empty fifo"},
    {receiver_category, LOG_TRACE, receive, "insert before current at %f"},
    {receiver_category, LOG_TRACE, receive, "insert after last at %f"},
};

// Router rows; the router test requires every one of them to appear.
const Table router_lines = {
    {router_category, LOG_WARNING, set_child, "what the fuck are you trying to do."},
    {router_category, LOG_TRACE, set_child, "added slot for selector: '%s'"},
    {router_category, LOG_WARNING, router_receive_function, "no destination provided."},
    {router_category, LOG_WARNING, router_receive_function, "route '%s' not defined."},
    {router_category, LOG_WARNING, wildcard_receive, "no destination provided."},
    {router_category, LOG_TRACE, wildcard_receive, "routing towards selector '%s' requested."},
    {router_category, LOG_TRACE, wildcard_receive, "sending event to slot: '%s'"},
    {router_category, LOG_WARNING, wildcard_receive, "route '%s' not defined."},
};

// A printf conversion matches any run of text, so a row matches the lines it formats.
bool formats(const char* format, const char* text) {
    // The format is used up, so only an empty remaining text matches.
    if (!*format) return !*text;
    // A '%' followed by anything but another '%' starts a conversion. Flags and width up to the
    // first letter are skipped, then 'l' length letters, then the conversion letter.
    if (format[0] == '%' && format[1] != '%') {
        const char* rest = format + 1;
        while (*rest && !std::isalpha(static_cast<unsigned char>(*rest))) ++rest;
        while (*rest == 'l') ++rest;
        if (*rest) ++rest;
        // Shortest first, the conversion takes 0, 1, 2 and more characters of text, and the rest
        // of the format is tried on what is left. For "found %d / %d" against "found 1 / 3", the
        // first %d takes "1" and the rest matches " / 3".
        for (const char* t = text;; ++t) {
            if (formats(rest, t)) return true;
            if (!*t) return false;
        }
    }
    // Otherwise one literal character must match, then the rest.
    return *format == *text && formats(format + 1, text + 1);
}

// Does nothing; only the log lines around its call are checked.
void handler(receiver*, int, message_stamp*) {}

atom* intern(const char* name) {
    dictionary* d = get_dictionary();
    return d->new_atom(d, name);
}

// Installed as a stream's count, it claims two items while the stream holds one. set_callback then
// runs out of items.
int claims_two_items(bytecode_stream*) { return 2; }

// Takes the description over: it is retired after define. A null description is allowed.
void define(receiver* r, const char* selector, bytecode_stream* description) {
    r->define(r, intern(selector), description, reinterpret_cast<message_handler>(handler));
    if (description) object_retire(description);
}

void define(receiver* r, const char* selector, const char* description) {
    define(r, selector, compile_cstring(description, nullptr));
}

void send(receiver* r, const char* text, double time) {
    // Each send gets a fresh stamp carrying the given time.
    message_stamp* stamp = message_stamp_instantiate(nullptr);
    stamp->time = time;
    r->receive(r, compile_cstring(text, nullptr), stamp);
}

// The user's messages: times 10, 30, 20, 5 and 40 reach every placement of an entry.
void send_ticks(receiver* r) {
    for (double time : {10.0, 30.0, 20.0, 5.0, 40.0}) send(r, "integer:1 tick", time);
}

// A stamp for "now" that lives on the stack. It is instantiated in place and retired when it
// leaves scope.
struct Now {
    explicit Now(double time) {
        stamp.header.mark = 0;
        message_stamp_instantiate(&stamp);
        stamp.time = time;
    }
    ~Now() { object_retire(&stamp); }
    message_stamp stamp;
};

void drive_definitions(receiver* r) {
    // One trace line per type is expected: pointer for atom, then sint, float and double, each
    // with its item number.
    define(r, "typed", "atom integer float double");
    define(r, "unknown", "atom:foo");
    define(r, "not-an-atom", "integer:3");
    bytecode_stream* short_description = compile_cstring("integer", nullptr);
    // The stream now claims two items while holding one, which drives the "exhausted" error.
    short_description->count = claims_two_items;
    define(r, "short", short_description);
    // Its fifo first, so that only the argument types find no memory.
    define(r, "unprepared", "integer");
    push_allocator(noop_allocator_get());
    // With the no-op allocator the argument types cannot be allocated, which drives the
    // ffi_prep_cif failure.
    define(r, "unprepared", "integer");
    pop_allocator();
    receiver_eval_immediate(r);  // the evaluating side takes the definitions up
}

void drive_receive(receiver* r) {
    send_ticks(r);
    // An empty stream drives receive's "message === NULL" warning.
    r->receive(r, bytecode_stream_instantiate(nullptr), message_stamp_instantiate(nullptr));
    receiver_eval_immediate(r);  // the evaluating side places what was handed off
}

void drive_eval_pending(receiver* r) {
    send_ticks(r);
    // tick is defined with one integer, so this one gets the "not enough arguments" warning.
    send(r, "tick", 25);             // no argument
    // No definition exists, so dispatch warns that no description was found for the verb.
    send(r, "integer:1 nobody", 0);  // never defined
    Now now(25);
    r->eval_pending(r, intern("tick"), &now.stamp);
    r->eval_pending(r, intern("nobody"), &now.stamp);
    // No fifo exists under this name, so eval_pending warns.
    r->eval_pending(r, intern("missing"), &now.stamp);
    // Evaluating an empty stream reaches dispatch's "message === null".
    r->eval(r, bytecode_stream_instantiate(nullptr), message_stamp_instantiate(nullptr));
}

void drive_eval_all_pending(receiver* r) {
    send_ticks(r);
    // The last item, integer:5, is no atom, so dispatch logs it in hex.
    send(r, "integer:1 integer:5", 0);  // a selector that is no atom
    Now now(25);
    r->eval_all_pending(r, &now.stamp);
}

void drive_peek_pending(receiver* r) {
    send_ticks(r);
    Now now(25);
    // tick has a fifo filled by send_ticks; "missing" has none and gives null with a warning.
    EXPECT_NE(r->peek_pending(r, intern("tick"), &now.stamp), nullptr);
    EXPECT_EQ(r->peek_pending(r, intern("missing"), &now.stamp), nullptr);
}

void drive_peek_earliest(receiver* r) {
    send_ticks(r);
    send(r, "integer:1 nobody", 12);
    Now now(25);
    fifo_node* earliest = r->peek_earliest(r, &now.stamp);
    ASSERT_NE(earliest, nullptr);
    // The earliest entry over all fifos is tick's at time 5, ahead of nobody's at 12.
    EXPECT_EQ(earliest->stamp->time, 5);
}

using Expected = std::vector<std::pair<const char*, const char*>>;  // function, format

// One way a user reaches the lines: a driver to run, and the (function, format) pairs it must
// produce.
struct Path {
    const char* name;
    void (*drive)(receiver*);
    Expected expected;
};

// Each path runs twice, once evaluating in place and once handed off.
const Path paths[] = {
    {"definitions",
     drive_definitions,
     {{set_callback, "Unexpectedly exhausted argument list for selector: '%s'"},
      {set_callback, "Argument bytecode #%d not an atom for selector: '%s'"},
      {set_callback, "%s#%d ffi_type_pointer"},
      {set_callback, "%s#%d ffi_type_sint"},
      {set_callback, "%s#%d ffi_type_float"},
      {set_callback, "%s#%d ffi_type_double"},
      {set_callback, "Argument type: '%s' unknown for selector: '%s'"},
      {set_callback, "ffi_prep_cif failure for selector: '%s'"},
      {add_fifo_function, "adding fifo: '%s'\n"}}},
    {"receive",
     drive_receive,
     {{receive, "adding at: %f in fifo: %s"},
      {receive, "append to empty fifo"},
      {receive, "current at: %f"},
      {receive, "insert before current at %f"},
      {receive, "insert after last at %f"},
      {receive, "message === NULL"}}},
    {"eval_pending",
     drive_eval_pending,
     {{eval_pending, "eval_pending for fifo: '%s'"},
      {eval_pending, "current: %f"},
      {eval_pending, "fifo for selector '%s' inexistant."},
      {dispatch, "calling function."},
      {dispatch, "selector: '%s', not enough arguments. (found %d / %d) Calling anyway."},
      {dispatch, "description not found for verb '%s'"},
      {dispatch, "message === null"}}},
    {"eval_all_pending",
     drive_eval_all_pending,
     {{eval_pending, "eval_pending for fifo: '%s'"},
      {eval_pending, "current: %f"},
      {dispatch, "calling function."},
      {dispatch, "description not found for bytecode '%x'"}}},
    {"peek_pending",
     drive_peek_pending,
     {{peek_pending, "ms: %f."}, {peek_pending, "fifo for selector '%s' inexistant."}}},
    {"peek_earliest", drive_peek_earliest, {{peek_pending, "ms: %f."}}},
};

// Every line that a row formats must carry that row's function. Gives the rows seen, and each
// row whose lines carried another function, with the functions they carried.
struct Checked {
    // seen holds the indices of rows matched under their own function. misnamed holds one text per
    // mismatch, so a failure shows what was named instead.
    std::set<size_t> seen;
    std::set<std::string> misnamed;
};

Checked check_functions(const log_capture& log, const Table& table) {
    Checked checked;
    for (const captured_line& line : log.lines()) {
        // A line can match several rows, so every matching row is collected.
        std::vector<size_t> rows;
        for (size_t i = 0; i < table.size(); ++i) {
            const Prescribed& p = table[i];
            if (line.category == p.category && line.priority == p.priority &&
                formats(p.format, line.text.c_str()))
                rows.push_back(i);
        }
        if (rows.empty()) continue;  // a line of the implementation's own
        // named is set if any of the matching rows agrees on the function.
        bool named = false;
        for (size_t i : rows) {
            if (line.function == table[i].function) {
                checked.seen.insert(i);
                named = true;
            }
        }
        if (!named) {
            // The mismatch is reported against the first matching row.
            checked.misnamed.insert("\"" + std::string(table[rows[0]].format) + "\" carries '" +
                                    line.function + "', not '" + table[rows[0]].function + "'");
        }
    }
    return checked;
}

// Each expected line was seen under its function.
void expect_seen(const Checked& checked, const Table& table, const Expected& expected) {
    // std::string comparisons compare content, so rows and expectations need not share pointers.
    for (const auto& [function, format] : expected) {
        bool found = false;
        for (size_t i : checked.seen)
            found |= table[i].function == std::string(function) &&
                     table[i].format == std::string(format);
        EXPECT_TRUE(found) << "no line \"" << format << "\" named '" << function << "'";
    }
}

// Each row index missing from seen fails with that row's format.
void expect_every_row_seen(const std::set<size_t>& seen, const Table& table) {
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_TRUE(seen.count(i)) << "never driven: \"" << table[i].format << "\"";
}

TEST(MessagingLogLines, EveryPrescribedLineNamesItsFunctionOnEveryPath) {
    std::set<size_t> seen_anywhere;
    for (bool handed_off : {false, true}) {
        for (const Path& path : paths) {
            SCOPED_TRACE(std::string(path.name) + (handed_off ? ", handed off" : ", in place"));
            // A fresh receiver per run, so no fifo or definition carries over between paths.
            receiver storage;
            storage.header.mark = 0;
            receiver* r = receiver_instantiate(&storage);
            // tick is defined before the capture starts, so its own definition lines are not
            // checked.
            define(r, "tick", "integer");
            if (handed_off) receiver_hand_off(r);
            Checked checked;
            {
                verbose_log_capture log;
                path.drive(r);
                checked = check_functions(log, message_lines);
            }
            // Only lines that match a row are checked, so lines of the implementation's own never
            // appear here.
            EXPECT_EQ(checked.misnamed, std::set<std::string>{});
            expect_seen(checked, message_lines, path.expected);
            seen_anywhere.insert(checked.seen.begin(), checked.seen.end());
            object_retire(r);
        }
    }
    // Across both modes and all paths, every message row must have been seen.
    expect_every_row_seen(seen_anywhere, message_lines);
}

// Sends with a default stamp and returns receive's result.
int post(receiver* r, const char* text) {
    return r->receive(r, compile_cstring(text, nullptr), message_stamp_instantiate(nullptr));
}

// Routing is one loop over the routers an address passes: the line of each step names the
// router that takes it.
TEST(MessagingLogLines, RouterLinesNameTheRouterOfEachStep) {
    // Objects are instantiated inside the capture, so their set_child trace lines are recorded.
    wildcard_router root_storage;
    root_storage.base.base.header.mark = 0;
    router child_storage;
    child_storage.base.header.mark = 0;
    Checked checked;
    {
        verbose_log_capture log;
        wildcard_router* root = wildcard_router_instantiate(&root_storage);
        router* child = router_instantiate(&child_storage);
        define(&child->base, "set-mode", "integer");
        // The wildcard root holds the child under "a". The child holds itself under "self", so
        // "self route a route" passes two routers.
        root->base.set_child(&root->base, intern("a"), &child->base);
        child->set_child(child, intern("self"), &child->base);
        // * at the root is the wildcard routing to every slot.
        post(&root->base.base, "integer:1 set-mode * route");
        post(&root->base.base, "integer:1 set-mode self route a route");
        // The root has no "nowhere" slot.
        post(&root->base.base, "integer:1 set-mode nowhere route");
        // Nothing precedes the route, so no destination is given.
        post(&root->base.base, "route");
        // The root passes the message to child "a", and the child has no "deeper" slot.
        post(&root->base.base, "integer:1 set-mode deeper route a route");
        // The plain router's own "no destination provided" line.
        post(&child->base, "route");
        checked = check_functions(log, router_lines);
        // Retired inside the capture, so any lines they write on the way out are checked as well.
        object_retire(child);
        object_retire(root);
    }
    EXPECT_EQ(checked.misnamed, std::set<std::string>{});
    // Every router row must have appeared under its own function.
    expect_every_row_seen(checked.seen, router_lines);
}

}  // namespace
