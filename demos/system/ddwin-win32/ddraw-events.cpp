// Window messages to key, mouse and drop events.
#include "demos/system/ddwin-win32/ddraw-events.h"

#include <cstdlib>

#include "library/log.h"
#include "scripting/dictionary.h"

LOG_DEFINE_CATEGORY(DDWIN, root);
LOG_CATEGORY_UNDER(EVENTS, DDWIN);

using namespace win32;

namespace {

// The process-wide listener: get_ddraw_event_listener makes it on first use, while
// existing_ddraw_event_listener only reads it and so can give null before then.
ddraw_event_listener* process_listener = nullptr;

// Looks the name up through the process dictionary on every call rather than keeping the atom.
atom* word(const char* name) {
    dictionary* dict = get_dictionary();
    return dict->get_atom(dict, name);
}

// An event item pairs a value with the atom naming its type, here "atom" or "integer".
typed_value atom_item(atom* a) { return typed_value{atom_get_value(a), word("atom")}; }
typed_value integer_item(int i) { return typed_value{value_from_integer(i), word("integer")}; }

// An event whose maker left it without items is not handled, but it is cleared and retired either
// way, so every translated stack event is ended exactly once.
void handle_and_end(ddraw_event_listener* self, event* e) {
    if (e->items) self->base.handle(&self->base, e);
    event_clear(e);
    object_retire(e);
}

void key_event_fromWIN32_KeyMessage(event* storage, UINT message, WPARAM wparam) {
    storage->header.mark = 0;  // fresh stack storage: let the maker clear it
    key_event_instantiate(storage);
    if (!storage->items) return;
    // Item 1 is the direction and item 2 the virtual-key code cut to its low 8 bits, so wparam
    // 0x141 gives 0x41.
    storage->items[1] = atom_item(word(message == WM_KEYDOWN ? "down" : "up"));
    storage->items[2] = integer_item(int(wparam & 0xFF));
    // Item 3 stays empty: the character comes, if at all, as a separate message.
    LOG(LOG_TRACE, "key event: %c (%x)", int(wparam & 0xFF), unsigned(wparam));
}

void mouse_event_fromWIN32_MouseButtonMessage(event* storage, const char* button, bool down) {
    storage->header.mark = 0;
    mouse_button_event_instantiate(storage);
    if (!storage->items) return;
    // Item 2 is the button's state and item 3 its name atom, "lmb", "rmb" or "mmb".
    storage->items[2] = atom_item(word(down ? "down" : "up"));
    storage->items[3] = atom_item(word(button));
    LOG(LOG_TRACE, "%s %s", button, down ? "down" : "up");
}

void mouse_event_fromWIN32_MouseMoveMessage(event* storage, LPARAM lparam) {
    storage->header.mark = 0;
    mouse_move_event_instantiate(storage);
    if (!storage->items) return;
    // Both words are signed: a pointer left of or above the window gives negative numbers.
    const int x = int16_t(uint16_t(uint32_t(lparam) & 0xFFFF));
    // For example, lparam 0xFFFE0010 gives x 16 and y -2, because the high word 0xFFFE read as
    // int16_t is -2.
    const int y = int16_t(uint16_t((uint32_t(lparam) >> 16) & 0xFFFF));
    storage->items[2] = integer_item(x);
    storage->items[3] = integer_item(y);
    LOG(LOG_TRACE, "motion position: %d %d", x, y);
}

// One "drop" "file" event per file, in index order.
void drop_files_accept(ddraw_event_listener* self, HDROP drop, int count) {
    for (int i = 0; i < count; ++i) {
        // Each file gets its own stack event, which is made, handled and retired before the next
        // file's.
        event e;
        e.header.mark = 0;
        drop_event_instantiate(&e);
        // Item 2 carries the name, so an event with fewer than three items skips handle but is
        // still cleared and retired.
        if (e.items && e.count >= 3) {
            // With a null buffer the call gives the name's length without its terminator; the
            // length + 1 zeroed bytes then hold the name terminated even when the copy is short.
            const UINT length = DragQueryFileA(drop, UINT(i), nullptr, 0);
            char* name = static_cast<char*>(std::calloc(length + 1, 1));
            if (name) {
                DragQueryFileA(drop, UINT(i), name, length + 1);
                // The name's pointer is stored as the item's integer value.
                e.items[2].value = reinterpret_cast<uintptr_t>(name);
                self->base.handle(&self->base, &e);
            }
            // The name lives only during handle: a listener that wants it copies it.
            std::free(name);
        }
        event_clear(&e);
        object_retire(&e);
    }
}

// Translates one window message into a stack event and hands it to the base listener's handle.
int event_listener_accept(ddraw_event_listener* self, UINT message, WPARAM wparam, LPARAM lparam) {
    event translated;
    switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
        key_event_fromWIN32_KeyMessage(&translated, message, wparam);
        handle_and_end(self, &translated);
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        mouse_event_fromWIN32_MouseButtonMessage(&translated, "lmb", message == WM_LBUTTONDOWN);
        handle_and_end(self, &translated);
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        mouse_event_fromWIN32_MouseButtonMessage(&translated, "rmb", message == WM_RBUTTONDOWN);
        handle_and_end(self, &translated);
        break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        mouse_event_fromWIN32_MouseButtonMessage(&translated, "mmb", message == WM_MBUTTONDOWN);
        handle_and_end(self, &translated);
        break;
    case WM_MOUSEMOVE:
        mouse_event_fromWIN32_MouseMoveMessage(&translated, lparam);
        handle_and_end(self, &translated);
        break;
    case WM_DROPFILES: {
        HDROP drop = reinterpret_cast<HDROP>(wparam);
        // Index 0xFFFFFFFF asks the drop for its number of files instead of a name.
        const int count = int(DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0));
        LOG(LOG_TRACE, "%d files dropped.", count);
        drop_files_accept(self, drop, count);
        break;
    }
    default:
        break;  // every other message makes nothing
    }
    // Gives 1 whether or not the message made an event.
    return 1;
}

}  // namespace

ddraw_event_listener* ddraw_event_listener_instantiate(void* storage) {
    auto* self = static_cast<ddraw_event_listener*>(
        object_instantiate(storage, sizeof(ddraw_event_listener)));
    if (!self) return nullptr;
    event_listener_instantiate(&self->base);
    // accept is set only after the base listener is instantiated, so it is the translation above
    // and not a base default.
    self->accept = event_listener_accept;
    return self;
}

ddraw_event_listener* get_ddraw_event_listener() {
    if (!process_listener) process_listener = ddraw_event_listener_instantiate(nullptr);
    return process_listener;
}

ddraw_event_listener* existing_ddraw_event_listener() { return process_listener; }
