// Start-up probes of the real program, watched from outside through the X
// server: run by bench/probes/startup-probes.sh inside Xvfb with openbox.
// Both modes read the whole screen (the root window) through MIT-SHM
// (XShmGetImage into a shared segment; XGetImage when the server has no
// MIT-SHM), as any outside pixel poll sees it, and know nothing of what the
// programs draw.
//
//   first_paint_probe RUNS PROGRAM [PROGRAM...]
//
// Exec to first painted frame, for one program or several in turns (one
// start of each a round, the order reversed every second round).  The probe
// paints the root a known grey and reads the empty desktop once.  Each start
// waits until the screen is that desktop again (the last window gone), starts
// PROGRAM (the environment is the caller's) and, about every millisecond,
// asks the server where the program's top-level window (its _NET_WM_PID)
// lies and reads the whole screen.  The one rule of what counts as painted,
// whatever the program draws: the first read in which the window is mapped,
// at most 1 % of the screen over it is still the empty desktop, and not all
// of it (98 %) is black.  A window not yet drawn shows what lay behind it
// (a window without a background of its own, as SDL's and most toolkits'
// are) or its background colour, black for most; a frame that reaches the
// screen in several requests counts once its last one is in.
// "Black seen" marks a run in which the window's area was all but black
// (98 %) first.  Each run's line also gives when the window was mapped and
// when the first pixel of the screen changed; the program is then ended
// (SIGTERM) and awaited.  Prints one line a run, then for each program the
// median, minimum and maximum in milliseconds and its median over the first
// program's.  A window with a background colour other than black would
// count from the moment it is mapped: the rule is for programs whose window
// shows nothing of its own until they draw.
//
// Each program is also told when it was started (BRISVANE_STARTUP_TIMES, the
// probe's CLOCK_MONOTONIC time at the fork), so its own start-up marks say
// how long after exec each step came; its standard error goes to a file of
// the probe's, and the median of each mark over the runs is printed at the
// end, for each program that wrote marks.  With FIRST_PAINT_SAVE=PREFIX set,
// the read counted as painted is written to PREFIX-RUN-K.ppm (K the
// program's place in the list), to see what the rule took for the frame.
// A bench tool, never part of the program.
//
//   first_paint_probe --photo PHOTO RUNS PROGRAM [ARGUMENTS...]
//
// Exec to painted photo, for the program and its peers alike: PROGRAM is
// started with its ARGUMENTS and PHOTO (a picture in shades of one magenta,
// made by the script), and the probe reads the whole screen (every fourth
// pixel of every fourth row counted) until a twentieth of it shows that
// magenta.  Then it asks the window (found by _NET_WM_PID) for _NET_WM_PING
// answers, one after the other for a second: the first answer is how long
// the first input after the photo waits, the slowest the worst wait of that
// second (a program that answers no ping shows "-").  Prints one line a run
// and the medians.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdint>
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

