// The end-to-end scripts' eyes: one X client that stays connected for the
// whole script and answers questions about the screen in milliseconds, in
// place of an ImageMagick process per look.  It reads one command a line on
// stdin and writes one answer a line on stdout:
//
//   shot WID FILE            the window's part of the screen (what is shown
//                            there, menus and dialogs over it included) is
//                            kept as FILE's picture and written to FILE (a
//                            PNG); "ok", or "fail" when there is no such
//                            window.
//   still WID FILE           as shot, then "same" when the picture equals
//                            the one kept for FILE before and has not
//                            changed for a quarter of a second (a window
//                            that fades or draws in steps is not taken for
//                            one at rest between two steps), "changed"
//                            when not (or when FILE was written by anyone
//                            else since).
//   box R,G,B FUZZ FILE [X Y W H]
//                            the box ("WxH+X+Y", picture coordinates) of
//                            the pixels of FILE's picture within X, Y, W, H
//                            whose colour lies within FUZZ per cent of
//                            R,G,B (as ImageMagick's -fuzz measures
//                            it); "0x0+0+0"
//                            where there is none; "unknown" when FILE's
//                            picture was not taken here.
//   pixel X Y FILE           "R,G,B" of one pixel, or "unknown".
//   count R,G,B FUZZ FILE X Y W H
//                            how many pixels of the part X, Y, W, H of
//                            FILE (clipped to it) lie within FUZZ per cent
//                            of R,G,B; "unknown" for a part outside it.
//   graytrim PERCENT FILE X Y W H
//                            ImageMagick's '%@' of the part X, Y, W, H of
//                            FILE turned grey (-colorspace gray) and made
//                            white where lighter than PERCENT per cent,
//                            black elsewhere (-threshold PERCENT%).
//   size FILE                "WxH" of the picture, or "unknown".
//   trimbox R,G,B FUZZ FILE X Y W H
//                            what ImageMagick's '%@' says of the part X, Y,
//                            W, H of FILE painted white where the colour
//                            lies within FUZZ per cent of R,G,B (or is
//                            255,0,255) and black elsewhere: its trim box, measured from that
//                            mask's corners as ImageMagick measures it (a
//                            row's box is "Wx0+X+0").
//   crop FILE X Y W H OUT    the part X, Y, W, H of FILE (clipped to it) into
//                            OUT, kept as OUT's picture; "ok".
//   sample PERCENT FILE OUT  FILE scaled to PERCENT per cent by picking
//                            pixels (ImageMagick's -sample) into OUT, kept
//                            as OUT's picture; "ok".
//   diff A B                 how many pixels of A and B differ (ImageMagick's
//                            compare -metric AE without fuzz).
//   mean FILE                the mean grey of FILE in thousandths, truncated
//                            (-colorspace gray -format '%[fx:int(mean*1000)]').
//   ping WID N               when the window carries _BRISVANE_TRACE_PING (the
//                            program's trace is on), sends it a client
//                            message of that type holding N, after all the
//                            input other clients sent before: "sent"; "none"
//                            for a window that does not answer pings.
//   taken WID N              "yes" once the window's _BRISVANE_TRACE_TAKEN
//                            holds N or later (the program has dispatched
//                            everything that came before ping N), else "no".
//
// A command on a FILE that was not taken here reads FILE when it is an
// 8-bit RGB PNG without transparency (a copy of a shot, a crop); else, and
// for pictures of different sizes or parts outside the picture, the answer
// is "unknown" and the script asks ImageMagick.
//
// Usage: screen_probe   (on $DISPLAY; ends at the end of its input)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <png.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>

#include <csetjmp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// How long a picture stays the same before the window counts as at rest.
constexpr std::chrono::milliseconds kRest{250};

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top down
    std::chrono::steady_clock::time_point since;  // first seen like this
    timespec written{};        // FILE's modification time, inode and size after our write
    ino_t inode = 0;
    off_t bytes = 0;
    bool operator==(const Picture& o) const { return width == o.width && height == o.height && rgb == o.rgb; }
};

