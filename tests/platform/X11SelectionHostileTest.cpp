// The clipboard against careless or hostile programs on a private X server:
// an owner that trickles its data, and readers that ask for a large offer
// many times and never finish.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clipboard/X11Selection.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"
#include "support/ThreadWait.h"
#include "support/XvfbDisplay.h"

namespace {

// The resident memory of this process in KiB.
long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

class HostileSelection : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (testsupport::HaveTool("Xvfb")) Server() = new XvfbDisplay;
    }
    static void TearDownTestSuite()
    {
        delete Server();
        Server() = nullptr;
    }
    void SetUp() override
    {
        BV_REQUIRE_TOOLS("Xvfb");
        ASSERT_TRUE(Server() && Server()->Ok()) << "Xvfb did not start";
    }
    static XvfbDisplay*& Server()
    {
        static XvfbDisplay* server = nullptr;
        return server;
    }
};

// Waits on the connection for an event that `match` accepts.
template <typename Match>
bool NextEvent(Display* dpy, XEvent& ev, Match match, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        while (XPending(dpy)) {
            XNextEvent(dpy, &ev);
            if (match(ev)) return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(std::min<long long>(left, 100)));
    }
}

}  // namespace

TEST_F(HostileSelection, AnOwnerThatTricklesCannotHoldTheReaderPastOneDeadline)
{
    Display* peer = XOpenDisplay(nullptr);
    ASSERT_NE(peer, nullptr);
    const Window win = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(peer, "CLIPBOARD", False), incr = XInternAtom(peer, "INCR", False);
    const Atom png = XInternAtom(peer, "image/png", False);
    XSetSelectionOwner(peer, clipboard, win, CurrentTime);
    XSync(peer, False);
    ASSERT_EQ(XGetSelectionOwner(peer, clipboard), win);

    // The peer announces 40 bytes and sends one every 300 ms, each well
    // inside a per-piece wait: 12 s in all.
    constexpr int kPieces = 40;
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread owner([&] {
        XEvent ev;
        const auto end = testsupport::Deadline().When();
        if (!NextEvent(peer, ev, [](const XEvent& e) { return e.type == SelectionRequest; }, end)) return;
        const XSelectionRequestEvent req = ev.xselectionrequest;
        XSelectInput(peer, req.requestor, PropertyChangeMask);
        const long size = kPieces;
        XChangeProperty(peer, req.requestor, req.property, incr, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = req.requestor;
        reply.selection = req.selection;
        reply.target = req.target;
        reply.property = req.property;
        reply.time = req.time;
        XSendEvent(peer, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(peer);
        for (int i = 0; i <= kPieces && !stop; ++i) {
            auto deleted = [&](const XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.window == req.requestor &&
                       e.xproperty.atom == req.property && e.xproperty.state == PropertyDelete;
            };
            if (!NextEvent(peer, ev, deleted, end)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const unsigned char byte = 'x';
            XChangeProperty(peer, req.requestor, req.property, png, 8, PropModeReplace, &byte, i < kPieces ? 1 : 0);
            XFlush(peer);
            ++sent;
        }
    });

    X11Selection reader;
    ASSERT_TRUE(reader.Start());
    const auto got = reader.Fetch("image/png", 1 << 20, 2000);
    const int piecesWhenDone = sent.load();
    stop = true;
    owner.join();
    XDestroyWindow(peer, win);
    XCloseDisplay(peer);
    EXPECT_FALSE(got.has_value()) << got->size() << " bytes";
    // The reader gave up long before the owner could have finished.
    EXPECT_LT(piecesWhenDone, kPieces);
}

TEST_F(HostileSelection, ReadersThatNeverFinishShareTheOffersOneCopy)
{
    // 8 MiB of noise, far larger than one piece.
    std::vector<uint8_t> big(8u << 20);
    uint32_t state = 7;
    for (uint8_t& b : big) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    X11Selection ours;
    ASSERT_TRUE(ours.Own({{"image/png", std::move(big)}}));

    Display* peer = XOpenDisplay(nullptr);
    ASSERT_NE(peer, nullptr);
    const Window win = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(peer, win, PropertyChangeMask);
    const Atom clipboard = XInternAtom(peer, "CLIPBOARD", False), png = XInternAtom(peer, "image/png", False);
    const long before = ResidentKiB();
    // Forty requests, each into its own property, none ever read on.
    constexpr int kRequests = 40;
    for (int i = 0; i < kRequests; ++i) {
        const Atom prop = XInternAtom(peer, ("BV_HOSTILE_" + std::to_string(i)).c_str(), False);
        XConvertSelection(peer, clipboard, png, prop, win, CurrentTime);
    }
    XFlush(peer);
    int answered = 0;
    XEvent ev;
    const auto end = testsupport::Deadline().When();
    while (answered < kRequests &&
           NextEvent(peer, ev, [](const XEvent& e) { return e.type == SelectionNotify; }, end))
        ++answered;
    EXPECT_EQ(answered, kRequests);
    const long grown = ResidentKiB() - before;
    XDestroyWindow(peer, win);
    XCloseDisplay(peer);
    // A copy a request would be 320 MiB; the shared copy costs nothing more.
    EXPECT_LT(grown, 64 * 1024) << grown << " KiB";
}

// An owner at rest sleeps until somebody asks: the serving thread waits in
// poll without a time limit, answers readers at once (also a request that
// came in while another thread of ours was using the connection), and waits
// with a limit only while a transfer out is open and could be abandoned.
TEST_F(HostileSelection, TheServingThreadSleepsWithoutALimitUntilAReaderComes)
{
    const std::vector<pid_t> before = ThreadWait::Threads();
    X11Selection ours;
    const std::string hello = "hello";
    ASSERT_TRUE(ours.Own({{"text/plain", std::vector<uint8_t>(hello.begin(), hello.end())},
                          {"image/png", std::vector<uint8_t>(4u << 20, 7)}}));
    const pid_t serving = ThreadWait::NewThread(before, ThreadWait::Threads());
    ASSERT_NE(serving, 0) << "no serving thread found";
    auto sleeps = [serving](ThreadWait::Kind kind) -> ::testing::AssertionResult {
        ThreadWait w;
        if (testsupport::WaitUntil("the serving thread to sleep in poll", [&] {
                w = ThreadWait::Read(serving);
                return w.Polls() && w.kind == kind;
            }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "it sleeps as " << w.syscall;
    };
    EXPECT_TRUE(sleeps(ThreadWait::Kind::WithoutLimit));

    Display* peer = XOpenDisplay(nullptr);
    ASSERT_NE(peer, nullptr);
    const Window win = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(peer, "CLIPBOARD", False);
    const Atom text = XInternAtom(peer, "text/plain", False), png = XInternAtom(peer, "image/png", False);
    const Atom prop = XInternAtom(peer, "BV_PEER", False);
    auto answered = [&](Atom target) {
        XEvent ev;
        return NextEvent(
            peer, ev,
            [&](const XEvent& e) {
                return e.type == SelectionNotify && e.xselection.target == target && e.xselection.property == prop;
            },
            testsupport::Deadline().When());
    };
    // A reader while the owner rests; then one whose request reaches us
    // while this thread asks the server who owns the clipboard (the answer
    // to that may bring the request in with it).
    XConvertSelection(peer, clipboard, text, prop, win, CurrentTime);
    XFlush(peer);
    EXPECT_TRUE(answered(text));
    for (int i = 0; i < 20; ++i) {
        XConvertSelection(peer, clipboard, text, prop, win, CurrentTime);
        XSync(peer, False);
        EXPECT_NE(ours.Owner(), 0u);
        ASSERT_TRUE(answered(text)) << "request " << i;
    }
    EXPECT_TRUE(sleeps(ThreadWait::Kind::WithoutLimit));
    // A reader of the large offer that never asks for its pieces: the
    // transfer stays open, to be dropped after a while.
    XConvertSelection(peer, clipboard, png, prop, win, CurrentTime);
    XFlush(peer);
    EXPECT_TRUE(answered(png));
    EXPECT_TRUE(sleeps(ThreadWait::Kind::WithLimit));
    XDestroyWindow(peer, win);
    XCloseDisplay(peer);
}
