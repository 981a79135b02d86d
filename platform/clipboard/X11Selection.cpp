#include "platform/clipboard/X11Selection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "platform/system/WakePipe.h"

namespace {

using Clock = std::chrono::steady_clock;

// Transfers to other programs at once, and how long one may pause.
constexpr size_t kMaxTransfers = 64;
constexpr auto kAbandonedAfter = std::chrono::seconds(10);
// Reading another program's data in pieces: the slowest rate its size is
// given time for (bytes a second), and the longest a read may take.
constexpr uint64_t kSlowestRate = 16 * 1024;
constexpr auto kTransferLimit = std::chrono::seconds(120);
// How long the next piece may be in coming: as long as an owner here waits
// for a reader (kAbandonedAfter).
constexpr auto kPieceWait = kAbandonedAfter;
// Once stopped, how long a transfer out may pause before it is dropped.
constexpr auto kDrainPause = std::chrono::seconds(3);

// A transfer in pieces (INCR) to another program: the next piece goes out
// each time it deletes the property.
// Every transfer of an offer reads the one copy the offer holds.
struct Transfer {
    Window requestor = 0;
    Atom property = 0;
    Atom type = 0;
    std::shared_ptr<const std::vector<uint8_t>> data;
    size_t offset = 0;
    bool finished = false;
    Clock::time_point lastStep;
};

// The bytes of an offer made on request: made once, on a thread of its own
// (`thread`, joined by the selection's owner under its lock), and shared by
// every request for them.
struct Making {
    std::function<std::vector<uint8_t>()> make;
    std::mutex lock;
    std::condition_variable madeCv;
    bool begun = false;  // the rest under `lock`
    bool made = false;
    std::shared_ptr<const std::vector<uint8_t>> data;
    std::thread thread;

    // The bytes once made (empty when they could not be made); false before.
    bool Made(std::shared_ptr<const std::vector<uint8_t>>& out)
    {
        std::lock_guard<std::mutex> g(lock);
        if (made) out = data;
        return made;
    }
    void Produce()
    {
        std::vector<uint8_t> bytes;
        try {
            bytes = make();
        } catch (...) {
            bytes.clear();
        }
        auto shared = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
        {
            std::lock_guard<std::mutex> g(lock);
            data = std::move(shared);
            made = true;
            make = nullptr;  // what it was made from is let go
        }
        madeCv.notify_all();
    }
    void WaitMade()
    {
        std::unique_lock<std::mutex> g(lock);
        madeCv.wait(g, [this] { return made; });
    }
};

// X errors on our connection (a requestor window that went away) are
// expected and ignored; errors on other connections go to the handler that
// was there before.
// Every connection of every selection object (a program may hold more than
// one); errors on them are ours to ignore.
constexpr int kMaxOurDisplays = 8;
std::atomic<Display*> g_ourDisplays[kMaxOurDisplays];

void AddOurDisplay(Display* d)
{
    for (auto& slot : g_ourDisplays) {
        Display* expected = nullptr;
        if (slot.compare_exchange_strong(expected, d)) return;
    }
}

void RemoveOurDisplay(Display* d)
{
    for (auto& slot : g_ourDisplays) {
        Display* expected = d;
        if (slot.compare_exchange_strong(expected, nullptr)) return;
    }
}
XErrorHandler g_selectionPreviousHandler = nullptr;

int OnXError(Display* d, XErrorEvent* e)
{
    for (const auto& slot : g_ourDisplays)
        if (d == slot.load()) return 0;
    return g_selectionPreviousHandler ? g_selectionPreviousHandler(d, e) : 0;
}

}  // namespace

struct X11Selection::Impl {
    std::mutex lock;  // the connection and everything below
    Display* dpy = nullptr;
    Window win = 0;
    Atom clipboard = 0, targets = 0, incr = 0, property = 0;
    bool owning = false;
    struct SharedOffer {
        std::string target;
        std::shared_ptr<const std::vector<uint8_t>> data;  // null for one made on request
        std::shared_ptr<Making> making;
    };
    std::vector<SharedOffer> offers;
    std::vector<Transfer> transfers;
    size_t chunk = 64 * 1024;
    // Requests for bytes still being made, answered once they are.
    struct Pending {
        XSelectionRequestEvent request;
        std::shared_ptr<Making> making;
    };
    std::vector<Pending> pending;
    // Makings begun whose threads are not joined yet.
    std::vector<std::shared_ptr<Making>> makers;

