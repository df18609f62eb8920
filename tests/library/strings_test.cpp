#include "library/strings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "library/log.h"
#include "tests/support/log_capture.h"

extern log_category log_category_QUIL_LIBRARY_STRINGS;

namespace {

// A string over the given pieces (the texts must outlive it).
string* make(std::initializer_list<const char*> pieces) {
    string* s = string_instantiate(nullptr);
    for (const char* piece : pieces) s->append(s, piece);
    return s;
}

std::string text_of(string* s) {
    char* c = s->to_cstring(s);
    std::string text = c;
    std::free(c);
    return text;
}

void retire(string* s) {
    if (s) object_retire(s);  // the release hook frees the pieces
}

// Moves an iterator forward over `count` characters.
void advance(string_iterator* it, unsigned count) {
    while (count--) ASSERT_NE(it->next_character(it), nullptr);
}

struct StringsLog : ::testing::Test {
    log_capture capture;
    StringsLog() {
        log_initCategory(&log_category_QUIL_LIBRARY_STRINGS);
        log_setThreshold(&log_category_QUIL_LIBRARY_STRINGS, LOG_TRACE);
    }
    ~StringsLog() override { log_setThreshold(&log_category_QUIL_LIBRARY_STRINGS, LOG_WARNING); }
    size_t count(int priority, const char* text) {
        return capture.count("QUIL_LIBRARY_STRINGS", priority, text);
    }
};

TEST(Strings, PiecesReferenceTheCallersBuffers) {
    char abc[] = "abc";
    string* s = string_instantiate(nullptr);
    EXPECT_EQ(s->set(s, abc), 1);
    s->append(s, "def");
    s->prepend(s, ">");
    EXPECT_EQ(s->get_length(s), 7u);
    EXPECT_EQ(text_of(s), ">abcdef");
    abc[1] = 'B';  // not copied
    EXPECT_EQ(text_of(s), ">aBcdef");
    // Setting again replaces the pieces (and frees the old ones).
    EXPECT_EQ(s->set(s, "xy"), 1);
    EXPECT_EQ(text_of(s), "xy");
    EXPECT_EQ(s->set(s, nullptr), 0);
    EXPECT_EQ(s->tail, nullptr);
    retire(s);
}

TEST(Strings, WithoutPiecesThereIsNothingToWalk) {
    string* s = string_instantiate(nullptr);
    EXPECT_EQ(s->get_length(s), 0u);
    EXPECT_EQ(text_of(s), "");
    EXPECT_EQ(s->get_iterator(s, nullptr), nullptr);
    EXPECT_EQ(s->get_tokenizer(s, nullptr, ' '), nullptr);
    EXPECT_EQ(s->clone(s, nullptr), nullptr);
    s->append(s, nullptr);  // nothing to reference
    EXPECT_EQ(s->tail, nullptr);
    retire(s);
}

TEST_F(StringsLog, IteratorWalksAcrossPiecesAndStepsOverEmptyOnes) {
    string* s = make({"ab", "", "c"});
    string_iterator it_storage;
    string_iterator* it = s->get_iterator(s, &it_storage);
    ASSERT_EQ(it, &it_storage);
    EXPECT_EQ(it->previous_character(it), nullptr);  // at the start
    std::string forward;
    while (const char* c = it->next_character(it)) forward += *c;
    EXPECT_EQ(forward, "abc");
    EXPECT_EQ(it->next_character(it), nullptr);  // the position stays at the end
    std::string backward;
    while (const char* c = it->previous_character(it)) backward += *c;
    EXPECT_EQ(backward, "cba");
    EXPECT_EQ(it->next_character(it)[0], 'a');
    EXPECT_EQ(count(LOG_DEBUG, "node length was zero."), 2u);  // once each way
    for (const captured_line& line : capture.lines()) {
        EXPECT_EQ(line.file, "library/strings.cpp");
        EXPECT_TRUE(line.function == "iterator_next_character" || line.function == "iterator_previous_character")
            << line.function;
    }
    // The characters are the referenced buffer's own.
    const char* buffer = "xyz";
    string* t = make({buffer});
    string_iterator* ti = t->get_iterator(t, nullptr);
    ti->next_character(ti);
    EXPECT_EQ(ti->next_character(ti), buffer + 1);
    std::free(ti);
    retire(t);
    retire(s);
}

struct EditCase {
    std::vector<const char*> pieces;
    unsigned at;     // characters read before the edit
    unsigned count;  // characters deleted
    const char* result;
    const char* next;  // what is read right after the edit; null for the end
};

TEST(Strings, DeleteChars) {
    const EditCase cases[] = {
        {{"abcd"}, 1, 2, "ad", "d"},
        {{"abcd"}, 0, 2, "cd", "c"},
        {{"abcd"}, 2, 9, "ab", nullptr},  // more than remain: to the end and no more
        {{"abcd"}, 0, 4, "", nullptr},
        {{"ab", "cd", "ef"}, 1, 3, "aef", "e"},
        {{"ab", "cd", "ef"}, 2, 2, "abef", "e"},
        {{"ab", "cd", "ef"}, 0, 5, "f", "f"},
        {{"ab", "", "cd"}, 2, 1, "abd", "d"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(std::string(c.result) + " at " + std::to_string(c.at));
        string* s = string_instantiate(nullptr);
        for (const char* piece : c.pieces) s->append(s, piece);
        string_iterator* it = s->get_iterator(s, nullptr);
        advance(it, c.at);
        it->delete_chars(it, c.count);
        EXPECT_EQ(text_of(s), c.result);
        const char* next = it->next_character(it);
        if (c.next) {
            ASSERT_NE(next, nullptr);
            EXPECT_EQ(*next, *c.next);
        } else {
            EXPECT_EQ(next, nullptr);
        }
        std::free(it);
        retire(s);
    }
}

TEST_F(StringsLog, DeletingNothingIsRefused) {
    string* s = make({"abc"});
    string_iterator* it = s->get_iterator(s, nullptr);
    it->delete_chars(it, 0);
    EXPECT_EQ(text_of(s), "abc");
    EXPECT_EQ(count(LOG_WARNING, "tried to delete 0 char."), 1u);
    EXPECT_EQ(capture.lines().at(0).function, "iterator_delete");
    // With everything deleted the iterator is still safe to use.
    it->delete_chars(it, 3);
    EXPECT_EQ(s->tail, nullptr);
    EXPECT_EQ(it->next_character(it), nullptr);
    EXPECT_EQ(it->previous_character(it), nullptr);
    it->insert(it, "new");
    EXPECT_EQ(text_of(s), "new");
    std::free(it);
    retire(s);
}

struct SplitCase {
    std::vector<const char*> pieces;
    unsigned at;
    const char* kept;
    const char* moved;
};

TEST_F(StringsLog, SplitAndTruncate) {
    const SplitCase cases[] = {
        {{"abcdef"}, 3, "abc", "def"}, {{"abcdef"}, 5, "abcde", "f"},
        {{"abcdef"}, 0, "", "abcdef"}, {{"abcdef"}, 6, "abcdef", ""},
        {{"ab", "cd", "ef"}, 2, "ab", "cdef"},  // at the end of a piece
        {{"ab", "cd", "ef"}, 3, "abc", "def"},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(std::string(c.kept) + "|" + c.moved);
        string* s = string_instantiate(nullptr);
        for (const char* piece : c.pieces) s->append(s, piece);
        string_iterator* it = s->get_iterator(s, nullptr);
        advance(it, c.at);
        string* rest = it->split(it, nullptr);
        EXPECT_EQ(text_of(s), c.kept);
        EXPECT_EQ(text_of(rest), c.moved);
        EXPECT_EQ(it->next_character(it), nullptr);  // at the end of what was kept
        // Both halves stay well-formed rings that can be edited further.
        s->append(s, "+");
        rest->prepend(rest, "-");
        EXPECT_EQ(text_of(s), std::string(c.kept) + "+");
        EXPECT_EQ(text_of(rest), std::string("-") + c.moved);
        std::free(it);
        retire(rest);
        retire(s);
    }
    // Each moved piece, from its start in the referenced text, with its length.
    EXPECT_EQ(count(LOG_TRACE, "appending: def, [3]"), 1u);
    EXPECT_EQ(count(LOG_TRACE, "appending: cd, [2]"), 1u);
    EXPECT_EQ(count(LOG_TRACE, "appending: d, [1]"), 1u);

    string* s = make({"abc", "def"});
    string_iterator* it = s->get_iterator(s, nullptr);
    advance(it, 4);
    it->truncate(it);
    EXPECT_EQ(text_of(s), "abcd");
    std::free(it);
    retire(s);
}

struct InsertCase {
    std::vector<const char*> pieces;
    unsigned at;
    const char* result;
    const char* next;  // read right after the insertion
};

TEST_F(StringsLog, InsertAnywhereKeepsTheText) {
    const InsertCase cases[] = {
        {{"abcd"}, 0, "Xabcd", "a"},
        {{"abcd"}, 2, "abXcd", "c"},
        {{"abcd"}, 4, "abcdX", nullptr},   // at the end of the string
        {{"ab", "cd"}, 2, "abXcd", "c"},   // at the end of a piece
        {{"ab", "cd"}, 3, "abcXd", "d"},
    };
    for (const InsertCase& c : cases) {
        SCOPED_TRACE(c.result);
        string* s = string_instantiate(nullptr);
        for (const char* piece : c.pieces) s->append(s, piece);
        string_iterator* it = s->get_iterator(s, nullptr);
        advance(it, c.at);
        it->insert(it, "X");
        EXPECT_EQ(text_of(s), c.result);
        EXPECT_EQ(s->get_length(s), 5u);
        const char* next = it->next_character(it);
        if (c.next) {
            ASSERT_NE(next, nullptr);
            EXPECT_EQ(*next, *c.next);
        } else {
            EXPECT_EQ(next, nullptr);
        }
        s->append(s, "!");  // the tail is still the last piece
        EXPECT_EQ(text_of(s), std::string(c.result) + "!");
        std::free(it);
        retire(s);
    }
    EXPECT_EQ(count(LOG_DEBUG, "self->index == self->node->n"), 2u);

    string* s = make({"abc"});
    string_iterator* it = s->get_iterator(s, nullptr);
    it->insert(it, "");
    it->insert(it, nullptr);
    EXPECT_EQ(text_of(s), "abc");
    EXPECT_EQ(count(LOG_WARNING, "tried to insert null or empty string."), 2u);
    std::free(it);
    retire(s);
}

TEST(Strings, CopyAndCloneMakeIndependentPieces) {
    string* s = make({"abc", "def"});
    string_iterator* it = s->get_iterator(s, nullptr);
    advance(it, 2);
    string* copy = it->copy(it, nullptr);
    string* clone = s->clone(s, nullptr);
    EXPECT_EQ(text_of(copy), "cdef");
    EXPECT_EQ(text_of(clone), "abcdef");
    EXPECT_EQ(it->next_character(it)[0], 'c');  // the walked string and position are unchanged
    it->delete_chars(it, 2);
    EXPECT_EQ(text_of(s), "abcf");
    EXPECT_EQ(text_of(copy), "cdef");
    EXPECT_EQ(text_of(clone), "abcdef");
    std::free(it);
    retire(s);
    EXPECT_EQ(text_of(clone), "abcdef");  // its pieces are its own
    retire(clone);
    retire(copy);
}

struct TokenCase {
    std::vector<const char*> pieces;
    char separator;
    std::vector<std::string> tokens;
};

TEST(Strings, TokenizerSplitsAtSeparators) {
    const TokenCase cases[] = {
        {{"route a b"}, ' ', {"route", "a", "b"}},
        {{"a  b"}, ' ', {"a", "b"}},          // the second space is the next token's leading one
        {{"a   b"}, ' ', {"a", "", "b"}},     // each further one gives an empty token
        {{"a "}, ' ', {"a", ""}},             // a trailing separator ends with an empty token
        {{""}, ' ', {""}},
        {{" a"}, ' ', {"a"}},
        {{"/effect/0"}, '/', {"effect", "0"}},
        {{"ro", "ute a", "", " b"}, ' ', {"route", "a", "b"}},
        {{"a", " ", "b"}, ' ', {"a", "b"}},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.pieces));
        string* s = string_instantiate(nullptr);
        for (const char* piece : c.pieces) s->append(s, piece);
        string_tokenizer storage;
        string_tokenizer* tokenizer = s->get_tokenizer(s, &storage, c.separator);
        ASSERT_EQ(tokenizer, &storage);
        std::vector<std::string> tokens;
        while (string* token = tokenizer->next(tokenizer)) {
            tokens.push_back(text_of(token));
            // An empty token is still a string that can be walked and edited.
            string_iterator* it = token->get_iterator(token, nullptr);
            ASSERT_NE(it, nullptr);
            std::free(it);
            retire(token);
        }
        EXPECT_EQ(tokens, c.tokens);
        EXPECT_EQ(tokenizer->next(tokenizer), nullptr);
        EXPECT_EQ(text_of(s), [&] {
            std::string all;
            for (const char* piece : c.pieces) all += piece;
            return all;
        }());  // the source is unchanged
        retire(s);
    }
}

}  // namespace
