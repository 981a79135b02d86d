// Exec to first frame of the real program, watched from outside through the
// X server: run by bench/probes/startup-probes.sh inside Xvfb with openbox.
//
//   first_paint_probe PROGRAM RUNS
//
// Each run starts PROGRAM (the environment is the caller's) and polls the
// server: the program's top-level window (its _NET_WM_PID), then what the
// screen shows over the whole window (every second pixel of every second
// row) read back from the root window with XGetImage, as any outside pixel
// poll sees it.  The first frame is the first poll in which the window's
// first frame shows whole: the selected album tab's blue in the top rows
// (the tab strip) and no more than 1 % of the window still the root's grey
// (the root is painted grey first, so a window that leaves the screen as it
// was does not count) nor its last rows black.  A black window is a poll of
// the mapped window whose strip is all but black.  Each run's line also
// gives when the window was mapped and when most of its strip first changed
// from the root's grey.  The program is then ended (SIGTERM)
// and awaited before the next run.  Prints one line a run and the median,
// minimum and maximum in milliseconds.
//
// The program is also told when it was started (BRISVANE_STARTUP_TIMES, the
// probe's CLOCK_MONOTONIC time at the fork), so its own start-up marks say
// how long after exec each step came; its standard error goes to a file of
// the probe's, and the median of each mark over the runs is printed at the
// end.  A bench tool, never part of the program.
//
//   first_paint_probe --photo PHOTO RUNS PROGRAM [ARGUMENTS...]
//
// Exec to painted photo, for the program and its peers alike: PROGRAM is
// started with its ARGUMENTS and PHOTO (a picture in shades of one magenta,
// made by the script), and the probe polls the whole screen (every fourth
// pixel of every fourth row) until a twentieth of it shows that magenta.
// Then it asks the window (found by _NET_WM_PID) for _NET_WM_PING answers,
// one after the other for a second: the first answer is how long the first
// input after the photo waits, the slowest the worst wait of that second
// (a program that answers no ping shows "-").  Prints one line a run and
// the medians.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The top-level window whose _NET_WM_PID is `pid`, searched depth first
// (openbox puts each client inside a frame window).
Window FindWindow(Display* d, Window w, pid_t pid, Atom pidAtom)
{
    Atom type;
    int format;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
            Success &&
        data) {
        const bool match = items == 1 && format == 32 && static_cast<pid_t>(*reinterpret_cast<long*>(data)) == pid;
        XFree(data);
        if (match) return w;
    }
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < n && !found; ++i) found = FindWindow(d, children[i], pid, pidAtom);
    if (children) XFree(children);
    return found;
}

struct Look {
    bool mapped = false;
    bool painted = false;  // the whole first frame: the tab's blue, nothing of the root left
    bool black = false;    // the strip all but black
    bool drawn = false;    // most of the strip no longer the root's grey
};

// What the screen shows over window w; its top `rows` rows are the strip.
Look LookAt(Display* d, Window w, int rows)
{
    Look look;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return look;
    look.mapped = true;
    int x = 0, y = 0;
    Window child;
    if (!XTranslateCoordinates(d, w, a.root, 0, 0, &x, &y, &child)) return look;
    const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
    const int left = std::max(0, x), top = std::max(0, y);
    const int width = std::min(x + a.width, sw) - left, height = std::min(y + a.height, sh) - top;
    if (width <= 0 || height <= 0) return look;
    XImage* img = XGetImage(d, a.root, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
    if (!img) return look;
    const int strip = std::min(rows, height), bottom = std::max(0, height - 8);
    long dark = 0, root = 0, total = 0, allRoot = 0, all = 0, lastDark = 0, last = 0;
    bool blue = false;
    for (int j = 0; j < height; j += 2) {
        for (int i = 0; i < width; i += 2) {
            const unsigned long p = XGetPixel(img, i, j);
            const int r = int(p >> 16 & 255), g = int(p >> 8 & 255), b = int(p & 255);
            const bool isRoot = r == 0x70 && g == 0x70 && b == 0x70, isDark = r < 8 && g < 8 && b < 8;
            ++all;
            allRoot += isRoot;
            if (j >= bottom) {
                ++last;
                lastDark += isDark;
            }
            if (j >= strip) continue;
            ++total;
            dark += isDark;
            root += isRoot;
            if (b > 150 && b > r + 80 && b > g + 30) blue = true;
        }
    }
    XDestroyImage(img);
    look.black = total > 0 && dark * 100 >= total * 98;
    look.drawn = total > 0 && root * 2 < total;
    look.painted = blue && allRoot * 100 <= all && !(last > 0 && lastDark == last);
    return look;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The program's start-up marks in its standard error ("startup <ms> <what>"),
// in the order they came.
void ReadMarks(const std::string& path, std::vector<std::string>* order, std::map<std::string, std::vector<double>>* marks)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string word, what;
        double ms = 0;
        if (!(fields >> word >> ms) || word != "startup") continue;
        std::getline(fields >> std::ws, what);
        if (what.empty()) continue;
        if (!marks->count(what)) order->push_back(what);
        (*marks)[what].push_back(ms);
    }
}


