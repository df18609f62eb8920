/*
 * Tests events as arrays of typed values and signatures as patterns over them. In a pattern, "?"
 * matches any one item and "*" matches any rest, including none, and a signature matches an event
 * at least as long as its written part when values and types agree item by item. Other tests cover
 * parsing from text and printing to text, equality, cloning, clearing, allocation failure, and the
 * maker functions that prefill key, mouse, drop and MIDI events. The Event and Signature wrappers
 * allocate and fill their objects on construction and clear and retire them on destruction, and
 * text_of turns event_to_text's heap string into a std::string.
 */
#include "demos/system/event.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "demos/system/midi_event.h"
#include "tests/support/log_capture.h"

// The category is declared here so the test can initialise it and lower its threshold to debug,
// which lets the empty-signature messages reach the capture.
extern log_category log_category_QUIL_DEMOS_SYSTEM_EVENT;

// The allocation-failure test asks for more memory than exists; under AddressSanitizer the
// request must fail as it does in a plain build instead of aborting the program.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

atom* word(const char* name) { return get_dictionary()->new_atom(get_dictionary(), name); }

typed_value atom_item(const char* name) { return {atom_get_value(word(name)), word("atom")}; }
// Integers are typed by the word "integer", so the same numeric value as an atom compares unequal.
typed_value int_item(int n) { return {value_from_integer(n), word("integer")}; }

// An event on the heap holding the given items.
struct Event {
    event e{};
    Event(std::initializer_list<typed_value> items) {
        event_instantiate(&e);
        // event_alloc_items returns 1 when the item array was allocated.
        EXPECT_EQ(event_alloc_items(&e, items.size()), 1);
        uint32_t i = 0;
        for (const auto& item : items) e.items[i++] = item;
    }
    ~Event() { event_clear(&e); object_retire(&e); }
};

struct Signature {
    signature s{};
    explicit Signature(const char* text) {
        signature_instantiate(&s);
        // In the pattern text, "type:value" such as "integer:5" gives an item of that type, and
        // bare words become atoms.
        EXPECT_EQ(event_from_text(&s.base, text), 1);
    }
    ~Signature() { event_clear(&s.base); object_retire(&s); }
    // The call goes through the signature's own method pointer, not a fixed function.
    int match(Event& e) { return s.match(&s, &e.e); }
};

std::string text_of(const event* e) {
    char* text = event_to_text(e);
    // A null result is shown as "(null)", so a failed conversion still compares as text instead of
    // crashing.
    std::string result = text ? text : "(null)";
    free(text);
    return result;
}

