/*
 * Runs one file drag as the source side of XDND on the caller's X connection and returns the
 * effect the target reported. RunDrag checks its input, swaps in an error handler and hands over
 * to DragLoop, which blocks through two phases: the pointer is followed until release, then the
 * target is given time to fetch the paths and report back. Both phases draw events from the same
 * filtered queue, so statuses and data requests are handled in either. The free functions above
 * the loop hold the choice of types and actions and make no X calls.
 */
#include "platform/clipboard/XdndDragSource.h"

// Before the X headers, whose macros (None, ...) clash with its names.
#include "platform/clipboard/ClipboardCodecs.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/system/SystemInfo.h"
#include "platform/clipboard/FileDragEffect.h"

namespace xdnd {

// Newlines go between paths, not after the last: "/a" and "/b" give "/a\n/b", and an empty list
// gives an empty string.
std::string PlainPathList(const std::vector<std::string>& paths)
{
    std::string out;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (i) out += '\n';
        out += paths[i];
    }
    return out;
}

// The order is the order of preference announced to targets. A name added here also needs a branch
// in DataForType, or requests for it are refused.
const std::vector<std::string>& OfferedTypes()
{
    static const std::vector<std::string> types = {"text/uri-list", "text/plain;charset=utf-8", "text/plain"};
    return types;
}

// Writes *out only when it returns true. Names are compared exactly, so another spelling of the
// same type counts as not offered.
bool DataForType(const std::string& type, const std::vector<std::string>& paths, std::string* out)
{
    if (type == "text/uri-list") {
        *out = EncodeUriList(paths);
        return true;
    }
    if (type == "text/plain;charset=utf-8" || type == "text/plain") {
        *out = PlainPathList(paths);
        return true;
    }
    return false;
}

// With both effects allowed, Shift turns the default copy into a move. With one allowed, Shift
// changes nothing: copy alone stays copy, move alone stays move. With neither the result is empty,
// which RunDrag treats as nothing to do.
std::string RequestedAction(int effects, bool shiftHeld)
{
    const bool copy = (effects & FileDragEffect::kCopy) != 0;
    const bool move = (effects & FileDragEffect::kMove) != 0;
    if (move && (shiftHeld || !copy)) return kActionMove;
    if (copy) return kActionCopy;
    return {};
}

// Limits the target's answer to what the caller allowed: a target that reports a move in a
// copy-only drag yields kNone, as does an action unknown here.
int EffectOfAction(const std::string& action, int effects)
{
    if (action == kActionCopy && (effects & FileDragEffect::kCopy)) return FileDragEffect::kCopy;
    if (action == kActionMove && (effects & FileDragEffect::kMove)) return FileDragEffect::kMove;
    return FileDragEffect::kNone;
}

// ------------------------------------------------------------------ the drag

