// library/strings: piece-list strings, their iterator and their tokenizer. Only to_cstring copies
// characters; every other operation makes, adjusts or re-links piece records.
#include "library/strings.h"

#include <cstdlib>
#include <cstring>

#include "library/log.h"

LOG_CATEGORY(QUIL_LIBRARY_STRINGS);

namespace {

string_node* new_node(const char* data, unsigned offset, unsigned n) {
    auto* node = static_cast<string_node*>(std::calloc(1, sizeof(string_node)));
    if (!node) return nullptr;
    node->data = data;
    node->offset = offset;
    node->n = n;
    node->next = node->prev = node;
    return node;
}

const char* node_text(const string_node* node) { return node->data + node->offset; }

string_node* first_node(const string* self) { return self->tail ? self->tail->next : nullptr; }

// Links `node` into the ring right after `at`.
void link_after(string_node* at, string_node* node) {
    node->prev = at;
    node->next = at->next;
    at->next->prev = node;
    at->next = node;
}

void push_back(string* self, string_node* node) {
    if (self->tail) {
        link_after(self->tail, node);
    } else {
        node->next = node->prev = node;
    }
    self->tail = node;
}

// Takes `node` out of its string's ring without freeing it.
void unlink_node(string* self, string_node* node) {
    if (node->next == node) {
        self->tail = nullptr;
        return;
    }
    node->prev->next = node->next;
    node->next->prev = node->prev;
    if (self->tail == node) self->tail = node->prev;
}

void free_pieces(string* self) {
    string_node* node = first_node(self);
    if (!node) return;
    self->tail->next = nullptr;  // break the ring so the walk ends
    while (node) {
        string_node* next = node->next;
        std::free(node);
        node = next;
    }
    self->tail = nullptr;
}

void add_text(string* self, const char* text, bool at_front) {
    if (!text) return;
    string_node* node = new_node(text, 0, unsigned(std::strlen(text)));
    if (!node) return;
    if (at_front && self->tail) {
        link_after(self->tail, node);  // the new first piece; the tail stays
    } else {
        push_back(self, node);
    }
}

// A new string whose first piece starts at (node, index) and whose other pieces repeat the rest
// of `source`.
string* copy_from(string* source, string_node* node, unsigned index, string* storage) {
    string* copy = string_instantiate(storage);
    if (!copy) return nullptr;
    for (string_node* at = node;; at = at->next) {
        const unsigned skip = at == node ? index : 0;
        string_node* piece = new_node(at->data, at->offset + skip, at->n - skip);
        if (!piece) break;
        push_back(copy, piece);
        if (at == source->tail) break;
    }
    return copy;
}

// Methods of string.

int string_release(void* object) {
    free_pieces(static_cast<string*>(object));
    return 1;
}

int string_set(string* self, const char* text) {
    // Pieces a string still had are freed, not leaked.
    free_pieces(self);
    if (!text) return 0;
    add_text(self, text, false);
    return 1;
}

int string_clear(string* self) {
    free_pieces(self);
    return 1;
}

string* string_clone(string* self, string* storage) {
    if (!self->tail) return nullptr;
    return copy_from(self, first_node(self), 0, storage);
}

string_iterator* string_get_iterator(string* self, string_iterator* storage);

unsigned string_get_length(string* self) {
    unsigned length = 0;
    if (string_node* node = first_node(self)) {
        do {
            length += node->n;
            node = node->next;
        } while (node != first_node(self));
    }
    return length;
}

char* string_to_cstring(string* self) {
    const unsigned length = string_get_length(self);
    auto* text = static_cast<char*>(std::calloc(size_t(length) + 1, 1));
    if (!text || !self->tail) return text;
    char* at = text;
    string_node* node = first_node(self);
    do {
        std::memcpy(at, node_text(node), node->n);
        at += node->n;
        node = node->next;
    } while (node != first_node(self));
    return text;
}

string_tokenizer* string_get_tokenizer(string* self, string_tokenizer* storage, char separator);

void string_append(string* self, const char* text) { add_text(self, text, false); }

void string_prepend(string* self, const char* text) { add_text(self, text, true); }

// Methods of string_iterator. The names of those that log are the ones their lines show.

const char* iterator_next_character(string_iterator* self) {
    string_node* node = self->node;
    if (!node) return nullptr;
    if (self->index < node->n) return node_text(node) + self->index++;
    // Pieces of length 0 (from empty texts) hold no character: step over them.
    while (node != self->string->tail) {
        node = node->next;
        if (node->n == 0) {
            LOG(LOG_DEBUG, "node length was zero.");
            continue;
        }
        self->node = node;
        self->index = 1;
        return node_text(node);
    }
    return nullptr;
}

const char* iterator_previous_character(string_iterator* self) {
    string_node* node = self->node;
    if (!node) return nullptr;
    if (self->index > 0) return node_text(node) + --self->index;
    const string_node* first = first_node(self->string);
    while (node != first) {
        node = node->prev;
        if (node->n == 0) {
            LOG(LOG_DEBUG, "node length was zero.");
            continue;
        }
        self->node = node;
        self->index = node->n - 1;
        return node_text(node) + self->index;
    }
    return nullptr;
}

void iterator_delete(string_iterator* self, unsigned count) {
    if (count == 0) {
        LOG(LOG_WARNING, "tried to delete 0 char.");
        return;
    }
    string* s = self->string;
    string_node* node = self->node;
    if (!node) return;
    unsigned index = self->index;

    // Within the current piece.
    if (count < node->n - index) {
        if (index == 0) {
            node->offset += count;
            node->n -= count;
            return;
        }
        string_node* rest = new_node(node->data, node->offset + index + count, node->n - index - count);
        if (!rest) return;
        node->n = index;
        link_after(node, rest);
        if (s->tail == node) s->tail = rest;
        self->node = rest;
        self->index = 0;
        return;
    }

    // The piece loses everything from the index on; the rest comes off the following pieces.
    count -= node->n - index;
    for (;;) {
        string_node* following = node == s->tail ? nullptr : node->next;
        if (index == 0) {
            unlink_node(s, node);
            std::free(node);
        } else {
            node->n = index;
        }
        if (!following) {
            // The deletion reached the end of the string.
            self->node = s->tail;
            self->index = s->tail ? s->tail->n : 0;
            return;
        }
        node = following;
        index = 0;
        self->node = node;
        self->index = 0;
        if (count == 0) return;
        if (count < node->n) {
            node->offset += count;
            node->n -= count;
            return;
        }
        count -= node->n;
    }
}

string* iterator_split(string_iterator* self, string* storage) {
    string* s = self->string;
    string* result = string_instantiate(storage);
    if (!result) return nullptr;
    string_node* node = self->node;
    if (!node || !s->tail) return result;

    string_node* first_moved = nullptr;
    if (self->index == 0) {
        first_moved = node;
        if (!node->prev) {
            LOG(LOG_WARNING, "couldn't find previous node. data structure broken?");
            first_moved = first_node(s);
        }
    } else if (self->index < node->n) {
        string_node* second = new_node(node->data, node->offset + self->index, node->n - self->index);
        if (!second) return result;
        node->n = self->index;
        link_after(node, second);
        if (s->tail == node) s->tail = second;
        first_moved = second;
    } else if (node != s->tail) {
        first_moved = node->next;
    }

    if (first_moved) {
        string_node* first = first_node(s);
        string_node* last = s->tail;
        if (first_moved == first) {
            s->tail = nullptr;
        } else {
            string_node* kept = first_moved->prev;
            kept->next = first;
            first->prev = kept;
            s->tail = kept;
        }
        for (string_node* at = first_moved;;) {
            string_node* next = at->next;
            LOG(LOG_TRACE, "appending: %s, [%d]", node_text(at), int(at->n));
            push_back(result, at);
            if (at == last) break;
            at = next;
        }
    }

    // The iterator stays at the end of what the walked string kept.
    self->node = s->tail;
    self->index = s->tail ? s->tail->n : 0;
    return result;
}

void iterator_truncate(string_iterator* self) {
    string* rest = iterator_split(self, nullptr);
    if (!rest) return;
    string_clear(rest);
    object_retire(rest);
}

void iterator_insert(string_iterator* self, const char* text) {
    if (!text || !*text) {
        LOG(LOG_WARNING, "tried to insert null or empty string.");
        return;
    }
    string* s = self->string;
    string_node* node = self->node;
    string_node* piece = new_node(text, 0, unsigned(std::strlen(text)));
    if (!piece) return;
    if (!node) {
        // Everything was deleted: the text becomes the string.
        push_back(s, piece);
        self->node = piece;
        self->index = piece->n;
        return;
    }
    if (self->index == node->n) {
        LOG(LOG_DEBUG, "self->index == self->node->n");
        // At the end of a piece the text goes after it (at the end of the string, it becomes the
        // last piece).
        link_after(node, piece);
        if (s->tail == node) s->tail = piece;
        self->node = piece;
        self->index = piece->n;
        return;
    }
    if (self->index == 0) {
        link_after(node->prev, piece);  // before the current piece; first when it was first
        return;
    }
    string_node* second = new_node(node->data, node->offset + self->index, node->n - self->index);
    if (!second) {
        std::free(piece);
        return;
    }
    node->n = self->index;
    link_after(node, second);
    link_after(node, piece);
    if (s->tail == node) s->tail = second;
    self->node = second;
    self->index = 0;
}

string* iterator_copy(string_iterator* self, string* storage) {
    if (!self->node || !self->string->tail) return nullptr;
    return copy_from(self->string, self->node, self->index, storage);
}

string_iterator* string_get_iterator(string* self, string_iterator* storage) {
    if (!self->tail) return nullptr;
    string_iterator* it = storage ? storage : static_cast<string_iterator*>(std::malloc(sizeof(string_iterator)));
    if (!it) return nullptr;
    it->next_character = iterator_next_character;
    it->previous_character = iterator_previous_character;
    it->delete_chars = iterator_delete;
    it->split = iterator_split;
    it->truncate = iterator_truncate;
    it->insert = iterator_insert;
    it->copy = iterator_copy;
    it->string = self;
    it->node = first_node(self);
    it->index = 0;
    return it;
}

// The tokenizer reads the source once, piece by piece, and gives the token one piece for each
// source piece it spans, so a text of any number of pieces is split in time linear in its length.
string* tokenizer_next(string_tokenizer* self) {
    string_node* node = self->node;
    if (!node) return nullptr;
    string* source = self->string;
    string* token = string_instantiate(nullptr);
    if (!token) return nullptr;

    unsigned index = self->index;
    bool first = true;
    const string_node* spanned = nullptr;  // the source piece behind token's last piece
    for (;;) {
        if (index >= node->n) {
            if (node == source->tail) {
                self->node = nullptr;  // used up: the token is the rest of the text
                break;
            }
            node = node->next;
            index = 0;
            continue;
        }
        const char c = node_text(node)[index++];
        self->node = node;
        self->index = index;
        const bool leading = first;
        first = false;
        if (c == self->separator) {
            if (leading) continue;  // one separator before a token is skipped
            break;
        }
        if (spanned != node) {
            string_node* piece = new_node(node->data, node->offset + index - 1, 0);
            if (!piece) break;
            push_back(token, piece);
            spanned = node;
        }
        ++token->tail->n;
    }
    // An empty token still has a piece, as the empty text it stands for.
    if (!token->tail) {
        if (string_node* piece = new_node(node->data, node->offset + index, 0)) push_back(token, piece);
    }
    return token;
}

string_tokenizer* string_get_tokenizer(string* self, string_tokenizer* storage, char separator) {
    if (!self->tail) return nullptr;
    string_tokenizer* tokenizer =
        storage ? storage : static_cast<string_tokenizer*>(std::malloc(sizeof(string_tokenizer)));
    if (!tokenizer) return nullptr;
    tokenizer->next = tokenizer_next;
    tokenizer->string = self;
    tokenizer->node = first_node(self);
    tokenizer->index = 0;
    tokenizer->separator = separator;
    return tokenizer;
}

}  // namespace

string* string_instantiate(string* storage) {
    auto* self = static_cast<string*>(object_instantiate(storage, sizeof(string)));
    if (!self) return nullptr;
    object_set_release_hook(self, string_release);
    self->set = string_set;
    self->clear = string_clear;
    self->clone = string_clone;
    self->get_iterator = string_get_iterator;
    self->get_length = string_get_length;
    self->to_cstring = string_to_cstring;
    self->get_tokenizer = string_get_tokenizer;
    self->append = string_append;
    self->prepend = string_prepend;
    return self;
}
