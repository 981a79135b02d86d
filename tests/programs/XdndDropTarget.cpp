// A minimal drop target for the file drag tests: an XDND-aware window that
// accepts "text/uri-list", prints what it is told and the decoded paths,
// then says it has finished.  Lines on stdout:
//   ready <window id>      enter <number of offered types>
//   position               (once, at the first position)
//   leave                  path <decoded path, '\' and newline escaped>
//   action <name>          finished
// Usage: xdnd_drop_target X Y WIDTH HEIGHT [refuse]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Gives 0 to 15 for a hex digit of either case and -1 for everything else. Decode tests for the -1
// before it joins two digits into a byte.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Turns each percent escape into its byte, so "%20" gives 2 * 16 + 0 = 32, a space. An escape that
// is cut short or has a bad digit is copied as it stands: "%4" at the end stays "%4". The result
// is not scanned again, so "%2541" becomes "%41" and not "A".
std::string Decode(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Keeps each path on one output line. The backslash is doubled as well, so a real newline in a
// name can be told from a backslash followed by the letter n.
std::string Escape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

// Flushes after every line because stdout is block buffered when it goes to a pipe, and a reader
// there would otherwise wait for text still held here.
void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

// Exits with 0 after a finished drop, 1 when the conversion is refused or time runs out, 2 for too
// few arguments and 3 when no display opens.
int main(int argc, char** argv)
{
    if (argc < 5) return 2;
    const bool refuse = argc > 5 && std::strcmp(argv[5], "refuse") == 0;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 3;
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), std::atoi(argv[1]), std::atoi(argv[2]),
                                         static_cast<unsigned>(std::atoi(argv[3])),
                                         static_cast<unsigned>(std::atoi(argv[4])), 0, 0, 0xFFFFFF);
    XStoreName(d, w, "drop target");
    XSizeHints hints{};
    // These flags mark the position as asked for, so that a window manager has reason to keep the
    // window at X Y instead of placing it itself.
    hints.flags = PPosition | USPosition;
    hints.x = std::atoi(argv[1]);
    hints.y = std::atoi(argv[2]);
    XSetWMNormalHints(d, w, &hints);
    const Atom aware = XInternAtom(d, "XdndAware", False);
    // Xlib takes format 32 property data as an array of long, even where a long has 64 bits, so
    // the version must not be a narrower type.
    const long version = 5;
    XChangeProperty(d, w, aware, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&version), 1);
    // The XDND client messages and SelectionNotify are not chosen by an event mask, which is why
    // no bit stands for them here.
    XSelectInput(d, w, StructureNotifyMask | PropertyChangeMask);
    XMapRaised(d, w);
    // Makes the server handle the property and the map request before the window id is printed.
    XSync(d, False);
    const Atom enter = XInternAtom(d, "XdndEnter", False), position = XInternAtom(d, "XdndPosition", False),
               status = XInternAtom(d, "XdndStatus", False), leave = XInternAtom(d, "XdndLeave", False),
               drop = XInternAtom(d, "XdndDrop", False), finished = XInternAtom(d, "XdndFinished", False),
               selection = XInternAtom(d, "XdndSelection", False), uriList = XInternAtom(d, "text/uri-list", False),
               typeList = XInternAtom(d, "XdndTypeList", False), prop = XInternAtom(d, "DROPPED", False);
    Say("ready " + std::to_string(w));
    Window source = 0;
    Atom action = None;
    bool sawPosition = false;
    // Gives up only well after the tests' own waits would have.
    const time_t start = std::time(nullptr);
    while (std::time(nullptr) - start < 300) {
        // The queue is checked before the poll, since events Xlib has already read would not wake
        // the socket. The 100 ms limit brings the loop back to its time check when nothing
        // arrives.
        if (!XPending(d)) {
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            poll(&p, 1, 100);
            continue;
        }
        XEvent e;
        XNextEvent(d, &e);
        // Reached after the drop branch has asked for the data: a notify naming our property means
        // the list has been stored there.
        if (e.type == SelectionNotify && e.xselection.property == prop) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            // The length counts 32-bit units, so up to 4 MiB is read. True deletes the property
            // once it has been read to its end.
            XGetWindowProperty(d, w, prop, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after, &data);
            const std::string text(data ? reinterpret_cast<char*>(data) : "", data ? count : 0);
            if (data) XFree(data);
            size_t at = 0;
            while (at < text.size()) {
                size_t end = text.find("\r\n", at);
                // A last line without CR LF runs to the end of the text; "at" then lands past the
                // size and the loop stops.
                if (end == std::string::npos) end = text.size();
                const std::string line = text.substr(at, end - at);
                at = end + 2;
                if (line.rfind("file://", 0) == 0) Say("path " + Escape(Decode(line.substr(7))));
                else if (!line.empty()) Say("odd " + Escape(line));
            }
            char* name = action ? XGetAtomName(d, action) : nullptr;
            Say(std::string("action ") + (name ? name : "none"));
            if (name) XFree(name);
            XEvent f{};
            f.xclient.type = ClientMessage;
            f.xclient.window = source;
            f.xclient.message_type = finished;
            f.xclient.format = 32;
            // XdndFinished carries the target window, then bit 0 for an accepted drop, then the
            // action performed.
            f.xclient.data.l[0] = static_cast<long>(w);
            f.xclient.data.l[1] = 1;
            f.xclient.data.l[2] = static_cast<long>(action);
            XSendEvent(d, source, False, NoEventMask, &f);
            // The process ends right after this, so the message must have left Xlib's buffer by
            // then.
            XSync(d, False);
            Say("finished");
            return 0;
        }
        if (e.type == SelectionNotify) {
            Say("conversion refused");
            return 1;
        }
        if (e.type != ClientMessage) continue;
        const XClientMessageEvent& m = e.xclient;
        if (m.message_type == enter) {
            source = static_cast<Window>(m.data.l[0]);
            int types = 0;
            // Bit 0 says the source offers more than three types and lists them in a property on
            // its own window. Otherwise they sit in l[2] to l[4], with zero for an empty place.
            if (m.data.l[1] & 1) {
                Atom t = None;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                XGetWindowProperty(d, source, typeList, 0, 64, False, XA_ATOM, &t, &format, &count, &after, &data);
                types = static_cast<int>(count);
                if (data) XFree(data);
            } else {
                for (int i = 2; i < 5; ++i) types += m.data.l[i] != 0;
            }
            // The protocol version is in the top byte of l[1].
            Say("enter " + std::to_string(types) + " version " + std::to_string(m.data.l[1] >> 24));
        } else if (m.message_type == position) {
            if (!sawPosition) Say("position");
            sawPosition = true;
            // The latest position decides the action, which is echoed in the status and used again
            // when the drop finishes.
            action = static_cast<Atom>(m.data.l[4]);
            // Zeroed, so l[2] and l[3] give an empty rectangle.
            XEvent s{};
            s.xclient.type = ClientMessage;
            s.xclient.window = source;
            s.xclient.message_type = status;
            s.xclient.format = 32;
            s.xclient.data.l[0] = static_cast<long>(w);
            s.xclient.data.l[1] = refuse ? 2 : 3;  // accept (unless refusing), keep sending positions
            s.xclient.data.l[4] = refuse ? 0 : static_cast<long>(action);
            XSendEvent(d, source, False, NoEventMask, &s);
            XFlush(d);
        } else if (m.message_type == leave) {
            Say("leave");
        } else if (m.message_type == drop) {
            Say("drop");
            // Only asks for the data; the answer comes as a SelectionNotify in a later pass of the
            // loop. The time is the one the drop message carries.
            XConvertSelection(d, selection, uriList, prop, w, static_cast<Time>(m.data.l[2]));
            XFlush(d);
        }
    }
    Say("timeout");
    return 1;
}
