/*
 * Tests for the SDL event listener. SetUp swaps the listener's handle for record, which turns the
 * items of each event handed on into text in handled; the tests then feed built SDL events to
 * accept and compare those texts and the captured TRACE log lines. SetUp clears handled and sets
 * the handle before any accept, and TearDown puts the log threshold back before retiring the
 * listener. The free functions sdl_key_name, drag_query_file and drop_event_for_file are also
 * checked directly.
 */
#include "demos/system/architectures/sdl/event_listener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripting/dictionary.h"
#include "tests/support/log_capture.h"

// The listener's log category; the fixture lowers its threshold to TRACE so that log_capture sees
// the listener's trace lines.
extern log_category log_category_SDL_EVENT_LISTENER;

namespace {

// What the listener handed on, one text per item: atom names, integers in decimal, "string:"
// and the text for names, "null-atom" for an atom item without an atom.
std::vector<std::vector<std::string>> handled;

// Types are matched against dictionary atoms. Any other type gives "?", so an unexpected item
// shows up as a failed comparison.
std::string item_text(const typed_value& item) {
    dictionary* dict = get_dictionary();
    if (item.type == dict->get_atom(dict, "atom")) {
        // An atom item whose value is zero becomes "null-atom"; the mouse test expects this for
        // buttons 4 and 5.
        return item.value ? atom_get_name(reinterpret_cast<atom*>(item.value)) : "null-atom";
    }
    if (item.type == dict->get_atom(dict, "integer")) return std::to_string(value_to_integer(item.value));
    if (item.type == dict->get_atom(dict, "string")) {
        return std::string("string:") + reinterpret_cast<const char*>(item.value);
    }
    return "?";
}

// Each call appends exactly one entry, so handled.size() counts the events the listener handed on.
void record(event_listener*, event* e) {
    std::vector<std::string> items;
    for (uint32_t i = 0; i < e->count; ++i) items.push_back(item_text(e->items[i]));
    handled.push_back(items);
}

class SdlEventListener : public ::testing::Test {
  protected:
    void SetUp() override {
        handled.clear();
        listener = sdl_event_listener_instantiate(nullptr);
        listener->base.handle = record;
        // Without TRACE the button, motion and drop log lines checked below would be filtered out.
        log_setThreshold(&log_category_SDL_EVENT_LISTENER, LOG_TRACE);
    }
    void TearDown() override {
        // Returns the category to its inherited threshold so that the TRACE setting does not reach
        // later tests.
        log_inheritThreshold(&log_category_SDL_EVENT_LISTENER);
        listener->base.children.destroy(&listener->base.children);
        object_retire(listener);
    }

    // The event is taken by value, so the pointer given to accept is valid only for the length of
    // that call.
    void accept(SDL_Event e) { listener->accept(listener, &e); }
    // The event is zero-initialised and both e.type and e.key.type are set, so the listener reads
    // the same type whichever field it checks.
    static SDL_Event key(Uint8 type, SDLKey sym, Uint16 unicode) {
        SDL_Event e = {};
        e.type = type;
        e.key.type = type;
        e.key.keysym.sym = sym;
        e.key.keysym.unicode = unicode;
        return e;
    }
    static SDL_Event button(Uint8 type, Uint8 number) {
        SDL_Event e = {};
        e.type = type;
        e.button.type = type;
        e.button.button = number;
        return e;
    }

    log_capture quiet;  // keeps the TRACE lines off the console
    sdl_event_listener* listener = nullptr;
};

using Items = std::vector<std::string>;

}  // namespace

