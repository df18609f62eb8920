/*
 * Tests the process-wide dictionary that interns text into atoms, where equal texts give one atom
 * whose value is its own address. It also covers atoms made before main, number atoms, a separate
 * dictionary instance, null atoms, and the bit conversions and text form of typed values. Tests
 * that check logging first lower the dictionary category's threshold with lowered_threshold, so
 * TRACE lines reach the appender, and then record lines with log_capture; both are undone when the
 * test's scope ends.
 */
#include "scripting/dictionary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/scripting/counting_allocator.h"
#include "tests/scripting/lowered_threshold.h"
#include "tests/support/log_capture.h"

// Declares the category without defining it, so its address can be passed to lowered_threshold.
DECLARE_LOG_CATEGORY(QUIL_SCRIPTING_DICTIONARY);

namespace {

// Registered during static initialisation, as the framework's modules do, in whatever order
// the linker gives the translation units.
atom* const registered_early = [] {
    // Runs before main, so get_dictionary must build the dictionary, built-in types included, on
    // its first call.
    dictionary* d = get_dictionary();
    return d->new_atom(d, "registered-at-start-up");
}();

TEST(Dictionary, WorksFromStaticInitialisation) {
    ASSERT_NE(registered_early, nullptr);
    dictionary* d = get_dictionary();
    EXPECT_EQ(d->get_atom(d, "registered-at-start-up"), registered_early);
    EXPECT_NE(d->get_atom(d, "float"), nullptr);
}

TEST(Dictionary, InterningEqualTextsGivesOneAtomNamedByTheFirstBuffer) {
    dictionary* d = get_dictionary();
    // Two buffers with equal text but distinct addresses; they are static because the atom keeps a
    // pointer to the first one rather than a copy.
    static char first[] = "dictionary-test-word";
    static char second[] = "dictionary-test-word";
    atom* a = d->new_atom(d, first);
    atom* b = d->new_atom(d, second);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->name, first);
    // An atom's value is its own address, so equal values mean the same atom.
    EXPECT_EQ(atom_get_value(a), reinterpret_cast<uintptr_t>(a));
    EXPECT_EQ(d->get_atom(d, "dictionary-test-word"), a);
}

TEST(Dictionary, UnknownLookupLogsThenNewAtomLogsItsAddress) {
    dictionary* d = get_dictionary();
    lowered_threshold log_threshold(&log_category_QUIL_SCRIPTING_DICTIONARY);
    log_capture log;
    EXPECT_EQ(d->get_atom(d, "never-seen-before"), nullptr);
    atom* a = d->new_atom(d, "never-seen-before");
    ASSERT_NE(a, nullptr);
    const std::vector<captured_line> lines = log.lines_of("QUIL_SCRIPTING_DICTIONARY");
    // A miss in get_atom logs once; the new_atom that follows logs only its creation, so exactly
    // two lines are expected.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].priority, LOG_TRACE);
    EXPECT_EQ(lines[0].function, "dictionary_get_atom");
    EXPECT_EQ(lines[0].text, "unknown atom: 'never-seen-before'");
    char address[32];
    // The address is written as lowercase hex without a 0x prefix, as "%lx" gives it.
    std::snprintf(address, sizeof address, "%lx", static_cast<unsigned long>(a->value));
    EXPECT_EQ(lines[1].priority, LOG_TRACE);
    EXPECT_EQ(lines[1].function, "dictionary_new_atom");
    EXPECT_EQ(lines[1].text, std::string("new atom: 'never-seen-before' (<") + address + ">)");
}

