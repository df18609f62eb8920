// XDND drop target for the SDL window (protocol version 5, sources of version 3 and up).
//
// One drop at a time, from the source that entered last: position messages are answered with
// a status that accepts a copy when the source offers text/uri-list; the drop asks the source
// for the selection in that type, and when it arrives the files are parsed, the source is told
// the drop is finished, and the files are given to the caller.
#include "demos/system/architectures/sdl/xdnd.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cctype>
#include <climits>

namespace {

constexpr long protocol_version = 5;
constexpr long oldest_source_version = 3;
// The longest uri list read (in 32-bit units, as X counts): 4 MiB of names.
constexpr long longest_uri_list = 1L << 20;

struct drop_target {
    Display* display = nullptr;
    Window windows[3] = {};  // the SDL window and its top-level windows
    Atom aware = 0, enter = 0, position = 0, status = 0, leave = 0, drop = 0, finished = 0;
    Atom selection = 0, action_copy = 0, type_list = 0, uri_list = 0, property = 0;

    // The drop in progress.
    Window source = 0;
    Window target = 0;  // our window the source talks to
    long version = 0;
    bool offers_uri_list = false;
    bool waiting_for_data = false;

    // The last finished drop.
    std::vector<std::string> names;
    std::vector<const char*> name_pointers;
    sdl_drop_files files = {0, nullptr};
} target;

// A source may be gone by the time we answer it (or give a window that never was): what we
// send it must not end the process through the X library's default error handler. Errors of
// the requests made while a trap is set are noted and dropped.
bool x_error_seen = false;
int note_x_error(Display*, XErrorEvent*) {
    x_error_seen = true;
    return 0;
}
struct x_error_trap {
    XErrorHandler previous;
    x_error_trap() {
        XSync(target.display, False);  // earlier requests' errors still go to their handler
        x_error_seen = false;
        previous = XSetErrorHandler(note_x_error);
    }
    ~x_error_trap() {
        XSync(target.display, False);
        XSetErrorHandler(previous);
    }
};

bool is_ours(Window w) {
    for (Window ours : target.windows)
        if (ours && ours == w) return true;
    return false;
}

void reset_drop() {
    target.source = 0;
    target.target = 0;
    target.version = 0;
    target.offers_uri_list = false;
    target.waiting_for_data = false;
}

void send_to_source(Atom type, long l1, long l2, long l3, long l4) {
    XEvent reply = {};
    reply.xclient.type = ClientMessage;
    reply.xclient.display = target.display;
    reply.xclient.window = target.source;
    reply.xclient.message_type = type;
    reply.xclient.format = 32;
    reply.xclient.data.l[0] = long(target.target);
    reply.xclient.data.l[1] = l1;
    reply.xclient.data.l[2] = l2;
    reply.xclient.data.l[3] = l3;
    reply.xclient.data.l[4] = l4;
    XSendEvent(target.display, target.source, False, NoEventMask, &reply);
    XFlush(target.display);
}

void finish(bool accepted) {
    if (target.source) {
        // Versions before 5 know only that the drop is over.
        send_to_source(target.finished, accepted ? 1 : 0, accepted ? long(target.action_copy) : 0, 0, 0);
    }
    reset_drop();
}

// The types a source offers: three in the enter message, or all of them in its type list.
bool source_offers_uri_list(const XClientMessageEvent& enter) {
    if (!(enter.data.l[1] & 1)) {
        for (int i = 2; i <= 4; ++i)
            if (Atom(enter.data.l[i]) == target.uri_list) return true;
        return false;
    }
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(target.display, Window(enter.data.l[0]), target.type_list, 0, 1024, False,
                           XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        type == XA_ATOM && format == 32 && data) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);  // Xlib gives format 32 as longs
        for (unsigned long i = 0; i < count; ++i)
            if (atoms[i] == target.uri_list) found = true;
    }
    if (data) XFree(data);
    return found;
}

void on_client_message(const XClientMessageEvent& m) {
    if (m.format != 32 || !is_ours(m.window)) return;
    const Window from = Window(m.data.l[0]);
    if (m.message_type == target.enter) {
        const long version = (m.data.l[1] >> 24) & 0xFF;
        reset_drop();
        if (version < oldest_source_version) return;
        target.source = from;
        target.target = m.window;
        target.version = version < protocol_version ? version : protocol_version;
        target.offers_uri_list = source_offers_uri_list(m);
        return;
    }
    if (!target.source || from != target.source) return;  // not the drop in progress
    if (m.message_type == target.position) {
        if (target.waiting_for_data) return;
        const bool accept = target.offers_uri_list;
        // Accept (bit 0) and ask for every move (bit 1, empty rectangle); a copy is what we do.
        send_to_source(target.status, accept ? 3 : 2, 0, 0, accept ? long(target.action_copy) : 0);
    } else if (m.message_type == target.leave) {
        reset_drop();
    } else if (m.message_type == target.drop) {
        if (!target.offers_uri_list || target.waiting_for_data) {
            finish(false);
            return;
        }
        target.waiting_for_data = true;
        XConvertSelection(target.display, target.selection, target.uri_list, target.property,
                          target.target, Time(m.data.l[2]));
        XFlush(target.display);
    }
}

