#include "platform/clipboard/XdndDropTarget.h"

// Before the X headers, whose macros (None, ...) clash with its names.
#include "platform/clipboard/ClipboardCodecs.h"
#include "platform/system/WakePipe.h"
#include "platform/clipboard/X11Selection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

namespace {

constexpr long kVersion = 5;
constexpr int kFetchTimeoutMs = 5000;
// How long a drop waits for the program's answer to the last position.
constexpr auto kAnswerWait = std::chrono::seconds(3);

// Windows of a drag vanish at any time; their errors must not end the
// program.  Errors of other connections go to the handler before ours.
std::atomic<Display*> g_targetDisplay{nullptr};
XErrorHandler g_dropPreviousHandler = nullptr;

int IgnoreTargetErrors(Display* d, XErrorEvent* e)
{
    if (d == g_targetDisplay.load()) return 0;
    return g_dropPreviousHandler ? g_dropPreviousHandler(d, e) : 0;
}

}  // namespace

struct XdndDropTarget::Impl {
    Display* d = nullptr;
    Window window = 0;  // the program's top-level window
    Window proxy = 0;   // ours, where the messages arrive
    Atom aware = None, proxyAtom = None, enter = None, position = None, status = None, leave = None, drop = None,
         finished = None, typeList = None, actionCopy = None, actionMove = None, uriList = None;
    Events events;
    std::thread thread;
    std::atomic<bool> stop{false};
    WakePipe wake;

    std::mutex answerLock;
    std::vector<std::pair<uint32_t, int>> answers;  // from the program, not yet sent
    mutable std::mutex pathsLock;
    std::vector<std::string> draggedPaths;  // of the drag in progress, once fetched
    std::atomic<int> lastDropAction{0};

    // The drag in progress (target thread only).
    Window source = 0;
    bool files = false;       // the source offers a file list
    uint32_t serial = 0;      // of the last question
    bool awaiting = false;    // the last question is unanswered
    bool accepted = false;    // the answer to the last question
    int action = 0;           // its action (1 copy, 2 move)
    bool ctrl = false, shift = false;  // the keys held at the last position
    bool fetched = false;     // the file list was asked for in this drag
    int x = 0, y = 0;         // the last position, client coordinates
    X11Selection selection;   // fetches the dropped list

    void Send(Window to, Atom type, long l1, long l2, long l3, long l4)
    {
        XEvent e;
        std::memset(&e, 0, sizeof e);
        e.xclient.type = ClientMessage;
        e.xclient.display = d;
        e.xclient.window = to;
        e.xclient.message_type = type;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(window);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(d, to, False, NoEventMask, &e);
        XFlush(d);
    }

    // Accepted or refused, and positions keep coming wherever the pointer
    // goes (an empty "quiet" rectangle), since every sprite answers for
    // itself.
    Atom ActionAtom(int a) const { return a == 2 ? actionMove : a == 1 ? actionCopy : None; }

    void SendStatus(int a)
    {
        if (source) Send(source, status, 2 | (a ? 1 : 0), 0, 0, static_cast<long>(ActionAtom(a)));
    }

    void SendFinished(Window to, bool ok, int a = 1)
    {
        Send(to, finished, ok ? 1 : 0, ok ? static_cast<long>(ActionAtom(a)) : 0, 0, 0);
    }