namespace {

// The highest protocol version spoken. A target announcing 4 is addressed with 4, one announcing 7
// with 5.
constexpr int kVersion = 5;
constexpr uint64_t kMaxHoldMs = 10 * 60 * 1000;  // a drag held longer ends as cancelled
constexpr uint64_t kStatusWaitMs = 1500;        // for the answer to the last position at release
constexpr uint64_t kFinishWaitMs = 15000;       // for the target to take the files after the drop
// Longest single sleep while waiting for events; in the pointer phase the button state is queried
// again after each one.
constexpr int kPollMs = 20;

// Windows vanish while a drag passes over them; their errors must not end
// the program.  Errors of other connections go to the handler before ours.
Display* g_dragDisplay = nullptr;
XErrorHandler g_dragPreviousHandler = nullptr;

// Xlib has one error handler for the whole process, so errors of other displays are passed on. For
// ours the failing call still reports through its return value, and the callers test that. Xlib
// ignores the number returned here.
int IgnoreDragErrors(Display* d, XErrorEvent* e)
{
    if (d != g_dragDisplay && g_dragPreviousHandler) return g_dragPreviousHandler(d, e);
    return 0;
}

// State of a single drag, meant for one call of Run. It keeps a reference to the caller's paths,
// which must outlive it.
class DragLoop {
public:
    DragLoop(Display* d, Window self, const std::vector<std::string>& paths, int effects)
        : d_(d), self_(self), root_(DefaultRootWindow(d)), paths_(paths), effects_(effects)
    {
        // The two arrays are matched by position: a new atom needs its name and its slot at the
        // same index.
        const char* names[] = {"XdndAware",    "XdndEnter",     "XdndPosition", "XdndStatus",
                               "XdndLeave",    "XdndDrop",      "XdndFinished", "XdndSelection",
                               "XdndTypeList", "XdndActionCopy", "XdndActionMove", "TARGETS", "XdndProxy"};
        Atom* slots[] = {&aware_, &enter_, &position_, &status_, &leave_, &drop_,
                         &finished_, &selection_, &typeList_, &actionCopy_, &actionMove_, &targets_, &proxy_};
        for (size_t i = 0; i < std::size(names); ++i) *slots[i] = XInternAtom(d_, names[i], False);
        for (const std::string& t : OfferedTypes()) types_.push_back(XInternAtom(d_, t.c_str(), False));
    }

