/*
 * Shows one photo of a path list at a time and turns mouse, wheel and key input into steps, zooms,
 * pans and closing. A caller fills the list, calls ShowPath to load a photo and then AnimateOpen
 * to put it on screen; LoadCurrent gets pixels through LoadInto, from the decoder thread's results
 * or by decoding at once, and TakePhoto installs them. `state` tells Draw what to paint, while
 * `zoom` and `visiblePart` tell DrawImage which photo pixels to scale. DrawImage in turn records
 * photoRect and photoPixels, on which hit tests and panning rely. The sprite's lock guards the
 * photo and view, and decodeLock guards the work shared with the decoder thread.
 */
#include "shell/album/CSAlbumPreview.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "core/edition/Edition.h"
#include "core/codec/ImageFile.h"
#include "core/kernels/ImageResample.h"
#include "platform/files/FileSystem.h"
#include "platform/system/SystemInfo.h"
#include "platform/window/VirtualKeys.h"
#include "platform/system/WideString.h"
#include "platform/window/WindowBackend.h"
#include "ui/skin/CUIPainter.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/sprites/DeviceUnits.h"
#include "ui/window/window/CRenderWindow.h"

// SetZoom relies on the ascending order: zooming in takes the first factor above the current one,
// zooming out the last one below it. From a fitted zoom of 0.4 that is 0.5 or 0.333333333. The
// ends must agree with kMinZoom and kMaxZoom.
const double CSAlbumPreview::kZoomTable[kZoomCount] = {0.1, 0.25, 0.333333333, 0.5, 0.66666666666, 1, 2, 3,
                                                       4,   5,    6,           7,   8,             9, 10, 20};

namespace {

constexpr uint32_t kBackdropAlpha = 192;
constexpr uint32_t kOpeningBackdropAlpha = 160;
constexpr uint32_t kOutlineColor = 0xE6E6E6;
constexpr int kOutlineAlpha = 128;
// AnimateOpen divides by kOpeningSteps - 1, so there must be at least two steps. Nine steps of 50
// ms take about 450 ms.
constexpr int kOpeningSteps = 9;
constexpr uint32_t kOpeningStepMs = 50;
constexpr uint32_t kClosingMs = 30;
constexpr int kClickSlack = 5;   // a press moved less than this is a click
constexpr int kSwipeLength = 80; // a press moved more than this is a swipe
// The cursor's hot spot in units, scaled by Dens() to match the larger cursor pictures.
constexpr int kCursorHot = 16;

// The photo's own size filled in where the decoder left it out.
void CompleteSize(CSAlbumPreview::DecodedPhoto& d)
{
    if (d.fullWidth <= 0 || d.fullHeight <= 0) {
        d.fullWidth = d.picture.width;
        d.fullHeight = d.picture.height;
    }
}

// True when a decoded photo holds every pixel of its fitted view in a box
// (a box of zero width or height: the whole photo).
bool CoversFit(const CSAlbumPreview::DecodedPhoto& d, int32_t boxWidth, int32_t boxHeight)
{
    // A whole picture serves any box, including the 0 x 0 one.
    if (d.picture.width >= d.fullWidth && d.picture.height >= d.fullHeight) return true;
    int32_t w = 0, h = 0;
    FittedDecodeSize(d.fullWidth, d.fullHeight, boxWidth, boxHeight, &w, &h);
    return w <= d.picture.width && h <= d.picture.height;
}

}  // namespace

CSAlbumPreview::CSAlbumPreview()
{
    kind = SPK_INPUT | 1;
    // The default decoder ignores the stop flag, so a decode under way runs to its end before
    // StopDecoder can return. A replacement may watch the flag to end sooner.
    decode = [](const std::u16string& path, int32_t boxWidth, int32_t boxHeight, DecodedPhoto* dest,
                const std::atomic<bool>&) {
        return LoadImageFileForBox(path, boxWidth, boxHeight, &dest->picture, &dest->fullWidth, &dest->fullHeight);
    };
}

// The thread must be joined before the members go: it uses them, and destroying a joinable
// std::thread ends the program.
CSAlbumPreview::~CSAlbumPreview() { StopDecoder(); }

void CSAlbumPreview::Log(const std::string& line)
{
    if (log) log(line);
}

int CSAlbumPreview::OnCreate()
{
    viewArea = Rect(0, 0, Width(), Height());
    // The cursors over the previous and next zones (a skin's own first);
    // without them the arrow.  On a high-density screen the 2x set's.
    const CUIPainter& painter = UIResource().Painter();
    // Any density above 1 uses set 2.
    const int set = Dens() > 1 ? 2 : 1;
    for (auto [image, name] : {std::pair{&previousCursor, u"prevcursor.png"}, std::pair{&nextCursor, u"nextcursor.png"}})
        if (!image->LoadFile(painter.GetSkinPath(name, set))) image->LoadFile(painter.GetBasicPath(name, set));
    return 1;
}

// Takes the sprite's lock even when the caller holds it, as AnimateOpen does, so the lock has to
// be one that a thread can take again. Zoom and visiblePart are left alone; AnimateOpen refits
// them when the opening ends.
void CSAlbumPreview::SetPosition(int x, int y, int width, int height)
{
    CriticalLock g(lock);
    CSprite::SetPosition(x, y, width, height);
    viewArea = Rect(0, 0, width, height);
    wholeDirty = 1;
}

