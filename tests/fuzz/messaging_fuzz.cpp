// Arbitrary texts, compiled as plain text and as address strings, delivered to a receiver and
// to a tree of routers under arbitrary times and flags, then evaluated and drained.
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>

#include "library/log.h"
#include "library/strings.h"
#include "messaging/receiver.h"
#include "messaging/router.h"
#include "scripting/bytecode_stream.h"
#include "scripting/compile.h"
#include "scripting/dictionary.h"

LOG_CATEGORY(MESSAGING_FUZZ);

namespace {

// The handlers feed these globals so that every delivered argument is actually used.
unsigned sink;
double real_sink;
void one(receiver*, int a, message_stamp*) { sink += unsigned(a); }
void two(receiver*, float a, double b, message_stamp*) { real_sink += a + b; }
void pointer(receiver*, void* p, message_stamp*) { sink += p != nullptr; }
void none(receiver*, message_stamp*) { ++sink; }

// A plain receiver and a wildcard router with three child routers, named "0", "1" and "effect".
// Every receiver gets the same five selectors.
struct world {
    receiver plain_storage;
    wildcard_router root_storage;
    router child_storage[3];
    receiver* plain;
    receiver* root;

    world() {
        plain_storage.header.mark = 0;
        plain = receiver_instantiate(&plain_storage);
        root_storage.base.base.header.mark = 0;
        wildcard_router* w = wildcard_router_instantiate(&root_storage);
        root = &w->base.base;
        dictionary* d = get_dictionary();
        define_all(plain);
        define_all(root);
        const char* names[] = {"0", "1", "effect"};
        for (int i = 0; i < 3; ++i) {
            child_storage[i].base.header.mark = 0;
            router* c = router_instantiate(&child_storage[i]);
            define_all(&c->base);
            w->base.set_child(&w->base, d->new_atom(d, names[i]), &c->base);
        }
        // A loop in the tree: routing through it consumes the address, so it ends.
        child_storage[2].set_child(&child_storage[2], d->new_atom(d, "up"), root);
    }
    ~world() {
        for (auto& c : child_storage) object_retire(&c);
        object_retire(root);
        object_retire(plain);
    }

    static void define_all(receiver* r) {
        dictionary* d = get_dictionary();
        // The descriptions include an empty one and one with a bogus token, so define is exercised
        // on odd text too. Handlers with different signatures are cast to message_handler.
        struct { const char* selector; const char* description; message_handler f; } defs[] = {
            {"set-mode", "integer", reinterpret_cast<message_handler>(one)},
            {"a", "float double", reinterpret_cast<message_handler>(two)},
            {"b", "atom", reinterpret_cast<message_handler>(pointer)},
            {"c", "", reinterpret_cast<message_handler>(none)},
            {"d", "integer:3 atom:x bogus", reinterpret_cast<message_handler>(pointer)},
        };
        for (const auto& def : defs) {
            bytecode_stream* description = compile_cstring(def.description, nullptr);
            r->define(r, d->new_atom(d, def.selector), description, def.f);
            object_retire(description);
        }
    }
};

// Log lines are formatted (so their arguments are exercised) but not printed: printing
// would make the run mostly terminal output.
void format_only(log_appender*, log_event* event) {
    char buffer[512];
    va_list args;
    // Formats from a copy, so *event->args is left unconsumed.
    va_copy(args, *event->args);
    vsnprintf(buffer, sizeof buffer, event->format, args);
    va_end(args);
}
log_appender quiet = {format_only, nullptr};

void deliver(receiver* r, bytecode_stream* message, double time, int immediate, bool targeted) {
    message_stamp* stamp = message_stamp_instantiate(nullptr);
    stamp->time = time;
    stamp->immediate = immediate;
    // An untargeted delivery leaves the stamp's target unset.
    if (targeted) stamp->target = r;
    r->receive(r, message, stamp);
}

bytecode_stream* copy_of(bytecode_stream* message) {
    bytecode_stream* copy = bytecode_stream_instantiate(nullptr);
    // A separate copy lets the same compiled text go both to the plain receiver and to a router.
    copy->assign(copy, message);
    return copy;
}

void evaluate(receiver* r, double time) {
    message_stamp now;
    now.header.mark = 0;
    message_stamp_instantiate(&now);
    now.time = time;
    // Each evaluation first peeks, then runs pending messages with an untargeted stamp and again
    // with one targeted at r.
    r->peek_earliest(r, &now);
    r->eval_all_pending(r, &now);
    now.target = r;
    r->eval_all_pending(r, &now);
    object_retire(&now);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Runs once per process. The trace threshold makes every log call reach the quiet appender,
    // which formats its arguments.
    static bool quieted = [] {
        log_initAndCheck(0, &log_category_root);
        log_setThreshold(&log_category_root, LOG_TRACE);
        log_setAppender(&log_category_root, &quiet);
        return true;
    }();
    (void)quieted;
    // A fresh tree per input: fifos made for arbitrary selectors do not pile up across runs,
    // and retiring the tree with messages still queued is exercised too.
    world w;
    // Input layout: byte 0 holds flags, byte 1 a time from 0 to 255, and the rest is the text.
    uint8_t flags = size ? data[0] : 0;
    double time = size > 1 ? double(data[1]) : 0.0;
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(text.size() > 2 ? 2 : text.size());
    // Cut at the first zero byte, because both compilers take a C string.
    text.resize(strnlen(text.c_str(), text.size()));

    bytecode_stream* plain = compile_cstring(text.c_str(), nullptr);
    string* source = string_instantiate(nullptr);
    source->set(source, text.c_str());
    bytecode_stream* address = compile_osc_string(source, nullptr);
    object_retire(source);

    // Flag bit 6 picks child 0 or 1, and bit 5 picks between the root and that child as the
    // target.
    receiver* routers[] = {w.root, &w.child_storage[flags >> 6 & 1].base};
    receiver* r = routers[flags >> 5 & 1];
    if (plain) {
        // Bits 0–1 set immediate and targeted for the plain receiver, and bits 2–3 do the same for
        // the router.
        deliver(w.plain, copy_of(plain), time, flags & 1, flags & 2);
        deliver(r, plain, time, flags & 4, flags & 8);
    }
    // Bit 4 sets immediate. Address messages are never targeted.
    if (address) deliver(r, address, time, flags & 16, false);

    // Evaluating at half the time leaves later-stamped messages queued.
    evaluate(w.plain, time / 2);
    evaluate(w.root, time / 2);
    if (flags & 128) return 0;  // retired with whatever is still queued
    for (receiver* each : {w.plain, w.root, &w.child_storage[0].base, &w.child_storage[1].base,
                           &w.child_storage[2].base})
        evaluate(each, 1e300);
    return 0;
}