    int Run()
    {
        Window rootRet = 0, childRet = 0;
        int winX = 0, winY = 0;
        unsigned mask = 0;
        // The mask is kept for later: it tells whether button 1 is still down once the grabs are
        // in place.
        XQueryPointer(d_, self_, &rootRet, &childRet, &rootX_, &rootY_, &winX, &winY, &mask);
        shift_ = (mask & ShiftMask) != 0;
        CreateCursors();
        // With owner_events False, the grab reports pointer events relative to self_, whatever
        // window lies beneath; Pick relies on that when it compares the window. A failed grab
        // returns before any target has heard of the drag.
        const int grab = XGrabPointer(d_, self_, False, kGrabMask, GrabModeAsync, GrabModeAsync, None,
                                      cursors_[kNoDrop], CurrentTime);
        if (grab != GrabSuccess) {
            FreeCursors();
            return FileDragEffect::kUnsupported;
        }
        shownCursor_ = kNoDrop;
        // The keyboard is grabbed so that Esc reaches this window while the pointer is over other
        // programs.
        XGrabKeyboard(d_, self_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        // Xlib expects format 32 data as an array of long, even where long has 64 bits, hence the
        // conversion.
        XChangeProperty(d_, self_, typeList_, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(TypeAtomsAsLongs().data()),
                        static_cast<int>(types_.size()));
        // The selection is owned before the first enter message, since a target may ask for the
        // data while the pointer is still over it.
        XSetSelectionOwner(d_, selection_, self_, CurrentTime);
        XFlush(d_);

        int result = FileDragEffect::kNone;  // also when the button went up before the drag began
        if (mask & Button1Mask) {
            // Announces the drag to the window already under the pointer, without waiting for a
            // first motion.
            MoveTo(rootX_, rootY_, CurrentTime);
            result = Hold();
        }
        // The grabs end before the wait for the target, which can last kFinishWaitMs; otherwise
        // the user's pointer and keyboard would be held all that time.
        XUngrabKeyboard(d_, CurrentTime);
        XUngrabPointer(d_, CurrentTime);
        FreeCursors();
        XFlush(d_);
        if (result == kDropped) result = AwaitFinish();
        // Gives the selection up only while it is still ours; another drag may have taken it in
        // the meantime.
        if (XGetSelectionOwner(d_, selection_) == self_) XSetSelectionOwner(d_, selection_, None, CurrentTime);
        PutBackRelease();
        XFlush(d_);
        return result;
    }

private:
    // Passed from Release through Hold to Run, meaning that the drop was sent and the effect is
    // not known yet. Run replaces it with the result of AwaitFinish, so callers don't see it.
    static constexpr int kDropped = 100;
    static constexpr unsigned kGrabMask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;

    // The pointer shows what a release would do: copy, move, or nothing.
    enum DragCursor { kNoDrop, kCopy, kMove, kShapes };

    // The shapes and names follow the order of DragCursor, which indexes cursors_. Without the
    // XFixes extension the cursors work the same but stay unnamed.
    void CreateCursors()
    {
        // Named, so that others (the tests) can tell them apart.
        const unsigned shapes[kShapes] = {XC_circle, XC_plus, XC_fleur};
        const char* names[kShapes] = {"dnd-no-drop", "dnd-copy", "dnd-move"};
        int event = 0, error = 0;
        const bool fixes = XFixesQueryExtension(d_, &event, &error);
        for (int i = 0; i < kShapes; ++i) {
            cursors_[i] = XCreateFontCursor(d_, shapes[i]);
            if (fixes) XFixesSetCursorName(d_, cursors_[i], names[i]);
        }
    }

    void FreeCursors()
    {
        for (Cursor& c : cursors_) {
            if (c) XFreeCursor(d_, c);
            c = 0;
        }
    }

    // Does nothing outside the grab, because Leave and Handle also get here after the release. The
    // comparison spares a request to the server when a status changes nothing.
    void ShowCursor(DragCursor shape)
    {
        if (!grabbed_ || shape == shownCursor_) return;
        shownCursor_ = shape;
        XChangeActivePointerGrab(d_, kGrabMask, cursors_[shape], CurrentTime);
        XFlush(d_);
    }

    DragCursor ShapeOfStatus() const
    {
        if (!target_ || !accepted_) return kNoDrop;
        return EffectOfAction(ActionName(action_), effects_) == FileDragEffect::kMove ? kMove : kCopy;
    }

    std::vector<long> TypeAtomsAsLongs() const { return {types_.begin(), types_.end()}; }

    // Filter for XCheckIfEvent. Refused events stay queued in order for the rest of the program.
    // Pointer and key events are taken only while grabbed_ is set, so those after the release are
    // left alone. Xlib forbids calling its functions from here.
    static Bool Pick(Display*, XEvent* e, XPointer arg)
    {
        const auto* self = reinterpret_cast<const DragLoop*>(arg);
        switch (e->type) {
        case MotionNotify:
        case ButtonPress:
        case ButtonRelease:
        case KeyPress:
        case KeyRelease: return self->grabbed_ && e->xany.window == self->self_;
        case ClientMessage:
            return e->xclient.window == self->self_ &&
                   (e->xclient.message_type == self->status_ || e->xclient.message_type == self->finished_);
        case SelectionRequest:
            return e->xselectionrequest.owner == self->self_ && e->xselectionrequest.selection == self->selection_;
        default: return False;
        }
    }

    // The next event of the drag, waiting up to `untilMs` (monotonic).
    bool NextEvent(XEvent* e, uint64_t untilMs)
    {
        // Returns false for two reasons: the time ran out or, in the pointer phase, the button is
        // no longer down. Hold tells them apart by the clock.
        for (;;) {
            // The queue is looked at before poll, since Xlib may already have read events off the
            // socket, and poll would not wake for those.
            if (XCheckIfEvent(d_, e, &DragLoop::Pick, reinterpret_cast<XPointer>(this))) return true;
            const uint64_t now = MonotonicMs();
            // Must come before the subtraction below: the times are unsigned, and a moment past
            // the limit would wrap to a huge wait. With 7 ms left, the poll lasts 7 ms instead of
            // 20.
            if (now >= untilMs) return false;
            pollfd p{ConnectionNumber(d_), POLLIN, 0};
            poll(&p, 1, static_cast<int>(std::min<uint64_t>(kPollMs, untilMs - now)));
            if (grabbed_ && !ButtonHeld()) return false;
        }
    }

    // Also refreshes rootX_ and rootY_, which gives Release its drop point when no release event
    // was seen. A pointer on another screen counts as not held.
    bool ButtonHeld()
    {
        Window r = 0, c = 0;
        int wx = 0, wy = 0;
        unsigned mask = 0;
        if (!XQueryPointer(d_, self_, &r, &c, &rootX_, &rootY_, &wx, &wy, &mask)) return false;
        return (mask & Button1Mask) != 0;
    }

    // The pointer phase: until release, Esc, or the time limit.
    int Hold()
    {
        grabbed_ = true;
        const uint64_t limit = MonotonicMs() + kMaxHoldMs;
        XEvent e;
        for (;;) {
            if (!NextEvent(&e, limit)) {
                // The button is up with no release seen (or the time ran out):
                // drop at the last point when the button is up.
                grabbed_ = false;
                // Time left means that NextEvent stopped because of the button, so this is a
                // release. There is no event to take a timestamp from, hence CurrentTime.
                if (MonotonicMs() < limit) return Release(CurrentTime);
                Leave();
                return FileDragEffect::kNone;
            }
            switch (e.type) {
            case MotionNotify:
                // Set before MoveTo, because SendPosition reads shift_ to choose the action it
                // asks for.
                shift_ = (e.xmotion.state & ShiftMask) != 0;
                MoveTo(e.xmotion.x_root, e.xmotion.y_root, e.xmotion.time);
                break;
            case ButtonRelease:
                // Other buttons, the wheel's among them, do not end the drag.
                if (e.xbutton.button != Button1) break;
                // Cleared before Release, whose wait goes through NextEvent; with grabbed_ still
                // set, the raised button would end that wait at once.
                grabbed_ = false;
                release_ = e;
                haveRelease_ = true;
                rootX_ = e.xbutton.x_root;
                rootY_ = e.xbutton.y_root;
                return Release(e.xbutton.time);
            case KeyPress:
                // Index 0 is the key without modifiers, so Esc also cancels while Shift is held
                // for a move.
                if (XLookupKeysym(&e.xkey, 0) == XK_Escape) {
                    grabbed_ = false;
                    Leave();
                    return FileDragEffect::kNone;
                }
                break;
            default: Handle(e); break;
            }
        }
    }

    // Release over the current target: a drop when it accepted.
    int Release(Time time)
    {
        // Reports the final point once more, so that the decision rests on the target's answer for
        // that point. This may also enter a new target or leave the old one.
        MoveTo(rootX_, rootY_, time);
        XEvent e;
        // An answer to an earlier position makes Handle send the waiting one, which sets
        // statusPending_ again. The loop therefore runs on until the last position is answered or
        // the limit passes.
        const uint64_t limit = MonotonicMs() + kStatusWaitMs;
        while (target_ && statusPending_ && NextEvent(&e, limit)) Handle(e);
        // A target that has not answered in time counts as refusing, and is told that the drag
        // left.
        if (!target_ || statusPending_ || !accepted_) {
            Leave();
            return FileDragEffect::kNone;
        }
        // The drop carries the release time, which the target passes on when it asks for the
        // selection.
        Send(drop_, 0, static_cast<long>(time), 0, 0);
        return kDropped;
    }

    // The data usually moves in this phase: the target's SelectionRequest events are served
    // through Handle until it reports XdndFinished.
    int AwaitFinish()
    {
        XEvent e;
        const uint64_t limit = MonotonicMs() + kFinishWaitMs;
        while (!finishedSeen_ && MonotonicMs() < limit) {
            // Waits in slices of at most 250 ms, so that a target window that has vanished is
            // noticed long before the full limit.
            if (NextEvent(&e, std::min(limit, MonotonicMs() + 250))) {
                Handle(e);
                continue;
            }
            XWindowAttributes wa;
            if (!XGetWindowAttributes(d_, target_, &wa)) break;  // the target is gone
        }
        // Without a report the outcome is kNone, so the caller is not told of a copy or move that
        // nobody confirmed.
        if (!finishedSeen_) return FileDragEffect::kNone;
        return finishedEffect_;
    }

    void Handle(const XEvent& e)
    {
        if (e.type == SelectionRequest) {
            Serve(e.xselectionrequest);
            return;
        }
        // The first field of both messages names the target that sent them. A late answer from a
        // window the pointer has already left is dropped here, so it cannot change the state of
        // the current one.
        if (e.type != ClientMessage || !target_ || static_cast<Window>(e.xclient.data.l[0]) != target_) return;
        if (e.xclient.message_type == status_) {
            accepted_ = (e.xclient.data.l[1] & 1) != 0;
            action_ = static_cast<Atom>(e.xclient.data.l[4]);
            statusPending_ = false;
            ShowCursor(ShapeOfStatus());
            // One position is in flight at a time. Motions during the wait only overwrite the
            // stored point, so ten of them lead to one message with the latest coordinates.
            if (positionWaiting_) SendPosition();
        } else if (e.xclient.message_type == finished_) {
            finishedSeen_ = true;
            bool ok = accepted_;
            Atom action = action_;
            // The result fields of XdndFinished exist from version 5 on. For older targets the
            // last status stands in: a version 4 target that accepted a copy yields kCopy.
            if (targetVersion_ >= 5) {
                ok = (e.xclient.data.l[1] & 1) != 0;
                action = static_cast<Atom>(e.xclient.data.l[2]);
            }
            finishedEffect_ = ok ? EffectOfAction(ActionName(action), effects_) : FileDragEffect::kNone;
        }
    }

    // Any other atom gives an empty name, which EffectOfAction turns into kNone.
    std::string ActionName(Atom a) const
    {
        if (a == actionCopy_) return kActionCopy;
        if (a == actionMove_) return kActionMove;
        return {};
    }

    // The window a target names to receive its messages (XdndProxy), when
    // that window names itself as the protocol asks; else the target.
    Window ProxyOf(Window w)
    {
        // Reads the window named by XdndProxy on `from`, or 0 when the property is missing or has
        // the wrong form. Xlib hands out format 32 data as longs, hence the cast.
        auto read = [&](Window from) -> Window {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            Window named = 0;
            if (XGetWindowProperty(d_, from, proxy_, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                                   &data) == Success &&
                data) {
                if (type == XA_WINDOW && format == 32 && count == 1)
                    named = static_cast<Window>(*reinterpret_cast<long*>(data));
                XFree(data);
            }
            return named;
        };
        // The named window must carry the property too, pointing at itself. This rules out a stale
        // property whose window is gone or whose id now belongs to something else.
        const Window named = read(w);
        return named && read(named) == named ? named : w;
    }

    // The XDND-aware window under a root point (not ours), with its version
    // and the window that takes its messages.
    Window FindTarget(int x, int y, int* version, Window* proxy)
    {
        // Goes down from the root one child at a time and stops at the first window with
        // XdndAware, so window manager frames without it are passed through. The depth limit
        // bounds the walk.
        Window w = root_;
        for (int depth = 0; depth < 64; ++depth) {
            Window child = 0;
            int cx = 0, cy = 0;
            // Fails when the window vanished during the walk; child is 0 when nothing deeper lies
            // under the point. Both mean no target here.
            if (!XTranslateCoordinates(d_, root_, w, x, y, &cx, &cy, &child) || !child) return 0;
            w = child;
            if (w == self_) return 0;  // nothing is dropped on ourselves
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(d_, w, aware_, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data) ==
                    Success &&
                data) {
                // A property of the wrong form reads as version 0. If its type is still ATOM, the
                // version test below ends the search instead of going deeper.
                const long v = (type == XA_ATOM && format == 32 && count == 1) ? *reinterpret_cast<long*>(data) : 0;
                XFree(data);
                if (type == XA_ATOM) {
                    if (v < 3) return 0;  // too old to speak with
                    *version = static_cast<int>(std::min<long>(v, kVersion));
                    *proxy = ProxyOf(w);
                    return w;
                }
            }
        }
        return 0;
    }