// The decoder ends before the base class releases the sprite. StopDecoder is final, so no photo is
// decoded ahead after this.
void CSAlbumPreview::Release(int flag)
{
    StopDecoder();
    CMessageSprite::Release(flag);
}

// Gives an empty string when `current` points outside the list, as it does for an empty list.
std::u16string CSAlbumPreview::CurrentPath() const
{
    return current >= 0 && static_cast<size_t>(current) < paths.size() ? paths[size_t(current)] : std::u16string();
}

// Blocks the calling thread. Callers must not hold the sprite's lock here, or the render thread
// could not draw the step being waited for.
void CSAlbumPreview::Pause(uint32_t ms)
{
    if (pause) {
        pause(ms);
        return;
    }
    // Until the window's clock has moved on by `ms`, and never longer than
    // that in real time.
    WindowBackend* backend = window ? window->Backend() : nullptr;
    const uint32_t start = backend ? backend->NowMs() : 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is
        // 0x20, or 32 ms.
        if (backend && backend->NowMs() - start >= ms) return;
        SleepMs(2);
    }
}

// ------------------------------------------------------------------ paths

void CSAlbumPreview::ClearPaths()
{
    // Just the list is emptied; the photo held stays until another is loaded.
    CriticalLock g(lock);
    paths.clear();
    current = 0;
    currentGone = 0;
}

void CSAlbumPreview::AddPath(std::u16string_view path)
{
    CriticalLock g(lock);
    // ShowPath cuts its argument to the same length, so an overlong path still finds its entry.
    // Duplicates are kept, and ShowPath picks the first of them.
    paths.emplace_back(path.substr(0, std::min<size_t>(path.size(), kPathUnits)));
}

int CSAlbumPreview::ShowPath(std::u16string_view path)
{
    const std::u16string_view wanted = path.substr(0, std::min<size_t>(path.size(), kPathUnits));
    const auto it = std::find(paths.begin(), paths.end(), wanted);
    if (it != paths.end()) current = static_cast<int>(it - paths.begin());
    else if (current < 0 || static_cast<size_t>(current) >= paths.size()) return 0;
    currentGone = 0;
    if (window) window->ShowProgress(Rect{});
    const int loaded = LoadCurrent();
    if (window) window->HideProgress();
    Log("preview: show " + ToUtf8(CurrentPath()) + (loaded ? "" : " (not loaded)"));
    // The neighbours are requested after the load, so the worker does not compete with the photo
    // the user is waiting for.
    if (loaded) RequestNeighbours();
    return loaded;
}

// Gets a photo for the box, first from `ready`, else by decoding on the calling thread. `dest` is
// written only on success, so a failure leaves the caller's photo alone.
int CSAlbumPreview::LoadInto(const std::u16string& path, int32_t boxWidth, int32_t boxHeight, DecodedPhoto& dest)
{
    {
        // A photo decoded ahead (or being decoded now) is taken from the
        // decoder, unless the view has grown past what it holds.
        std::unique_lock<std::mutex> g(decodeLock);
        // If the worker is busy with this very path, waiting for it is cheaper than decoding the
        // file twice. The worker clears decodingPath and stores its result under one hold of
        // decodeLock, so the result is visible when the wait ends.
        decodeWake.wait(g, [&] { return stopDecoder || decodingPath != path; });
        for (auto it = ready.begin(); it != ready.end(); ++it) {
            if (it->path != path) continue;
            DecodedPhoto taken = std::move(it->photo);
            // Erasing invalidates `it`, so every way on from here leaves the loop.
            ready.erase(it);
            // An entry without pixels records that the worker failed on this file; the failure is
            // reported without a second try. The entry is gone now, so a later request can decode
            // the path again.
            if (!taken.picture.pixels) return 0;
            // Too small for the present view: the copy is dropped and the photo is decoded anew
            // below.
            if (!CoversFit(taken, boxWidth, boxHeight)) break;
            dest = std::move(taken);
            return 1;
        }
    }
    // Decoded without decodeLock, so the worker can go on with another path meanwhile. `decode`
    // must therefore bear being called on two threads at once.
    DecodedPhoto decoded;
    if (!decode || !decode(path, boxWidth, boxHeight, &decoded, stopDecoder) || !decoded.picture.pixels) return 0;
    CompleteSize(decoded);
    dest = std::move(decoded);
    return 1;
}

// Installs a photo with all of it marked visible but the old zoom kept; the caller must follow
// with FitZoom, as StepPhoto and AnimateOpen do.
void CSAlbumPreview::TakePhoto(DecodedPhoto&& decoded)
{
    CriticalLock g(lock);
    photo = std::move(decoded.picture);
    photoWidth = decoded.fullWidth;
    photoHeight = decoded.fullHeight;
    visiblePart = Rect(0, 0, photoWidth, photoHeight);
    // The new generation makes DrawImage's key differ, so the old scaled picture is not reused for
    // a photo of the same size.
    ++photoGeneration;
    wholeDirty = 1;
}

int CSAlbumPreview::LoadCurrent()
{
    if (current < 0 || static_cast<size_t>(current) >= paths.size()) return 0;
    int32_t boxWidth, boxHeight;
    {
        // The view's buffer pixels: what the fitted photo is drawn into.
        CriticalLock g(lock);
        // A view of 800 x 600 units at density 2 asks for 1600 x 1200 pixels. The size is copied
        // so that the decoding below runs without the lock.
        boxWidth = viewArea.Width() * Dens();
        boxHeight = viewArea.Height() * Dens();
    }
    DecodedPhoto decoded;
    if (!LoadInto(paths[size_t(current)], boxWidth, boxHeight, decoded)) return 0;
    TakePhoto(std::move(decoded));
    return 1;
}