    std::thread thread;
    std::atomic<bool> stop{false};
    WakePipe wake;

    Atom Intern(const std::string& name) { return XInternAtom(dpy, name.c_str(), False); }

    const SharedOffer* FindOffer(Atom target)
    {
        for (const SharedOffer& o : offers)
            if (Intern(o.target) == target) return &o;
        return nullptr;
    }

    // ---- serving other programs -------------------------------------------

    // Old clients leave the property out: the target names it then.
    static Atom PropertyOf(const XSelectionRequestEvent& req)
    {
        return req.property != None ? req.property : req.target;
    }

    // Tells the requestor where its answer lies (None: refused).
    void Reply(const XSelectionRequestEvent& req, Atom property)
    {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = req.display;
        reply.requestor = req.requestor;
        reply.selection = req.selection;
        reply.target = req.target;
        reply.time = req.time;
        reply.property = property;
        XSendEvent(dpy, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(dpy);
    }

    // Hands `data` to the requestor: at once, or in pieces when larger than
    // one.
    void Answer(const XSelectionRequestEvent& req, const std::shared_ptr<const std::vector<uint8_t>>& data)
    {
        const Atom prop = PropertyOf(req);
        const std::vector<uint8_t>& bytes = *data;
        if (bytes.size() > chunk) {
            // A new request on the same property ends the one before;
            // a reader that goes away (or stops asking) ends its own.
            std::erase_if(transfers, [&](const Transfer& t) {
                return t.requestor == req.requestor && t.property == prop;
            });
            if (transfers.size() >= kMaxTransfers) {
                Reply(req, None);
                return;
            }
            XSelectInput(dpy, req.requestor, PropertyChangeMask | StructureNotifyMask);
            const long size = static_cast<long>(std::min<size_t>(bytes.size(), LONG_MAX));
            XChangeProperty(dpy, req.requestor, prop, incr, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&size), 1);
            Transfer t;
            t.requestor = req.requestor;
            t.property = prop;
            t.type = req.target;
            t.data = data;
            t.lastStep = Clock::now();
            transfers.push_back(std::move(t));
        } else {
            XChangeProperty(dpy, req.requestor, prop, req.target, 8, PropModeReplace, bytes.data(),
                            static_cast<int>(bytes.size()));
        }
        Reply(req, prop);
    }

    // Starts making an offer's bytes on a thread of its own, once; the
    // thread wakes the serving thread when they are made.
    void Begin(const std::shared_ptr<Making>& making)
    {
        {
            std::lock_guard<std::mutex> g(making->lock);
            if (making->begun) return;
            making->begun = true;
        }
        JoinMade();
        try {
            Making* m = making.get();
            making->thread = std::thread([this, m] {
                m->Produce();
                wake.Wake();
            });
            makers.push_back(making);
        } catch (const std::system_error&) {
            making->Produce();  // no thread to be had: made here
        }
    }

    // Joins the threads of makings that are done.
    void JoinMade()
    {
        std::erase_if(makers, [](const std::shared_ptr<Making>& m) {
            std::shared_ptr<const std::vector<uint8_t>> data;
            if (!m->Made(data)) return false;
            if (m->thread.joinable()) m->thread.join();
            return true;
        });
    }

    bool IsOffered(const std::shared_ptr<Making>& making) const
    {
        return owning && std::any_of(offers.begin(), offers.end(),
                                     [&](const SharedOffer& o) { return o.making == making; });
    }

    // Answers the requests whose bytes are made now, and refuses those whose
    // offer the clipboard no longer holds.
    void ServePending()
    {
        std::erase_if(pending, [&](const Pending& p) {
            const bool offered = IsOffered(p.making);
            std::shared_ptr<const std::vector<uint8_t>> data;
            const bool made = p.making->Made(data);
            if (offered && !made) return false;
            if (offered && data && !data->empty()) Answer(p.request, data);
            else Reply(p.request, None);
            return true;
        });
        JoinMade();
    }