// The share of the screen (every fourth pixel of every fourth row) showing
// the probe photo's magenta.
double MagentaShare(Display* d)
{
    const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
    XImage* img = XGetImage(d, DefaultRootWindow(d), 0, 0, unsigned(sw), unsigned(sh), AllPlanes, ZPixmap);
    if (!img) return 0;
    long hits = 0, total = 0;
    for (int j = 0; j < sh; j += 4)
        for (int i = 0; i < sw; i += 4) {
            const unsigned long p = XGetPixel(img, i, j);
            const int r = int(p >> 16 & 255), g = int(p >> 8 & 255), b = int(p & 255);
            ++total;
            if (r > g + 50 && b > g + 50 && std::abs(r - b) < 40) ++hits;
        }
    XDestroyImage(img);
    return total ? double(hits) / double(total) : 0;
}

// Sends one _NET_WM_PING to w and waits (1 s at most) for its answer on the
// root window; the wait in milliseconds, or -1 without an answer.
double PingWait(Display* d, Window w)
{
    static const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    static const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
    static unsigned long stamp = 1;
    const Window root = DefaultRootWindow(d);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(ping);
    e.xclient.data.l[1] = long(++stamp);
    e.xclient.data.l[2] = long(w);
    const Clock::time_point sent = Clock::now();
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
    while (MsSince(sent) < 1000) {
        while (XPending(d)) {
            XEvent got;
            XNextEvent(d, &got);
            if (got.type == ClientMessage && got.xclient.window == root && got.xclient.message_type == protocols &&
                Atom(got.xclient.data.l[0]) == ping && (unsigned long)got.xclient.data.l[1] == stamp)
                return MsSince(sent);
        }
        usleep(200);
    }
    return -1;
}