bool CSAlbumPreview::PixelsServeZoom() const
{
    CriticalLock g(lock);
    // Without a photo there is nothing to decode, so the answer is true; a whole copy cannot be
    // bettered either.
    if (!photo.pixels || (photo.width >= photoWidth && photo.height >= photoHeight)) return true;
    // The whole photo's size at this zoom is compared, not just the visible part's. A 4000 x 3000
    // photo held as 1000 x 750 serves zoom 0.25, but 0.333333333 needs 1334 columns and does not.
    // The small subtraction keeps a rounding error just above a whole number from asking for one
    // more pixel.
    const int64_t w = static_cast<int64_t>(std::ceil(photoWidth * zoom - 1e-9));
    const int64_t h = static_cast<int64_t>(std::ceil(photoHeight * zoom - 1e-9));
    return w <= photo.width && h <= photo.height;
}

int CSAlbumPreview::LoadPixelsForZoom()
{
    if (PixelsServeZoom()) return 1;
    const std::u16string path = CurrentPath();
    if (path.empty() || !decode) return 0;
    if (window) window->ShowProgress(Rect{});
    DecodedPhoto decoded;
    // A box of 0 x 0 asks for the whole photo. `ready` is not consulted, since its copies are
    // sized for the fitted view.
    const bool ok = decode(path, 0, 0, &decoded, stopDecoder) && decoded.picture.pixels;
    if (window) window->HideProgress();
    if (!ok) return 0;  // the reduced copy stays, drawn enlarged
    CompleteSize(decoded);
    CriticalLock g(lock);
    // A file rewritten meanwhile with another size is not this photo.
    if (decoded.fullWidth != photoWidth || decoded.fullHeight != photoHeight ||
        decoded.picture.width != photoWidth || decoded.picture.height != photoHeight)
        return 0;
    // Zoom, visiblePart and panAnchor are in the photo's own pixels, so replacing the copy with
    // one of the same full size does not move the view.
    photo = std::move(decoded.picture);
    ++photoGeneration;
    wholeDirty = 1;
    Log("preview: whole photo decoded for zoom " + std::to_string(zoom));
    return 1;
}

void CSAlbumPreview::DropGoneEntries(bool keepCurrent)
{
    CriticalLock g(lock);
    // Going from the end, an erase does not shift entries still to be checked. `current` follows
    // its photo: with current 3 and entries 1 and 4 gone, it ends at 2.
    for (size_t i = paths.size(); i-- > 0;) {
        if (keepCurrent && static_cast<int>(i) == current) continue;
        if (fsys::Exists(ToUtf8(paths[i]))) continue;
        paths.erase(paths.begin() + static_cast<std::ptrdiff_t>(i));
        if (static_cast<int>(i) < current) --current;
    }
}

void CSAlbumPreview::OnFilesChanged()
{
    if (!visible || paths.empty()) return;
    // The shown entry stays in the list even if its file went, so `current` still has a place to
    // step from. StepPhoto erases it once another photo is loaded.
    DropGoneEntries(true);
    currentGone = fsys::Exists(ToUtf8(CurrentPath())) ? 0 : 1;
    Log("preview: " + std::to_string(paths.size()) + " photos" + (currentGone ? ", the shown one went" : ""));
    if (currentGone && paths.size() <= 1) {
        Close();
        return;
    }
    // Removed entries may have given the shown photo new neighbours.
    RequestNeighbours();
}

// ------------------------------------------------------------- geometry

void CSAlbumPreview::FitToView(Rect& out, int left, int top, int right, int bottom) const
{
    const int l = left + 1, t = top + 1, r = right - 1, b = bottom - 1;
    // 64 bits keep the products below from overflowing.
    const int64_t iw = std::max(0, r - l), ih = std::max(0, b - t);
    if (!photo.pixels || photoWidth <= 0 || photoHeight <= 0) {
        out = Rect(l, t, r, b);
        return;
    }
    const int64_t pw = photoWidth, ph = photoHeight;
    int64_t w, h;
    // A photo that fits keeps its own size and is not enlarged.
    if (pw <= iw && ph <= ih) {
        w = pw;
        h = ph;
    } else if (iw * ph < ih * pw) {
        // Width is the tighter limit when iw / pw < ih / ph, tested by cross-multiplying. For a
        // 4000 x 2000 photo in (0, 0, 802, 602) the inner box is 800 x 600: 1,600,000 < 2,400,000,
        // so w = 800, h = 400, placed at (1, 101).
        w = iw;
        h = pw > 0 ? iw * ph / pw : 0;
    } else {
        h = ih;
        w = ph > 0 ? ih * pw / ph : 0;
    }
    const int x = l + static_cast<int>((iw - w) / 2), y = t + static_cast<int>((ih - h) / 2);
    out = Rect::FromSize(x, y, static_cast<int>(w), static_cast<int>(h));
}