    void MoveTo(int x, int y, Time time)
    {
        rootX_ = x;
        rootY_ = y;
        time_ = time;
        int version = 0;
        Window proxy = 0;
        const Window w = FindTarget(x, y, &version, &proxy);
        if (w != target_) {
            // Leave comes before the new target is stored, because Send addresses target_. It also
            // clears statusPending_, so the newcomer's first position goes out at once.
            Leave();
            target_ = w;
            targetProxy_ = proxy;
            targetVersion_ = version;
            if (target_) {
                // Bit 0 tells the target to read XdndTypeList because the message holds just three
                // types. The version sits in the top byte: version 5 with three types gives
                // 0x05000000.
                const long more = types_.size() > 3 ? 1 : 0;
                long t[3] = {0, 0, 0};
                for (size_t i = 0; i < types_.size() && i < 3; ++i) t[i] = static_cast<long>(types_[i]);
                Send(enter_, (static_cast<long>(targetVersion_) << 24) | more, t[0], t[1], t[2]);
            }
        }
        if (!target_) return;
        // Marks the point as unsent; if no answer is due, SendPosition clears the mark right away,
        // otherwise Handle sends it when the status arrives.
        positionWaiting_ = true;
        if (!statusPending_) SendPosition();
    }

    void SendPosition()
    {
        positionWaiting_ = false;
        statusPending_ = true;
        // The name is not empty here: RunDrag turned away effects without copy or move, and Shift
        // cannot make the result empty.
        const Atom action = XInternAtom(d_, RequestedAction(effects_, shift_).c_str(), False);
        // x goes in the upper 16 bits and y in the lower: 300, 200 becomes 0x012C00C8. The mask
        // keeps the sign bits of a negative y out of x.
        Send(position_, 0, (static_cast<long>(rootX_) << 16) | (rootY_ & 0xFFFF), static_cast<long>(time_),
             static_cast<long>(action));
    }

