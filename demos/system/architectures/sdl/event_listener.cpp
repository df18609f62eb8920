// SDL input translation: key, mouse and drop events, and the key-name table.
#include "demos/system/architectures/sdl/event_listener.h"

#include <cstdlib>
#include <cstring>

#include "library/log.h"
#include "library/ordered_map.h"
#include "scripting/dictionary.h"

LOG_CATEGORY(SDL_EVENT_LISTENER);

namespace {

// One row of the key table: a name and the symbol value it stands for.
struct key_name_entry {
    const char* name;
    unsigned sym;
};

// The named keys, in the order they are entered. Every other key is "char".
const key_name_entry key_names[] = {
    {"backspace", 8},      {"tab", 9},          {"clear", 12},          {"return", 13},
    {"scroll-lock", 302},  {"sys-req", 317},    {"escape", 27},         {"delete", 127},
    {"f1", 282},           {"f2", 283},         {"f3", 284},            {"f4", 285},
    {"f5", 286},           {"f6", 287},         {"f7", 288},            {"f8", 289},
    {"f9", 290},           {"f10", 291},        {"f11", 292},           {"f12", 293},
    {"left-shift", 304},   {"right-shift", 303}, {"left-control", 306}, {"right-control", 305},
    {"left-meta", 310},    {"right-meta", 309}, {"left-alt", 308},      {"right-alt", 307},
    {"home", 278},         {"left", 276},       {"up", 273},            {"right", 275},
    {"down", 274},         {"page-up", 280},    {"page-down", 281},     {"end", 279},
};
// Checks the table's length, so adding or removing a key also means changing this count.
static_assert(sizeof key_names / sizeof key_names[0] == 36);

// Built once, on the main thread, before any event is translated; kept to the end.
bool key_names_pending = true;
// Maps a symbol to its name's atom and is filled by init_sdl_key_names; char_atom answers every
// symbol not in it.
ordered_map sdl_key_names;
atom* char_atom = nullptr;

atom* word(const char* name) {
    dictionary* dict = get_dictionary();
    return dict->get_atom(dict, name);
}

// Event items are typed values: a value plus an atom that names its type, "atom" or "integer".
typed_value atom_item(atom* a) { return typed_value{atom_get_value(a), word("atom")}; }
typed_value integer_item(int i) { return typed_value{value_from_integer(i), word("integer")}; }

// Hands a translated event to the listener's own handle, then ends it.
void handle_and_end(sdl_event_listener* self, event* e) {
    // The event lives in the caller's storage and is cleared and retired as soon as handle
    // returns, so a handler must copy anything it keeps.
    self->base.handle(&self->base, e);
    event_clear(e);
    object_retire(e);
}

void key_event_fromSDL_KeyboardEvent(event* storage, const SDL_KeyboardEvent* key) {
    storage->header.mark = 0;  // fresh stack storage: let the maker clear it
    key_event_instantiate(storage);
    const unsigned sym = key->keysym.sym;
    // Only the low byte is printed as a character; the full symbol follows in hex.
    LOG(LOG_TRACE, "key event: %c (%x)", int(sym & 0xff), sym);
    // Item 1 is the direction, item 2 the key's name, item 3 its character.
    storage->items[1] = atom_item(word(key->type == SDL_KEYDOWN ? "down" : "up"));
    storage->items[2] = atom_item(sdl_key_name(sym));
    // The character is the low byte of the keysym's unicode field (see sdl_key_char).
    storage->items[3] = integer_item(sdl_key_char(&key->keysym));
}

void mouse_event_fromSDL_MouseButtonEvent(event* storage, const SDL_MouseButtonEvent* button) {
    storage->header.mark = 0;
    mouse_button_event_instantiate(storage);
    const bool pressed = button->type == SDL_MOUSEBUTTONDOWN;
    if (pressed) {
        LOG(LOG_TRACE, "button: pressed %u", unsigned(button->button));
    } else {
        LOG(LOG_TRACE, "button: released %u", unsigned(button->button));
    }
    storage->items[2] = atom_item(word(pressed ? "down" : "up"));
    // The wheel (buttons 4 and 5) and any further button have no name: a null atom.
    const char* names[] = {nullptr, "lmb", "mmb", "rmb"};
    // Button 1 gives "lmb", 2 "mmb" and 3 "rmb"; the first slot of names is never read.
    atom* name = button->button >= 1 && button->button <= 3 ? word(names[button->button]) : nullptr;
    storage->items[3] = atom_item(name);
}

void mouse_event_fromSDL_MouseMotionEvent(sdl_event_listener* self, event* storage,
                                          const SDL_MouseMotionEvent* motion) {
    storage->header.mark = 0;
    mouse_move_event_instantiate(storage);
    int x = motion->x;
    int y = motion->y;
    LOG(LOG_TRACE, "motion position: %d %d", x, y);
    // With a scale set, positions are multiplied and truncated toward zero: x 400 with x_scale 1.5
    // gives 600. The log line above shows the unscaled values.
    if (self->scaled) {
        x = int(double(motion->x) * self->x_scale);
        y = int(double(motion->y) * self->y_scale);
    }
    storage->items[2] = integer_item(x);
    storage->items[3] = integer_item(y);
}

// Accept's work for a drop: its line speaks for accept, as the Win32 listener's does.
void drop_files_accept(sdl_event_listener* self, int message_id, const sdl_drop_files* drop) {
    // The index 0xFFFFFFFF asks drag_query_file for the number of names instead of a name.
    const int count = int(drag_query_file(drop, 0xFFFFFFFFu, nullptr, 0));
    LOG_AS("event_listener_accept", LOG_TRACE, "%d files dropped.", count);
    for (int i = 0; i < count; ++i) {
        event e;
        // Each file gets its own drop event in stack storage, with a calloc'd copy of its name in
        // item 2.
        drop_event_for_file(&e, message_id, drop, unsigned(i));
        // A failed maker leaves items null, and then nothing is handled or freed for that file.
        if (e.items) self->base.handle(&self->base, &e);
        // The name lives only during handle: a listener that wants it copies it.
        if (e.items) std::free(reinterpret_cast<char*>(e.items[2].value));
        event_clear(&e);
        object_retire(&e);
    }
}

int event_listener_accept(sdl_event_listener* self, SDL_Event* e) {
    // One stack event, used by whichever translation runs; each case ends it before the switch
    // exits.
    event translated;
    switch (e->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        key_event_fromSDL_KeyboardEvent(&translated, &e->key);
        handle_and_end(self, &translated);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        mouse_event_fromSDL_MouseButtonEvent(&translated, &e->button);
        handle_and_end(self, &translated);
        break;
    case SDL_MOUSEMOTION:
        mouse_event_fromSDL_MouseMotionEvent(self, &translated, &e->motion);
        handle_and_end(self, &translated);
        break;
    case SDL_USEREVENT:
        // Only the drop message carrying data is taken; any other user event passes untouched.
        if (e->user.code == SDL_DROP_FILES_MESSAGE && e->user.data1) {
            drop_files_accept(self, e->user.code, static_cast<const sdl_drop_files*>(e->user.data1));
        }
        break;
    default:
        break;  // activation, joystick, resize, quit: nothing
    }
    // Returns 1 for every event, whether it was translated or not.
    return 1;
}

}  // namespace