    bool OffersFiles(const XClientMessageEvent& e)
    {
        std::vector<Atom> types;
        if (e.data.l[1] & 1) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(d, source, typeList, 0, 1024, False, XA_ATOM, &type, &format, &count, &after,
                                   &data) == Success &&
                data) {
                if (type == XA_ATOM && format == 32) {
                    const long* list = reinterpret_cast<const long*>(data);  // Xlib widens to long
                    for (unsigned long i = 0; i < count; ++i) types.push_back(static_cast<Atom>(list[i]));
                }
                XFree(data);
            }
        } else {
            for (int i = 2; i <= 4; ++i) types.push_back(static_cast<Atom>(e.data.l[i]));
        }
        for (Atom t : types)
            if (t == uriList) return true;
        return false;
    }

    void OnPosition(const XClientMessageEvent& e)
    {
        if (!files) {
            SendStatus(false);
            return;
        }
        const int rootX = static_cast<int>((static_cast<unsigned long>(e.data.l[2]) >> 16) & 0xFFFF);
        const int rootY = static_cast<int>(static_cast<unsigned long>(e.data.l[2]) & 0xFFFF);
        Window child = 0;
        if (!XTranslateCoordinates(d, DefaultRootWindow(d), window, rootX, rootY, &x, &y, &child)) {
            SendStatus(false);
            return;
        }
        if (!fetched) {
            // Once a drag: the files themselves, asked for with the
            // position's time (the source serves them during the drag).
            fetched = true;
            std::vector<std::string> paths;
            if (auto data = selection.FetchSelection("XdndSelection", "text/uri-list", kMaxListBytes,
                                                     static_cast<unsigned long>(e.data.l[3]), kFetchTimeoutMs))
                paths = ParseUriList(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
            std::lock_guard<std::mutex> g(pathsLock);
            draggedPaths = std::move(paths);
        }
        // The keys the user holds: the protocol does not carry them.
        Window rootBack = 0, childBack = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        if (XQueryPointer(d, DefaultRootWindow(d), &rootBack, &childBack, &rx, &ry, &wx, &wy, &mask)) {
            ctrl = (mask & ControlMask) != 0;
            shift = (mask & ShiftMask) != 0;
        } else {
            ctrl = shift = false;
        }
        ++serial;
        awaiting = true;
        if (events.query) events.query(x, y, serial);
    }

    // Sends the status for answers that concern the last question.
    void TakeAnswers()
    {
        std::vector<std::pair<uint32_t, int>> taken;
        {
            std::lock_guard<std::mutex> g(answerLock);
            taken.swap(answers);
        }
        for (const auto& [s, a] : taken) {
            if (!source || !awaiting || s != serial) continue;
            awaiting = false;
            accepted = a != 0;
            action = ChooseAction(a, ctrl, shift);
            SendStatus(action);
        }
    }

    void OnDrop(const XClientMessageEvent& e)
    {
        const Window from = source;
        if (awaiting) {
            // The source dropped before our answer: wait for it a little.
            const auto until = std::chrono::steady_clock::now() + kAnswerWait;
            while (awaiting && std::chrono::steady_clock::now() < until && !stop.load()) {
                pollfd p{wake.ReadFd(), POLLIN, 0};
                ::poll(&p, 1, 50);
                wake.Drain();
                TakeAnswers();
            }
        }
        const bool ok = files && !awaiting && accepted;
        const int dropX = x, dropY = y, dropAction = action;
        Reset();
        lastDropAction.store(ok ? dropAction : 0);
        if (!ok) {
            SendFinished(from, false);
            return;
        }
        std::vector<std::string> paths;
        if (auto data = selection.FetchSelection("XdndSelection", "text/uri-list", kMaxListBytes,
                                                 static_cast<unsigned long>(e.data.l[2]), kFetchTimeoutMs))
            paths = ParseUriList(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
        SendFinished(from, !paths.empty(), dropAction);
        if (!paths.empty() && events.drop) events.drop(dropX, dropY, std::move(paths));
    }

    void Reset()
    {
        source = 0;
        files = false;
        awaiting = false;
        accepted = false;
        action = 0;
        ctrl = shift = false;
        fetched = false;
        std::lock_guard<std::mutex> g(pathsLock);
        draggedPaths.clear();
    }

    void Dispatch(const XEvent& ev)
    {
        if (ev.type != ClientMessage || ev.xclient.format != 32) return;
        const XClientMessageEvent& e = ev.xclient;
        const Window from = static_cast<Window>(e.data.l[0]);
        if (e.message_type == enter) {
            Reset();
            if ((static_cast<unsigned long>(e.data.l[1]) >> 24) < 3) return;  // too old to speak with
            source = from;
            files = OffersFiles(e);
        } else if (e.message_type == position) {
            if (from == source) OnPosition(e);
        } else if (e.message_type == leave) {
            if (from == source) Reset();
        } else if (e.message_type == drop) {
            if (from == source) {
                OnDrop(e);
            } else {
                SendFinished(from, false);  // not the drag we know: the source should not wait
            }
        }
    }

    void Run()
    {
        while (!stop.load()) {
            while (XPending(d)) {
                XEvent ev;
                XNextEvent(d, &ev);
                Dispatch(ev);
            }
            TakeAnswers();
            XFlush(d);
            if (XEventsQueued(d, QueuedAlready) > 0) continue;
            // Until the server sends something, an answer is queued or the
            // target stops (both write the wake pipe): no looking now and then.
            pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake.ReadFd(), POLLIN, 0}};
            ::poll(fds, 2, -1);
            if (fds[1].revents & POLLIN) wake.Drain();
        }
    }

    Atom Intern(const char* name) { return XInternAtom(d, name, False); }
};

