/*
 * Shows one picture, 8-bit or 16-bit, zoomed and panned in a view with a tool bar, caption, zoom
 * label and navigator. Input handlers and setters change the zoom and the visible part and mark
 * the view dirty; Draw later rebuilds the back buffer from that state. Draw clears around the
 * picture's place, then UpdateScaledImage takes a reduced copy, cached by source, generation, part
 * and size, and copies or blends it in. Mouse points are mapped back to picture points through the
 * place the last drawing left in drawnRect and drawnPixels.
 */
#include "ui/views/CSPicView.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/ColorTables.h"
#include "core/kernels/ImageResample.h"
#include "core/pixels/RasterBuffer.h"
#include "platform/window/VirtualKeys.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"
#include "platform/system/WideString.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/window/input/ProgramCursor.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/sprites/DeviceUnits.h"

// Ascending order is required: ZoomStep takes the first larger entry going up and the first
// smaller one going down. A fitted zoom of 0.4 therefore steps in to 0.5 and out to 0.333333333.
const double CSPicView::kZoomSteps[kStepCount] = {0.1, 0.25, 0.333333333, 0.5, 0.66666666666, 1, 2, 3,
                                                  4,   5,    6,           7,   8,             9, 10, 20};
// Indexed by the menu item id minus 2, so the order must match kTexts in FillZoomMenu.
const double CSPicView::kMenuFactors[9] = {8, 4, 2, 1, 0.666667, 0.5, 0.333333, 0.25, 0.1};

namespace {

constexpr double kSmallestZoom = 1e-4;  // a fit never reaches 0, whatever the view
// Furthest a release may lie from the press, on each axis and inclusive, and still count as a
// click.
constexpr int kClickSlop = 4;

// Right and bottom are exclusive, so an emptied rect contains no point. Resetting navigatorRect or
// zoomLabelRect to {} is thus enough to stop them taking clicks.
bool Inside(const Rect& r, int x, int y)
{
    return x >= r.left && y >= r.top && x < r.right && y < r.bottom;
}

// The zoom label's frame in the skin set of the density.
const PixelBuffer8& FrameSkin(int d) { return UIResource().Painter().Shared(d).roundFrameImage; }

// One reduced row of an 8-bit picture (ReduceRow16To8 does a working
// image's): with one sample a side each output pixel is the source pixel at
// its column; with two it is the mean (rounded down) of the four samples of
// two rows.  Columns are offsets in samples (4 per pixel).  The mean is
// taken two channels at a time in 16-bit lanes of a word (four values of at
// most 255 never carry out of a lane).
void ReduceRow(const uint8_t* r0, const uint8_t* r1, const size_t* columns, int32_t w, int samples, uint8_t* out)
{
    // One sample a side never reads r1.
    if (samples == 1) {
        for (int32_t j = 0; j < w; ++j, out += 4) std::memcpy(out, r0 + columns[j], 4);
        return;
    }
    // Selects bytes 0 and 2 of a pixel; the other two channels are shifted down by 8 to use the
    // same lanes.
    constexpr uint32_t kLanes = 0x00FF00FFu;
    for (int32_t j = 0; j < w; ++j, out += 4) {
        const size_t a = columns[2 * size_t(j)], b = columns[2 * size_t(j) + 1];
        uint32_t p[4];
        std::memcpy(&p[0], r0 + a, 4);
        std::memcpy(&p[1], r0 + b, 4);
        std::memcpy(&p[2], r1 + a, 4);
        std::memcpy(&p[3], r1 + b, 4);
        const uint32_t even = (p[0] & kLanes) + (p[1] & kLanes) + (p[2] & kLanes) + (p[3] & kLanes);
        const uint32_t odd =
            (p[0] >> 8 & kLanes) + (p[1] >> 8 & kLanes) + (p[2] >> 8 & kLanes) + (p[3] >> 8 & kLanes);
        // Each lane holds a sum of four samples, and the masks drop the bits that a shift pushes
        // into a neighbouring channel. Shifting odd left by 6 is a division by four and a move
        // back up by 8 in one step. Samples 10, 20, 30 and 41 sum to 101 and give 25.
        const uint32_t mean = (even >> 2 & kLanes) | (odd << 6 & ~kLanes);
        std::memcpy(out, &mean, 4);
    }
}

// Whether every pixel of the row is opaque.
bool RowOpaque(const uint8_t* row, int32_t w)
{
    // The AND of the alpha bytes stays 255 only if each of them is 255.
    uint8_t all = 255;
    for (int32_t j = 0; j < w; ++j) all &= row[4 * size_t(j) + 3];
    return all == 255;
}

// The part `part` of `src` reduced to w x h 8-bit pixels in `dest` (already
// w x h), rows spread over the help threads.  A working image is reduced in
// its 16-bit values and then converted, as the album's resize does.  With
// `direct`, each row is reduced straight into the back buffer there (rows
// `stride` bytes apart) and copied into `dest` while still in the cache, so
// the frame needs no second pass over the copy.  True when every reduced
// pixel is opaque.
template <typename Buffer>
bool ReducePart(const Buffer& src, const Rect& part, int32_t w, int32_t h, int samples, PixelBuffer8& dest,
                uint8_t* direct, size_t stride)
{
    using T = typename Buffer::Sample;
    // One source column for each output sample: with two samples a side, output pixel j uses
    // entries 2j and 2j + 1. The rows below work the same way.
    const std::vector<int32_t> xs = SamplePositions(part.left, part.right, int64_t(samples) * w, src.width);
    const std::vector<int32_t> ys = SamplePositions(part.top, part.bottom, int64_t(samples) * h, src.height);
    std::vector<size_t> columns(xs.size());
    for (size_t k = 0; k < xs.size(); ++k) columns[k] = 4 * size_t(xs[k]);
    // Shared by the threads. It only ever goes from true to false, so the order in which bands
    // finish does not matter.
    std::atomic<bool> opaque{true};
    const size_t rowBytes = 4 * size_t(w);
    // The row function refers to locals of this call, and the result is read right after it, so
    // all rows have to be finished when RunAllRows returns. The last argument shrinks as rows
    // widen: a width of 1000 gives 16, and very wide rows give 1.
    RunAllRows(
        h,
        [&](int32_t first, int32_t end) {
            bool allOpaque = true;
            for (int32_t i = first; i < end; ++i) {
                const T* r0 = src.Row(ys[size_t(i) * samples]);
                // With one sample this is the same row as r0; with two, output row 3 uses ys[6]
                // and ys[7].
                const T* r1 = src.Row(ys[size_t(i) * samples + samples - 1]);
                uint8_t* out = direct ? direct + size_t(i) * stride : dest.Row(i);
                if constexpr (sizeof(T) == 1) ReduceRow(r0, r1, columns.data(), w, samples, out);
                else ReduceRow16To8(r0, r1, columns.data(), w, samples, out);
                // After the first row with transparency the band skips the test, as its answer is
                // settled.
                if (allOpaque && !RowOpaque(out, w)) allOpaque = false;
                // dest is filled even when drawing directly, because it is the cached copy that
                // later frames reuse.
                if (direct) std::memcpy(dest.Row(i), out, rowBytes);
            }
            if (!allOpaque) opaque = false;
            return 1;
        },
        std::max<int32_t>(1, static_cast<int32_t>(16384 / std::max(1, w))));
    return opaque;
}

// Gives the copy's storage the shape w x h, keeping its block when it holds
// enough bytes: zooming and resizing reduce into memory already touched
// instead of fresh pages.  Contents are undefined afterwards.
bool ShapeStorage(PixelBuffer8& pixels, size_t& capacity, int32_t w, int32_t h)
{
    const size_t bytes = RasterByteCount(w, h, PixelBuffer8::kBytesPerPixel);
    // Refused before the old block is touched, so the storage keeps its former shape.
    if (bytes == 0) return false;
    // capacity is the size of the block, which may exceed the current shape. A block made for 800
    // x 600 (1,920,000 bytes) is kept for 640 x 480 (1,228,800 bytes) and can grow back later
    // without a new allocation.
    if (pixels.pixels && bytes <= capacity) {
        pixels.width = w;
        pixels.height = h;
        pixels.size = bytes;
        pixels.count = size_t(w) * size_t(h);
        return true;
    }
    pixels.Free();
    // Zeroed before Create, so a failed allocation does not leave a capacity that no block backs.
    capacity = 0;
    if (!pixels.Create(w, h)) return false;
    capacity = bytes;
    return true;
}

// Clears the rows [top, bottom) of the buffer between columns left and right.
void ClearPart(PixelBuffer8& buffer, const Rect& r)
{
    const Rect c{std::max(0, r.left), std::max(0, r.top), std::min(buffer.width, r.right),
                 std::min(buffer.height, r.bottom)};
    // A negative width would turn into a huge byte count in the cast below. An empty row range
    // needs no test, since the loop then does not run.
    if (c.left >= c.right) return;
    for (int y = c.top; y < c.bottom; ++y) std::memset(buffer.At(c.left, y), 0, 4 * size_t(c.right - c.left));
}

// Clears the whole buffer but `keep` (inside it, or empty).
void ClearAround(PixelBuffer8& buffer, const Rect& keep)
{
    if (keep.left >= keep.right || keep.top >= keep.bottom) {
        std::memset(buffer.pixels, 0, buffer.size);
        return;
    }
    const size_t rowBytes = 4 * size_t(buffer.width);
    std::memset(buffer.pixels, 0, rowBytes * size_t(keep.top));
    // The byte counts here are unsigned, so keep has to lie inside the buffer; Draw passes an
    // empty rect when the picture's place does not fit.
    std::memset(buffer.Row(keep.bottom), 0, rowBytes * size_t(buffer.height - keep.bottom));
    for (int y = keep.top; y < keep.bottom; ++y) {
        uint8_t* row = buffer.Row(y);
        std::memset(row, 0, 4 * size_t(keep.left));
        std::memset(row + 4 * size_t(keep.right), 0, 4 * size_t(buffer.width - keep.right));
    }
}

}  // namespace