    void Leave()
    {
        // Sent before the fields are cleared, since Send reads target_ and targetProxy_. Without a
        // target the call just resets the state.
        if (target_) Send(leave_, 0, 0, 0, 0);
        target_ = 0;
        targetProxy_ = 0;
        accepted_ = false;
        ShowCursor(kNoDrop);
        statusPending_ = false;
        positionWaiting_ = false;
    }

    void Send(Atom type, long l1, long l2, long l3, long l4)
    {
        XEvent e;
        std::memset(&e, 0, sizeof e);
        e.xclient.type = ClientMessage;
        e.xclient.display = d_;
        e.xclient.window = target_;
        e.xclient.message_type = type;
        e.xclient.format = 32;
        // The first field names the source window, which is where the target sends its answers.
        e.xclient.data.l[0] = static_cast<long>(self_);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        // Through the proxy, the message still names the target.
        XSendEvent(d_, targetProxy_ ? targetProxy_ : target_, False, NoEventMask, &e);
        XFlush(d_);
    }

    // Each request gets a reply; the property stays None, meaning refused, unless data was stored.
    // The data is written before the notification goes out, because the requestor reads it on
    // receiving that.
    void Serve(const XSelectionRequestEvent& r)
    {
        XEvent reply;
        std::memset(&reply, 0, sizeof reply);
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = d_;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.time = r.time;
        reply.xselection.property = None;
        // Old clients may leave the property unset; by ICCCM convention the target's name is then
        // used.
        const Atom property = r.property != None ? r.property : r.target;
        if (r.target == targets_) {
            std::vector<long> list = TypeAtomsAsLongs();
            list.push_back(static_cast<long>(targets_));
            XChangeProperty(d_, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
            reply.xselection.property = property;
        } else if (char* name = XGetAtomName(d_, r.target)) {
            std::string data;
            const bool offered = DataForType(name, paths_, &data);
            XFree(name);
            // Request sizes are counted in units of 4 bytes, and the extended size is 0 when the
            // server lacks big requests. With 65535 units the limit is 262140 - 1024 = 261116
            // bytes; longer data is refused, as it is sent in one piece.
            long units = XExtendedMaxRequestSize(d_);
            if (units == 0) units = XMaxRequestSize(d_);
            const size_t limit = static_cast<size_t>(units) * 4 - 1024;  // room for the request's own fields
            if (offered && data.size() <= limit) {
                XChangeProperty(d_, r.requestor, property, r.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
                reply.xselection.property = property;
            }
        }
        XSendEvent(d_, r.requestor, False, NoEventMask, &reply);
        XFlush(d_);
    }

    // The owner of the window sees the end of the press as usual.
    void PutBackRelease()
    {
        // Reached after Esc, the time limit, or a release noticed only by querying the pointer. An
        // event is then built from the last known point, with x and y translated to the window's
        // own coordinates.
        if (!haveRelease_) {
            std::memset(&release_, 0, sizeof release_);
            XButtonEvent& b = release_.xbutton;
            b.type = ButtonRelease;
            b.display = d_;
            b.window = self_;
            b.root = root_;
            b.time = CurrentTime;
            b.x_root = rootX_;
            b.y_root = rootY_;
            Window child = 0;
            XTranslateCoordinates(d_, root_, self_, rootX_, rootY_, &b.x, &b.y, &child);
            // X reports the state from just before the event, so button 1 still shows as pressed
            // in its own release.
            b.state = Button1Mask;
            b.button = Button1;
            b.same_screen = True;
        }
        // Puts the event at the head of the queue, so it is the next one the window's owner reads.
        XPutBackEvent(d_, &release_);
    }

    Display* d_;
    Window self_;
    Window root_;
    const std::vector<std::string>& paths_;
    int effects_;
    Atom aware_ = None, enter_ = None, position_ = None, status_ = None, leave_ = None, drop_ = None,
         finished_ = None, selection_ = None, typeList_ = None, actionCopy_ = None, actionMove_ = None,
         targets_ = None, proxy_ = None;
    std::vector<Atom> types_;
    Cursor cursors_[kShapes] = {};
    // What the grab shows now; ShowCursor compares against it.
    DragCursor shownCursor_ = kNoDrop;
    // True during the pointer phase in Hold; it gates Pick, the button check in NextEvent, and
    // cursor changes.
    bool grabbed_ = false;
    bool shift_ = false;
    int rootX_ = 0, rootY_ = 0;
    Time time_ = CurrentTime;
    Window target_ = 0;
    Window targetProxy_ = 0;  // where its messages go
    int targetVersion_ = 0;
    bool statusPending_ = false;    // a position was sent and not yet answered
    bool positionWaiting_ = false;  // the pointer moved while an answer was due
    bool accepted_ = false;
    Atom action_ = None;
    bool finishedSeen_ = false;
    int finishedEffect_ = FileDragEffect::kNone;
    XEvent release_{};
    bool haveRelease_ = false;
};

}  // namespace

// Blocks until the drag is over. `window` must belong to the connection `display`, since the
// replies are read from there. kUnsupported means that no drag could be started; kNone covers an
// empty list, a cancel, a refusal and a missing confirmation.
int RunDrag(void* display, unsigned long window, const std::vector<std::string>& paths, int effects)
{
    auto* d = static_cast<Display*>(display);
    if (!d || !window) return FileDragEffect::kUnsupported;
    if (paths.empty() || RequestedAction(effects, false).empty()) return FileDragEffect::kNone;
    // Lets errors of earlier requests reach the previous handler before ours takes over.
    XSync(d, False);
    g_dragDisplay = d;
    // The handler and both globals are shared by the process, so two drags must not overlap.
    g_dragPreviousHandler = XSetErrorHandler(&IgnoreDragErrors);
    int result;
    {
        DragLoop loop(d, window, paths, effects);
        result = loop.Run();
    }
    XSync(d, False);  // errors of the drag arrive before the handler goes
    XSetErrorHandler(g_dragPreviousHandler);
    g_dragDisplay = nullptr;
    g_dragPreviousHandler = nullptr;
    return result;
}

}  // namespace xdnd