// The --photo mode: see the head of this file.
int PhotoRuns(Display* d, const std::string& photo, int runs, char** command)
{
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    std::vector<double> shown, firstWait, worstWait;
    const char* tmp = std::getenv("TMPDIR");
    std::string errPath = std::string(tmp && *tmp ? tmp : "/tmp") + "/photo-probe-stderr-XXXXXX";
    const int errFd = mkstemp(errPath.data());
    if (errFd < 0) return 2;
    std::vector<std::string> markOrder;
    std::map<std::string, std::vector<double>> marks;
    std::vector<char*> argv;
    for (char** a = command; *a; ++a) argv.push_back(*a);
    argv.push_back(const_cast<char*>(photo.c_str()));
    argv.push_back(nullptr);
    for (int run = 1; run <= runs; ++run) {
        if (ftruncate(errFd, 0) != 0) return 2;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const std::string origin =
            std::to_string(static_cast<unsigned long long>(now.tv_sec) * 1000000000ull + now.tv_nsec);
        const Clock::time_point start = Clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("BRISVANE_STARTUP_TIMES", origin.c_str(), 1);
            dup2(errFd, 2);
            const int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0) dup2(devnull, 1);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        if (pid < 0) return 2;
        double seen = -1;
        while (MsSince(start) < 60000) {
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) break;
            if (MagentaShare(d) >= 0.05) {
                seen = MsSince(start);
                break;
            }
            usleep(1000);
        }
        double first = -1, worst = -1;
        if (seen >= 0) {
            const Window w = FindWindow(d, DefaultRootWindow(d), pid, pidAtom);
            const Clock::time_point from = Clock::now();
            while (w && MsSince(from) < 1000) {
                const double wait = PingWait(d, w);
                if (wait < 0) break;
                if (first < 0) first = wait;
                worst = std::max(worst, wait);
                usleep(5000);
            }
        }
        kill(pid, SIGTERM);
        int status;
        waitpid(pid, &status, 0);
        while (XPending(d)) {
            XEvent drop;
            XNextEvent(d, &drop);
        }
        ReadMarks(errPath, &markOrder, &marks);
        if (seen < 0) {
            std::printf("run %d: the photo was not seen\n", run);
            continue;
        }
        shown.push_back(seen);
        if (first >= 0) {
            firstWait.push_back(first);
            worstWait.push_back(worst);
            std::printf("run %d: photo painted %.1f ms; first input answered after %.1f ms, slowest in the next second %.1f ms\n",
                        run, seen, first, worst);
        } else {
            std::printf("run %d: photo painted %.1f ms; answers no ping (-)\n", run, seen);
        }
        std::fflush(stdout);
        usleep(200000);  // the window manager forgets the window
    }
    close(errFd);
    unlink(errPath.c_str());
    if (!markOrder.empty()) {
        std::printf("the program's own marks, ms after exec (median over the runs that reached them):\n");
        for (const std::string& what : markOrder)
            std::printf("  %8.1f  %s\n", Median(marks[what]), what.c_str());
    }
    if (shown.empty()) return 1;
    std::vector<double> sorted = shown;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%s: exec to painted photo over %zu runs: median %.1f ms, min %.1f ms, max %.1f ms", argv[0],
                sorted.size(), Median(shown), sorted.front(), sorted.back());
    if (firstWait.empty())
        std::printf("; input: -\n");
    else
        std::printf("; first input answered after median %.1f ms, slowest in the next second median %.1f ms\n",
                    Median(firstWait), Median(worstWait));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 5 && std::string(argv[1]) == "--photo") {
        Display* d = XOpenDisplay(nullptr);
        if (!d) {
            std::fprintf(stderr, "no X display\n");
            return 2;
        }
        const int result = PhotoRuns(d, argv[2], std::max(1, std::atoi(argv[3])), argv + 4);
        XCloseDisplay(d);
        return result;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PROGRAM RUNS | --photo PHOTO RUNS PROGRAM [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    const std::string program = argv[1];
    const int runs = std::max(1, std::atoi(argv[2]));
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    // A root of a known grey, so that a window showing what lies behind it
    // (no background of its own) is not taken for a black one.
    const Window rootWindow = DefaultRootWindow(d);
    XSetWindowBackground(d, rootWindow, 0x707070);
    XClearWindow(d, rootWindow);
    XSync(d, False);
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    std::vector<double> times;
    int blackRuns = 0;
    // The program's standard error, a file of ours for each run.
    const char* tmp = std::getenv("TMPDIR");
    std::string errPath = std::string(tmp && *tmp ? tmp : "/tmp") + "/first-paint-stderr-XXXXXX";
    const int errFd = mkstemp(errPath.data());
    if (errFd < 0) {
        std::fprintf(stderr, "no file for the program's standard error\n");
        return 2;
    }
    std::vector<std::string> markOrder;
    std::map<std::string, std::vector<double>> marks;
    for (int run = 1; run <= runs; ++run) {
        if (ftruncate(errFd, 0) != 0) return 2;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const std::string origin =
            std::to_string(static_cast<unsigned long long>(now.tv_sec) * 1000000000ull + now.tv_nsec);
        const Clock::time_point start = Clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("BRISVANE_STARTUP_TIMES", origin.c_str(), 1);
            dup2(errFd, 2);
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid < 0) return 2;
        Window w = 0;
        double mapped = -1, drawn = -1, frame = -1;
        bool black = false;
        // Polls about every millisecond for 60 s at most.
        while (MsSince(start) < 60000) {
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) break;
            if (!w) w = FindWindow(d, DefaultRootWindow(d), pid, pidAtom);
            if (w) {
                const Look look = LookAt(d, w, 120);
                if (look.mapped && mapped < 0) mapped = MsSince(start);
                if (look.drawn && drawn < 0) drawn = MsSince(start);
                black = black || (look.black && !look.painted);
                if (look.painted) {
                    frame = MsSince(start);
                    if (drawn < 0) drawn = frame;
                    break;
                }
            }
            usleep(1000);
        }
        kill(pid, SIGTERM);
        int status;
        waitpid(pid, &status, 0);
        XSync(d, False);
        ReadMarks(errPath, &markOrder, &marks);
        if (frame < 0) {
            std::printf("run %d: no first frame seen (window %s)\n", run, w ? "found" : "not found");
            continue;
        }
        times.push_back(frame);
        blackRuns += black;
        std::printf("run %d: mapped %.1f ms, first pixels %.1f ms, first frame %.1f ms%s\n", run, mapped, drawn, frame,
                    black ? ", black window seen before it" : "");
        std::fflush(stdout);
    }
    XCloseDisplay(d);
    close(errFd);
    unlink(errPath.c_str());
    if (times.empty()) return 1;
    if (!markOrder.empty()) {
        std::printf("the program's own marks, ms after exec (median over the runs that reached them):\n");
        for (const std::string& what : markOrder)
            std::printf("  %8.1f  %s\n", Median(marks[what]), what.c_str());
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    const double median = Median(times);
    std::printf("exec to first frame over %zu runs: median %.1f ms, min %.1f ms, max %.1f ms; black window in %d run(s)\n",
                n, median, sorted.front(), sorted.back(), blackRuns);
    return 0;
}