    void Serve(const XSelectionRequestEvent& req)
    {
        if (!owning || req.selection != clipboard) {
            Reply(req, None);
            return;
        }
        if (req.target == targets) {
            const Atom prop = PropertyOf(req);
            std::vector<long> list{static_cast<long>(targets)};
            for (const SharedOffer& o : offers) list.push_back(static_cast<long>(Intern(o.target)));
            XChangeProperty(dpy, req.requestor, prop, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
            Reply(req, prop);
            return;
        }
        const SharedOffer* o = FindOffer(req.target);
        if (!o) {
            Reply(req, None);
            return;
        }
        if (!o->making) {
            Answer(req, o->data);
            return;
        }
        std::shared_ptr<const std::vector<uint8_t>> data;
        if (!o->making->Made(data)) {
            // Answered once the bytes are made (ServePending).
            pending.push_back({req, o->making});
            Begin(o->making);
            return;
        }
        if (data && !data->empty()) Answer(req, data);
        else Reply(req, None);
    }

    void ContinueTransfer(const XPropertyEvent& ev)
    {
        for (Transfer& t : transfers) {
            if (t.finished || t.requestor != ev.window || t.property != ev.atom) continue;
            const size_t n = std::min(chunk, t.data->size() - t.offset);
            XChangeProperty(dpy, t.requestor, t.property, t.type, 8, PropModeReplace, t.data->data() + t.offset,
                            static_cast<int>(n));
            t.offset += n;
            t.finished = n == 0;  // the empty piece ends the transfer
            t.lastStep = Clock::now();
            XFlush(dpy);
            break;
        }
        DropTransfers();
    }

    // Forgets finished transfers and those whose reader stopped asking.
    void DropTransfers()
    {
        const auto now = Clock::now();
        std::vector<Window> ended;
        auto gone = [&](const Transfer& t) {
            const bool drop = t.finished || now - t.lastStep > kAbandonedAfter;
            if (drop) ended.push_back(t.requestor);
            return drop;
        };
        transfers.erase(std::remove_if(transfers.begin(), transfers.end(), gone), transfers.end());
        for (Window w : ended) {
            const bool busy = std::any_of(transfers.begin(), transfers.end(),
                                          [&](const Transfer& t) { return t.requestor == w; });
            if (!busy && w != win) XSelectInput(dpy, w, NoEventMask);
        }
    }

    void Dispatch(XEvent& ev)
    {
        switch (ev.type) {
        case SelectionRequest:
            Serve(ev.xselectionrequest);
            break;
        case SelectionClear:
            // Another program took the clipboard (a late notice of an
            // ownership we have since taken again changes nothing).
            if (ev.xselectionclear.selection == clipboard && XGetSelectionOwner(dpy, clipboard) != win) {
                owning = false;
                offers.clear();
            }
            break;
        case PropertyNotify:
            if (ev.xproperty.state == PropertyDelete) ContinueTransfer(ev.xproperty);
            break;
        case DestroyNotify:
            // A reader that went away mid-transfer abandons it.
            for (Transfer& t : transfers)
                if (t.requestor == ev.xdestroywindow.window) t.finished = true;
            DropTransfers();
            break;
        default:
            break;
        }
    }

    // How long until the first transfer out may be dropped as abandoned;
    // -1 (no limit) without transfers.
    int MsUntilNextDrop() const
    {
        if (transfers.empty()) return -1;
        const auto now = Clock::now();
        Clock::duration soonest = kAbandonedAfter;
        for (const Transfer& t : transfers) soonest = std::min(soonest, t.lastStep + kAbandonedAfter - now);
        // Rounded up and a little after, so the drop is due at the wake.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(soonest).count() + 2;
        return static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
    }

    // The serving thread sleeps until the server sends something, a caller
    // or Stop writes the wake pipe, or a transfer out may be dropped: no
    // looking now and then while the program rests.
    // Once stopped, it goes on until the requests asked are answered (their
    // bytes made) and the transfers out are done; a transfer that pauses for
    // kDrainPause is dropped then.
    void Run()
    {
        for (;;) {
            int limit = -1;
            {
                std::lock_guard<std::mutex> g(lock);
                while (XPending(dpy)) {
                    XEvent ev;
                    XNextEvent(dpy, &ev);
                    Dispatch(ev);
                }
                ServePending();
                DropTransfers();
                limit = MsUntilNextDrop();
                // Writing a large answer lets Xlib read what came meanwhile
                // into its queue, where poll on the socket would not see it.
                if (XQLength(dpy) > 0) continue;
                if (stop.load()) {
                    const auto now = Clock::now();
                    std::erase_if(transfers, [&](const Transfer& t) { return now - t.lastStep >= kDrainPause; });
                    if (pending.empty() && transfers.empty()) break;
                    limit = -1;  // the makings wake the thread when done
                    for (const Transfer& t : transfers) {
                        const auto ms =
                            std::chrono::duration_cast<std::chrono::milliseconds>(t.lastStep + kDrainPause - now)
                                .count() + 1;
                        limit = limit < 0 ? static_cast<int>(ms) : std::min(limit, static_cast<int>(ms));
                    }
                }
            }
            pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake.ReadFd(), POLLIN, 0}};
            ::poll(fds, 2, limit);
            if (fds[1].revents & POLLIN) wake.Drain();
        }
    }

    // What a caller (another thread) does with the connection.  Its round
    // trips may read events into Xlib's queue, where the serving thread's
    // poll on the socket does not see them, and the events it handled may
    // have begun a transfer out: the serving thread is woken to look again.
    class CallerHold {
    public:
        explicit CallerHold(Impl& m) : m_(m), hold_(m.lock) {}
        ~CallerHold() { m_.wake.Wake(); }  // a pipe not open (no thread) takes nothing
        CallerHold(const CallerHold&) = delete;
        CallerHold& operator=(const CallerHold&) = delete;

    private:
        Impl& m_;
        std::lock_guard<std::mutex> hold_;
    };

    // ---- reading from other programs ---------------------------------------

    // Waits for an event that `match` accepts, handling every other event
    // meanwhile; false at the deadline.
    bool WaitFor(const std::function<bool(const XEvent&)>& match, Clock::time_point deadline, XEvent& out)
    {
        for (;;) {
            while (XPending(dpy)) {
                XNextEvent(dpy, &out);
                if (match(out)) return true;
                Dispatch(out);
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(std::min<long long>(left, 50)));
        }
    }

    // Reads and deletes our property.  Items of format 32 come as 32-bit
    // little-endian values.  false when it is larger than `room` bytes.
    bool ReadProperty(Atom& type, std::vector<uint8_t>& out, size_t room)
    {
        out.clear();
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const long want = static_cast<long>(std::min<size_t>(room / 4 + 1, LONG_MAX / 4));
        if (XGetWindowProperty(dpy, win, property, 0, want, True, AnyPropertyType, &type, &format, &items, &after,
                               &data) != Success) {
            return false;
        }
        bool ok = after == 0;
        const uint64_t unit = format == 32 ? 4 : format == 16 ? 2 : 1;
        if (ok && uint64_t(items) * unit > room) ok = false;
        if (ok && data && items) {
            if (format == 8) {
                out.assign(data, data + items);
            } else if (format == 16) {
                const short* s = reinterpret_cast<const short*>(data);
                for (unsigned long i = 0; i < items; ++i) {
                    out.push_back(static_cast<uint8_t>(s[i]));
                    out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s[i]) >> 8));
                }
            } else {
                const long* l = reinterpret_cast<const long*>(data);  // Xlib widens 32-bit items to long
                for (unsigned long i = 0; i < items; ++i)
                    for (int b = 0; b < 4; ++b)
                        out.push_back(static_cast<uint8_t>(static_cast<unsigned long>(l[i]) >> (8 * b)));
            }
        }
        if (data) XFree(data);
        if (!ok) {
            XDeleteProperty(dpy, win, property);
            out.clear();
        }
        return ok;
    }

    std::optional<std::vector<uint8_t>> Fetch(Atom selection, Atom target, size_t maxBytes, int timeoutMs,
                                              Time time = CurrentTime)
    {
        XDeleteProperty(dpy, win, property);
        XConvertSelection(dpy, selection, target, property, win, time);
        XFlush(dpy);
        // The owner has timeoutMs to answer; a transfer in pieces then gets
        // kPieceWait (timeoutMs if longer) for each piece, and in all
        // timeoutMs plus the time its size (announced, or come so far if
        // more) takes at kSlowestRate, at most kTransferLimit: a large
        // picture from a busy program comes through, and an owner that
        // trickles a few bytes cannot hold the caller much past timeoutMs.
        const auto start = Clock::now();
        const auto wait = std::chrono::milliseconds(timeoutMs);
        auto deadline = start + wait;
        XEvent ev;
        auto notified = [&](const XEvent& e) {
            // A late answer to an earlier request that timed out is not this one.
            return e.type == SelectionNotify && e.xselection.requestor == win &&
                   e.xselection.selection == selection && e.xselection.target == target;
        };
        if (!WaitFor(notified, deadline, ev) || ev.xselection.property == None) return std::nullopt;

        Atom type = None;
        std::vector<uint8_t> data;
        if (!ReadProperty(type, data, maxBytes)) return std::nullopt;
        if (type != incr) return data;

        // In pieces: the owner announces a size (at least that much will
        // come) and writes each piece after we delete the last.
        uint32_t announced = 0;
        if (data.size() >= 4) {
            announced = data[0] | (data[1] << 8) | (data[2] << 16) | (uint32_t(data[3]) << 24);
            if (announced > maxBytes) return std::nullopt;
        }
        const auto longest = std::max<Clock::duration>(wait, kTransferLimit);
        std::vector<uint8_t> all;
        auto newValue = [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == win && e.xproperty.atom == property &&
                   e.xproperty.state == PropertyNewValue;
        };
        for (;;) {
            const uint64_t size = std::max<uint64_t>(announced, all.size());
            const auto limit = start + std::min<Clock::duration>(
                                           wait + std::chrono::milliseconds(size * 1000 / kSlowestRate), longest);
            deadline = std::min(Clock::now() + std::max<Clock::duration>(wait, kPieceWait), limit);
            if (!WaitFor(newValue, deadline, ev)) {
                XDeleteProperty(dpy, win, property);
                XFlush(dpy);
                return std::nullopt;
            }
            std::vector<uint8_t> piece;
            if (!ReadProperty(type, piece, maxBytes - all.size())) return std::nullopt;
            if (piece.empty()) return all;
            all.insert(all.end(), piece.begin(), piece.end());
        }
    }
};

