// Another program that owns the X clipboard and hands its data out slowly,
// for the clipboard reading tests: it offers one target and always answers
// in pieces (INCR), waiting a while before each piece as a busy program
// would.  It prints "owning" once it holds the clipboard and serves until it
// is ended.
// Usage: slow_selection_owner TARGET FILE PIECE_BYTES PAUSE_MS
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Transfer {
    Window requestor = 0;
    Atom property = None;
    size_t sent = 0;
    bool done = false;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: slow_selection_owner TARGET FILE PIECE_BYTES PAUSE_MS\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t piece = std::max(1L, std::atol(argv[3]));
    const auto pause = std::chrono::milliseconds(std::atol(argv[4]));
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 3;
    const Window win = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    const Atom targets = XInternAtom(d, "TARGETS", False);
    const Atom incr = XInternAtom(d, "INCR", False);
    const Atom target = XInternAtom(d, argv[1], False);
    XSetSelectionOwner(d, clipboard, win, CurrentTime);
    if (XGetSelectionOwner(d, clipboard) != win) return 4;
    std::printf("owning\n");
    std::fflush(stdout);

    Transfer t;
    for (;;) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == SelectionRequest) {
            const XSelectionRequestEvent& r = ev.xselectionrequest;
            XSelectionEvent reply{};
            reply.type = SelectionNotify;
            reply.requestor = r.requestor;
            reply.selection = r.selection;
            reply.target = r.target;
            reply.time = r.time;
            reply.property = r.property == None ? r.target : r.property;
            if (r.target == targets) {
                const Atom list[] = {targets, target};
                XChangeProperty(d, r.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(list), 2);
            } else if (r.target == target) {
                // Pieces: a size first, each piece once the requestor has
                // deleted the last, an empty piece at the end.  The size is
                // only a lower bound; like some programs, this one says 1.
                const long size = 1;
                XSelectInput(d, r.requestor, PropertyChangeMask);
                XChangeProperty(d, r.requestor, reply.property, incr, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&size), 1);
                t = Transfer{r.requestor, reply.property, 0, false};
            } else {
                reply.property = None;
            }
            XSendEvent(d, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
            XFlush(d);
        } else if (ev.type == PropertyNotify && t.requestor && !t.done && ev.xproperty.window == t.requestor &&
                   ev.xproperty.atom == t.property && ev.xproperty.state == PropertyDelete) {
            std::this_thread::sleep_for(pause);
            const size_t n = std::min(piece, data.size() - t.sent);
            XChangeProperty(d, t.requestor, t.property, target, 8, PropModeReplace, data.data() + t.sent,
                            static_cast<int>(n));
            t.sent += n;
            t.done = n == 0;
            XFlush(d);
        } else if (ev.type == SelectionClear) {
            return 0;
        }
    }
}
