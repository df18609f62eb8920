/*
 * Checks how text compiles into bytecode streams. Tokens separated by spaces become typed items: a
 * token written type:value is parsed by its type, and a bare word becomes an atom. OSC text turns
 * its slash address into route steps at the tail. items_of reads a stream head to tail through an
 * iterator, popped drains it tail first as a router does, and show renders items with
 * typed_value_to_text so that whole streams can be compared as strings.
 */
#include "scripting/compile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/scripting/lowered_threshold.h"
#include "tests/support/log_capture.h"

DECLARE_LOG_CATEGORY(QUIL_SCRIPTING_COMPILE);

namespace {

// Uses new_atom on the shared dictionary, so the type atoms compared with items are the same ones
// the compiler uses.
atom* named(const char* name) {
    dictionary* d = get_dictionary();
    return d->new_atom(d, name);
}

// Items handed out by next and pop are freed with the current allocator.
void give_back(typed_value* item) {
    allocator* current = get_current_allocator();
    current->free(current, item);
}

// The items from the head to the tail.
std::vector<typed_value> items_of(bytecode_stream* s) {
    std::vector<typed_value> out;
    bytecode_stream_iterator it;
    it.header.mark = 0;
    // The iterator lives on the stack with its mark zeroed and is retired after the walk.
    s->get_iterator(s, &it);
    while (typed_value* item = it.next(&it)) {
        out.push_back(*item);
        give_back(item);
    }
    object_retire(&it);
    return out;
}

// The items in the order a router pops them.
std::vector<typed_value> popped(bytecode_stream* s) {
    std::vector<typed_value> out;
    while (typed_value* item = s->pop(s)) {
        out.push_back(*item);
        give_back(item);
    }
    return out;
}

// Items are joined by single spaces, each rendered into a 64-byte buffer.
std::string show(const std::vector<typed_value>& items) {
    std::string out;
    for (const typed_value& item : items) {
        char text[64];
        if (!out.empty()) out += ' ';
        out += typed_value_to_text(&item, text, sizeof text);
    }
    return out;
}

std::string compiled(const char* text) {
    bytecode_stream* s = compile_cstring(text, nullptr);
    // A null stream shows as "(null)", so a failed compile reads differently from an empty one.
    if (!s) return "(null)";
    std::string out = show(items_of(s));
    object_retire(s);
    return out;
}

TEST(Compile, TokensBecomeTypedItems) {
    // A value that does not parse gives 0, as integer:abc does; "a:b:c" and ":x" show as name:0x0;
    // a token with an empty value such as "integer:" is dropped; runs of spaces only separate
    // tokens.
    const struct {
        const char* text;
        const char* items;
    } cases[] = {
        {"integer", "integer"},
        {"key ? ? *", "key ? ? *"},
        {"integer:42", "integer:42"},
        {"integer:-7", "integer:-7"},
        {"integer:abc", "integer:0"},
        {"integer: 12", "12"},  // two tokens: an empty text, dropped, then the atom 12
        {"float:0.5 float:-2.25", "float:0.5 float:-2.25"},
        {"atom:set-mode", "set-mode"},
        {"1 set-mode 0 route effect route", "1 set-mode 0 route effect route"},
        {"a:b:c", "a:0x0"},
        {":x", ":0x0"},
        {"  spaced   out  ", "spaced out"},
        {"integer: float:", ""},
        {"", ""},
        {"    ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(compiled(c.text), c.items);
    }
    // Null text gives a null stream.
    EXPECT_EQ(compile_cstring(nullptr, nullptr), nullptr);
}

TEST(Compile, NumbersKeepTheirEncodings) {
    bytecode_stream* s = compile_cstring("integer:-7 float:0.5 float:1e39 7", nullptr);
    std::vector<typed_value> items = items_of(s);
    ASSERT_EQ(items.size(), 4u);
    // The expected words are -7 as a 32-bit two's complement word and the bits of 0.5f; 1e39 is
    // beyond float range and becomes infinity.
    EXPECT_EQ(items[0].value, 0xFFFFFFF9u);
    EXPECT_EQ(items[0].type, named("integer"));
    EXPECT_EQ(items[1].value, 0x3F000000u);
    EXPECT_EQ(items[1].type, named("float"));
    EXPECT_EQ(items[2].value, value_from_float(INFINITY));
    // A bare numeral is the atom of its text, the same as the number atom.
    dictionary* d = get_dictionary();
    EXPECT_EQ(items[3].value, reinterpret_cast<uintptr_t>(d->new_number_atom(d, 7)));
    EXPECT_EQ(items[3].type, named("atom"));
    object_retire(s);
}

TEST(Compile, UnknownAdverbIsTheTypeAndLogged) {
    lowered_threshold log_threshold(&log_category_QUIL_SCRIPTING_COMPILE);
    log_capture log;
    bytecode_stream* s = compile_cstring("double:2.5", nullptr);
    std::vector<typed_value> items = items_of(s);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].type, named("double"));
    // The unknown type's name becomes the item type, with value 0, and is logged once at trace and
    // once at debug.
    EXPECT_EQ(items[0].value, 0u);
    const std::vector<captured_line> lines = log.lines_of("QUIL_SCRIPTING_COMPILE");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].priority, LOG_TRACE);
    EXPECT_EQ(lines[0].function, "parse_definition");
    EXPECT_EQ(lines[0].text, "subs: 'double' '2.5'");
    EXPECT_EQ(lines[1].priority, LOG_DEBUG);
    EXPECT_EQ(lines[1].function, "parse_definition");
    EXPECT_EQ(lines[1].text, "undefined adverb for '2.5'");
    object_retire(s);
}