TEST(Signature, MatchesItemByItemWithWildcards) {
    Event key_left{atom_item("key"), atom_item("down"), atom_item("left"), int_item(0)};
    Event mouse_move{atom_item("mouse"), atom_item("move"), int_item(3), int_item(4)};
    Event key_down{atom_item("key"), atom_item("down")};
    Event key{atom_item("key")};
    Event five{int_item(5)};
    // An atom whose identity word happens to be 5 differs from the integer 5 by its type.
    Event atom_five{{5, word("atom")}};
    struct Case { const char* pattern; Event* e; int expected; };
    // For example, "mouse move integer:3 integer:5" fails on mouse_move because its fourth item is
    // 4, not 5.
    const Case cases[] = {
        {"key ? ? *", &key_left, 1},
        {"key ? ? *", &mouse_move, 0},
        {"key ? ? *", &key_down, 0},   // the third position lies past the event's end
        {"key *", &key, 1},            // "*" also matches an empty rest
        {"key down", &key_left, 1},    // longer events match
        {"key up", &key_left, 0},
        {"*", &mouse_move, 1},
        {"? move", &mouse_move, 1},
        {"integer:5", &five, 1},
        {"integer:5", &atom_five, 0},
        {"mouse move integer:3 integer:5", &mouse_move, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        Signature s(c.pattern);
        EXPECT_EQ(s.match(*c.e), c.expected);
        // The free function must agree with the signature method in every case.
        EXPECT_EQ(event_match_pattern(&s.s.base, &c.e->e), c.expected);
    }
}

TEST(Signature, EmptySignatureMatchesEverything) {
    log_initCategory(&log_category_QUIL_DEMOS_SYSTEM_EVENT);
    log_setThreshold(&log_category_QUIL_DEMOS_SYSTEM_EVENT, LOG_DEBUG);
    log_capture capture;
    signature s{};
    signature_instantiate(&s);
    Event key{atom_item("key")};
    Event none{};
    EXPECT_EQ(s.match(&s, &key.e), 1);
    EXPECT_EQ(s.match(&s, &none.e), 1);
    // One debug line is expected per match call on the empty signature, so two in all.
    ASSERT_EQ(capture.count("QUIL_DEMOS_SYSTEM_EVENT", LOG_DEBUG, "empty signature"), 2u);
    EXPECT_EQ(capture.lines()[0].function, "signature_match_event_p");
    EXPECT_EQ(capture.lines()[0].file, "demos/system/event.cpp");
    // The plain pattern test says nothing.
    EXPECT_EQ(event_match_pattern(&s.base, &key.e), 1);
    // The count is unchanged, which shows event_match_pattern logs nothing.
    EXPECT_EQ(capture.size(), 2u);
    object_retire(&s);
}

TEST(Event, FromTextKeepsWrittenOrder) {
    event e{};
    event_instantiate(&e);
    ASSERT_EQ(event_from_text(&e, "key ? ? *"), 1);
    // Each word, the wildcards included, becomes one atom item, in written order.
    ASSERT_EQ(e.count, 4u);
    const char* names[] = {"key", "?", "?", "*"};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(e.items[i].type, word("atom"));
        EXPECT_EQ(e.items[i].value, atom_get_value(word(names[i])));
    }
    // Refilling replaces the items; a null text fails and keeps them.
    ASSERT_EQ(event_from_text(&e, "a b"), 1);
    EXPECT_EQ(e.count, 2u);
    // A null text returns 0 and leaves the earlier two items untouched.
    EXPECT_EQ(event_from_text(&e, nullptr), 0);
    EXPECT_EQ(e.count, 2u);
    ASSERT_EQ(event_from_text(&e, ""), 1);
    EXPECT_EQ(e.count, 0u);
    // Empty text succeeds and frees the array, leaving a null pointer and a count of 0.
    EXPECT_EQ(e.items, nullptr);
    object_retire(&e);
}

TEST(Event, EqualCloneAndText) {
    Event empty_a{}, empty_b{};
    EXPECT_EQ(event_equal(&empty_a.e, &empty_b.e), 1);
    // A null event equals only another null.
    EXPECT_EQ(event_equal(&empty_a.e, nullptr), 0);
    EXPECT_EQ(event_equal(nullptr, nullptr), 1);

    Event key{atom_item("key"), atom_item("down"), int_item(255)};
    // Integers print in hexadecimal, so 255 becomes "ff", and atoms print their names, with items
    // joined by "-".
    EXPECT_EQ(text_of(&key.e), "key-down-ff");
    Event odd{int_item(-1), {7, word("float")}, {}};
    // -1 prints as the 32-bit "ffffffff", and items that are neither atoms nor integers, such as a
    // float or an empty item, print as "?".
    EXPECT_EQ(text_of(&odd.e), "ffffffff-?-?");
    EXPECT_EQ(text_of(&empty_a.e), "");

    // With no destination given, the clone is a new event with its own item array, so changing the
    // copy leaves the source unchanged.
    event* copy = event_clone(&key.e, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->items, key.e.items);
    EXPECT_EQ(event_equal(copy, &key.e), 1);
    copy->items[2] = int_item(254);
    EXPECT_EQ(event_equal(copy, &key.e), 0);
    event_clear(copy);
    object_retire(copy);
    EXPECT_EQ(event_clone(nullptr, nullptr), nullptr);

    // Clearing twice is harmless.
    EXPECT_EQ(event_clear(&key.e), 1);
    // Clearing an already empty event still returns 1.
    EXPECT_EQ(event_clear(&key.e), 1);
    EXPECT_EQ(key.e.count, 0u);
}