// Puts y in the upper and x in the lower 32 bits, which relies on a 64-bit intptr_t. x passes
// through uint32_t first so that a negative x does not spread its sign bits over y. Point (3, 2)
// becomes 0x200000003.
intptr_t PackPickPoint(int32_t x, int32_t y)
{
    const uint64_t packed = (static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32) | static_cast<uint32_t>(x);
    return static_cast<intptr_t>(packed);
}

// Reverses PackPickPoint; the casts back to int32_t restore negative coordinates.
SPoint UnpackPickPoint(intptr_t lParam)
{
    const uint64_t packed = static_cast<uint64_t>(lParam);
    return {static_cast<int32_t>(static_cast<uint32_t>(packed)), static_cast<int32_t>(packed >> 32)};
}

CSPicView::CSPicView()
{
    kind = SPK_INPUT | 1;
}

// Only a running pan holds the mouse capture, so only then is there something to give back before
// the control is gone.
CSPicView::~CSPicView()
{
    // The zoom menu leaves the window as it goes (COwnedMenu).
    if (window && panning) window->CaptureControl(this, false);
}

void FillZoomMenu(CSMenu& menu)
{
    // Same order as kMenuFactors; entry i gets item id 2 + i, which OnSpriteMessage turns back
    // into the index.
    static const char16_t* const kTexts[9] = {u"800%", u"400%", u"200%", u"100%", u"66%",
                                              u"50%",  u"33%",  u"25%",  u"10%"};
    menu.Release(0);  // empties the items of an earlier opening
    menu.AddItem(u"F", 1, UIResource().Table().Lookup(u"bestfit"), nullptr);
    menu.AddItem(nullptr, 0, nullptr, nullptr);
    for (int i = 0; i < 9; ++i) menu.AddItem(nullptr, 2 + i, kTexts[i], nullptr);
}

// The menu is refilled at each opening and placed at the lower right corner of the label as last
// drawn.
void CSPicView::OpenZoomMenu()
{
    if (!window) return;
    FillZoomMenu(zoomMenu);
    const SPoint corner = PointToWindow(SPoint{zoomLabelRect.right, zoomLabelRect.bottom});
    window->PopupMenu(&zoomMenu, true, false, this, corner.x, corner.y);
}

// The pictures belong to the caller and may lose their pixels while the pointer is still held, so
// the pointer alone does not count as a picture.
bool CSPicView::HasPicture() const
{
    return (picture8 && picture8->pixels) || (picture16 && picture16->pixels);
}