// The selection's data, deleted from our window once read; false when it is not text.
bool read_uri_list(std::string* text) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int got = XGetWindowProperty(target.display, target.target, target.property, 0, longest_uri_list,
                                       True, AnyPropertyType, &type, &format, &count, &after, &data);
    bool ok = got == Success && data && format == 8 && after == 0 &&
              type != XInternAtom(target.display, "INCR", False);
    if (ok) text->assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return ok;
}

const sdl_drop_files* on_selection(const XSelectionEvent& s) {
    if (!target.waiting_for_data || s.requestor != target.target || s.selection != target.selection)
        return nullptr;
    std::string text;
    if (s.property == None || !read_uri_list(&text)) {
        finish(false);
        return nullptr;
    }
    char host[HOST_NAME_MAX + 1] = {};
    gethostname(host, sizeof host - 1);
    target.names = xdnd_file_paths(text, host);
    target.name_pointers.clear();
    for (const std::string& n : target.names) target.name_pointers.push_back(n.c_str());
    target.files = {unsigned(target.names.size()), target.name_pointers.data()};
    finish(!target.names.empty());
    return target.files.count ? &target.files : nullptr;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool xdnd_file_uri_to_path(std::string_view uri, std::string_view host_name, std::string* path) {
    constexpr std::string_view scheme = "file:";
    if (uri.size() < scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(uri[i])) != scheme[i]) return false;
    std::string_view rest = uri.substr(scheme.size());
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return false;
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost" && host != host_name) return false;
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest[0] != '/') return false;
    std::string decoded;
    for (size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '%') {
            if (i + 2 >= rest.size()) return false;
            const int high = hex_digit(rest[i + 1]), low = hex_digit(rest[i + 2]);
            if (high < 0 || low < 0) return false;
            c = char(high * 16 + low);
            i += 2;
        }
        if (c == '\0') return false;
        decoded += c;
    }
    *path = decoded;
    return true;
}

std::vector<std::string> xdnd_file_paths(std::string_view uri_list, std::string_view host_name) {
    std::vector<std::string> paths;
    while (!uri_list.empty()) {
        const size_t end = uri_list.find('\n');
        std::string_view line = uri_list.substr(0, end);
        uri_list = end == std::string_view::npos ? std::string_view() : uri_list.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        std::string path;
        if (xdnd_file_uri_to_path(line, host_name, &path)) paths.push_back(path);
    }
    return paths;
}

int sdl_xdnd_accept_drops() {
    sdl_xdnd_forget();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) <= 0 || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return 0;
    Display* display = info.info.x11.display;
    target.display = display;
    target.windows[0] = info.info.x11.window;
    target.windows[1] = info.info.x11.wmwindow;
    target.windows[2] = info.info.x11.fswindow;
    auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
    target.aware = atom("XdndAware");
    target.enter = atom("XdndEnter");
    target.position = atom("XdndPosition");
    target.status = atom("XdndStatus");
    target.leave = atom("XdndLeave");
    target.drop = atom("XdndDrop");
    target.finished = atom("XdndFinished");
    target.selection = atom("XdndSelection");
    target.action_copy = atom("XdndActionCopy");
    target.type_list = atom("XdndTypeList");
    target.uri_list = atom("text/uri-list");
    target.property = atom("QUIL_DROPPED_FILES");
    const long version = protocol_version;
    // Sources look for the mark on the top-level window under the pointer.
    for (Window w : {info.info.x11.wmwindow, info.info.x11.fswindow}) {
        if (w) {
            XChangeProperty(display, w, target.aware, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&version), 1);
        }
    }
    XFlush(display);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    return 1;
}

const sdl_drop_files* sdl_xdnd_offer(const SDL_Event* e) {
    if (!target.display || !e || e->type != SDL_SYSWMEVENT || !e->syswm.msg) return nullptr;
    const SDL_SysWMmsg* msg = e->syswm.msg;
    if (msg->subsystem != SDL_SYSWM_X11) return nullptr;
    const XEvent& x = msg->event.xevent;
    if (x.type == ClientMessage && x.xclient.format == 32 && is_ours(x.xclient.window)) {
        x_error_trap trap;
        on_client_message(x.xclient);
        return nullptr;
    }
    if (x.type == SelectionNotify) {
        x_error_trap trap;
        return on_selection(x.xselection);
    }
    return nullptr;
}

void sdl_xdnd_forget() {
    reset_drop();
    target.display = nullptr;
    for (Window& w : target.windows) w = 0;
    target.names.clear();
    target.name_pointers.clear();
    target.files = {0, nullptr};
}