void init_sdl_key_names() {
    // Runs only once; later calls return at once.
    if (!key_names_pending) return;
    // Turns Unicode translation on, so that key events carry the character sdl_key_char reads.
    SDL_EnableUNICODE(1);
    sdl_key_names.header.mark = 0;
    ordered_map_instantiate(&sdl_key_names);
    dictionary* dict = get_dictionary();
    for (const key_name_entry& k : key_names) {
        sdl_key_names.set(&sdl_key_names, k.sym, dict->new_atom(dict, k.name));
    }
    char_atom = dict->new_atom(dict, "char");
    key_names_pending = false;
}

// Builds the table on first use, so a key event that arrives before any listener exists still gets
// a name.
atom* sdl_key_name(unsigned sym) {
    if (key_names_pending) init_sdl_key_names();
    ordered_map_result found = sdl_key_names.get(&sdl_key_names, sym);
    // Any symbol not in the table, letters and digits among them, is "char".
    return found.found ? static_cast<atom*>(found.value) : char_atom;
}

// Keeps the low byte only: the value 0x20AC gives 0xAC.
int sdl_key_char(const SDL_keysym* key) { return key->unicode & 0xff; }

void sdl_event_listener_set_scale(sdl_event_listener* self, double x, double y) {
    self->x_scale = x;
    self->y_scale = y;
    // From here on scaled stays 1; later calls only change the factors.
    self->scaled = 1;
}

sdl_event_listener* sdl_event_listener_instantiate(void* storage) {
    auto* self = static_cast<sdl_event_listener*>(
        object_instantiate(storage, sizeof(sdl_event_listener)));
    if (!self) return nullptr;
    event_listener_instantiate(&self->base);
    // Every new listener makes sure the key table exists; after the first build this returns at
    // once.
    init_sdl_key_names();
    self->accept = event_listener_accept;
    self->set_scale = sdl_event_listener_set_scale;
    return self;
}

unsigned drag_query_file(const sdl_drop_files* drop, unsigned index, char* buffer, unsigned size) {
    if (!drop) return 0;
    // 0xFFFFFFFF returns the count, whatever buffer and size are.
    if (index == 0xFFFFFFFFu) return drop->count;
    if (index >= drop->count || !drop->names || !drop->names[index]) return 0;
    const char* name = drop->names[index];
    const size_t length = std::strlen(name);
    // With no buffer, the length without the terminator is returned, for sizing one.
    if (!buffer) return unsigned(length);
    if (size == 0) return 0;
    // Copies at most size - 1 bytes and then the terminator: "abc.txt" into size 5 gives "abc."
    // and returns 4.
    const size_t copied = length < size - 1 ? length : size - 1;
    std::memcpy(buffer, name, copied);
    buffer[copied] = '\0';
    return unsigned(copied);
}

event* drop_event_for_file(event* storage, int, const sdl_drop_files* drop, unsigned index) {
    // Null storage lets the maker allocate; storage that is given gets mark 0, as fresh storage
    // does.
    if (storage) storage->header.mark = 0;
    event* e = drop_event_instantiate(storage);
    // With fewer than 3 items, the event is returned without a name.
    if (!e || !e->items || e->count < 3) return e;
    const unsigned length = drag_query_file(drop, index, nullptr, 0);
    // The length comes from a first call, and the copy follows with room for the terminator; a
    // failed calloc leaves a null name in item 2.
    char* name = static_cast<char*>(std::calloc(length + 1, 1));
    if (name) drag_query_file(drop, index, name, length + 1);
    // The caller owns this string and frees it after handling, as drop_files_accept does.
    e->items[2].value = reinterpret_cast<uintptr_t>(name);
    return e;
}