// Leaves 4 units at the sides and bottom and 35 at the top for the tool bar row: a 400 x 300 view
// gives columns 4 to 396 and rows 35 to 296.
void CSPicView::LayoutViewArea()
{
    const Rect r = GetRect();
    // Never narrower than a pixel, so zoom and origin maths stay defined in a
    // view squeezed below the top row.
    viewArea = Rect{4, 35, std::max(5, r.Width() - 4), std::max(36, r.Height() - 4)};
}

// Buttons are added and the bar attached only while it has no serial, so calling this again
// rebuilds and places the bar without duplicating its buttons. Returns 0 when a step of the tool
// bar fails.
int CSPicView::OnCreate()
{
    if (!toolBar.serial) {
        // Button ids are the icon cells plus one: 1 zoom in, 2 zoom out,
        // 4 real size (after a gap), 5 best fit.
        StringTable& texts = UIResource().Table();
        toolBar.AddItem(0, 0, texts.Lookup(u"zoomin"), 0, 0);
        toolBar.AddItem(1, 0, texts.Lookup(u"zoomout"), 0, 0);
        toolBar.AddItem(3, 0, texts.Lookup(u"realsize"), 0, 1);
        toolBar.AddItem(4, 0, texts.Lookup(u"bestfit"), 0, 0);
        if (!toolBar.Create(this, window, kToolBarId, 2, Rect(4, 4, 24, 24))) return 0;
        AddChild(&toolBar);
    }
    if (!toolBar.Build()) return 0;
    PlaceToolBar();
    LayoutViewArea();
    return 1;
}

void CSPicView::PlaceToolBar()
{
    toolBar.SetPosition(4, 4, toolBar.GetPreferredLength(), kToolBarHeight);
    // DrawCaption centres the caption in the space right of this length, so it has to follow each
    // placement.
    toolBarLength = toolBar.length;
}

// Stores the pointers without taking ownership. With two nulls the stored pointers and size stay
// as they are, which is why SetBitmap and SetImage clear their own pointer before they call this
// without a picture.
void CSPicView::SetPicture(PixelBuffer8* p8, PixelBuffer16* p16, int width, int height, const char16_t* text)
{
    {
        CriticalLock g(lock);
        if (p8 || p16) {
            picture8 = p8;
            picture16 = p16;
            pictureWidth = width;
            pictureHeight = height;
            // BestFit and the methods under it take the same lock again, so the lock must allow
            // re-entry by its holder.
            BestFit();
        }
        // Part of the cache key: the same buffer with new pixels would otherwise match the copy
        // reduced from its old contents.
        ++pictureGeneration;
        if (!HasPicture()) {
            wholeCopy = {};
            partCopy = {};
            navigatorThumb.Free();
        }
        if (text) CopyStringTruncated(caption, 64, text);
        else caption[0] = 0;
        // DrawCaption renders the text again once these are empty.
        captionImage.Free();
        denseCaption.Free();
        labelDirty = 1;
        // Under the lock: the render thread clears the flag under it once it
        // has drawn, so a mark made between its look and its clearing would
        // be lost and the new picture never drawn.
        wholeDirty = 1;
    }
}

// A null or empty picture drops only the 8-bit pointer; an image given to SetImage stays on show,
// with the new caption.
void CSPicView::SetBitmap(PixelBuffer8* picture, const char16_t* text)
{
    if (picture && picture->pixels) {
        SetPicture(picture, nullptr, picture->width, picture->height, text);
    } else {
        {
            CriticalLock g(lock);
            picture8 = nullptr;
        }
        SetPicture(nullptr, nullptr, 0, 0, text);
    }
}

void CSPicView::SetImage(PixelBuffer16* picture, const char16_t* text)
{
    if (picture && picture->pixels) {
        SetPicture(nullptr, picture, picture->width, picture->height, text);
    } else {
        {
            CriticalLock g(lock);
            picture16 = nullptr;
        }
        SetPicture(nullptr, nullptr, 0, 0, text);
    }
}

// Runs the caller's edit of the pixels under the lock, then raises the generation so that copies
// reduced from the old pixels no longer match. If the edit changes the picture's size,
// UpdateScaledImage notices it at the next drawing.
void CSPicView::ChangePicture(const std::function<void()>& change)
{
    {
        CriticalLock g(lock);
        if (change) change();
        ++pictureGeneration;
        rescale = 1;
        wholeDirty = 1;  // under the lock, as in SetPicture
    }
}

void CSPicView::SetStandIn(PixelBuffer16* image, int factor)
{
    CriticalLock g(lock);
    standIn = image && image->pixels && factor >= 2 ? image : nullptr;
    standInFactor = standIn ? factor : 1;
    ++pictureGeneration;
    rescale = 1;
    wholeDirty = 1;
}

bool CSPicView::DrawsStandIn() const
{
    CriticalLock g(lock);
    return standIn && standIn->pixels && zoom * standInFactor <= 1.0 + 1e-9;
}

void CSPicView::SetPosition(int x, int y, int width, int height)
{
    CMessageSprite::SetPosition(x, y, width, height);
    if (toolBar.serial) PlaceToolBar();
    CriticalLock g(lock);
    // Has to come before SetViewOrigin, which works out the visible part from the view's size. The
    // zoom is kept, so a resize shows more or less of the picture.
    LayoutViewArea();
    SetViewOrigin(visiblePart.left, visiblePart.top);
    // The room for the caption depends on the width, so it is rendered afresh.
    captionImage.Free();
    denseCaption.Free();
    wholeDirty = 1;
}

Rect CSPicView::GetFocusRect()
{
    if (!HasPicture()) return {};
    return RectToWindow(viewArea);
}

