// The program that ddwin_window_test runs under an X server of its own: opens "ddwin" at
// 800 × 600, shows a known frame, prints the events that reach its listener and its log
// lines on the standard output (one stream, so their order shows), and runs until the driver
// ends the process.
//   stdout: "ready WINDOW X Y" once the frame is shown, then "event: ..." and "log: ..." lines.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "demos/system/demo.h"
#include "demos/system/event_listener.h"
#include "demos/system/pan.h"
#include "demos/system/video_effect.h"
#include "demos/system/zel.h"
#include "library/log.h"
#include "scripting/dictionary.h"
#include "tests/demos/system/framebuffer.h"

LOG_CATEGORY(DDWIN_WINDOW_DEMO);
extern log_category log_category_QUIL_DEMOS_SYSTEM;

namespace {

void print_log(log_appender*, log_event* e) {
    char text[512];
    va_list args;
    va_copy(args, *e->args);
    std::vsnprintf(text, sizeof text, e->format, args);
    va_end(args);
    std::printf("log: %s %s\n", log_priorityName(e->priority), text);
    std::fflush(stdout);
}
log_appender to_stdout = {print_log, nullptr};

std::string item_text(const typed_value& item) {
    dictionary* dict = get_dictionary();
    if (!item.type) return "empty";
    if (item.type == dict->get_atom(dict, "atom")) return atom_get_name(reinterpret_cast<atom*>(item.value));
    if (item.type == dict->get_atom(dict, "integer")) return std::to_string(value_to_integer(item.value));
    if (item.type == dict->get_atom(dict, "string")) return reinterpret_cast<const char*>(item.value);
    return "?";
}

void print_event(event_listener*, event* e) {
    std::string text;
    for (uint32_t i = 0; i < e->count; ++i) text += (i ? " " : "") + item_text(e->items[i]);
    std::printf("event: %s\n", text.c_str());
    std::fflush(stdout);
}

void draw_pattern(effect* self, void* frame, double) {
    auto* geometry = reinterpret_cast<argb32_video_effect*>(self);
    auto* pixels = static_cast<uint32_t*>(frame);
    for (int y = 0; y < geometry->height; ++y)
        for (int x = 0; x < geometry->width; ++x) pixels[size_t(y) * geometry->pitch + x] = test_pattern(x, y);
}

}  // namespace

int main() {
    log_setAppender(&log_category_root, &to_stdout);
    log_setThreshold(&log_category_QUIL_DEMOS_SYSTEM, LOG_INFO);
    pan_open("null", "default", 44100);
    demo* d = get_demo();
    d->width = 800;
    d->height = 600;
    if (!zel_open("ddwin", "ddwin window demo", 800, 600)) {
        LOG(LOG_ERROR, "video: cannot open.");
        return 1;
    }
    argb32_video_effect* pattern = argb32_video_effect_instantiate(nullptr);
    pattern->base.compute = draw_pattern;
    d->video_effect = &pattern->base;
    if (!zel_configure_demo(d)) return 1;

    event_listener printer = {};
    event_listener_instantiate(&printer);
    printer.handle = print_event;
    event_binding binding = {};
    event_binding_instantiate(&binding);
    binding.target = &printer;
    event_listener* source = zel_get_event_listener();
    source->add_child(source, &binding);

    void* frame = zel_get_frame();
    pattern->base.compute(&pattern->base, frame, 0.0);
    zel_present(frame, 0);
    zel_present(frame, 1);

    // Where the window shows, in root coordinates, for the test to look at and point into.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    SDL_GetWMInfo(&info);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(info.info.x11.display, info.info.x11.window,
                          DefaultRootWindow(info.info.x11.display), 0, 0, &x, &y, &child);
    std::printf("ready %lu %d %d %lu\n", info.info.x11.window, x, y, info.info.x11.fswindow);
    std::fflush(stdout);

    // Escape or closing the window ends the process inside present; a test that never sends
    // either is not left with a process running.
    for (int i = 0; i < 30000; ++i) {
        zel_present(frame, 1);
        usleep(1000);
    }
    return 5;
}
