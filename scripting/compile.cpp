// The compiler: texts and address strings to bytecode streams, one item per token.
#include "scripting/compile.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "library/log.h"

LOG_CATEGORY(QUIL_SCRIPTING_COMPILE);

namespace {

// The type atoms every compilation needs, interned once and kept.
struct type_atoms {
    atom* atom_type;
    atom* integer_type;
    atom* float_type;
};

const type_atoms& known_types() {
    static const type_atoms types = [] {
        dictionary* d = get_dictionary();
        return type_atoms{d->new_atom(d, "atom"), d->new_atom(d, "integer"), d->new_atom(d, "float")};
    }();
    return types;
}

atom* route_atom() {
    static atom* const route = [] {
        dictionary* d = get_dictionary();
        return d->new_atom(d, "route");
    }();
    return route;
}

// Atoms made here keep a heap copy of their name, so they never depend on the caller's buffer.
atom* intern(const char* text) {
    dictionary* d = get_dictionary();
    if (atom* known = d->get_atom(d, text)) return known;
    char* name = strdup(text);
    if (!name) return nullptr;
    return d->new_atom(d, name);
}

// The 32-bit float nearest `d`. A plain cast of a finite double beyond the float range is
// undefined, so that range is rounded by hand as the hardware would.
float nearest_float(double d) {
    if (!(std::fabs(d) > FLT_MAX)) return static_cast<float>(d);  // in range, or NaN
    const double halfway = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
    float magnitude = std::fabs(d) < halfway ? FLT_MAX : INFINITY;
    return d < 0 ? -magnitude : magnitude;
}

// Parses a zero-terminated, writable copy of one token.
typed_value* parse_definition(char* token, typed_value* out) {
    const type_atoms& types = known_types();
    const char* text = token;
    if (char* colon = std::strchr(token, ':')) {
        *colon = '\0';  // only the first colon splits; the rest belongs to the text
        text = colon + 1;
        LOG(LOG_TRACE, "subs: '%s' '%s'", token, text);
        out->type = intern(token);
    } else {
        out->type = types.atom_type;
    }
    if (*text == '\0') return nullptr;
    if (out->type == types.atom_type) {
        atom* a = intern(text);
        if (!a) return nullptr;
        out->value = reinterpret_cast<uintptr_t>(a);
        LOG(LOG_TRACE, "atom: '%s'", atom_get_name(a));
    } else if (out->type == types.integer_type) {
        int i = std::atoi(text);
        out->value = value_from_integer(i);
        LOG(LOG_TRACE, "integer: '%d' (%s)", i, text);
    } else if (out->type == types.float_type) {
        float f = nearest_float(std::atof(text));
        out->value = value_from_float(f);
        LOG(LOG_TRACE, "float: '%f' (%s)", static_cast<double>(f), text);
    } else {
        LOG(LOG_DEBUG, "undefined adverb for '%s'", text);
    }
    return out;
}

// The token's characters with its leading spaces removed; `copy` is what to free.
char* token_text(string* token, char** copy) {
    *copy = token->to_cstring(token);
    char* text = *copy;
    if (text) {
        while (*text == ' ') ++text;
    }
    return text;
}

// Parses one token into a fresh node; null (nothing made) when the token does not parse.
bytecode_node* compile_token(string* token) {
    char* copy = nullptr;
    char* text = token_text(token, &copy);
    bytecode_node* node = nullptr;
    typed_value item{};
    if (text && parse_definition(text, &item)) {
        node = bytecode_node_instantiate(nullptr);
        if (node) {
            node->value = item.value;
            node->type = item.type;
        }
    }
    std::free(copy);
    return node;
}

}  // namespace

typed_value* parse_definition(string* token, typed_value* out) {
    if (!token || !out) return nullptr;
    char* copy = token->to_cstring(token);
    if (!copy) return nullptr;
    typed_value* result = parse_definition(copy, out);
    std::free(copy);
    return result;
}

bytecode_stream* compile_string(string* text, bytecode_stream* storage) {
    known_types();
    if (!text) return nullptr;
    string_tokenizer tokens;
    if (!text->get_tokenizer(text, &tokens, ' ')) return nullptr;
    bytecode_stream* stream = bytecode_stream_instantiate(storage);
    if (!stream) return nullptr;
    while (string* token = tokens.next(&tokens)) {
        // A token that does not parse (an empty one, from a run of spaces) is dropped.
        if (bytecode_node* node = compile_token(token)) stream->append_node(stream, node);
        object_retire(token);
    }
    return stream;
}

bytecode_stream* compile_cstring(const char* text, bytecode_stream* storage) {
    if (!text) return nullptr;
    string temporary;
    temporary.header.mark = 0;
    if (!string_instantiate(&temporary)) return nullptr;
    temporary.set(&temporary, text);
    bytecode_stream* stream = compile_string(&temporary, storage);
    object_retire(&temporary);
    return stream;
}

bytecode_stream* compile_osc_string(string* text, bytecode_stream* storage) {
    known_types();
    atom* route = route_atom();
    if (!text) return nullptr;
    string_tokenizer tokens;
    if (!text->get_tokenizer(text, &tokens, ' ')) return nullptr;
    if (storage) storage->header.mark = 0;
    bytecode_stream* stream = bytecode_stream_instantiate(storage);
    if (!stream) return nullptr;

    // The address is the first token with any text, so leading spaces change nothing.
    bool have_address = false;
    while (string* token = tokens.next(&tokens)) {
        if (have_address) {
            // An argument that does not parse is dropped, as in plain text, so every item of
            // the stream has a type.
            if (bytecode_node* node = compile_token(token)) stream->prepend_node(stream, node);
            object_retire(token);
            continue;
        }
        char* copy = nullptr;
        char* address = token_text(token, &copy);
        if (address && *address) {
            have_address = true;
            string path;
            path.header.mark = 0;
            string_instantiate(&path);
            path.set(&path, address);
            string_tokenizer components;
            if (path.get_tokenizer(&path, &components, '/')) {
                while (string* component = components.next(&components)) {
                    char* name = component->to_cstring(component);
                    if (atom* step = name ? intern(name) : nullptr) {
                        LOG(LOG_TRACE, "prepending atom '%s'", atom_get_name(step));
                        stream->prepend_atom(stream, route);
                        stream->prepend_atom(stream, step);
                    }
                    std::free(name);
                    object_retire(component);
                }
            }
            object_retire(&path);
        }
        std::free(copy);
        object_retire(token);
    }
    return stream;
}