// Sets the largest zoom, at most 1, at which the whole photo fits the view. A 4000 x 2000 photo in
// 1600 x 1200 buffer pixels gets 1600 / 4000 = 0.4, since its height would allow 0.6.
void CSAlbumPreview::FitZoom()
{
    CriticalLock g(lock);
    if (!photo.pixels || photoWidth <= 0 || photoHeight <= 0) return;
    const int vw = viewArea.Width() * Dens(), vh = viewArea.Height() * Dens();
    // A collapsed view keeps the zoom it had.
    if (vw <= 0 || vh <= 0) return;
    double z = static_cast<double>(vw) / photoWidth;
    if (static_cast<int64_t>(vw) * photoHeight >= static_cast<int64_t>(vh) * photoWidth)
        z = static_cast<double>(vh) / photoHeight;
    zoom = std::min(z, 1.0);
    SetViewOrigin(0, 0);
}

// Moves the visible part to start at (x, y) in photo pixels, kept within the photo. With 1600
// buffer pixels at zoom 1 and a photo 4000 wide, x = 3000 would end at 4600, so the part slides
// back to 2400..4000. Where the view is larger than the photo, the part starts at 0 and ends at
// the photo's edge.
void CSAlbumPreview::SetViewOrigin(int x, int y)
{
    CriticalLock g(lock);
    if (!(zoom > 0)) return;
    int left = std::max(x, 0), top = std::max(y, 0);
    int right = left + static_cast<int>(viewArea.Width() * Dens() / zoom);
    int bottom = top + static_cast<int>(viewArea.Height() * Dens() / zoom);
    if (right > photoWidth) {
        left = std::max(0, left - (right - photoWidth));
        right = photoWidth;
    }
    if (bottom > photoHeight) {
        top = std::max(0, top - (bottom - photoHeight));
        bottom = photoHeight;
    }
    visiblePart = Rect(left, top, right, bottom);
    wholeDirty = 1;
}

bool CSAlbumPreview::WholePhotoVisible() const
{
    return visiblePart.left <= 0 && visiblePart.top <= 0 && visiblePart.right >= photoWidth &&
           visiblePart.bottom >= photoHeight;
}

// (x, y) is a photo pixel, and it becomes the centre of the view as far as the photo's edges
// allow. At zoom 0.5 with 1600 buffer pixels, x = 2000 gives an origin of 2000 - 1600 = 400.
void CSAlbumPreview::SetZoom(bool in, int x, int y)
{
    {
        CriticalLock g(lock);
    double next = zoom;
    if (in) {
        if (zoom < kMinZoom) {
            next = kMinZoom;
        } else {
            for (double f : kZoomTable)
                if (f > zoom) {
                    next = f;
                    break;
                }
        }
    } else {
        // Zooming out ends once the whole photo shows. The last step may pass the fitted zoom:
        // with a fit of 0.4, going out from 0.5 lands on 0.333333333.
        if (WholePhotoVisible()) return;
        if (zoom > kMaxZoom) {
            next = kMaxZoom;
        } else {
            // No break: the last smaller factor in the ascending table wins.
            for (double f : kZoomTable)
                if (f < zoom) next = f;
        }
    }
        if (next != zoom) {
            zoom = next;
            SetViewOrigin(x - static_cast<int>(viewArea.Width() * Dens() / (2 * zoom)),
                          y - static_cast<int>(viewArea.Height() * Dens() / (2 * zoom)));
        }
        wholeDirty = 1;
    }
    // Decoded outside the lock: the render thread keeps drawing meanwhile.
    LoadPixelsForZoom();
}

// Caller holds the lock and has checked that there are pixels, as the clamps need a copy of at
// least 1 x 1.
Rect CSAlbumPreview::HeldPart() const
{
    if (photo.width >= photoWidth && photo.height >= photoHeight) return visiblePart;
    const auto held = [](int v, int heldSize, int fullSize) {
        // Rounds to the nearest pixel of the copy: column 1003 of a 4000 wide photo held 1000 wide
        // is (1,003,000 + 2000) / 4000 = 251.
        return static_cast<int>((static_cast<int64_t>(v) * heldSize + fullSize / 2) / std::max(1, fullSize));
    };
    Rect part(held(visiblePart.left, photo.width, photoWidth), held(visiblePart.top, photo.height, photoHeight),
              held(visiblePart.right, photo.width, photoWidth), held(visiblePart.bottom, photo.height, photoHeight));
    part.left = std::clamp(part.left, 0, photo.width - 1);
    part.top = std::clamp(part.top, 0, photo.height - 1);
    // At least one column and one row remain, even when a narrow part rounds to nothing.
    part.right = std::clamp(part.right, part.left + 1, photo.width);
    part.bottom = std::clamp(part.bottom, part.top + 1, photo.height);
    return part;
}

// photoRect comes from the last DrawImage, so hits are tested against what was last drawn.
bool CSAlbumPreview::InPhotoRect(int x, int y) const { return photoRect.Contains(x, y); }

SPoint CSAlbumPreview::ViewToImage(int x, int y) const
{
    // A point off the photo gives (0, 0), the same as the photo's first pixel, so callers check
    // the point first.
    if (!InPhotoRect(x, y) || !(zoom > 0)) return SPoint{0, 0};
    // The unit's first buffer pixel; a unit the photo only starts in counts
    // from the photo's edge.
    const int64_t bx = std::max<int64_t>(0, int64_t(x) * Dens() - photoPixels.left);
    const int64_t by = std::max<int64_t>(0, int64_t(y) * Dens() - photoPixels.top);
    const int ix = visiblePart.left + static_cast<int>(bx / zoom + 0.5);
    const int iy = visiblePart.top + static_cast<int>(by / zoom + 0.5);
    return SPoint{std::min(ix, visiblePart.right - 1), std::min(iy, visiblePart.bottom - 1)};
}