// The whole screen, read from the root window: through a shared memory
// segment (MIT-SHM) when the server offers it, else with XGetImage.
class ScreenReader {
public:
    explicit ScreenReader(Display* d)
        : d_(d), width_(DisplayWidth(d, DefaultScreen(d))), height_(DisplayHeight(d, DefaultScreen(d)))
    {
        if (!XShmQueryExtension(d)) return;
        Screen* screen = DefaultScreenOfDisplay(d);
        img_ = XShmCreateImage(d, DefaultVisualOfScreen(screen), unsigned(DefaultDepthOfScreen(screen)), ZPixmap,
                               nullptr, &shm_, unsigned(width_), unsigned(height_));
        if (!img_) return;
        shm_.shmid = shmget(IPC_PRIVATE, size_t(img_->bytes_per_line) * size_t(img_->height), IPC_CREAT | 0600);
        if (shm_.shmid >= 0) {
            shm_.shmaddr = img_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
            shm_.readOnly = False;
            // Marked for removal at once: it goes when both sides detach.
            if (shm_.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(d, &shm_)) {
                XSync(d, False);
                shmctl(shm_.shmid, IPC_RMID, nullptr);
                shared_ = true;
                return;
            }
            shmctl(shm_.shmid, IPC_RMID, nullptr);
        }
        img_->data = nullptr;
        XDestroyImage(img_);
        img_ = nullptr;
    }
    ~ScreenReader()
    {
        if (shared_) {
            XShmDetach(d_, &shm_);
            XSync(d_, False);
            shmdt(shm_.shmaddr);
            img_->data = nullptr;
        }
        if (img_) XDestroyImage(img_);
    }
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    bool Shared() const { return shared_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // Reads the screen as it is now; false when the server gave nothing.
    bool Read()
    {
        if (shared_) return XShmGetImage(d_, DefaultRootWindow(d_), img_, 0, 0, AllPlanes);
        if (img_) XDestroyImage(img_);
        img_ = XGetImage(d_, DefaultRootWindow(d_), 0, 0, unsigned(width_), unsigned(height_), AllPlanes, ZPixmap);
        return img_ != nullptr;
    }
    // Pixel x of row y of the last read as 0xRRGGBB (32-bit pixels of a
    // 24-bit TrueColor screen, as Xvfb's, are read directly).
    uint32_t Pixel(int x, int y) const
    {
        if (img_->bits_per_pixel == 32)
            return reinterpret_cast<const uint32_t*>(img_->data + size_t(y) * size_t(img_->bytes_per_line))[x] &
                   0xFFFFFFu;
        return uint32_t(XGetPixel(img_, x, y)) & 0xFFFFFFu;
    }
    std::vector<uint32_t> Copy() const
    {
        std::vector<uint32_t> all(size_t(width_) * size_t(height_));
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) all[size_t(y) * size_t(width_) + size_t(x)] = Pixel(x, y);
        return all;
    }

private:
    Display* d_;
    int width_, height_;
    XImage* img_ = nullptr;
    XShmSegmentInfo shm_{};
    bool shared_ = false;
};

// A rectangle of the screen, right and bottom exclusive.
struct Area {
    int left = 0, top = 0, right = 0, bottom = 0;
    long Pixels() const { return long(right - left) * long(bottom - top); }
};

// What one read shows over an area against the empty desktop.
struct ScreenChange {
    long changed = 0;  // pixels that differ from the desktop
    long black = 0;    // of them, black ones (every channel below 8)
};

ScreenChange CompareWithDesktop(const ScreenReader& screen, const std::vector<uint32_t>& desktop, const Area& area)
{
    ScreenChange c;
    for (int y = area.top; y < area.bottom; ++y) {
        const uint32_t* base = desktop.data() + size_t(y) * size_t(screen.Width());
        for (int x = area.left; x < area.right; ++x) {
            const uint32_t p = screen.Pixel(x, y);
            const bool isBlack = (p >> 16 & 255) < 8 && (p >> 8 & 255) < 8 && (p & 255) < 8;
            if (p == base[x]) continue;
            ++c.changed;
            c.black += isBlack;
        }
    }
    return c;
}