// Sets the visible part to start at (x, y) in picture pixels, moved back so that it stays inside
// the picture. A view 800 pixels wide at zoom 2 spans 400 picture pixels; asked to start at 700 in
// a picture 1000 wide, it would end at 1100, so it shows 600 to 1000.
void CSPicView::SetViewOrigin(int x, int y)
{
    CriticalLock g(lock);  // the render thread reads the view state while it draws
    const double z = std::max(zoom, kSmallestZoom);
    // 64-bit, because a tiny zoom makes the span very large and adding it to the origin could
    // overflow an int.
    const int64_t spanX = static_cast<int64_t>(ViewPixelsWide() / z);
    const int64_t spanY = static_cast<int64_t>(ViewPixelsHigh() / z);
    int64_t left = std::max(0, x), top = std::max(0, y);
    int64_t right = left + spanX, bottom = top + spanY;
    if (right > pictureWidth) {
        // If the span is wider than the picture, this ends at 0 and the whole width is visible.
        left = std::max<int64_t>(0, left - (right - pictureWidth));
        right = pictureWidth;
    }
    if (bottom > pictureHeight) {
        top = std::max<int64_t>(0, top - (bottom - pictureHeight));
        bottom = pictureHeight;
    }
    visiblePart = Rect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right),
                       static_cast<int>(bottom)};
    wholeDirty = 1;
}

// A zoom below kMinZoom, which fitting a very large picture can give, is not reported to the
// parent.
void CSPicView::NotifyViewChanged()
{
    if (zoom >= kMinZoom) NotifyParent(SPM_VIEW_NOTIFY, kViewChanged, 0);
}

// Fits the picture without telling the parent, which BestFit does on top of this.
void CSPicView::FitQuietly()
{
    CriticalLock g(lock);
    if (pictureWidth <= 0 || pictureHeight <= 0) return;
    const int64_t vw = ViewPixelsWide(), vh = ViewPixelsHigh();
    // Compares the two shapes by cross products, without dividing. For a view of 800 x 600 and a
    // picture of 4000 x 2000, 1,600,000 is below 2,400,000, so the width limits and the zoom is
    // 0.2.
    double z = vw * static_cast<int64_t>(pictureHeight) >= vh * static_cast<int64_t>(pictureWidth)
                   ? static_cast<double>(vh) / pictureHeight
                   : static_cast<double>(vw) / pictureWidth;
    // The upper limit of 1 means that a picture smaller than the view is shown at its own size,
    // not enlarged.
    zoom = std::clamp(z, kSmallestZoom, 1.0);
    SetViewOrigin(0, 0);
    labelDirty = 1;
}

void CSPicView::BestFit()
{
    CriticalLock g(lock);
    if (pictureWidth <= 0 || pictureHeight <= 0) return;
    FitQuietly();
    NotifyViewChanged();
}

// Moves to the next zoom step and centres the view on picture point (px, py), as far as the
// picture's edges allow.
void CSPicView::ZoomStep(bool in, int px, int py)
{
    CriticalLock g(lock);
    if (fixedZoom) return;
    const double before = zoom;
    if (in) {
        // A zoom outside the limits first returns to the limit it passed, before normal stepping
        // goes on.
        if (zoom < kMinZoom) {
            zoom = kMinZoom;
        } else {
            for (double step : kZoomSteps) {
                // The margin lets a step equal to the limit itself be chosen in spite of rounding;
                // the zooming-out loop does the same at the lower limit.
                if (step > zoom && step < kMaxZoom + 1e-12) {
                    zoom = step;
                    break;
                }
            }
        }
    } else {
        if (zoom > kMaxZoom) {
            zoom = kMaxZoom;
        } else {
            for (int i = kStepCount - 1; i >= 0; --i) {
                if (kZoomSteps[i] < zoom && kZoomSteps[i] > kMinZoom - 1e-12) {
                    zoom = kZoomSteps[i];
                    break;
                }
            }
        }
    }
    // At either end no step is found, and the view stays where it is.
    if (zoom == before) return;
    NotifyViewChanged();
    // Half the visible span is taken off to put the point in the middle: 800 view pixels at zoom 2
    // give 200 picture pixels.
    SetViewOrigin(px - static_cast<int>(ViewPixelsWide() / (2 * zoom)),
                  py - static_cast<int>(ViewPixelsHigh() / (2 * zoom)));
    labelDirty = 1;
}

// Accepts factors between the steps too. Zero, negative, infinite and NaN factors are ignored, and
// a fixed zoom admits only 1.
void CSPicView::SetZoom(double factor)
{
    CriticalLock g(lock);
    if (!(factor > 0) || !std::isfinite(factor)) return;
    if (fixedZoom && factor != 1.0) return;
    if (factor == zoom) return;
    // Keep the picture point at the centre of the drawn part where it is.
    const SPoint centre = DrawnCentrePoint();
    // Assigned only after the centre is read, because ImagePointFromView divides by the zoom and
    // needs the one the last frame was drawn with.
    zoom = factor;
    if (factor >= kMinZoom) NotifyParent(SPM_VIEW_NOTIFY, kViewChanged, 0);
    SetViewOrigin(centre.x - static_cast<int>(ViewPixelsWide() / (2 * zoom)),
                  centre.y - static_cast<int>(ViewPixelsHigh() / (2 * zoom)));
    labelDirty = 1;
}

// Turns a view point in units into a picture pixel, using the place of the last drawing. A point
// outside it gives (0, 0), which is also a real pixel, so callers test InsideDrawn first.
SPoint CSPicView::ImagePointFromView(int x, int y) const
{
    if (!Inside(drawnRect, x, y) || visiblePart.Width() <= 0 || visiblePart.Height() <= 0) return {};
    const double z = std::max(zoom, kSmallestZoom);
    // The unit's first buffer pixel; a unit the drawn part only starts in
    // counts from the part's edge.
    const int64_t bx = std::max<int64_t>(0, int64_t(x) * Dens() - drawnPixels.left);
    const int64_t by = std::max<int64_t>(0, int64_t(y) * Dens() - drawnPixels.top);
    const int64_t px = visiblePart.left + static_cast<int64_t>(bx / z + 0.5);
    const int64_t py = visiblePart.top + static_cast<int64_t>(by / z + 0.5);
    // Rounding can step one past the end: with columns 0 to 100 visible at zoom 4, buffer pixel
    // 399 gives 100, which is brought back to 99.
    return {static_cast<int32_t>(std::min<int64_t>(px, visiblePart.right - 1)),
            static_cast<int32_t>(std::min<int64_t>(py, visiblePart.bottom - 1))};
}

// Before anything has been drawn, the middle of the visible part is used, since there is no drawn
// place to map through.
SPoint CSPicView::DrawnCentrePoint() const
{
    if (drawnRect.Width() <= 0) {
        return {visiblePart.left + visiblePart.Width() / 2, visiblePart.top + visiblePart.Height() / 2};
    }
    return ImagePointFromView(drawnRect.left + drawnRect.Width() / 2, drawnRect.top + drawnRect.Height() / 2);
}