// ---------------------------------------------------------------- drawing

int CSAlbumPreview::DrawImage(PixelBuffer8& target)
{
    CriticalLock g(lock);
    // On 0 the target is untouched, and Draw fills in the bare backdrop itself.
    if (!photo.pixels || visiblePart.IsEmpty() || !target.pixels) return 0;
    int w = visiblePart.Width(), h = visiblePart.Height();
    if (std::abs(zoom - 1.0) > 1e-10) {
        // The scaled size comes from the visible part, so 3200 photo pixels at zoom 0.5 take 1600
        // buffer pixels; a sliver still gets one.
        w = std::max(1, static_cast<int>(w * zoom + 0.5));
        h = std::max(1, static_cast<int>(h * zoom + 0.5));
    }
    // The visible part at screen size, kept while the same part of the same
    // photo is drawn at the same size (a redraw of the backdrop alone, the
    // cross-fade's frames).
    const ScaledKey key{photoGeneration, visiblePart, w, h};
    if (!(scaledKey == key) || !scaled.pixels) {
        int ok;
        const Rect part = HeldPart();
        if (photo.width < photoWidth || photo.height < photoHeight) {
            // A reduced copy: reduced by area to the screen size, or
            // enlarged until the whole photo has been decoded.
            if (w <= part.Width() && h <= part.Height())
                ok = ReduceImage8(photo, scaled, w, h, part.left, part.top, part.right, part.bottom);
            else
                ok = ResizeImage8(photo, scaled, w, h, 1, part.left, part.top, part.right, part.bottom);
        } else if (zoom < 0.5)
            ok = ReduceImage8(photo, scaled, w, h, visiblePart.left, visiblePart.top, visiblePart.right,
                              visiblePart.bottom);
        else
            ok = ResizeImage8(photo, scaled, w, h, zoom < 1.0 ? 2 : 1, visiblePart.left, visiblePart.top,
                              visiblePart.right, visiblePart.bottom);
        if (!ok) return 0;
        // Stored after a successful scaling only, so a failed one is not taken for this part and
        // size.
        scaledKey = key;
    }
    // w x h buffer pixels centred in the view's; photoRect holds the units
    // they touch.  The outline is a unit wide.
    const int d = Dens();
    // With 1600 buffer pixels across and w = 1333, the photo starts at (1600 - 1333) / 2 = 133.
    photoPixels = Rect::FromSize(viewArea.left * d + (viewArea.Width() * d - w) / 2,
                                 viewArea.top * d + (viewArea.Height() * d - h) / 2, w, h);
    const Rect& p = photoPixels;
    photoRect = UnitsTouched(p, d);
    FillRect(target, 0, 0, target.width, target.height, 0x000000, kBackdropAlpha);
    AlphaBlendImage(target, scaled, p.left, p.top, 1);
    for (int k = 1; k <= d; ++k)
        DrawFrameRect(target, kOutlineColor, kOutlineAlpha, p.left - k, p.top - k, p.right + k, p.bottom + k);
    return 1;
}

void CSAlbumPreview::StepCrossFade()
{
    CriticalLock g(lock);
    // The frames must match the back buffer pixel for pixel, as the loop below walks all three
    // together. If the buffer changed size during the fade, the fade is dropped and the new photo
    // drawn at once.
    if (!previousFrame.pixels || !nextFrame.pixels || !backBuffer.pixels ||
        previousFrame.width != backBuffer.width || previousFrame.height != backBuffer.height ||
        nextFrame.width != backBuffer.width || nextFrame.height != backBuffer.height) {
        previousFrame.Free();
        nextFrame.Free();
        state = kShown;
        DrawImage(backBuffer);
        return;
    }
    const uint32_t k = static_cast<uint32_t>(fadeStep);
    const size_t count = static_cast<size_t>(backBuffer.width) * static_cast<size_t>(backBuffer.height);
    const uint8_t* a = previousFrame.pixels;
    const uint8_t* b = nextFrame.pixels;
    uint8_t* d = backBuffer.pixels;
    for (size_t i = 0; i < count; ++i, a += 4, b += 4, d += 4) {
        // Mixes in quarters, with k from 0 to 3: old 200 and new 100 at k = 1 give (600 + 100) / 4
        // = 175. The first frame is all old and the last is three quarters new.
        for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((a[c] * (4 - k) + b[c] * k) / 4);
        // The larger alpha keeps the backdrop from thinning during the fade.
        d[3] = std::max(a[3], b[3]);
    }
    if (++fadeStep >= 4) {
        previousFrame.Free();
        nextFrame.Free();
        fadeStep = 0;
        // The full new photo is still to come: Draw turns this state into kShown and draws it with
        // DrawImage.
        state = kFadeFinished;
    }
}