// Writes the last read as a binary PPM; false when it cannot.
bool SavePpm(const ScreenReader& screen, const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", screen.Width(), screen.Height());
    std::vector<unsigned char> row(size_t(screen.Width()) * 3);
    for (int y = 0; y < screen.Height(); ++y) {
        for (int x = 0; x < screen.Width(); ++x) {
            const uint32_t p = screen.Pixel(x, y);
            row[size_t(x) * 3] = static_cast<unsigned char>(p >> 16);
            row[size_t(x) * 3 + 1] = static_cast<unsigned char>(p >> 8);
            row[size_t(x) * 3 + 2] = static_cast<unsigned char>(p);
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    return std::fclose(f) == 0;
}

// The rule of what counts as painted, and of a black window before it.
bool BlackShown(const ScreenChange& c, const Area& window) { return c.black * 100 >= window.Pixels() * 98; }
bool Painted(const ScreenChange& c, const Area& window)
{
    return (window.Pixels() - c.changed) * 100 <= window.Pixels() && !BlackShown(c, window);
}

// Where window w shows on the screen, when it is mapped: false while it is
// not (or lies off the screen).
bool WindowArea(Display* d, Window w, int screenW, int screenH, Area* area)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return false;
    int x = 0, y = 0;
    Window child;
    if (!XTranslateCoordinates(d, w, a.root, 0, 0, &x, &y, &child)) return false;
    area->left = std::max(0, x);
    area->top = std::max(0, y);
    area->right = std::min(x + a.width, screenW);
    area->bottom = std::min(y + a.height, screenH);
    return area->right > area->left && area->bottom > area->top;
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
double MagentaShare(ScreenReader& screen)
{
    if (!screen.Read()) return 0;
    long hits = 0, total = 0;
    for (int j = 0; j < screen.Height(); j += 4)
        for (int i = 0; i < screen.Width(); i += 4) {
            const uint32_t p = screen.Pixel(i, j);
            const int r = int(p >> 16 & 255), g = int(p >> 8 & 255), b = int(p & 255);
            ++total;
            if (r > g + 50 && b > g + 50 && std::abs(r - b) < 40) ++hits;
        }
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
    ScreenReader screen(d);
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
        // Emptied and written from its start (the offset is shared with the child).
        if (ftruncate(errFd, 0) != 0 || lseek(errFd, 0, SEEK_SET) != 0) return 2;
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
            if (MagentaShare(screen) >= 0.05) {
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

// The start of `program` for one run of the first-frame mode; its standard
// error goes to errFd.
pid_t StartProgram(const std::string& program, int errFd)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::string origin = std::to_string(static_cast<unsigned long long>(now.tv_sec) * 1000000000ull + now.tv_nsec);
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("BRISVANE_STARTUP_TIMES", origin.c_str(), 1);
        dup2(errFd, 2);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

struct ProgramRuns {
    std::string program;
    std::vector<double> painted;
    int blackRuns = 0;
    std::vector<std::string> markOrder;
    std::map<std::string, std::vector<double>> marks;
};

// The first-frame mode: see the head of this file.
int FirstFrameRuns(Display* d, int runs, const std::vector<std::string>& programs)
{
    // A root of a known grey, so that a window showing what lies behind it
    // (no background of its own) leaves the screen as it was.
    const Window rootWindow = DefaultRootWindow(d);
    XSetWindowBackground(d, rootWindow, 0x707070);
    XClearWindow(d, rootWindow);
    XSync(d, False);
    ScreenReader screen(d);
    if (!screen.Read()) {
        std::fprintf(stderr, "the screen cannot be read\n");
        return 2;
    }
    std::printf("screen %d x %d read through %s; painted: the window's area at most 1 %% desktop, not all black\n",
                screen.Width(), screen.Height(), screen.Shared() ? "MIT-SHM" : "XGetImage");
    const std::vector<uint32_t> desktop = screen.Copy();
    const Area whole{0, 0, screen.Width(), screen.Height()};
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    // The programs' standard error, a file of ours for each run.
    const char* tmp = std::getenv("TMPDIR");
    std::string errPath = std::string(tmp && *tmp ? tmp : "/tmp") + "/first-paint-stderr-XXXXXX";
    const int errFd = mkstemp(errPath.data());
    if (errFd < 0) {
        std::fprintf(stderr, "no file for the program's standard error\n");
        return 2;
    }
    const char* save = std::getenv("FIRST_PAINT_SAVE");
    std::vector<ProgramRuns> all;
    for (const std::string& p : programs) all.push_back({p, {}, 0, {}, {}});
    for (int run = 1; run <= runs; ++run) {
        for (size_t k = 0; k < all.size(); ++k) {
            const size_t place = run % 2 ? k : all.size() - 1 - k;
            ProgramRuns& who = all[place];
            // The empty desktop again: the last program's window gone (5 s at most).
            const Clock::time_point waitFrom = Clock::now();
            while (MsSince(waitFrom) < 5000 && (!screen.Read() || CompareWithDesktop(screen, desktop, whole).changed > 0))
                usleep(2000);
            // Emptied and written from its start (the offset is shared with the child).
            if (ftruncate(errFd, 0) != 0 || lseek(errFd, 0, SEEK_SET) != 0) return 2;
            const Clock::time_point start = Clock::now();
            const pid_t pid = StartProgram(who.program, errFd);
            if (pid < 0) return 2;
            Window w = 0;
            double mapped = -1, changed = -1, painted = -1;
            bool black = false;
            // Reads about every millisecond for 60 s at most.
            while (MsSince(start) < 60000) {
                int status;
                if (waitpid(pid, &status, WNOHANG) == pid) break;
                if (!w) w = FindWindow(d, rootWindow, pid, pidAtom);
                Area window;
                const bool shown = w && WindowArea(d, w, screen.Width(), screen.Height(), &window);
                if (!screen.Read()) break;
                const double at = MsSince(start);
                if (shown && mapped < 0) mapped = at;
                if (changed < 0 && CompareWithDesktop(screen, desktop, whole).changed > 0) changed = at;
                if (shown) {
                    const ScreenChange c = CompareWithDesktop(screen, desktop, window);
                    if (Painted(c, window)) {
                        painted = at;
                        if (save && *save)
                            SavePpm(screen, std::string(save) + "-" + std::to_string(run) + "-" +
                                                std::to_string(place + 1) + ".ppm");
                        break;
                    }
                    black = black || BlackShown(c, window);
                }
                usleep(1000);
            }
            kill(pid, SIGTERM);
            int status;
            waitpid(pid, &status, 0);
            XSync(d, False);
            ReadMarks(errPath, &who.markOrder, &who.marks);
            if (painted < 0) {
                std::printf("run %d %s: no painted frame seen\n", run, who.program.c_str());
                continue;
            }
            who.painted.push_back(painted);
            who.blackRuns += black;
            std::printf("run %d %s: mapped %.1f ms, first pixel changed %.1f ms, painted %.1f ms%s\n", run,
                        who.program.c_str(), mapped, changed, painted, black ? ", black seen before it" : "");
            std::fflush(stdout);
        }
    }
    close(errFd);
    unlink(errPath.c_str());
    for (const ProgramRuns& who : all) {
        if (who.markOrder.empty()) continue;
        std::printf("%s: its own marks, ms after exec (median over the runs that reached them):\n", who.program.c_str());
        for (const std::string& what : who.markOrder)
            std::printf("  %8.1f  %s\n", Median(who.marks.at(what)), what.c_str());
    }
    int result = 0;
    for (const ProgramRuns& who : all) {
        if (who.painted.empty()) {
            result = 1;
            continue;
        }
        std::vector<double> sorted = who.painted;
        std::sort(sorted.begin(), sorted.end());
        std::printf("%s: exec to first frame over %zu runs: median %.1f ms, min %.1f ms, max %.1f ms; black seen in %d run(s)",
                    who.program.c_str(), sorted.size(), Median(sorted), sorted.front(), sorted.back(), who.blackRuns);
        if (&who != &all.front() && !all.front().painted.empty())
            std::printf("; median / first program's %.2f", Median(sorted) / Median(all.front().painted));
        std::printf("\n");
    }
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool photo = argc >= 5 && std::string(argv[1]) == "--photo";
    if (!photo && (argc < 3 || std::atoi(argv[1]) < 1)) {
        std::fprintf(stderr, "usage: %s RUNS PROGRAM [PROGRAM...] | --photo PHOTO RUNS PROGRAM [ARGUMENTS...]\n",
                     argv[0]);
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    const int result = photo ? PhotoRuns(d, argv[2], std::max(1, std::atoi(argv[3])), argv + 4)
                             : FirstFrameRuns(d, std::atoi(argv[1]), std::vector<std::string>(argv + 2, argv + argc));
    XCloseDisplay(d);
    return result;
}