X11Selection::X11Selection() : impl_(std::make_unique<Impl>()) {}

X11Selection::~X11Selection() { Stop(); }

bool X11Selection::Start()
{
    Impl& m = *impl_;
    std::lock_guard<std::mutex> g(m.lock);
    if (m.dpy) return true;
    m.dpy = XOpenDisplay(nullptr);
    if (!m.dpy) return false;
    {
        // Installed again on every start: a toolkit that set its own handler
        // since then is chained to, not left to end the program over an
        // error on our connection.
        static std::mutex handlerLock;
        std::lock_guard<std::mutex> h(handlerLock);
        const XErrorHandler previous = XSetErrorHandler(OnXError);
        if (previous != OnXError) g_selectionPreviousHandler = previous;
    }
    AddOurDisplay(m.dpy);

    XSetWindowAttributes attrs{};
    attrs.event_mask = PropertyChangeMask;
    m.win = XCreateWindow(m.dpy, DefaultRootWindow(m.dpy), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                          CopyFromParent, CWEventMask, &attrs);
    m.clipboard = m.Intern("CLIPBOARD");
    m.targets = m.Intern("TARGETS");
    m.incr = m.Intern("INCR");
    m.property = m.Intern("BV_CLIPBOARD_DATA");
    // Pieces well below the largest request the server takes.
    long maxRequest = XExtendedMaxRequestSize(m.dpy);
    if (maxRequest == 0) maxRequest = XMaxRequestSize(m.dpy);
    m.chunk = std::clamp<size_t>(static_cast<size_t>(maxRequest), 4096, 256 * 1024);
    XFlush(m.dpy);

    if (!m.wake.Open()) {
        XDestroyWindow(m.dpy, m.win);
        XCloseDisplay(m.dpy);  // errors it still reads are ours: removed after
        RemoveOurDisplay(m.dpy);
        m.dpy = nullptr;
        return false;
    }
    m.stop = false;
    m.thread = std::thread([&m] { m.Run(); });
    return true;
}