bool CSPicView::InsideDrawn(int x, int y) const
{
    return Inside(drawnRect, x, y);
}

// Takes over zoom and origin; SetViewOrigin then fits the origin to this view's own size and
// picture. The parent is not notified, so a parent that links two views by their change messages
// does not set off another round.
void CSPicView::CopyViewState(const CSPicView& other)
{
    CriticalLock g(lock);
    if (&other == this || !(other.zoom > 0)) return;
    zoom = other.zoom;
    SetViewOrigin(other.visiblePart.left, other.visiblePart.top);
    labelDirty = 1;
}

// Rounds to the nearest whole percent, so 0.666667 reads 67% here although the menu item says 66%.
std::u16string CSPicView::ZoomLabelText(double z)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d%%", static_cast<int>(z * 100 + 0.5));
    return FromUtf8(buf);
}

// Renders the label into its own image, which Draw then blends into the corner. If a step fails,
// the former label is kept.
void CSPicView::UpdateZoomLabel()
{
    if (!HasPicture()) {
        zoomLabel.Free();
        return;
    }
    // Measured a pixel a unit, drawn at the buffer's density.
    CUIPainter& painter = UIResource().Painter();
    const int d = Dens();
    const std::u16string label = ZoomLabelText(zoom);
    PixelBuffer8 text;
    if (!painter.RenderText(label, text, {}, 0, 0, nullptr, d)) return;
    // At a higher density the rendered text is measured in buffer pixels, so its width in units
    // has to be asked for separately.
    const int textUnits = d > 1 ? painter.MeasureText(label) : text.width;
    PixelBuffer8 image;
    // Ten units of margin on each side of the text, at a fixed height of 24 units.
    if (!image.Create((textUnits + 20) * d, 24 * d)) return;
    const PixelBuffer8& frame = FrameSkin(d);
    if (frame.pixels) FillNinePatch(image, frame, 0, 0);
    else std::memset(image.pixels, 0, image.size);
    BlendColorThroughMask(image, text, 10 * d, (24 * d - text.height) / 2, 0xDCDCDC);
    zoomLabel = std::move(image);
}

void CSPicView::DrawCaption()
{
    if (!caption[0] || !HasPicture()) return;
    // Room in units between the tool bar and the right edge, less 70 for margins and the zoom
    // label. In a view 500 wide with a bar of 100 this leaves 330.
    const int space = Width() - toolBarLength - 70;
    if (space <= 0) return;
    const int d = Dens();
    // The rendered text is kept between frames and made again only when it is missing, too wide
    // for the room, or lacks its dense version.
    if (!captionImage.pixels || captionImage.width > space || (d > 1 && !denseCaption.pixels)) {
        CUIPainter& painter = UIResource().Painter();
        if (!painter.RenderText(caption, captionImage, {}, 14, space)) return;
        denseCaption.Free();
        if (d > 1 && !painter.RenderText(caption, denseCaption, {}, 14, space, nullptr, d)) return;
    }
    // Placed by its measure in units, drawn in buffer pixels.
    const PixelBuffer8& shown = d > 1 ? denseCaption : captionImage;
    // With 330 units of room and a caption 130 wide after a bar of 100, the text starts at unit
    // 208.
    const int x = (toolBarLength + 8 + (space - captionImage.width) / 2) * d;
    BlendColorThroughMask(backBuffer, shown, x, (35 * d - shown.height) / 2, 0x808080);
}

// Works out the size and place of the visible part in the back buffer and how many samples a side
// to average. Fails when the buffer's size differs from the recorded one, because the visible part
// then belongs to the old size; UpdateScaledImage brings the two together.
bool CSPicView::PlacePicture(int& w, int& h, int& samples, Rect& pixels) const
{
    if (!HasPicture()) return false;
    const int w0 = picture8 ? picture8->width : picture16->width;
    const int h0 = picture8 ? picture8->height : picture16->height;
    if (w0 != pictureWidth || h0 != pictureHeight) return false;
    w = visiblePart.Width();
    h = visiblePart.Height();
    if (w <= 0 || h <= 0) return false;
    if (std::fabs(zoom - 1.0) > 1e-10) {
        // Rounded to the nearest pixel and never 0: 333 visible columns at zoom 0.5 become 167.
        w = std::max(1, static_cast<int>(w * zoom + 0.5));
        h = std::max(1, static_cast<int>(h * zoom + 0.5));
    }
    // Shrinking averages two samples a side to soften aliasing; at 1:1 and above each output pixel
    // takes one source pixel.
    samples = zoom < 1.0 ? 2 : 1;
    // w x h are buffer pixels, centred in the view area's buffer pixels.
    const int d = Dens();
    pixels = Rect::FromSize(static_cast<int>(viewArea.left * d + (ViewPixelsWide() - w) / 2),
                            static_cast<int>(viewArea.top * d + (ViewPixelsHigh() - h) / 2), w, h);
    return true;
}

// Returns 0 when nothing is dirty or there is no buffer, and 1 after a full redraw. A changed
// label also forces a full redraw, because it is blended over the cleared background.
int CSPicView::Draw(uint32_t)
{
    bool full = wholeDirty != 0;
    if (labelDirty) {
        UpdateZoomLabel();
        labelDirty = 0;
        full = true;
    }
    if (!full) return 0;
    if (!backBuffer.pixels) return 0;
    // Only what the picture leaves free is cleared: its place is written
    // whole by the picture's rows (UpdateScaledImage clears it first where
    // it blends).
    Rect place;
    int w = 0, h = 0, samples = 0;
    // Rows written directly are not clipped, so a place reaching outside the buffer is dropped.
    // The whole buffer is then cleared and the picture goes through the blending path.
    if (!PlacePicture(w, h, samples, place) || place.left < 0 || place.top < 0 || place.right > backBuffer.width ||
        place.bottom > backBuffer.height)
        place = {};
    ClearAround(backBuffer, place);
    unclearedPixels = place;
    rescale = 1;
    DrawCaption();
    zoomLabelRect = {};
    if (HasPicture() && zoomLabel.pixels) {
        const int d = Dens();
        const int x = backBuffer.width - zoomLabel.width - 4 * d, y = (36 * d - zoomLabel.height) / 2;
        AlphaBlendImage(backBuffer, zoomLabel, x, y);
        // Kept in units, unlike the drawing position, because mouse coordinates are tested against
        // it.
        zoomLabelRect = Rect::FromSize(x / d, y / d, zoomLabel.width / d, zoomLabel.height / d);
    }
    InvalidateAll();
    if (rescale) {
        UpdateScaledImage();
        rescale = 0;
    }
    // Whatever left the picture's place unwritten leaves it clear.
    ClearPart(backBuffer, unclearedPixels);
    unclearedPixels = {};
    return 1;
}