int ShiftOf(unsigned long mask)
{
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

int Channel(unsigned long pixel, unsigned long mask)
{
    if (!mask) return 0;
    const unsigned long v = (pixel & mask) >> ShiftOf(mask);
    const unsigned long max = mask >> ShiftOf(mask);
    return max == 255 ? static_cast<int>(v) : static_cast<int>((v * 255 + max / 2) / max);
}

// What the screen shows where the window lies, clipped to the screen.
// The window's number-valued property `name`, when it has one.
std::optional<long> NumberProperty(Display* d, Window wid, const char* name)
{
    const Atom atom = XInternAtom(d, name, True);
    if (atom == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // A window gone meanwhile answers no property (the error is ignored).
    const int got = XGetWindowProperty(d, wid, atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data);
    std::optional<long> value;
    if (got == Success && type == XA_CARDINAL && format == 32 && items == 1 && data)
        value = *reinterpret_cast<const long*>(data);
    if (data) XFree(data);
    return value;
}

// Sends the window a ping when it says (by its property) that it answers.
bool Ping(Display* d, Window wid, long n)
{
    const Atom ping = XInternAtom(d, "_BRISVANE_TRACE_PING", True);
    if (ping == None || !NumberProperty(d, wid, "_BRISVANE_TRACE_PING")) return false;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = wid;
    ev.xclient.message_type = ping;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = n;
    if (!XSendEvent(d, wid, False, NoEventMask, &ev)) return false;
    XSync(d, False);
    return true;
}

// The screen's pixels through a shared memory segment the X server writes
// into (a look costs no copy of the screen through the socket, on either
// side); empty when the server cannot share memory with us, and then looks
// go through the socket.
class SharedScreen {
public:
    // The server lets go of the segment when the connection closes.
    ~SharedScreen()
    {
        if (info_.shmaddr && info_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(info_.shmaddr);
    }
    // The part W x H at X, Y of the root window; null when the shared way is
    // not open (the caller reads through the socket).
    XImage* Get(Display* d, int x, int y, int w, int h)
    {
        if (!Open(d)) return nullptr;
        Visual* visual = DefaultVisual(d, DefaultScreen(d));
        XImage* img = XShmCreateImage(d, visual, static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))), ZPixmap,
                                      info_.shmaddr, &info_, static_cast<unsigned>(w), static_cast<unsigned>(h));
        if (!img) return nullptr;
        if (static_cast<size_t>(img->bytes_per_line) * static_cast<size_t>(h) > bytes_ ||
            !XShmGetImage(d, DefaultRootWindow(d), img, x, y, AllPlanes)) {
            Release(img);
            return nullptr;
        }
        return img;
    }
    // An image from Get: its pixels stay in the segment.
    static void Release(XImage* img)
    {
        img->data = nullptr;
        XDestroyImage(img);
    }

private:
    static inline bool failed_ = false;
    bool Open(Display* d)
    {
        if (tried_) return attached_;
        tried_ = true;
        if (!XShmQueryExtension(d)) return false;
        XWindowAttributes ra;
        if (!XGetWindowAttributes(d, DefaultRootWindow(d), &ra) || ra.width <= 0 || ra.height <= 0) return false;
        // Room for the whole screen at four bytes a pixel.
        bytes_ = static_cast<size_t>(ra.width) * static_cast<size_t>(ra.height) * 4;
        info_.shmid = shmget(IPC_PRIVATE, bytes_, IPC_CREAT | 0600);
        if (info_.shmid < 0) return false;
        info_.shmaddr = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
        // Marked for removal at once: it goes when both sides have let go.
        shmctl(info_.shmid, IPC_RMID, nullptr);
        if (info_.shmaddr == reinterpret_cast<char*>(-1)) return false;
        info_.readOnly = False;
        // A server that cannot reach the segment answers the attach with an
        // error, caught here.
        failed_ = false;
        XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) {
            failed_ = true;
            return 0;
        });
        const Status ok = XShmAttach(d, &info_);
        XSync(d, False);
        XSetErrorHandler(before);
        attached_ = ok && !failed_;
        return attached_;
    }
    XShmSegmentInfo info_{};
    size_t bytes_ = 0;
    bool tried_ = false, attached_ = false;
};