void X11Selection::Stop()
{
    Impl& m = *impl_;
    if (m.thread.joinable()) {
        m.stop = true;
        m.wake.Wake();
        m.thread.join();
    }
    std::lock_guard<std::mutex> g(m.lock);
    // Requests still waiting are refused, not left without an answer; the
    // bytes still being made are waited for.
    if (m.dpy)
        for (const Impl::Pending& p : m.pending) m.Reply(p.request, None);
    m.pending.clear();
    for (const auto& making : m.makers)
        if (making->thread.joinable()) making->thread.join();
    m.makers.clear();
    if (!m.dpy) return;
    XDestroyWindow(m.dpy, m.win);
    XCloseDisplay(m.dpy);  // errors it still reads are ours: removed after
    RemoveOurDisplay(m.dpy);
    m.dpy = nullptr;
    m.win = 0;
    m.owning = false;
    m.offers.clear();
    m.transfers.clear();
    m.wake.Close();
}

bool X11Selection::Own(std::vector<Offer> offers, std::vector<MadeOffer> made)
{
    if (!Start()) return false;
    Impl& m = *impl_;
    Impl::CallerHold g(m);
    m.offers.clear();
    for (Offer& o : offers)
        m.offers.push_back(
            {std::move(o.first), std::make_shared<const std::vector<uint8_t>>(std::move(o.second)), nullptr});
    for (MadeOffer& o : made) {
        auto making = std::make_shared<Making>();
        making->make = std::move(o.make);
        m.offers.push_back({std::move(o.target), nullptr, std::move(making)});
    }
    XSetSelectionOwner(m.dpy, m.clipboard, m.win, CurrentTime);
    m.owning = XGetSelectionOwner(m.dpy, m.clipboard) == m.win;
    if (!m.owning) m.offers.clear();
    XFlush(m.dpy);
    return m.owning;
}