int CSAlbumPreview::Draw(uint32_t)
{
    const int st = state;
    bool dirty = wholeDirty != 0;
    if (st == kCrossFading) {
        dirty = true;
        redrawNext = 1;  // the next step on the next frame
    } else if (st == kFadeFinished) {
        dirty = true;
        state = kShown;
    }
    if (!dirty || !backBuffer.pixels) return 0;
    // `state` is read again because the lines above may just have changed it to kShown.
    switch (state.load()) {
    case kShown:
        if (!DrawImage(backBuffer)) FillRect(backBuffer, 0, 0, backBuffer.width, backBuffer.height, 0, kBackdropAlpha);
        break;
    case kOpening: {
        FillRect(backBuffer, 0, 0, backBuffer.width, backBuffer.height, 0x000000, kOpeningBackdropAlpha);
        if (!animated.IsEmpty() && photo.pixels) {
            // The growing rect is in units.
            const int d = Dens();
            PixelBuffer8 grown;
            // The whole photo is scaled afresh for each step. Its alpha climbs from 230 / 3 = 76
            // to (510 + 230) / 3 = 246, so it turns fully opaque only with the shown state.
            if (ResizeImage8(photo, grown, animated.Width() * d, animated.Height() * d, 1))
                AlphaBlendImage(backBuffer, grown, animated.left * d, animated.top * d, 1,
                                (2 * animationAlpha + 230) / 3);
        }
        break;
    }
    case kCrossFading: StepCrossFade(); break;
    default: break;  // loading: the frame shown stays
    }
    InvalidateAll();
    return 1;
}

// ------------------------------------------------------ opening, stepping

void CSAlbumPreview::AnimateOpen(const Rect& from, const Rect& to, const Rect& view)
{
    {
        // Runs on the caller's thread until the animation is over. The photo should be loaded
        // first, or just the backdrop appears. `from` and `to` are in the preview's own units, not
        // the window's.
        CriticalLock g(lock);
        SetPosition(view.left, view.top, view.Width(), view.Height());
        state = kOpening;
        animationAlpha = 0;
        animated = from;
    }
    Show(true);
    // The double click that opened the preview may still hold the list's
    // press: the preview takes the mouse from it, or the list would keep
    // every later click.
    if (window) window->Captures().ReleaseOthers(this);
    Log("preview: opening");
    for (int i = 0; i < kOpeningSteps; ++i) {
        {
            CriticalLock g(lock);
            const double f = static_cast<double>(i) / (kOpeningSteps - 1);
            // The cube starts slowly and speeds up, in 256ths of the way: step 4 has f = 0.5 and t
            // = 32, one eighth of the way, so a left edge going from 100 to 0 is at 87. The last
            // step has t = 256 and lands exactly on `to`.
            const int t = static_cast<int>(f * f * f * 256);
            animated = Rect(((256 - t) * from.left + t * to.left) >> 8, ((256 - t) * from.top + t * to.top) >> 8,
                            ((256 - t) * from.right + t * to.right) >> 8,
                            ((256 - t) * from.bottom + t * to.bottom) >> 8);
            // t reaches 256, one more than an alpha may be.
            animationAlpha = std::clamp(t, 0, 255);
            wholeDirty = 1;
        }
        Pause(kOpeningStepMs);
    }
    {
        CriticalLock g(lock);
        state = kShown;
        // Set here because FitZoom returns early, without touching the visible part, when the
        // photo or the view is empty.
        visiblePart = Rect(0, 0, photoWidth, photoHeight);
        FitZoom();
        panning = 0;
        clickArmed = 0;
        wholeDirty = 1;
    }
    if (window) {
        window->SetSpriteCapture(this);
        window->SetFocusSprite(this, 0);
    }
    // Where the photo lies in the window (the end-to-end tests look there).
    const Rect at = RectToWindow(to);
    Log("preview: shown " + ToUtf8(CurrentPath()) + " at left=" + std::to_string(at.left) + " top=" +
        std::to_string(at.top) + " right=" + std::to_string(at.right) + " bottom=" + std::to_string(at.bottom));
}

int CSAlbumPreview::StepPhoto(bool forward)
{
    const int n = static_cast<int>(paths.size());
    if (n < 2) return 0;
    const int old = current;
    // Wraps at both ends: in a list of 5, back from 0 is (0 + 4) % 5 = 4. Adding n - 1 avoids a
    // negative remainder.
    const int next = forward ? (current + 1) % n : (current + n - 1) % n;
    if (next == old) return 0;
    current = next;
    {
        CriticalLock g(lock);
        // Copied before loading, since TakePhoto marks the preview dirty and the back buffer may
        // then be redrawn with the new photo.
        if (!previousFrame.CopyFrom(backBuffer)) previousFrame.Free();
    }
    if (!LoadCurrent()) {
        current = old;
        Log("preview: cannot load " + ToUtf8(paths[size_t(next)]));
        return 0;
    }
    CriticalLock g(lock);
    if (currentGone) {
        // The photo stepped away from went while it was shown.
        paths.erase(paths.begin() + old);
        // Erasing shifts later entries down: stepping from 2 to 3 leaves the new photo at 2. After
        // a wrap from the last entry to 0, nothing shifts.
        if (old < current) --current;
        currentGone = 0;
    }
    // In this state Draw leaves the frame on screen alone while the fade's two frames are made.
    state = kLoading;
    FitZoom();
    // The copy gives nextFrame the size of the frame shown. FitZoom has to come first, as
    // DrawImage uses its zoom and visible part.
    if (nextFrame.CopyFrom(previousFrame)) DrawImage(nextFrame);
    else nextFrame.Free();
    if (previousFrame.pixels && nextFrame.pixels) {
        fadeStep = 0;
        state = kCrossFading;
    } else {
        state = kShown;
    }
    wholeDirty = 1;
    Log("preview: step to " + ToUtf8(CurrentPath()));
    RequestNeighbours();
    return 1;
}