bool Grab(Display* d, Window wid, Picture& out, SharedScreen& shared)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, wid, &a)) return false;
    const Window root = DefaultRootWindow(d);
    int rx = 0, ry = 0;
    Window child;
    if (!XTranslateCoordinates(d, wid, root, 0, 0, &rx, &ry, &child)) return false;
    XWindowAttributes ra;
    XGetWindowAttributes(d, root, &ra);
    const int x0 = std::max(rx, 0), y0 = std::max(ry, 0);
    const int x1 = std::min(rx + a.width, ra.width), y1 = std::min(ry + a.height, ra.height);
    if (x1 <= x0 || y1 <= y0) return false;
    XImage* img = shared.Get(d, x0, y0, x1 - x0, y1 - y0);
    const bool inShared = img != nullptr;
    if (!img)
        img = XGetImage(d, root, x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0), AllPlanes,
                        ZPixmap);
    if (!img) return false;
    out.width = x1 - x0;
    out.height = y1 - y0;
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    const bool plain = img->bits_per_pixel == 32 && img->red_mask == 0xff0000 && img->green_mask == 0xff00 &&
                       img->blue_mask == 0xff && img->byte_order == LSBFirst;
    uint8_t* o = out.rgb.data();
    for (int y = 0; y < out.height; ++y) {
        if (plain) {
            const auto* row = reinterpret_cast<const uint8_t*>(img->data + static_cast<size_t>(y) * img->bytes_per_line);
            for (int x = 0; x < out.width; ++x, row += 4) {
                *o++ = row[2];
                *o++ = row[1];
                *o++ = row[0];
            }
        } else {
            for (int x = 0; x < out.width; ++x) {
                const unsigned long p = XGetPixel(img, x, y);
                *o++ = static_cast<uint8_t>(Channel(p, img->red_mask));
                *o++ = static_cast<uint8_t>(Channel(p, img->green_mask));
                *o++ = static_cast<uint8_t>(Channel(p, img->blue_mask));
            }
        }
    }
    if (inShared) SharedScreen::Release(img);
    else XDestroyImage(img);
    return true;
}

// FILE as a PNG, quickly compressed: the scripts' other tools and the tests
// themselves read it.
bool Write(const std::string& file, Picture& p)
{
    const std::string part = file + ".part";
    FILE* f = std::fopen(part.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    volatile bool ok = png && info;  // read after a longjmp
    if (ok && setjmp(png_jmpbuf(png))) ok = false;
    else if (ok) {
        png_init_io(png, f);
        png_set_compression_level(png, 1);
        png_set_filter(png, 0, PNG_FILTER_NONE);
        png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < p.height; ++y)
            png_write_row(png, p.rgb.data() + static_cast<size_t>(y) * p.width * 3);
        png_write_end(png, nullptr);
    }
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    if (std::fclose(f) != 0 || !ok || std::rename(part.c_str(), file.c_str()) != 0) {
        std::remove(part.c_str());
        return false;
    }
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0) return false;
    p.written = st.st_mtim;
    p.inode = st.st_ino;
    p.bytes = st.st_size;
    return true;
}

// Whether FILE still holds what we wrote there.
bool Current(const std::string& file, const Picture& p)
{
    struct stat st{};
    return ::stat(file.c_str(), &st) == 0 && st.st_mtim.tv_sec == p.written.tv_sec &&
           st.st_mtim.tv_nsec == p.written.tv_nsec && st.st_ino == p.inode && st.st_size == p.bytes;
}