bool X11Selection::Clear()
{
    if (!Start()) return false;
    Impl& m = *impl_;
    Impl::CallerHold g(m);
    m.owning = false;
    m.offers.clear();
    XSetSelectionOwner(m.dpy, m.clipboard, None, CurrentTime);
    const bool ok = XGetSelectionOwner(m.dpy, m.clipboard) == None;
    XFlush(m.dpy);
    return ok;
}

unsigned long X11Selection::Owner()
{
    if (!Start()) return 0;
    Impl& m = *impl_;
    Impl::CallerHold g(m);
    return XGetSelectionOwner(m.dpy, m.clipboard);
}

bool X11Selection::OwnsClipboard()
{
    Impl& m = *impl_;
    Impl::CallerHold g(m);
    return m.dpy && m.owning && XGetSelectionOwner(m.dpy, m.clipboard) == m.win;
}

std::vector<std::string> X11Selection::Targets(int timeoutMs)
{
    std::vector<std::string> names;
    if (!Start()) return names;
    Impl& m = *impl_;
    Impl::CallerHold g(m);
    const Window owner = XGetSelectionOwner(m.dpy, m.clipboard);
    if (owner == None) return names;
    if (owner == m.win) {
        if (m.owning)
            for (const Impl::SharedOffer& o : m.offers) names.push_back(o.target);
        return names;
    }
    const auto data = m.Fetch(m.clipboard, m.targets, 64 * 1024, timeoutMs);
    if (!data) return names;
    for (size_t i = 0; i + 4 <= data->size(); i += 4) {
        const Atom a = (*data)[i] | ((*data)[i + 1] << 8) | ((*data)[i + 2] << 16) | (Atom((*data)[i + 3]) << 24);
        if (a == None) continue;
        if (char* name = XGetAtomName(m.dpy, a)) {
            names.emplace_back(name);
            XFree(name);
        }
    }
    return names;
}

std::optional<std::vector<uint8_t>> X11Selection::Fetch(const std::string& target, size_t maxBytes, int timeoutMs)
{
    if (!Start()) return std::nullopt;
    Impl& m = *impl_;
    Impl::CallerHold g(m);
    const Window owner = XGetSelectionOwner(m.dpy, m.clipboard);
    if (owner == None) return std::nullopt;
    if (owner == m.win) {
        // Our own offer: no round trip through the server.
        if (!m.owning) return std::nullopt;
        for (const Impl::SharedOffer& o : m.offers) {
            if (o.target != target) continue;
            std::shared_ptr<const std::vector<uint8_t>> data = o.data;
            if (o.making) {
                // Made now, or the making under way waited for.
                m.Begin(o.making);
                o.making->WaitMade();
                o.making->Made(data);
                if (!data || data->empty()) return std::nullopt;
            }
            if (data->size() > maxBytes) return std::nullopt;
            return *data;
        }
        return std::nullopt;
    }
    return m.Fetch(m.clipboard, m.Intern(target), maxBytes, timeoutMs);
}

std::optional<std::vector<uint8_t>> X11Selection::FetchSelection(const std::string& selection,
                                                                 const std::string& target, size_t maxBytes,
                                                                 unsigned long time, int timeoutMs)
{
    if (!Start()) return std::nullopt;
    Impl& m = *impl_;
    Impl::CallerHold g(m);
    const Atom name = m.Intern(selection);
    if (XGetSelectionOwner(m.dpy, name) == None) return std::nullopt;
    return m.Fetch(name, m.Intern(target), maxBytes, timeoutMs, static_cast<Time>(time));
}