// Does nothing when already hidden. The list and the photo are kept; the fade frames and the
// scaled picture are freed.
void CSAlbumPreview::Close()
{
    if (!visible) return;
    if (window && !photoRect.IsEmpty()) window->FadeOutRect(RectToWindow(photoRect));
    Pause(kClosingMs);
    {
        CriticalLock g(lock);
        previousFrame.Free();
        nextFrame.Free();
        scaled.Free();
        state = kShown;
        panning = 0;
        clickArmed = 0;
    }
    if (window) window->InvalidateWindowRect(RectToWindow(Rect(0, 0, Width(), Height())));
    Show(false);
    if (window) window->Captures().Release(this);
    Log("preview: closed");
    // Called last, with the preview hidden, the mouse released and no lock held, so the handler
    // can move the focus on.
    if (onClosed) onClosed();
}

// ------------------------------------------------------------------ input

int CSAlbumPreview::ZoneAt(int x, int y) const
{
    if (!InPhotoRect(x, y)) return kZoneNone;
    if (paths.size() >= 2) {
        // The stepping bands go before panning, so a zoomed photo is dragged by its middle. With a
        // photo 500 units wide the bands are its first and last 100; a single photo has none.
        const int band = photoRect.Width() / 5;
        if (x < photoRect.left + band) return kZonePrevious;
        if (x >= photoRect.right - band) return kZoneNext;
    }
    return WholePhotoVisible() ? kZoneFitted : kZonePannable;
}

void CSAlbumPreview::SetCursorForZone()
{
    if (!window) return;
    const PixelBuffer8* picture = zone == kZonePrevious ? &previousCursor : zone == kZoneNext ? &nextCursor : nullptr;
    if (picture) {
        WindowBackend* backend = window->Backend();
        // The hot spot is kept inside the picture, and a missing or refused picture falls through
        // to the arrow.
        if (picture->pixels && backend &&
            backend->SetImageCursor(picture->Bytes(), static_cast<size_t>(picture->width) * 4, picture->width,
                                    picture->height, std::min(kCursorHot * Dens(), picture->width - 1),
                                    std::min(kCursorHot * Dens(), picture->height - 1)))
            return;
        window->Cursor().Arrow();
    } else if (zone == kZonePannable) {
        window->Cursor().Hand();
    } else {
        window->Cursor().Arrow();
    }
}

int CSAlbumPreview::OnSetCursor(int x, int y)
{
    // During a drag the zone stays as it was, so the cursor does not change when the pointer
    // crosses a band.
    if (!panning) zone = ZoneAt(x, y);
    SetCursorForZone();
    return 1;
}

int CSAlbumPreview::OnMouseMove(int x, int y, uint32_t)
{
    if (panning) {
        const int d = Dens();
        // Puts the photo pixel grabbed at the press back under the pointer. With the photo at 0,
        // density 1, zoom 2 and anchor 500, x = 300 gives 500 - 150 = 350. ViewToImage is not used
        // because a drag may leave the photo, where it would give (0, 0).
        SetViewOrigin(panAnchor.x - static_cast<int>((int64_t(x) * d - photoPixels.left) / zoom + 0.5),
                      panAnchor.y - static_cast<int>((int64_t(y) * d - photoPixels.top) / zoom));
        return 1;
    }
    zone = ZoneAt(x, y);
    SetCursorForZone();
    return 1;
}

int CSAlbumPreview::OnLButtonDown(int x, int y, uint32_t)
{
    // A press during the opening is swallowed, so it neither closes the preview nor steps.
    if (!photo.pixels || state == kOpening) return 1;
    zone = ZoneAt(x, y);
    if (zone == kZoneNone) {
        Close();
        return 1;
    }
    // Some editions step on the press itself; the others arm a click here and leave OnLButtonUp to
    // tell a click from a swipe.
    const bool stepsOnPress = CurrentEdition().PreviewStepsOnPress();
    if (stepsOnPress && (zone == kZonePrevious || zone == kZoneNext)) {
        StepPhoto(zone == kZoneNext);
        return 1;
    }
    if (zone == kZonePannable && !WholePhotoVisible()) {
        if (window) window->SetSpriteCapture(this);
        panning = 1;
        // Remembers the photo pixel under the pointer, which OnMouseMove then keeps there.
        panAnchor = ViewToImage(x, y);
        return 1;
    }
    if (stepsOnPress) return 1;  // nothing is armed
    if (window) window->SetSpriteCapture(this);
    pressPoint = SPoint{x, y};
    clickArmed = 1;
    return 1;
}

int CSAlbumPreview::OnLButtonUp(int x, int, uint32_t)
{
    if (clickArmed) {
        clickArmed = 0;
        const int d = std::abs(pressPoint.x - x);
        // Just the horizontal distance counts. Below 5 units it is a click in the current zone,
        // above 80 a swipe, and from 5 to 80 nothing happens.
        if (d < kClickSlack) {
            if (zone == kZonePrevious) StepPhoto(false);
            else if (zone == kZoneNext) StepPhoto(true);
        } else if (d > kSwipeLength) {
            // Moving left brings the next photo: pressed at 400 and let go at 300, it steps
            // forward.
            StepPhoto(x < pressPoint.x);
        }
    }
    panning = 0;
    clickArmed = 0;
    if (window) window->Captures().Release(this);
    return 1;
}