// Whether colour q lies within FUZZ per cent of r, g, b as ImageMagick's
// -fuzz measures it.
bool Near(const uint8_t* q, int r, int g, int b, double limit)
{
    const double dr = q[0] - r, dg = q[1] - g, db = q[2] - b;
    return dr * dr + dg * dg + db * db <= limit;
}

// ImageMagick's -fuzz on RGB: the summed squares of the channels'
// differences within three times the square of the fuzz; 0 means equal.
// ImageMagick takes a percentage of one more than its top level (65536 on
// its 16-bit scale), here on the 8-bit one.
double FuzzLimit(double fuzzPercent)
{
    const double fuzz = fuzzPercent / 100.0 * 65536.0 / 257.0;
    return fuzzPercent > 0 ? 3.0 * fuzz * fuzz : 0.0;
}

std::string Box(const Picture& p, int r, int g, int b, double fuzzPercent, int cx, int cy, int cw, int ch)
{
    const double limit = FuzzLimit(fuzzPercent);
    const int x0 = std::max(cx, 0), y0 = std::max(cy, 0);
    const int x1 = std::min(cx + cw, p.width), y1 = std::min(cy + ch, p.height);
    int left = x1, top = y1, right = -1, bottom = -1;
    for (int y = y0; y < y1; ++y) {
        const uint8_t* q = p.rgb.data() + (static_cast<size_t>(y) * p.width + x0) * 3;
        for (int x = x0; x < x1; ++x, q += 3) {
            if (!Near(q, r, g, b, limit)) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return "0x0+0+0";
    return std::to_string(right - left + 1) + "x" + std::to_string(bottom - top + 1) + "+" + std::to_string(left) +
           "+" + std::to_string(top);
}


// FILE's picture when FILE is an 8-bit RGB PNG without transparency; false
// for any other file, which ImageMagick then reads.
bool Load(const std::string& file, Picture& out)
{
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info;
    if (ok && setjmp(png_jmpbuf(png))) ok = false;
    else if (ok) {
        png_init_io(png, f);
        png_read_info(png, info);
        const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
        ok = png_get_bit_depth(png, info) == 8 && png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB &&
             !png_get_valid(png, info, PNG_INFO_tRNS) && png_get_interlace_type(png, info) == PNG_INTERLACE_NONE &&
             w > 0 && h > 0 && w <= 1u << 15 && h <= 1u << 15;
        if (ok) {
            out.width = static_cast<int>(w);
            out.height = static_cast<int>(h);
            out.rgb.assign(static_cast<size_t>(w) * h * 3, 0);
            for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, out.rgb.data() + static_cast<size_t>(y) * w * 3, nullptr);
            png_read_end(png, nullptr);
        }
    }
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    std::fclose(f);
    if (!ok) return false;
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0) return false;
    out.written = st.st_mtim;
    out.inode = st.st_ino;
    out.bytes = st.st_size;
    return true;
}

// The part X, Y, W, H clipped to the picture; false when nothing is left.
bool Clip(const Picture& p, int& x, int& y, int& w, int& h)
{
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x >= p.width || y >= p.height) return false;
    w = std::min(w, p.width - x);
    h = std::min(h, p.height - y);
    return true;
}

// ImageMagick's bounding box ('%@') of a black and white mask: the left and
// top from the pixels unlike the top left corner, the right from those
// unlike the top right one, the bottom from those unlike the bottom left
// one; a box without width or height is given as found.
std::string TrimBox(const std::vector<uint8_t>& mask, int w, int h)
{
    const uint8_t c0 = mask[0], c1 = mask[static_cast<size_t>(w) - 1],
                  c2 = mask[static_cast<size_t>(h - 1) * w];
    long left = w, top = h, right = 0, bottom = 0;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = mask.data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            if (row[x] != c0) {
                left = std::min<long>(left, x);
                top = std::min<long>(top, y);
            }
            if (row[x] != c1) right = std::max<long>(right, x);
            if (row[x] != c2) bottom = std::max<long>(bottom, y);
        }
    }
    if (right != 0 && bottom != 0) {
        right -= left - 1;
        bottom -= top - 1;
    }
    return std::to_string(right) + "x" + std::to_string(bottom) + "+" + std::to_string(left) + "+" +
           std::to_string(top);
}

