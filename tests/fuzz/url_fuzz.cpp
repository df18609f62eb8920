// Fuzzes url parsing (absolute and relative), the text form, copies and comparisons, and the
// signature test of events.
//
// Input: up to three texts separated by newlines (a url, a text relative to it, a third text),
// and, after a zero byte, items for a signature and an event separated by a 0xFF byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demos/lib/url.h"
#include "demos/system/event.h"
#include "library/log.h"

LOG_CATEGORY(URL_FUZZ);

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

bool same(const char* a, const char* b) { return a == b || (a && b && strcmp(a, b) == 0); }

// Formats every accepted line, prints none.
void discard(log_appender*, log_event* event) {
    char buffer[256];
    va_list args;
    va_copy(args, *event->args);
    vsnprintf(buffer, sizeof buffer, event->format, args);
    va_end(args);
}
log_appender quiet = {discard, nullptr};

void check_url(const std::string& first, const std::string& second, const std::string& third) {
    url a{}, b{}, c{};
    url_instantiate(&a);
    url_instantiate(&b);
    url_instantiate(&c);

    // Only an http port that is not a number from 0 to 65535 fails a parse.
    if (a.parse(&a, first.c_str()) == 0) {
        require(first.compare(0, 7, "http://") == 0 && a.protocol == nullptr);
        for (url* u : {&a, &b, &c}) object_retire(u);
        return;
    }
    char* printed = a.to_string(&a);
    require(printed != nullptr);
    // The text form parses back to the same url.
    require(b.parse(&b, printed) == 1);
    require(same(a.protocol, b.protocol) && same(a.host, b.host) && a.port == b.port &&
            same(a.path, b.path) && same(a.query, b.query));
    require(a.equal(&a, &b) == 1);
    require(a.matches(&a, &b) == 1);
    free(printed);

    c.parse_relative(&c, &a, second.c_str());
    free(c.to_string(&c));
    c.parse_relative(&c, &c, third.c_str());
    free(c.to_string(&c));
    c.parse_relative(&c, &a, nullptr);
    free(c.to_string(&c));
    c.matches(&c, &a);
    a.matches(&a, &c);
    c.equal(&c, &a);

    require(c.copy(&c, &c) == &c);
    url* d = url_copy(nullptr, &c);
    require(d && d->equal(d, &c) == 1);
    d->set_location(d, d->protocol, third.c_str());
    free(d->to_string(d));
    d->set(d, d->query, d->path, d->port, d->protocol, d->host);  // the url's own strings
    free(d->to_string(d));
    d->destroy(d);
    object_retire(d);

    for (url* u : {&a, &b, &c}) {
        u->destroy(u);
        object_retire(u);
    }
}

atom* word(const char* name) { return get_dictionary()->new_atom(get_dictionary(), name); }

typed_value item_of(uint8_t byte) {
    static const char* words[] = {"key", "down", "*", "?", "mouse", "left"};
    switch (byte % 9) {
        case 6: return {value_from_integer(byte >> 4), word("integer")};
        case 7: return {0, nullptr};
        case 8: return {atom_get_value(word("*")), word("integer")};  // not the wildcard atom
        default: return {atom_get_value(word(words[byte % 9])), word("atom")};
    }
}

bool is_word(const typed_value& v, const char* name) {
    return v.type == word("atom") && v.value == atom_get_value(word(name));
}

// The signature test written out independently.
int reference_match(const std::vector<typed_value>& pattern, const std::vector<typed_value>& e) {
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (is_word(pattern[i], "*")) return 1;
        if (i >= e.size()) return 0;
        if (is_word(pattern[i], "?")) continue;
        if (pattern[i].type != e[i].type || pattern[i].value != e[i].value) return 0;
    }
    return 1;
}

void fill(event* e, const std::vector<typed_value>& items) {
    require(event_alloc_items(e, items.size()) == 1);
    for (size_t i = 0; i < items.size(); ++i) e->items[i] = items[i];
}

void check_signature(const uint8_t* data, size_t size) {
    std::vector<typed_value> pattern, items;
    bool second = false;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF && !second) {
            second = true;
            continue;
        }
        (second ? items : pattern).push_back(item_of(data[i]));
    }
    signature s{};
    signature_instantiate(&s);
    fill(&s.base, pattern);
    event e{};
    event_instantiate(&e);
    fill(&e, items);
    const int expected = reference_match(pattern, items);
    require(s.match(&s, &e) == expected);
    require(event_match_pattern(&s.base, &e) == expected);
    event* copy = event_clone(&e, nullptr);
    require(copy && event_equal(copy, &e) == 1);
    free(event_to_text(copy));
    event_clear(copy);
    object_retire(copy);
    event_clear(&s.base);
    event_clear(&e);
    object_retire(&s);
    object_retire(&e);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_initCategory(&log_category_root);
    log_setAppender(&log_category_root, &quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* zero = static_cast<const uint8_t*>(memchr(data, 0, size));
    const size_t text_size = zero ? zero - data : size;
    std::string text(reinterpret_cast<const char*>(data), text_size);
    std::string parts[3];
    for (size_t i = 0, part = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && part < 2) ++part;
        else parts[part] += text[i];
    }
    check_url(parts[0], parts[1], parts[2]);
    if (zero) check_signature(zero + 1, size - text_size - 1);
    return 0;
}