// Draws the visible part and, where useful, the navigator. Returning early leaves unclearedPixels
// set, and Draw then clears that place.
void CSPicView::UpdateScaledImage()
{
    if (!HasPicture()) return;
    const int w0 = picture8 ? picture8->width : picture16->width;
    const int h0 = picture8 ? picture8->height : picture16->height;
    if (w0 != pictureWidth || h0 != pictureHeight) {
        // The owner replaced the pixels: the next frame draws the new size.
        pictureWidth = w0;
        pictureHeight = h0;
        // Either fits the new size or keeps the zoom and origin, brought inside the new bounds.
        if (fitNewSize)
            FitQuietly();
        else
            SetViewOrigin(visiblePart.left, visiblePart.top);
        PostSpriteMessage(SPM_BROADCAST, 0, 0, this);
        return;
    }
    int w = 0, h = 0, samples = 0;
    Rect dp;
    if (!PlacePicture(w, h, samples, dp)) return;
    // Rows go straight into the place Draw left uncleared for them.
    const bool direct = dp == unclearedPixels && dp.Width() > 0;
    bool written = false;
    const ReducedCopy* copy = ReduceVisiblePart(w, h, samples, direct ? backBuffer.At(dp.left, dp.top) : nullptr,
                                                4 * size_t(backBuffer.width), written);
    if (!copy) return;
    // Updated only once a copy is ready, so mouse points are mapped by the place of the last copy
    // that was ready to draw.
    drawnPixels = dp;
    drawnRect = UnitsTouched(dp, Dens());
    if (copy->opaque && direct) {
        // Opaque pixels blend to themselves: the rows are copied, unless the
        // reduction wrote them there already.
        if (!written)
            for (int y = 0; y < h; ++y)
                std::memcpy(backBuffer.At(dp.left, dp.top + y), copy->pixels.Row(y), 4 * size_t(w));
    } else {
        // The reduction may already have written raw pixels here. Blending a transparent copy over
        // them would count it twice, so the place is cleared first.
        ClearPart(backBuffer, unclearedPixels);
        AlphaBlendImage(backBuffer, copy->pixels, dp.left, dp.top, 1);
    }
    // The place is filled now; left set, Draw would wipe the picture at its end.
    unclearedPixels = {};
    // Traces one line per generation, not one for each redraw of the same picture.
    if (tracePaints && tracedGeneration_ != pictureGeneration && trace::On()) {
        tracedGeneration_ = pictureGeneration;
        trace::Write(paintedLine.empty() ? traceline::PreviewPainted(w, h) : paintedLine);
    }
    const int64_t shown = static_cast<int64_t>(visiblePart.Width()) * visiblePart.Height();
    const int64_t whole = static_cast<int64_t>(pictureWidth) * pictureHeight;
    // The navigator appears when less than half the picture's area is visible. For 1000 x 1000, a
    // visible part of 700 x 700 is 490,000 pixels, just under half.
    if (shown * 2 < whole) DrawNavigator();
    else navigatorRect = {};
}

// Two equal keys stand for the same reduced pixels, which holds only if each change of the pixels
// raises pictureGeneration.
CSPicView::ReducedKey CSPicView::KeyFor(const Rect& part, int w, int h, int samples) const
{
    const void* source = picture8 ? static_cast<const void*>(picture8) : static_cast<const void*>(picture16);
    return ReducedKey{source, pictureGeneration, part, w, h, samples};
}

// Returns the visible part reduced to w x h, from the cache when the key matches, or null on
// failure. `written` tells the caller whether the rows also went to `direct`; on a cache hit they
// did not, and the caller copies them.
const CSPicView::ReducedCopy* CSPicView::ReduceVisiblePart(int w, int h, int samples, uint8_t* direct,
                                                           size_t stride, bool& written)
{
    written = false;
    ReducedKey key = KeyFor(visiblePart, w, h, samples);
    const int w0 = picture8 ? picture8->width : picture16->width;
    const int h0 = picture8 ? picture8->height : picture16->height;
    // Whole and partial views have separate copies, so zooming in and back out can find the whole
    // picture still reduced.
    ReducedCopy& copy = visiblePart == Rect{0, 0, w0, h0} ? wholeCopy : partCopy;
    // The stand-in's part: the visible part shrunk as the stand-in is.
    const bool fromStandIn = DrawsStandIn();
    const int k = standInFactor;
    const Rect standInPart =
        fromStandIn ? Rect{visiblePart.left / k, visiblePart.top / k,
                           std::min(standIn->width, (visiblePart.right + k - 1) / k),
                           std::min(standIn->height, (visiblePart.bottom + k - 1) / k)}
                    : Rect{};
    if (fromStandIn) key.source = standIn;
    if (copy.pixels.pixels && copy.key == key) return &copy;
    // Forgotten before the storage is overwritten and set again only on success, so a failure
    // cannot leave an old key on changed pixels.
    copy.key = {};
    PixelBuffer8& out = copy.pixels;
    if (!ShapeStorage(out, copy.capacity, w, h)) return nullptr;
    if (fromStandIn) {
        if (standInPart.Width() <= 0 || standInPart.Height() <= 0) return nullptr;
        copy.opaque = ReducePart(*standIn, standInPart, w, h, samples, out, direct, stride);
        written = direct != nullptr;
        copy.key = key;
        return &copy;
    }
    if (w == w0 && h == h0) {
        // The whole picture at its own size.
        if (!(picture8 ? out.CopyFrom(*picture8) : picture16->ConvertTo8(&out))) return nullptr;
        copy.opaque = true;
        for (int y = 0; y < h && copy.opaque; ++y) copy.opaque = RowOpaque(out.Row(y), w);
    } else {
        copy.opaque = picture8 ? ReducePart(*picture8, visiblePart, w, h, samples, out, direct, stride)
                               : ReducePart(*picture16, visiblePart, w, h, samples, out, direct, stride);
        written = direct != nullptr;
    }
    copy.key = key;
    return &copy;
}