// The scripts' ImageMagick masks paint the matching pixels 255,0,255 first,
// so a pixel of that colour counts as matching.
bool Magenta(const uint8_t* q) { return q[0] == 255 && q[1] == 0 && q[2] == 255; }

std::string Trim(const Picture& p, int r, int g, int b, double fuzzPercent, int x, int y, int w, int h)
{
    if (!Clip(p, x, y, w, h)) return "unknown";
    const double limit = FuzzLimit(fuzzPercent);
    std::vector<uint8_t> mask(static_cast<size_t>(w) * h);
    for (int j = 0; j < h; ++j) {
        const uint8_t* q = p.rgb.data() + (static_cast<size_t>(y + j) * p.width + x) * 3;
        for (int i = 0; i < w; ++i, q += 3) mask[static_cast<size_t>(j) * w + i] = Near(q, r, g, b, limit) || Magenta(q) ? 0 : 1;
    }
    return TrimBox(mask, w, h);
}

// ImageMagick's grey of a pixel (-colorspace gray, 16 bits a channel):
// its Rec. 709 luma rounded to a level.
double GreyLevel(const uint8_t* q)
{
    return std::floor(0.212656 * (q[0] * 257.0) + 0.715158 * (q[1] * 257.0) + 0.072186 * (q[2] * 257.0) + 0.5);
}

std::string CountNear(const Picture& p, int r, int g, int b, double fuzzPercent, int x, int y, int w, int h)
{
    if (!Clip(p, x, y, w, h)) return "unknown";
    const double limit = FuzzLimit(fuzzPercent);
    size_t n = 0;
    for (int j = 0; j < h; ++j) {
        const uint8_t* q = p.rgb.data() + (static_cast<size_t>(y + j) * p.width + x) * 3;
        for (int i = 0; i < w; ++i, q += 3) n += Near(q, r, g, b, limit) ? 1 : 0;
    }
    return std::to_string(n);
}

// -threshold makes a level white when it lies above PERCENT per cent of
// the top level.
std::string GreyTrim(const Picture& p, double percent, int x, int y, int w, int h)
{
    if (!Clip(p, x, y, w, h)) return "unknown";
    const double threshold = 65535.0 * percent / 100.0;
    std::vector<uint8_t> mask(static_cast<size_t>(w) * h);
    for (int j = 0; j < h; ++j) {
        const uint8_t* q = p.rgb.data() + (static_cast<size_t>(y + j) * p.width + x) * 3;
        for (int i = 0; i < w; ++i, q += 3) mask[static_cast<size_t>(j) * w + i] = GreyLevel(q) > threshold ? 1 : 0;
    }
    return TrimBox(mask, w, h);
}

// ImageMagick's -sample PERCENT%: the size rounded to the nearest pixel,
// each pixel taken from just before the middle of the part it stands for
// (the top left one of a 2 x 2 block at 50%).
constexpr double kSampleOffset = 0.5 - 1.0e-12;

Picture Sample(const Picture& p, double percent)
{
    Picture out;
    out.width = std::max(1, static_cast<int>(std::floor(p.width * percent / 100.0 + 0.5)));
    out.height = std::max(1, static_cast<int>(std::floor(p.height * percent / 100.0 + 0.5)));
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    std::vector<int> from(static_cast<size_t>(out.width));
    for (int x = 0; x < out.width; ++x)
        from[static_cast<size_t>(x)] = static_cast<int>(((x + kSampleOffset) * p.width) / out.width);
    uint8_t* o = out.rgb.data();
    for (int y = 0; y < out.height; ++y) {
        const int sy = static_cast<int>(((y + kSampleOffset) * p.height) / out.height);
        const uint8_t* row = p.rgb.data() + static_cast<size_t>(sy) * p.width * 3;
        for (int x = 0; x < out.width; ++x, o += 3) std::copy_n(row + static_cast<size_t>(from[static_cast<size_t>(x)]) * 3, 3, o);
    }
    return out;
}