TEST(Event, FailedItemAllocationLeavesNoItems) {
    event e{};
    event_instantiate(&e);
    // More items than any allocator hands out.
    EXPECT_EQ(event_alloc_items(&e, 0xFFFFFFFFu), 0);
    EXPECT_EQ(e.items, nullptr);
    EXPECT_EQ(e.count, 0u);
    signature s{};
    signature_instantiate(&s);
    // An empty event is still matched by an empty signature.
    EXPECT_EQ(event_match_pattern(&s.base, &e), 1);
    object_retire(&e);
    object_retire(&s);
}

TEST(Event, MakersFillTheirLeadingItems) {
    struct Case {
        const char* name;
        event* (*make)(event*);
        const char* text;
    };
    // A null argument makes each maker allocate its own event, and the expected text shows which
    // leading items it fills, with "?" for items left without an atom or integer type.
    const Case cases[] = {
        {"key", key_event_instantiate, "key-?-?-?"},
        {"mouse", mouse_event_instantiate, "?-?-?-?"},
        {"mouse button", mouse_button_event_instantiate, "mouse-button-?-?"},
        {"mouse move", mouse_move_event_instantiate, "mouse-move-?-?"},
        {"drop", drop_event_instantiate, "drop-file-?"},
        {"midi", midi_event_instantiate, "midi-?-?-?-?-?"},
        {"noteoff", midi_noteoff_event_instantiate, "midi-channel-0-noteoff-0-0"},
        {"noteon", midi_noteon_event_instantiate, "midi-channel-0-noteon-0-0"},
        {"cc", midi_cc_event_instantiate, "midi-channel-0-cc-0-0"},
        {"bare", midi_event_instantiate_bare, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        event* e = c.make(nullptr);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(text_of(e), c.text);
        event_clear(e);
        object_retire(e);
    }
    event* drop = drop_event_instantiate(nullptr);
    EXPECT_EQ(drop->items[2].type, word("string"));
    // The drop maker's third item is typed "string" and holds value 0.
    EXPECT_EQ(drop->items[2].value, 0u);
    event_clear(drop);
    object_retire(drop);
    // The makers intern the words their sources use.
    dictionary* d = get_dictionary();
    // get_atom only looks a word up, so finding these words shows the makers interned them.
    for (const char* name : {"up", "down", "lmb", "mmb", "rmb", "noteon"})
        EXPECT_NE(d->get_atom(d, name), nullptr) << name;
}

TEST(Event, KeyMakerOnASignatureKeepsItsMethod) {
    // How a key binding is built: the key maker on the signature's event, then wildcards.
    signature s{};
    signature_instantiate(&s);
    // The key maker fills the signature's base event, and the next three items are then
    // overwritten to make "key ? ? *".
    key_event_instantiate(&s.base);
    s.base.items[1] = atom_item("?");
    s.base.items[2] = atom_item("?");
    s.base.items[3] = atom_item("*");
    // Filling the base event must not replace the signature's match method.
    ASSERT_EQ(s.match, signature_match_event_p);
    Event key{atom_item("key"), atom_item("up"), atom_item("char"), int_item('a')};
    Event drop{atom_item("drop"), atom_item("file"), {0, word("string")}};
    EXPECT_EQ(s.match(&s, &key.e), 1);
    // The drop event fails at its first item, "drop" against "key".
    EXPECT_EQ(s.match(&s, &drop.e), 0);
    event_clear(&s.base);
    object_retire(&s);
}

}  // namespace