// Draws an overview in the upper right corner of the view area, over the picture, so it has to run
// after the picture is in the buffer. Views under 300 units either way get none.
void CSPicView::DrawNavigator()
{
    navigatorRect = {};
    if (viewArea.Width() < 300 || viewArea.Height() < 300 || pictureWidth <= 0 || pictureHeight <= 0) return;
    const int longer = std::max(pictureWidth, pictureHeight), shorter = std::min(pictureWidth, pictureHeight);
    // The longer side is 150 units and the other keeps the proportion, at least 3: a 4000 x 1000
    // picture gives 150 x 37.
    const int other = std::max(3, static_cast<int>(150LL * shorter / longer));
    const int nw = pictureWidth >= pictureHeight ? 150 : other;
    const int nh = pictureWidth >= pictureHeight ? other : 150;
    navigatorRect = Rect::FromSize(viewArea.right - 1 - nw, viewArea.top + 1, nw, nh);
    // Drawn in buffer pixels: the units' rect times the density, edges a
    // unit wide.
    const int d = Dens();
    const Rect n{navigatorRect.left * d, navigatorRect.top * d, navigatorRect.right * d, navigatorRect.bottom * d};
    const int nwp = nw * d, nhp = nh * d;
    // The visible part scaled to the navigator: columns 1000 to 2000 of 4000 fall on 37 to 75 of
    // 150.
    const Rect marker{static_cast<int>(n.left + int64_t(nwp) * visiblePart.left / pictureWidth),
                      static_cast<int>(n.top + int64_t(nhp) * visiblePart.top / pictureHeight),
                      static_cast<int>(n.left + int64_t(nwp) * visiblePart.right / pictureWidth),
                      static_cast<int>(n.top + int64_t(nhp) * visiblePart.bottom / pictureHeight)};
    for (int y = n.top; y < n.bottom; ++y) {
        if (y < 0 || y >= backBuffer.height) continue;
        uint8_t* row = backBuffer.Row(y);
        for (int x = n.left; x < n.right; ++x) {
            if (x < 0 || x >= backBuffer.width) continue;
            uint8_t* p = row + 4 * x;
            const bool edge = y < n.top + d || y >= n.bottom - d || x < n.left + d || x >= n.right - d;
            const bool inMarker = Inside(marker, x, y);
            for (int c = 0; c < 4; ++c) {
                const int v = p[c];
                // Tints what is already there: the frame is brightened most, the visible part
                // moved halfway to white, and the rest halved. A value of 90 becomes 200, 172 or
                // 45.
                p[c] = static_cast<uint8_t>(edge ? (v + 512) / 3 : inMarker ? (v + 255) / 2 : v / 2);
            }
        }
    }
    // The thumbnail fits inside the frame, which takes one unit on each side.
    const int tw = (nw - 2) * d, th = (nh - 2) * d;
    const ReducedKey key = KeyFor(Rect{0, 0, pictureWidth, pictureHeight}, tw, th, 2);
    if (!navigatorThumb.pixels || navigatorKey != key) {
        // Cleared first, so a failed resize leaves no match and the blend below is skipped.
        navigatorKey = {};
        const int ok = picture8 ? ResizeImage8(*picture8, navigatorThumb, tw, th, 2)
                                : ResizeImage16To8(*picture16, navigatorThumb, tw, th, 2);
        if (ok) navigatorKey = key;
    }
    if (navigatorKey == key) AlphaBlendImage(backBuffer, navigatorThumb, n.left + d, n.top + d, 1, 128);
    // The marker's centre: a black unit.
    const int cx = (marker.left + marker.right) / 2, cy = (marker.top + marker.bottom) / 2;
    for (int y = cy; y < cy + d; ++y)
        for (int x = cx; x < cx + d; ++x) {
            if (x < 0 || y < 0 || x >= backBuffer.width || y >= backBuffer.height) continue;
            uint8_t* p = backBuffer.At(x, y);
            p[0] = p[1] = p[2] = 0;
            p[3] = 255;
        }
}

// Centres the view on the picture point under (nx, ny), given relative to the navigator. With a
// navigator 150 wide, a picture of 3000 and a view of 800 at zoom 1, a click at 75 means column
// 1500 and an origin of 1100.
void CSPicView::OnNavigatorClick(int nx, int ny)
{
    CriticalLock g(lock);
    const int nw = navigatorRect.Width(), nh = navigatorRect.Height();
    if (nx < 0 || ny < 0 || nx >= nw || ny >= nh || nw <= 0 || nh <= 0) return;
    NotifyViewChanged();
    const double z = std::max(zoom, kSmallestZoom);
    const int64_t x = (int64_t(nx) * pictureWidth + nw / 2) / nw - static_cast<int64_t>(ViewPixelsWide() / z + 0.5) / 2;
    const int64_t y =
        (int64_t(ny) * pictureHeight + nh / 2) / nh - static_cast<int64_t>(ViewPixelsHigh() / z + 0.5) / 2;
    // Limited before narrowing to int; SetViewOrigin then moves the origin inside the picture.
    SetViewOrigin(static_cast<int>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)),
                  static_cast<int>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX)));
    if (fixedZoom) NotifyParent(SPM_VIEW_NOTIFY, kViewPanEnded, 0);
}

int CSPicView::OnLButtonDown(int x, int y, uint32_t flags)
{
    if (HasPicture() && InsideDrawn(x, y) && !panning) {
        // Tested first because the navigator lies on top of the picture.
        if (Inside(navigatorRect, x, y)) {
            OnNavigatorClick(x - navigatorRect.left, y - navigatorRect.top);
        } else if (visiblePart.Width() < pictureWidth || visiblePart.Height() < pictureHeight) {
            if (window) window->CaptureControl(this, true);
            panning = 1;
            // The picture point grabbed by the press, which OnMouseMove keeps under the pointer.
            panAnchor = ImagePointFromView(x, y);
        }
        pressPoint = {x, y};
        return 1;
    }
    if (HasPicture() && Inside(zoomLabelRect, x, y)) {
        OpenZoomMenu();
        return 1;
    }
    if (flags & kCapturedFlag) return 1;
    return CMessageSprite::OnLButtonDown(x, y, flags);
}