std::string Difference(const Picture& a, const Picture& b)
{
    if (a.width != b.width || a.height != b.height) return "unknown";
    size_t n = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3)
        if (a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2]) ++n;
    return std::to_string(n);
}

// ImageMagick (16 bits a channel) turns each pixel into its Rec. 709 luma,
// rounded to a level, and gives the mean of those levels on a 0..1 scale.
std::string MeanGrey(const Picture& p)
{
    double sum = 0;
    for (size_t i = 0; i < p.rgb.size(); i += 3) {
        const double luma = 0.212656 * (p.rgb[i] * 257.0) + 0.715158 * (p.rgb[i + 1] * 257.0) +
                            0.072186 * (p.rgb[i + 2] * 257.0);
        sum += std::floor(luma + 0.5);
    }
    const double mean = sum / (static_cast<double>(p.rgb.size() / 3)) / 65535.0;
    return std::to_string(static_cast<long>(mean * 1000.0));
}

}  // namespace

int main()
{
    // Without a display the probe still answers on picture files.
    Display* d = XOpenDisplay(nullptr);
    // A window that has gone (the program ended) answers "fail" or "none";
    // Xlib's default handler would end the probe.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    std::map<std::string, Picture> pictures, read;
    SharedScreen shared;
    // FILE's picture: the one taken here, else FILE read afresh (a copy
    // made twice within the clock's tick at the same size would pass for
    // the first), kept apart, so that `still` compares only with what it
    // took itself.
    auto look = [&](const std::string& file) -> const Picture* {
        auto it = pictures.find(file);
        if (it != pictures.end() && Current(file, it->second)) return &it->second;
        Picture p;
        if (!Load(file, p)) return nullptr;
        return &(read[file] = std::move(p));
    };
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command, answer = "unknown";
        in >> command;
        if (command == "shot" || command == "still") {
            unsigned long wid = 0;
            std::string file;
            in >> wid >> file;
            Picture now;
            if (!d || !wid || file.empty() || !Grab(d, static_cast<Window>(wid), now, shared)) {
                answer = "fail";
            } else {
                auto it = pictures.find(file);
                const bool same = it != pictures.end() && Current(file, it->second) && it->second == now;
                now.since = same ? it->second.since : std::chrono::steady_clock::now();
                const bool atRest = same && std::chrono::steady_clock::now() - now.since >= kRest;
                // An unchanged picture is in FILE already: only a change
                // is written (most looks of a wait see the same screen).
                if (same) {
                    now.written = it->second.written;
                    now.inode = it->second.inode;
                    now.bytes = it->second.bytes;
                }
                if (!same && !Write(file, now)) answer = "fail";
                else if (command == "shot") answer = "ok";
                else answer = atRest ? "same" : "changed";
                pictures[file] = std::move(now);
            }
        } else if (command == "box") {
            std::string colour, file;
            double fuzz = 0;
            in >> colour >> fuzz >> file;
            int r = 0, g = 0, b = 0;
            auto it = pictures.find(file);
            if (std::sscanf(colour.c_str(), "%d,%d,%d", &r, &g, &b) == 3 && it != pictures.end() &&
                Current(file, it->second)) {
                int x = 0, y = 0, w = it->second.width, h = it->second.height;
                in >> x >> y >> w >> h;
                answer = Box(it->second, r, g, b, fuzz, x, y, w, h);
            }
        } else if (command == "pixel") {
            int x = -1, y = -1;
            std::string file;
            in >> x >> y >> file;
            auto it = pictures.find(file);
            if (it != pictures.end() && Current(file, it->second) && x >= 0 && y >= 0 && x < it->second.width &&
                y < it->second.height) {
                const uint8_t* q = it->second.rgb.data() + (static_cast<size_t>(y) * it->second.width + x) * 3;
                answer = std::to_string(q[0]) + "," + std::to_string(q[1]) + "," + std::to_string(q[2]);
            }
        } else if (command == "count" || command == "trimbox") {
            // "<r,g,b> <fuzz %> <file> <x> <y> <w> <h>": the pixels near the
            // colour in the box, counted or bounded.
            std::string colour, file;
            double fuzz = 0;
            int r = 0, g = 0, b = 0, x = 0, y = 0, w = 0, h = 0;
            in >> colour >> fuzz >> file >> x >> y >> w >> h;
            const Picture* p = in ? look(file) : nullptr;
            if (p && std::sscanf(colour.c_str(), "%d,%d,%d", &r, &g, &b) == 3)
                answer = command == "count" ? CountNear(*p, r, g, b, fuzz, x, y, w, h)
                                            : Trim(*p, r, g, b, fuzz, x, y, w, h);
        } else if (command == "graytrim") {
            std::string file;
            double percent = 0;
            int x = 0, y = 0, w = 0, h = 0;
            in >> percent >> file >> x >> y >> w >> h;
            const Picture* p = in ? look(file) : nullptr;
            if (p) answer = GreyTrim(*p, percent, x, y, w, h);
        } else if (command == "size") {
            std::string file;
            in >> file;
            auto it = pictures.find(file);
            if (it != pictures.end() && Current(file, it->second))
                answer = std::to_string(it->second.width) + "x" + std::to_string(it->second.height);
        } else if (command == "crop") {
            std::string file, out;
            int x = 0, y = 0, w = 0, h = 0;
            in >> file >> x >> y >> w >> h >> out;
            const Picture* p = in ? look(file) : nullptr;
            if (p && Clip(*p, x, y, w, h)) {
                Picture part;
                part.width = w;
                part.height = h;
                part.rgb.reserve(static_cast<size_t>(w) * h * 3);
                for (int j = 0; j < h; ++j) {
                    const auto row = p->rgb.begin() + static_cast<std::ptrdiff_t>((static_cast<size_t>(y + j) * p->width + x) * 3);
                    part.rgb.insert(part.rgb.end(), row, row + static_cast<std::ptrdiff_t>(w) * 3);
                }
                part.since = std::chrono::steady_clock::now();
                if (Write(out, part)) {
                    answer = "ok";
                    pictures[out] = std::move(part);
                }
            }
        } else if (command == "sample") {
            double percent = 0;
            std::string file, out;
            in >> percent >> file >> out;
            const Picture* p = in && percent > 0 && percent <= 100 ? look(file) : nullptr;
            if (p) {
                Picture part = Sample(*p, percent);
                part.since = std::chrono::steady_clock::now();
                if (Write(out, part)) {
                    answer = "ok";
                    pictures[out] = std::move(part);
                }
            }
        } else if (command == "diff") {
            std::string a, b;
            in >> a >> b;
            const Picture* pa = look(a);
            const Picture* pb = pa ? look(b) : nullptr;
            if (pa && pb) answer = Difference(*pa, *pb);
        } else if (command == "mean") {
            std::string file;
            in >> file;
            if (const Picture* p = look(file)) answer = MeanGrey(*p);
        } else if (command == "ping") {
            unsigned long wid = 0;
            long n = 0;
            in >> wid >> n;
            answer = in && d && wid && Ping(d, static_cast<Window>(wid), n) ? "sent" : "none";
        } else if (command == "taken") {
            unsigned long wid = 0;
            long n = 0;
            in >> wid >> n;
            const std::optional<long> taken =
                in && d && wid ? NumberProperty(d, static_cast<Window>(wid), "_BRISVANE_TRACE_TAKEN") : std::nullopt;
            answer = taken && *taken >= n ? "yes" : "no";
        }
        std::cout << answer << std::endl;
    }
    if (d) XCloseDisplay(d);
    return 0;
}