int CSAlbumPreview::OnMouseWheel(int x, int y, int delta)
{
    // The wheel is taken but ignored off the photo, where ViewToImage has no pixel to give, and
    // during a drag, whose anchor belongs to the present view.
    if (!InPhotoRect(x, y) || panning || delta == 0) return 1;
    const SPoint p = ViewToImage(x, y);
    SetZoom(delta > 0, p.x, p.y);
    return 1;
}

int CSAlbumPreview::OnRButtonDown(int, int, uint32_t)
{
    Close();
    return 1;
}

int CSAlbumPreview::OnKeyDown(uint32_t key, int, uint32_t)
{
    Log("preview: key " + std::to_string(key));
    switch (key) {
    case VK_ESCAPE: Close(); return 1;
    case VK_LEFT: StepPhoto(false); return 1;
    case VK_RIGHT: StepPhoto(true); return 1;
    default: return 0;
    }
}

// Drops a drag or an armed click, so a later button release does not step.
void CSAlbumPreview::OnCaptureReleased()
{
    panning = 0;
    clickArmed = 0;
    if (window) window->Captures().Release(this);
}

// ---------------------------------------------------------------- decoder

void CSAlbumPreview::StartDecoder()
{
    // The thread starts with the first request and not again after StopDecoder. Assigning to a
    // joinable std::thread would end the program, hence the first test.
    if (decoder.joinable() || stopDecoder) return;
    decoder = std::thread([this] { DecoderLoop(); });
}

// May be called more than once, but not from onDecodedAhead: that runs on the decoder thread,
// which cannot join itself.
void CSAlbumPreview::StopDecoder()
{
    {
        std::lock_guard<std::mutex> g(decodeLock);
        // Set under decodeLock although it is atomic; otherwise the worker could test it, miss the
        // notification and then sleep for good.
        stopDecoder = true;
    }
    decodeWake.notify_all();
    // Joined without decodeLock, which the worker needs to finish its round.
    if (decoder.joinable()) decoder.join();
    std::lock_guard<std::mutex> g(decodeLock);
    wanted.clear();
    ready.clear();
}

void CSAlbumPreview::RequestNeighbours()
{
    const int n = static_cast<int>(paths.size());
    if (n < 2) return;
    // The next photo comes first, so the worker decodes it first. With two photos the next and the
    // previous are the same entry, listed once.
    std::vector<std::u16string> want{paths[size_t((current + 1) % n)]};
    if (n > 2) want.push_back(paths[size_t((current + n - 1) % n)]);
    int32_t boxWidth, boxHeight;
    {
        // The view's buffer pixels: what the fitted photo is drawn into.
        CriticalLock g(lock);
        boxWidth = viewArea.Width() * Dens();
        boxHeight = viewArea.Height() * Dens();
    }
    {
        // StepPhoto gets here holding the sprite's lock, so the order is that lock, then
        // decodeLock. Code holding decodeLock must not take the sprite's lock, or the two threads
        // could block each other.
        std::lock_guard<std::mutex> g(decodeLock);
        if (stopDecoder) return;
        wanted = want;
        wantedBoxWidth = boxWidth;
        wantedBoxHeight = boxHeight;
        // Pictures that are no longer neighbours are freed. Those kept may have been made for a
        // smaller view; LoadInto checks that when it takes one.
        std::erase_if(ready, [&](const Decoded& d) {
            return std::find(wanted.begin(), wanted.end(), d.path) == wanted.end();
        });
    }
    StartDecoder();
    decodeWake.notify_all();
}

void CSAlbumPreview::DecoderLoop()
{
    SetCurrentThreadPriority(ThreadPriority::BelowNormal);
    std::unique_lock<std::mutex> g(decodeLock);
    for (;;) {
        std::u16string path;
        // Picks the first wanted path that has no entry in `ready`. Failed decodes leave an entry
        // too, so a file that cannot be read is not tried over and over.
        decodeWake.wait(g, [&] {
            if (stopDecoder) return true;
            for (const std::u16string& p : wanted) {
                const bool have = std::any_of(ready.begin(), ready.end(), [&](const Decoded& d) { return d.path == p; });
                if (!have) {
                    path = p;
                    return true;
                }
            }
            return false;
        });
        if (stopDecoder) return;
        // Tells LoadInto to wait for this path instead of decoding it as well.
        decodingPath = path;
        // Copied under the lock, since RequestNeighbours may change them during the decode.
        const int32_t boxWidth = wantedBoxWidth, boxHeight = wantedBoxHeight;
        g.unlock();
        DecodedPhoto decoded;
        const int ok = decode && decode(path, boxWidth, boxHeight, &decoded, stopDecoder) && decoded.picture.pixels;
        if (ok) CompleteSize(decoded);
        else decoded = DecodedPhoto();
        // Read before the picture is moved into `ready`.
        const int32_t heldWidth = decoded.picture.width, heldHeight = decoded.picture.height;
        g.lock();
        decodingPath.clear();
        // `wanted` may have been replaced during the decode; a photo no longer in it is thrown
        // away.
        const bool kept = std::find(wanted.begin(), wanted.end(), path) != wanted.end();
        if (kept) ready.push_back({path, std::move(decoded)});
        // Wakes a LoadInto waiting for this path, whether or not the photo was kept.
        decodeWake.notify_all();
        if (kept && ok && onDecodedAhead) {
            // Called without decodeLock, so the handler does not hold up the other thread and may
            // use code that takes the lock. What changed meanwhile is seen when the wait tests its
            // condition again.
            g.unlock();
            onDecodedAhead(path, heldWidth, heldHeight);
            g.lock();
        }
    }
}