TEST(Compile, TraceLinesNameWhatWasRead) {
    lowered_threshold log_threshold(&log_category_QUIL_SCRIPTING_COMPILE);
    log_capture log;
    bytecode_stream* s = compile_cstring("go integer:0x10 float:1", nullptr);
    std::vector<std::string> texts;
    const std::vector<captured_line> lines = log.lines_of("QUIL_SCRIPTING_COMPILE");
    for (const captured_line& line : lines) texts.push_back(line.text);
    // Each bare atom gets one trace line, and each typed token a subs line for its split followed
    // by the value read; integer:0x10 is read as 0.
    EXPECT_EQ(texts, (std::vector<std::string>{"atom: 'go'", "subs: 'integer' '0x10'",
                                                "integer: '0' (0x10)", "subs: 'float' '1'",
                                                "float: '1.000000' (1)"}));
    object_retire(s);
}

TEST(Compile, AtomsDoNotDependOnTheCallersBuffer) {
    char text[] = "buffer-owned-word";
    bytecode_stream* s = compile_cstring(text, nullptr);
    std::vector<typed_value> items = items_of(s);
    ASSERT_EQ(items.size(), 1u);
    // Overwriting the caller's buffer after compiling leaves the atom's name intact.
    std::memset(text, 'x', sizeof text - 1);
    EXPECT_STREQ(reinterpret_cast<atom*>(items[0].value)->name, "buffer-owned-word");
    object_retire(s);
}

TEST(Compile, GivenStorageIsUsed) {
    bytecode_stream storage;
    storage.header.mark = 0;
    EXPECT_EQ(compile_cstring("a b", &storage), &storage);
    EXPECT_EQ(storage.count(&storage), 2);
    object_retire(&storage);

    string text;
    text.header.mark = 0;
    string_instantiate(&text);
    // A string with no pieces compiles to null under both compilers.
    EXPECT_EQ(compile_string(&text, nullptr), nullptr);  // no pieces
    EXPECT_EQ(compile_osc_string(&text, nullptr), nullptr);
    object_retire(&text);
}

TEST(Compile, TokensMayRunAcrossPieces) {
    string text;
    text.header.mark = 0;
    string_instantiate(&text);
    text.set(&text, "go integer:4");
    // "integer:4" and "2" lie in different pieces yet read as one token, 42, and so do "0." and
    // "25".
    text.append(&text, "2 float:0.");
    text.append(&text, "25 ");
    bytecode_stream* s = compile_string(&text, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(show(items_of(s)), "go integer:42 float:0.25");
    object_retire(s);
    object_retire(&text);
}

TEST(Compile, ParseDefinitionOfOneToken) {
    string token;
    token.header.mark = 0;
    string_instantiate(&token);
    token.set(&token, "integer:5");
    typed_value out{};
    // On success parse_definition fills out and returns it.
    EXPECT_EQ(parse_definition(&token, &out), &out);
    EXPECT_EQ(out.value, 5u);
    EXPECT_EQ(out.type, named("integer"));
    object_retire(&token);

    string empty;
    empty.header.mark = 0;
    string_instantiate(&empty);
    empty.set(&empty, "float:");
    typed_value none{};
    // An empty value after the colon gives null.
    EXPECT_EQ(parse_definition(&empty, &none), nullptr);
    object_retire(&empty);
}

std::string osc(const char* text) {
    string source;
    source.header.mark = 0;
    string_instantiate(&source);
    source.set(&source, text);
    bytecode_stream* s = compile_osc_string(&source, nullptr);
    object_retire(&source);
    if (!s) return "(null)";
    // Shown in pop order, the order in which a router reads the steps.
    std::string out = show(popped(s));
    object_retire(s);
    return out;
}

TEST(CompileOsc, AddressStepsComeOutFirstThenTheArgumentsInWrittenOrder) {
    // Popped, each address step comes out as route and then its name, before the arguments. "//"
    // adds no step, "///" adds one with an empty name, and the empty token "integer:" is dropped.
    const struct {
        const char* text;
        const char* popped;
    } cases[] = {
        {"/effect/0 set-mode integer:1", "route effect route 0 set-mode integer:1"},
        {"/a//b x", "route a route b x"},
        {"/a///b", "route a route  route b"},
        {"  /a  x  ", "route a x"},
        {"/a x integer: y", "route a x y"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(osc(c.text), c.popped);
    }
}

TEST(CompileOsc, InstanceStepIsTheNumberAtomAndEachStepIsLogged) {
    lowered_threshold log_threshold(&log_category_QUIL_SCRIPTING_COMPILE);
    log_capture log;
    string source;
    source.header.mark = 0;
    string_instantiate(&source);
    source.set(&source, "/effect/0");
    bytecode_stream storage;
    storage.header.mark = 0;
    ASSERT_EQ(compile_osc_string(&source, &storage), &storage);
    std::vector<typed_value> items = popped(&storage);
    ASSERT_EQ(items.size(), 4u);
    dictionary* d = get_dictionary();
    // The fourth item popped is the step "0", compiled as the number atom for 0.
    EXPECT_EQ(items[3].value, reinterpret_cast<uintptr_t>(d->new_number_atom(d, 0)));
    std::vector<std::string> steps;
    const std::vector<captured_line> lines = log.lines_of("QUIL_SCRIPTING_COMPILE");
    for (const captured_line& line : lines)
        if (line.function == "compile_osc_string") steps.push_back(line.text);
    // Each address step is logged as it is prepended, in written order.
    EXPECT_EQ(steps, (std::vector<std::string>{"prepending atom 'effect'", "prepending atom '0'"}));
    object_retire(&storage);
    object_retire(&source);
}

}  // namespace