TEST_F(SdlEventListener, KeysBecomeKeyEventsWithTheirNames) {
    struct KeyCase {
        Uint8 type;
        SDLKey sym;
        Uint16 unicode;
        Items expected;
    };
    // Each expected row is "key", the direction, the key's name (or "char") and the character code
    // in decimal.
    const KeyCase cases[] = {
        {SDL_KEYDOWN, SDLK_a, 'a', {"key", "down", "char", "97"}},
        {SDL_KEYUP, SDLK_a, 0, {"key", "up", "char", "0"}},
        {SDL_KEYUP, SDLK_ESCAPE, 0, {"key", "up", "escape", "0"}},
        {SDL_KEYDOWN, SDLK_LSHIFT, 0, {"key", "down", "left-shift", "0"}},
        {SDL_KEYDOWN, SDLK_F12, 0, {"key", "down", "f12", "0"}},
        {SDL_KEYDOWN, SDLK_KP5, '5', {"key", "down", "char", "53"}},
        {SDL_KEYDOWN, SDLK_LEFT, 0, {"key", "down", "left", "0"}},
        {SDL_KEYDOWN, SDLK_LCTRL, 0, {"key", "down", "left-control", "0"}},
        {SDL_KEYDOWN, SDLK_LALT, 0, {"key", "down", "left-alt", "0"}},
        // Only the low byte of the character code is kept.
        {SDL_KEYDOWN, SDLK_WORLD_4, 0x1e9, {"key", "down", "char", "233"}},
    };
    // handled is cleared for each case, so each key must produce exactly one event of its own.
    for (const KeyCase& c : cases) {
        // A failure is labelled with the name and direction, for example "escape up".
        SCOPED_TRACE(c.expected[2] + " " + c.expected[1]);
        handled.clear();
        accept(key(c.type, c.sym, c.unicode));
        ASSERT_EQ(handled.size(), 1u);
        EXPECT_EQ(handled[0], c.expected);
    }
}

// Each listed code must map to its own name. The codes in the second loop must fall through to
// "char".
TEST_F(SdlEventListener, KeyTableNamesThirtySixKeysAndNothingElse) {
    const std::pair<unsigned, const char*> named[] = {
        {8, "backspace"},   {9, "tab"},           {12, "clear"},       {13, "return"},
        {302, "scroll-lock"}, {317, "sys-req"},   {27, "escape"},      {127, "delete"},
        {282, "f1"},        {291, "f10"},         {304, "left-shift"}, {303, "right-shift"},
        {306, "left-control"}, {305, "right-control"}, {310, "left-meta"}, {309, "right-meta"},
        {308, "left-alt"},  {307, "right-alt"},   {278, "home"},       {276, "left"},
        {273, "up"},        {275, "right"},       {274, "down"},       {280, "page-up"},
        {281, "page-down"}, {279, "end"},
    };
    // On a mismatch, the streamed sym prints the numeric code that failed.
    for (const auto& [sym, name] : named) EXPECT_STREQ(atom_get_name(sdl_key_name(sym)), name) << sym;
    // Letters, digits, space, insert, pause, the locks, the keypad and f13 to f15.
    for (unsigned sym : {97u, 48u, 32u, 277u, 19u, 301u, 300u, 256u, 271u, 294u, 296u}) {
        EXPECT_STREQ(atom_get_name(sdl_key_name(sym)), "char") << sym;
    }
}

// Buttons 1, 2 and 3 become lmb, mmb and rmb. Buttons 4 and 5 give an atom item with no atom. The
// log reports the raw button number with pressed or released.
TEST_F(SdlEventListener, MouseButtonsAndTheWheel) {
    log_capture capture;
    accept(button(SDL_MOUSEBUTTONDOWN, 2));
    accept(button(SDL_MOUSEBUTTONUP, 1));
    accept(button(SDL_MOUSEBUTTONDOWN, 3));
    accept(button(SDL_MOUSEBUTTONDOWN, 4));
    accept(button(SDL_MOUSEBUTTONUP, 5));
    const std::vector<Items> expected = {
        {"mouse", "button", "down", "mmb"},      {"mouse", "button", "up", "lmb"},
        {"mouse", "button", "down", "rmb"},      {"mouse", "button", "down", "null-atom"},
        {"mouse", "button", "up", "null-atom"},
    };
    EXPECT_EQ(handled, expected);
    EXPECT_TRUE(capture.contains("SDL_EVENT_LISTENER", LOG_TRACE, "button: pressed 2"));
    EXPECT_TRUE(capture.contains("SDL_EVENT_LISTENER", LOG_TRACE, "button: released 5"));
}

