// A drag source for the tests: drops files on an X window with the X drag-and-drop protocol,
// as a file manager would, and reports how the target answered.
//   xdnd_drag_source [-l] [-g] TARGET_WINDOW URI...
// -l offers the types through the type list instead of the enter message; -g names a source
// window that is already gone (a source that died mid-drag) and leaves after its position. Exits 0 once the
// target finished the drop and accepted it; 2 when the target is no drop target, 3 when it
// refused the drop, 4 when it finished without accepting, 5 when it did not answer in time.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/select.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Shared by send and main: send always names source in l[0], so source must be set before any
// message other than the refusal paths.
Display* display;
Window source, target;

// With False, the atom is created when it does not yet exist.
Atom atom(const char* name) { return XInternAtom(display, name, False); }

// Sends a 32-bit client message to the target with the source window in l[0]. The flush makes sure
// the message leaves before the caller starts waiting for an answer.
void send(Atom type, long l1, long l2, long l3, long l4) {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(source);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(display, target, False, NoEventMask, &e);
    XFlush(display);
}

// The next event, or false after the deadline.
bool next_event(XEvent* e, std::chrono::steady_clock::time_point deadline) {
    // Waits in select on the connection's descriptor for the time that remains. For example, with
    // 2.5 s left the timeval is {2, 500000}. The loop recomputes the time on every wake, so an
    // early return from select only goes round again.
    while (!XPending(display)) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return false;
        const long us = long(std::chrono::duration_cast<std::chrono::microseconds>(left).count());
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(ConnectionNumber(display), &fds);
        timeval wait = {us / 1000000, us % 1000000};
        select(ConnectionNumber(display) + 1, &fds, nullptr, nullptr, &wait);
    }
    XNextEvent(display, e);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    bool type_list = false, gone = false;
    // Options are read until the first argument that does not start with '-'; unknown options are
    // skipped without a message.
    for (; first < argc && argv[first][0] == '-'; ++first) {
        if (std::strcmp(argv[first], "-l") == 0) type_list = true;
        if (std::strcmp(argv[first], "-g") == 0) gone = true;
    }
    // At least the target window and one URI are needed.
    if (argc < first + 2) {
        std::fprintf(stderr, "usage: xdnd_drag_source [-l] [-g] TARGET_WINDOW URI...\n");
        return 64;
    }
    display = XOpenDisplay(nullptr);
    if (!display) return 10;
    // Base 0 lets the window be given in hex (0x...) or in decimal.
    target = Window(std::strtoul(argv[first], nullptr, 0));
    std::string data;
    // Each URI ends with CRLF, the line ending of a text/uri-list.
    for (int i = first + 1; i < argc; ++i) data += std::string(argv[i]) + "\r\n";

    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* version_data = nullptr;
    // Reads one 32-bit item of XdndAware, which holds the target's protocol version.
    XGetWindowProperty(display, target, atom("XdndAware"), 0, 1, False, XA_ATOM, &type, &format, &count,
                       &after, &version_data);
    // A missing property, or one with the wrong item count, means the window does not take drops:
    // exit 2.
    if (!version_data || count != 1) {
        std::printf("not a drop target\n");
        return 2;
    }
    // Xlib returns format-32 data as an array of long.
    const long version = *reinterpret_cast<long*>(version_data);
    XFree(version_data);
    std::printf("target version %ld\n", version);

    // A 1x1 unmapped window serves as the drag source and as the owner of XdndSelection.
    source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom selection = atom("XdndSelection"), uri_list = atom("text/uri-list");
    const Atom copy = atom("XdndActionCopy");
    XSetSelectionOwner(display, selection, source, CurrentTime);
    // The lower of the target's version and 5 is used.
    const long use_version = version < 5 ? version : 5;
    if (type_list) {
        const Atom types[] = {atom("text/plain"), atom("UTF8_STRING"), atom("STRING"), uri_list};
        XChangeProperty(display, source, atom("XdndTypeList"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(types), 4);
        // The version sits in the top byte of l[1]. Bit 0 tells the target that the types are in
        // XdndTypeList, so l[2] to l[4] stay zero.
        send(atom("XdndEnter"), use_version << 24 | 1, 0, 0, 0);
    } else {
        // Without -l, the two types travel in l[2] and l[3] and l[4] is left empty.
        send(atom("XdndEnter"), use_version << 24, long(atom("text/plain")), long(uri_list), 0);
    }
    // XSync makes sure the server has destroyed the source before the position message names it.
    if (gone) {
        XDestroyWindow(display, source);
        XSync(display, False);
    }
    // l[2] packs x in the high 16 bits and y in the low ones, so this points at (10, 10); l[4]
    // proposes the copy action.
    send(atom("XdndPosition"), 0, 10 << 16 | 10, CurrentTime, long(copy));
    if (gone) {
        // With -g the drop follows at once and the program exits 0 without waiting for any answer.
        send(atom("XdndDrop"), 0, CurrentTime, 0, 0);
        XCloseDisplay(display);
        return 0;
    }

    // A single 15 s deadline covers the whole exchange.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    bool dropped = false;
    XEvent e;
    while (next_event(&e, deadline)) {
        // Each selection request gets a reply. Only a request for text/uri-list with a property
        // receives the data; any other request is answered with property None.
        if (e.type == SelectionRequest) {
            const XSelectionRequestEvent& r = e.xselectionrequest;
            XEvent reply = {};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = r.requestor;
            reply.xselection.selection = r.selection;
            reply.xselection.target = r.target;
            reply.xselection.time = r.time;
            reply.xselection.property = None;
            if (r.target == uri_list && r.property != None) {
                // Format 8, so the length is counted in bytes.
                XChangeProperty(display, r.requestor, r.property, uri_list, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
                reply.xselection.property = r.property;
            }
            XSendEvent(display, r.requestor, False, NoEventMask, &reply);
            XFlush(display);
            std::printf("sent %zu bytes\n", data.size());
            continue;
        }
        if (e.type != ClientMessage) continue;
        const XClientMessageEvent& m = e.xclient;
        // Only the first status counts: bit 0 of l[1] must accept and l[4] must be the copy
        // action, otherwise the source leaves and exits 3. After the drop is sent, further
        // statuses are ignored.
        if (m.message_type == atom("XdndStatus") && !dropped) {
            if (!(m.data.l[1] & 1) || Atom(m.data.l[4]) != copy) {
                std::printf("refused\n");
                send(atom("XdndLeave"), 0, 0, 0, 0);
                return 3;
            }
            dropped = true;
            send(atom("XdndDrop"), 0, CurrentTime, 0, 0);
        } else if (m.message_type == atom("XdndFinished")) {
            const bool accepted = (m.data.l[1] & 1) != 0;
            std::printf("finished %s\n", accepted ? "accepted" : "not accepted");
            std::fflush(stdout);
            XCloseDisplay(display);
            return accepted ? 0 : 4;
        }
    }
    // The deadline passed before XdndFinished arrived.
    std::printf("no answer\n");
    return 5;
}