TEST(Dictionary, NumberAtomsAreNamedByTheirDecimalText) {
    dictionary* d = get_dictionary();
    const struct {
        uint32_t n;
        const char* name;
    } cases[] = {{0, "0"}, {7, "7"}, {1000, "1000"}, {4294967295u, "4294967295"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        atom* a = d->new_number_atom(d, c.n);
        ASSERT_NE(a, nullptr);
        EXPECT_STREQ(a->name, c.name);
        EXPECT_EQ(d->new_number_atom(d, c.n), a);
        // Number atoms share the text table, so interning "1000" finds the atom made from the
        // number 1000.
        EXPECT_EQ(d->new_atom(d, c.name), a);
    }
}

TEST(Dictionary, IsProcessWideWithTheBuiltInTypes) {
    dictionary* d = get_dictionary();
    EXPECT_EQ(get_dictionary(), d);
    lowered_threshold log_threshold(&log_category_QUIL_SCRIPTING_DICTIONARY);
    log_capture log;
    for (const char* name : {"atom", "pulsegrid", "integer", "float"}) {
        atom* a = d->get_atom(d, name);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_STREQ(a->name, name);
    }
    const std::vector<captured_line> lines = log.lines_of("QUIL_SCRIPTING_DICTIONARY");
    // Lookups of known names log nothing; only misses do.
    EXPECT_TRUE(lines.empty());
}

TEST(Dictionary, AtomsOutliveTheAllocatorAThreadHasPushed) {
    dictionary* d = get_dictionary();
    atom* a;
    {
        pushed_counting_allocator counting;
        a = d->new_atom(d, "made-under-a-pushed-allocator");
        a = d->new_number_atom(d, 123456);
        // The dictionary does not use the thread's pushed allocator, so its atoms survive after
        // the pushed allocator's scope ends.
        EXPECT_EQ(counting.allocations(), 0);
        EXPECT_EQ(get_current_allocator(), counting.get());
    }
    EXPECT_EQ(a->header.allocator, malloc_allocator_get());
    EXPECT_STREQ(a->name, "123456");
}

TEST(Dictionary, OwnInstanceKeepsItsOwnAtoms) {
    // A separate instance that already holds its own built-in type atoms, apart from the global
    // ones.
    dictionary* own = dictionary_instantiate(nullptr);
    ASSERT_NE(own, nullptr);
    dictionary* global = get_dictionary();
    atom* mine = own->new_atom(own, "atom");
    ASSERT_NE(mine, nullptr);
    EXPECT_NE(mine, global->get_atom(global, "atom"));
    EXPECT_EQ(own->get_atom(own, "integer"), own->new_atom(own, "integer"));
    // Null text gives null from both lookup and interning.
    EXPECT_EQ(own->get_atom(own, nullptr), nullptr);
    EXPECT_EQ(own->new_atom(own, nullptr), nullptr);
    // An own dictionary is ended by hand: its atoms, its table, itself.
    for (const char* name : {"atom", "pulsegrid", "integer", "float"}) object_retire(own->get_atom(own, name));
    // The table is destroyed after the atoms it holds and before the dictionary that contains it.
    own->table.destroy(&own->table);
    object_retire(own);
}

TEST(Atom, NullAndBareAtoms) {
    EXPECT_STREQ(atom_get_name(nullptr), "#undefined");
    EXPECT_EQ(atom_get_value(nullptr), 0u);
    atom bare;
    // The mark is cleared before instantiation, as watch() does for an allocator.
    bare.header.mark = 0;
    ASSERT_EQ(atom_instantiate(&bare), &bare);
    EXPECT_EQ(bare.value, 0u);
    EXPECT_EQ(bare.name, nullptr);
}

TEST(TypedValue, ConversionsMoveBitsOnly) {
    // IEEE 754 single precision: 1.0f is 0x3F800000, and -0.0f sets only the sign bit.
    EXPECT_EQ(value_from_float(1.0f), 0x3F800000u);
    EXPECT_EQ(value_to_float(0x3F800000u), 1.0f);
    EXPECT_EQ(value_from_float(-0.0f), 0x80000000u);
    EXPECT_EQ(value_from_integer(-1), 0xFFFFFFFFu);
    EXPECT_EQ(value_to_integer(0xFFFFFFFFu), -1);
    // INT32_MIN is written as an expression because 2147483648 alone is not an int literal.
    EXPECT_EQ(value_to_integer(value_from_integer(-2147483647 - 1)), -2147483647 - 1);
    // A word read from a pointer-wide item uses its low 32 bits.
    typed_value item{value_from_integer(-5), nullptr};
    // The 32-bit word is zero-extended into the pointer-wide field, so -5 reads back as
    // 0xFFFFFFFB.
    EXPECT_EQ(item.value, 0xFFFFFFFBu);
    EXPECT_EQ(value_to_integer(item.value), -5);
}

TEST(TypedValue, PrintsOnlyAtomItemsAsAtoms) {
    dictionary* d = get_dictionary();
    atom* route = d->new_atom(d, "route");
    atom* string_type = d->new_atom(d, "string");
    atom* odd = d->new_atom(d, "odd");
    const typed_value items[] = {
        {reinterpret_cast<uintptr_t>(route), d->get_atom(d, "atom")},
        {value_from_integer(3), d->get_atom(d, "integer")},
        {value_from_float(0.5f), d->get_atom(d, "float")},
        {reinterpret_cast<uintptr_t>("a file.png"), string_type},
        {0, string_type},
        {0x2a, odd},
        {3, nullptr},
    };
    // Only atom-typed items print as a bare name. Known types decode their value, a string prints
    // its text, and any other type prints as hex, with a null type shown as "#undefined".
    const char* expected[] = {"route",   "integer:3", "float:0.5", "string:a file.png",
                              "string:0x0", "odd:0x2a",  "#undefined:0x3"};
    for (size_t i = 0; i < std::size(items); ++i) {
        char text[64];
        EXPECT_STREQ(typed_value_to_text(&items[i], text, sizeof text), expected[i]);
    }
    char small[4];
    // A four-byte buffer holds three characters plus the terminator.
    EXPECT_STREQ(typed_value_to_text(&items[0], small, sizeof small), "rou");
    char text[16];
    EXPECT_STREQ(typed_value_to_text(nullptr, text, sizeof text), "#undefined");
}

}  // namespace