int XdndDropTarget::ChooseAction(int place, bool ctrl, bool shift)
{
    if (place != 1 && place != 2) return 0;
    if (ctrl && !shift) return 1;
    return place;
}

XdndDropTarget::XdndDropTarget() : impl_(std::make_unique<Impl>()) {}

XdndDropTarget::~XdndDropTarget() { Stop(); }

bool XdndDropTarget::Start(unsigned long window, Events events)
{
    Impl& m = *impl_;
    if (m.d || !window) return m.d != nullptr;
    m.d = XOpenDisplay(nullptr);
    if (!m.d) return false;
    static std::once_flag handlerOnce;
    std::call_once(handlerOnce, [] { g_dropPreviousHandler = XSetErrorHandler(&IgnoreTargetErrors); });
    g_targetDisplay.store(m.d);
    m.window = window;
    m.events = std::move(events);
    m.aware = m.Intern("XdndAware");
    m.proxyAtom = m.Intern("XdndProxy");
    m.enter = m.Intern("XdndEnter");
    m.position = m.Intern("XdndPosition");
    m.status = m.Intern("XdndStatus");
    m.leave = m.Intern("XdndLeave");
    m.drop = m.Intern("XdndDrop");
    m.finished = m.Intern("XdndFinished");
    m.typeList = m.Intern("XdndTypeList");
    m.actionCopy = m.Intern("XdndActionCopy");
    m.actionMove = m.Intern("XdndActionMove");
    m.uriList = m.Intern("text/uri-list");
    m.proxy = XCreateWindow(m.d, DefaultRootWindow(m.d), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                            CopyFromParent, 0, nullptr);
    const long version = kVersion;
    const long proxy = static_cast<long>(m.proxy);
    // The proxy names itself, as the protocol asks, and the window names
    // the proxy: sources send everything there.
    for (Window w : {m.proxy, static_cast<Window>(window)}) {
        XChangeProperty(m.d, w, m.aware, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&version), 1);
        XChangeProperty(m.d, w, m.proxyAtom, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&proxy), 1);
    }
    XSync(m.d, False);
    if (!m.wake.Open()) {
        Stop();
        return false;
    }
    m.stop = false;
    m.thread = std::thread([&m] { m.Run(); });
    return true;
}

void XdndDropTarget::Stop()
{
    Impl& m = *impl_;
    if (m.thread.joinable()) {
        m.stop = true;
        m.wake.Wake();
        m.thread.join();
    }
    m.selection.Stop();
    if (m.d) {
        // The window may be gone already; its errors are ignored.
        XDeleteProperty(m.d, m.window, m.proxyAtom);
        XDestroyWindow(m.d, m.proxy);
        XSync(m.d, False);
        g_targetDisplay.store(nullptr);
        XCloseDisplay(m.d);
        m.d = nullptr;
    }
    m.wake.Close();
    m.window = m.proxy = 0;
}

void XdndDropTarget::Answer(uint32_t serial, int action)
{
    Impl& m = *impl_;
    {
        std::lock_guard<std::mutex> g(m.answerLock);
        m.answers.emplace_back(serial, action);
    }
    m.wake.Wake();
}

std::vector<std::string> XdndDropTarget::DraggedPaths() const
{
    std::lock_guard<std::mutex> g(impl_->pathsLock);
    return impl_->draggedPaths;
}

int XdndDropTarget::LastDropAction() const { return impl_->lastDropAction.load(); }