TEST_F(SdlEventListener, MotionIsScaledOnlyOnceAScaleIsSet) {
    log_capture capture;
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 101;
    e.motion.y = 7;
    accept(e);
    listener->set_scale(listener, 0.5, 2.0);
    accept(e);
    const std::vector<Items> expected = {{"mouse", "move", "101", "7"}, {"mouse", "move", "50", "14"}};
    EXPECT_EQ(handled, expected);
    // The log shows the window's coordinates.
    EXPECT_EQ(capture.count("SDL_EVENT_LISTENER", LOG_TRACE, "motion position: 101 7"), 2u);
}

// A user event with code SDL_DROP_FILES_MESSAGE carries an sdl_drop_files in data1. Three names
// give three events in array order, but only one TRACE line with the count, logged from
// event_listener_accept.
TEST_F(SdlEventListener, DroppedFilesBecomeOneEventEachInOrder) {
    log_capture capture;
    const char* names[] = {"/tmp/first.png", "b.txt", "/data/third file.wav"};
    // The count comes first and then the name array; the string literals outlive accept.
    sdl_drop_files drop = {3, names};
    SDL_Event e = {};
    e.type = SDL_USEREVENT;
    e.user.code = SDL_DROP_FILES_MESSAGE;
    e.user.data1 = &drop;
    accept(e);
    const std::vector<Items> expected = {{"drop", "file", "string:/tmp/first.png"},
                                         {"drop", "file", "string:b.txt"},
                                         {"drop", "file", "string:/data/third file.wav"}};
    EXPECT_EQ(handled, expected);
    const std::vector<captured_line> lines = capture.lines_of("SDL_EVENT_LISTENER");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, LOG_TRACE);
    EXPECT_EQ(lines[0].text, "3 files dropped.");
    EXPECT_EQ(lines[0].function, "event_listener_accept");
}

// These types, and a user event whose code is 7 rather than the drop code, must produce no event
// at all.
TEST_F(SdlEventListener, OtherEventsProduceNothing) {
    for (Uint8 type : {Uint8(SDL_ACTIVEEVENT), Uint8(SDL_QUIT), Uint8(SDL_VIDEORESIZE),
                       Uint8(SDL_JOYBUTTONDOWN), Uint8(SDL_SYSWMEVENT)}) {
        SDL_Event e = {};
        e.type = type;
        accept(e);
    }
    SDL_Event other_user = {};
    other_user.type = SDL_USEREVENT;
    other_user.user.code = 7;
    accept(other_user);
    EXPECT_TRUE(handled.empty());
}

// Index 0xFFFFFFFF asks for the count (1). A null buffer gives the name's length without the
// terminator (6 for "abcdef"). A 4-byte buffer receives "abc" plus the terminator, and 3 is
// returned. Index 1 is out of range and a null drop is rejected; both return 0.
TEST(DragQueryFile, AnswersCountLengthAndBoundedCopies) {
    const char* names[] = {"abcdef"};
    sdl_drop_files drop = {1, names};
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(drag_query_file(&drop, 0xFFFFFFFFu, nullptr, 0), 1u);
    EXPECT_EQ(drag_query_file(&drop, 0, nullptr, 0), 6u);
    EXPECT_EQ(drag_query_file(&drop, 0, buffer, sizeof buffer), 3u);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(drag_query_file(&drop, 1, buffer, sizeof buffer), 0u);
    EXPECT_EQ(drag_query_file(nullptr, 0xFFFFFFFFu, nullptr, 0), 0u);
}

// The event gets three items, the third pointing at a copy of the name. The test releases that
// copy itself with std::free, then clears and retires the event.
TEST(DropEventForFile, OwnsACopyOfTheName) {
    std::string name = "/tmp/dropped.tga";
    const char* names[] = {name.c_str()};
    sdl_drop_files drop = {1, names};
    event e;
    drop_event_for_file(&e, SDL_DROP_FILES_MESSAGE, &drop, 0);
    ASSERT_EQ(e.count, 3u);
    auto* copy = reinterpret_cast<char*>(e.items[2].value);
    // Overwriting the source string proves that the item does not point into it.
    name.assign("overwritten");
    EXPECT_STREQ(copy, "/tmp/dropped.tga");
    std::free(copy);
    event_clear(&e);
    object_retire(&e);
}