int CSPicView::OnMouseMove(int x, int y, uint32_t flags)
{
    if (!panning) {
        OnSetCursor(x, y);
        return CMessageSprite::OnMouseMove(x, y, flags);
    }
    NotifyViewChanged();
    const double z = std::max(zoom, kSmallestZoom);
    const int d = Dens();
    // Worked out from the anchor and not from the previous move, so rounding does not add up along
    // a drag. With anchor 300, zoom 2 and the pointer 100 buffer pixels into the drawn part, the
    // origin becomes 250.
    SetViewOrigin(panAnchor.x - static_cast<int>((int64_t(x) * d - drawnPixels.left) / z + 0.5),
                  panAnchor.y - static_cast<int>((int64_t(y) * d - drawnPixels.top) / z));
    return 1;
}

// Separates a click from a drag by the distance to the press. A click may report a picked point
// and ends a pan silently; a drag that panned reports kViewPanEnded.
int CSPicView::OnLButtonUp(int x, int y, uint32_t flags)
{
    const bool click = std::abs(x - pressPoint.x) <= kClickSlop && std::abs(y - pressPoint.y) <= kClickSlop;
    if (click) {
        if (pickMode && HasPicture() && InsideDrawn(x, y)) {
            const SPoint p = ImagePointFromView(x, y);
            NotifyParent(SPM_VIEW_NOTIFY, kViewPicked, PackPickPoint(p.x, p.y));
        }
        if (panning) {
            panning = 0;
            if (window) window->CaptureControl(this, false);
            return 1;
        }
    } else if (panning) {
        panning = 0;
        if (window) window->CaptureControl(this, false);
        NotifyParent(SPM_VIEW_NOTIFY, kViewPanEnded, 0);
        return 1;
    }
    if (flags & kCapturedFlag) return 1;
    return CMessageSprite::OnLButtonUp(x, y, flags);
}

// The capture is already gone here, so only the flag is reset; otherwise later mouse moves would
// go on panning.
void CSPicView::OnCaptureReleased()
{
    panning = 0;
}

// Uses only the sign of delta, one zoom step per call, and brings the point under the pointer to
// the middle of the view.
int CSPicView::OnMouseWheel(int x, int y, int delta)
{
    if (InsideDrawn(x, y) && !panning && delta != 0) {
        const SPoint p = ImagePointFromView(x, y);
        ZoomStep(delta > 0, p.x, p.y);
        return 1;
    }
    return CMessageSprite::OnMouseWheel(x, y, delta);
}

int CSPicView::OnKeyDown(uint32_t key, int repeat, uint32_t flags)
{
    if (!HasPicture()) return 0;
    const double z = std::max(zoom, kSmallestZoom);
    // Moves the view by 50 units on screen whatever the zoom: at zoom 0.5 and density 1 that is
    // 100 picture pixels. The cap keeps the cast and the sums below within an int.
    const int step = static_cast<int>(std::min(50.0 * Dens() / z, 1e9));
    switch (key) {
    case VK_LEFT: SetViewOrigin(visiblePart.left - step, visiblePart.top); NotifyViewChanged(); return 1;
    case VK_RIGHT: SetViewOrigin(visiblePart.left + step, visiblePart.top); NotifyViewChanged(); return 1;
    case VK_UP: SetViewOrigin(visiblePart.left, visiblePart.top - step); NotifyViewChanged(); return 1;
    case VK_DOWN: SetViewOrigin(visiblePart.left, visiblePart.top + step); NotifyViewChanged(); return 1;
    default: break;
    }
    const bool plus = key == VK_ADD || key == VK_OEM_PLUS;
    const bool minus = key == VK_SUBTRACT || key == VK_OEM_MINUS;
    if (plus || minus) {
        // Plus and minus zoom only with Ctrl held; without it the key is still consumed.
        const bool ctrl = window && window->Backend() && window->Backend()->IsKeyDown(VK_CONTROL);
        if (ctrl) {
            const SPoint c = DrawnCentrePoint();
            ZoomStep(plus, c.x, c.y);
        }
        return 1;
    }
    return CMessageSprite::OnKeyDown(key, repeat, flags);
}

int CSPicView::OnSetCursor(int x, int y)
{
    if (!window) return 0;
    if (HasPicture() && InsideDrawn(x, y)) {
        // First match wins: navigator, program cursor, custom cursor, then the hand when there is
        // something to pan.
        if (Inside(navigatorRect, x, y)) {
            window->Cursor().Show(CursorKind::Cross);
        } else if (programCursor) {
            ShowProgramCursor(window, programCursor);
        } else if (customCursor) {
            window->Cursor().Show(*customCursor);
        } else if (visiblePart.Width() < pictureWidth || visiblePart.Height() < pictureHeight) {
            window->Cursor().Hand();
        }
        return 1;
    }
    if (Inside(zoomLabelRect, x, y)) {
        window->Cursor().Show(CursorKind::Hand);
        return 1;
    }
    return CMessageSprite::OnSetCursor(x, y);
}

int CSPicView::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_COMMAND) {
        const SPoint c = DrawnCentrePoint();
        switch (msg.wParam) {
        case 0x10001: ZoomStep(true, c.x, c.y); return 1;
        case 0x10002: ZoomStep(false, c.x, c.y); return 1;
        case 0x10004:
            // Real size from the tool bar shows the upper left corner, whereas 100% from the menu
            // goes through SetZoom and keeps the centre.
            zoom = 1.0;
            NotifyViewChanged();
            labelDirty = 1;
            SetViewOrigin(0, 0);
            return 1;
        case 0x10005: BestFit(); return 1;
        default: break;
        }
    } else if (msg.id == SPM_MENU_COMMAND) {
        if (msg.wParam == 1) {
            BestFit();
            return 1;
        }
        if (msg.wParam >= 2 && msg.wParam <= 10) {
            // Ids 2 to 10 cover the nine factors; id 5 is index 3, a factor of 1.
            SetZoom(kMenuFactors[msg.wParam - 2]);
            return 1;
        }
    }
    return CMessageSprite::OnSpriteMessage(msg);
}
