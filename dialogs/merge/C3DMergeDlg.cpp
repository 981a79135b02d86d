/*
 * Aligns two equally sized photos and shows them as one stereo preview, red and blue over each
 * other or side by side, then writes them as an MPO file. SetPair takes the pictures and runs a
 * block-matching search, whose offset says where a left-view point lies in the right view.
 * BuildPreview turns that offset into the common crop, the preview image and the display
 * rectangle. A click goes back through crop and display to a picture point, and the search runs
 * again around it. A pair must be set before OnInitDialog, which fails without one. The preview
 * image and its position change under a lock that Draw also takes.
 */
#include "dialogs/merge/C3DMergeDlg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/algorithm/CAlgorithm.h"
#include "core/codec/ImageFile.h"
#include "core/kernels/ImageResample.h"
#include "platform/window/WindowBackend.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/dialogs/FileRequest.h"
#include "platform/system/WideString.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/sprites/SpriteMessage.h"
#include "ui/sprites/SpriteRegistry.h"
#include "ui/window/window/CRenderWindow.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"

namespace {

// Used both by the file chooser and by StoreLastFolder after a good save, so the two must share
// this one key.
constexpr char16_t kRememberKey[] = u"MPO";

// The window's sampled sum of |B| + |G| + |R| differences at candidate
// (x, y), pixel by pixel: the reference the fast sum must equal.
uint64_t CostAtPlain(const PixelBuffer8& left, const PixelBuffer8& right, const C3DMergeDlg::Window& w, int32_t step,
                     int32_t x, int32_t y)
{
    // There are no bounds checks here: the caller must keep the window inside the left picture and
    // the same-sized block at (x, y) inside the right one, as RangeOf does for the searches.
    const int32_t ww = w.right - w.left, wh = w.bottom - w.top;
    uint64_t cost = 0;
    for (int32_t r = 0; r < wh; r += step) {
        const uint8_t* a = left.At(w.left, w.top + r);
        const uint8_t* b = right.At(x, y + r);
        for (int32_t c = 0; c < ww; c += step) {
            const uint8_t* p = a + size_t(c) * 4;
            const uint8_t* q = b + size_t(c) * 4;
            // The fourth byte, alpha, is left out. A pixel adds at most 3 * 255 = 765, and the
            // 64-bit total leaves ample room for large windows.
            cost += uint64_t(std::abs(int(p[0]) - int(q[0])) + std::abs(int(p[1]) - int(q[1])) +
                             std::abs(int(p[2]) - int(q[2])));
        }
    }
    return cost;
}

// The same sum; with every column sampled, 16 bytes at a time (the alpha
// bytes masked out) where the processor has SSE2.
uint64_t CostAt(const PixelBuffer8& left, const PixelBuffer8& right, const C3DMergeDlg::Window& w, int32_t step,
                int32_t x, int32_t y)
{
#if defined(__SSE2__)
    // The vector path loads four neighbouring pixels at once, so it only fits when no column is
    // skipped; larger steps go to CostAtPlain. Both paths must give equal sums, or the parallel
    // search could choose another offset than the serial one.
    if (step == 1) {
        const int32_t ww = w.right - w.left, wh = w.bottom - w.top;
        const __m128i colour = _mm_set1_epi32(0x00FFFFFF);  // B, G, R of each pixel
        uint64_t cost = 0;
        for (int32_t r = 0; r < wh; ++r) {
            const uint8_t* a = left.At(w.left, w.top + r);
            const uint8_t* b = right.At(x, y + r);
            __m128i sum = _mm_setzero_si128();
            int32_t c = 0;
            // Whole groups of four only, so no load runs past the window's row. With a width of
            // 10, two passes take pixels 0 to 7 and the loop below takes 8 and 9.
            for (; c + 4 <= ww; c += 4) {
                const __m128i p = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + size_t(c) * 4)), colour);
                const __m128i q = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + size_t(c) * 4)), colour);
                sum = _mm_add_epi64(sum, _mm_sad_epu8(p, q));
            }
            // _mm_sad_epu8 leaves one partial sum in each 64-bit half, so both halves have to be
            // added.
            cost += uint64_t(_mm_cvtsi128_si64(sum)) + uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum)));
            for (; c < ww; ++c) {
                const uint8_t* p = a + size_t(c) * 4;
                const uint8_t* q = b + size_t(c) * 4;
                cost += uint64_t(std::abs(int(p[0]) - int(q[0])) + std::abs(int(p[1]) - int(q[1])) +
                                 std::abs(int(p[2]) - int(q[2])));
            }
        }
        return cost;
    }
#endif
    return CostAtPlain(left, right, w, step, x, y);
}

// The candidate positions of the window's top left corner in the right picture; x1 and y1 are
// exclusive. step is the spacing of the sampled pixels inside the window, while the candidates
// themselves are tried one pixel apart.
struct SearchRange {
    int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0, step = 1;
};

// Checks the input and works out which candidates to try. Returns false for missing or unequal
// pictures, for a window that is empty or outside the picture, and when no candidate is left, for
// instance when the window is as wide as the picture. After true, the searches may read without
// further checks.
bool RangeOf(const PixelBuffer8& left, const PixelBuffer8& right, const C3DMergeDlg::Window& w, int32_t margin,
             SearchRange* range)
{
    if (!left.HasPixels() || !right.HasPixels() || left.width != right.width || left.height != right.height)
        return false;
    const int32_t width = left.width, height = left.height;
    if (w.left < 0 || w.top < 0 || w.right > width || w.bottom > height || w.right <= w.left || w.bottom <= w.top)
        return false;
    const int32_t radius = std::max(width, height) / 16;
    // Larger windows are sampled more thinly to limit the work: a margin of 30 gives step 1, while
    // 40 gives step 2, so an 80 pixel window is read at 40 by 40 points.
    range->step = std::max(1, margin / 16);
    // The search reaches a sixteenth of the longer side each way, cut so that the block stays
    // inside the right picture. For 6000 by 4000 the radius is 375; a window from 2970 to 3030
    // gives x from 2595 up to, but not including, 3345.
    range->x0 = std::max(0, w.left - radius);
    range->x1 = std::min(w.left + radius, w.left + width - w.right);
    range->y0 = std::max(0, w.top - radius);
    range->y1 = std::min(w.top + radius, w.top + height - w.bottom);
    return range->x0 < range->x1 && range->y0 < range->y1;
}

}  // namespace

// Half the side of the match window: a two-hundredth of the longer side, but at least 4. A 6000 by
// 4000 photo gives 30, hence a 60 pixel window; a 600 pixel one would give 3 and is raised to 4.
int32_t C3DMergeDlg::MarginOf(int32_t width, int32_t height) { return std::max<int32_t>(4, std::max(width, height) / 200); }

C3DMergeDlg::Window C3DMergeDlg::WindowAround(int32_t x, int32_t y, int32_t margin, int32_t width, int32_t height)
{
    // Kept inside the picture, so a point near an edge of a long, narrow
    // photo still gives a window the search can read.
    const int32_t side = std::min({2 * margin, width, height});
    // Near an edge the window is moved, not shrunk: with margin 30, a point at x = 10 gives 0 to
    // 60 instead of -20 to 40. As side never exceeds width or height, the upper clamp limits
    // cannot fall below 0.
    Window w;
    w.left = std::clamp(x - margin, 0, width - side);
    w.top = std::clamp(y - margin, 0, height - side);
    w.right = w.left + side;
    w.bottom = w.top + side;
    return w;
}

// Scans the candidates row by row on one thread with the plain sum. offset is written only on
// success.
bool C3DMergeDlg::FindAlignmentSerial(const PixelBuffer8& left, const PixelBuffer8& right, const Window& window,
                                      int32_t margin, Offset* offset)
{
    SearchRange r;
    if (!offset || !RangeOf(left, right, window, margin, &r)) return false;
    uint64_t best = std::numeric_limits<uint64_t>::max();
    int32_t bx = r.x0, by = r.y0;
    for (int32_t y = r.y0; y < r.y1; ++y)
        for (int32_t x = r.x0; x < r.x1; ++x) {
            const uint64_t cost = CostAtPlain(left, right, window, r.step, x, y);
            // The strict comparison keeps the first of equal costs, so a tie goes to the topmost
            // row and, within it, to the leftmost column. FindAlignment relies on the same rule to
            // give the same answer.
            if (cost < best) {
                best = cost;
                bx = x;
                by = y;
            }
        }
    offset->dx = bx - window.left;
    offset->dy = by - window.top;
    return true;
}

// Gives FindAlignmentSerial's result with the candidate rows shared out through RunAllRows.
// RangeOf has made sure there is at least one row, so the final pass can start from row 0.
bool C3DMergeDlg::FindAlignment(const PixelBuffer8& left, const PixelBuffer8& right, const Window& window,
                                int32_t margin, Offset* offset)
{
    SearchRange r;
    if (!offset || !RangeOf(left, right, window, margin, &r)) return false;
    // Each candidate row keeps its own first best; the rows are then taken
    // in order, so the winner is the serial scan's whatever the threads.
    const int32_t rows = r.y1 - r.y0;
    std::vector<uint64_t> rowBest(size_t(rows), std::numeric_limits<uint64_t>::max());
    std::vector<int32_t> rowX(size_t(rows), r.x0);
    RunAllRows(rows, [&](int32_t first, int32_t end) {
        for (int32_t i = first; i < end; ++i) {
            const int32_t y = r.y0 + i;
            uint64_t best = std::numeric_limits<uint64_t>::max();
            int32_t bx = r.x0;
            for (int32_t x = r.x0; x < r.x1; ++x) {
                const uint64_t cost = CostAt(left, right, window, r.step, x, y);
                if (cost < best) {
                    best = cost;
                    bx = x;
                }
            }
            // Each row writes only its own slot in the two vectors, so the workers need no lock
            // between them.
            rowBest[size_t(i)] = best;
            rowX[size_t(i)] = bx;
        }
        return 1;
    });
    size_t winner = 0;
    // Again strictly less, so the earliest row wins a tie. Using <= here would pick the last one
    // and break the match with the serial scan.
    for (size_t i = 1; i < rowBest.size(); ++i)
        if (rowBest[i] < rowBest[winner]) winner = i;
    offset->dx = rowX[winner] - window.left;
    offset->dy = r.y0 + int32_t(winner) - window.top;
    return true;
}

C3DMergeDlg::C3DMergeDlg()
{
    // Takes the key of a text, not the text itself, and shows it as an error. SaveChosenFile calls
    // it only when it is set.
    tell = [](const char16_t* key) {
        const std::u16string text(UIText(key));
        ShowMessageBox(text.c_str(), kMessageIconError, kMessageButtonsOK);
    };
}

C3DMergeDlg::~C3DMergeDlg() = default;

void C3DMergeDlg::Release(int flag)
{
    bar.Release(flag);
    CDialogSprite::Release(flag);
}

// Both files are decoded into local buffers first, so a failed load returns 0 and leaves the
// dialog's current pair alone.
int C3DMergeDlg::LoadPair(const std::u16string& leftPath, const std::u16string& rightPath)
{
    PixelBuffer8 a, b;
    if (!LoadImageFile(leftPath, &a) || !LoadImageFile(rightPath, &b)) return 0;
    return SetPair(std::move(a), std::move(b), leftPath);
}

int C3DMergeDlg::SetPair(PixelBuffer8 leftView, PixelBuffer8 rightView, const std::u16string& leftPath)
{
    // All checks come before the first member is changed, so a refused pair leaves the earlier one
    // and its offset intact.
    if (!leftView.HasPixels() || !rightView.HasPixels()) return 0;
    if (leftView.width != rightView.width || leftView.height != rightView.height) return 0;
    if (leftView.width < kMinSide || leftView.height < kMinSide) return 0;
    viewA = std::move(leftView);
    viewB = std::move(rightView);
    swapped = false;
    // Reset before the search because FindAlignment keeps the current offset when it finds none;
    // otherwise the last pair's offset would carry over to this one.
    offset = {};
    const int32_t w = viewA.width, h = viewA.height;
    margin = MarginOf(w, h);
    // The first match is made at the picture's centre: 2970 to 3030 by 1970 to 2030 for 6000 by
    // 4000. PickPoint moves the window later.
    matchWindow = Window{w / 2 - margin, h / 2 - margin, w / 2 + margin, h / 2 + margin};
    FindAlignment();
    // The left photo's folder and name with the extension ".mpo".
    const size_t slash = leftPath.find_last_of(u'/');
    const size_t dot = leftPath.find_last_of(u'.');
    // A dot counts as the start of an extension only after the last slash. "/p/left.jpg" becomes
    // "/p/left.mpo", but "/a.b/left" keeps its whole path and becomes "/a.b/left.mpo".
    const size_t nameEnd = dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash) ? dot
                                                                                                          : leftPath.size();
    defaultOutput = leftPath.substr(0, nameEnd) + u".mpo";
    return 1;
}

// Searches around matchWindow, which is in left-view coordinates. A failed search leaves offset as
// it was, and the trace then reports that older value.
void C3DMergeDlg::FindAlignment()
{
    Offset found;
    if (FindAlignment(LeftView(), RightView(), matchWindow, margin, &found)) offset = found;
    trace::Write(traceline::MergeOffset(offset.dx, offset.dy));
}

// Rebuilds the preview from the current views, offset and mode, so it has to run after a change to
// any of them. When something cannot be made it returns early and the previous preview image
// stays.
void C3DMergeDlg::BuildPreview()
{
    const PixelBuffer8& left = LeftView();
    const PixelBuffer8& right = RightView();
    if (!left.HasPixels() || previewArea.Width() <= 0 || previewArea.Height() <= 0) return;
    // The crop is in left-view coordinates; the same area of the right view is the crop moved by
    // offset, as in the resize calls below.
    crop = StereoOverlap(left.width, left.height, offset.dx, offset.dy);
    const int64_t cw = crop.Width(), ch = crop.Height();
    if (cw <= 0 || ch <= 0) return;
    const int64_t aw = previewArea.Width(), ah = previewArea.Height();
    const int64_t pairW = anaglyph ? cw : 2 * cw;
    // Fitted into the area keeping the proportions, centred.
    int64_t fw = aw, fh = ch * aw / pairW;
    // Full width is tried first, then full height if that is too tall. For an 800 by 500 area and
    // a 3000 by 2000 crop, the anaglyph would be 533 high, so it becomes 750 by 500. Side by side
    // the pair counts as 6000 wide and fits at 800 by 266.
    if (fh > ah) {
        fh = ah;
        fw = pairW * ah / ch;
    }
    // Two units at least for side by side, so that each half is still one unit wide after the
    // division below.
    fw = std::max<int64_t>(anaglyph ? 1 : 2, fw);
    fh = std::max<int64_t>(1, fh);
    const int32_t px = previewArea.left + int32_t((aw - fw) / 2), py = previewArea.top + int32_t((ah - fh) / 2);
    const int d = std::max(1, density);
    PixelBuffer8 image, a, b;
    if (anaglyph) {
        // The layout is in dialog units, while the image is made at the screen's density, so it
        // has d times as many pixels each way.
        const int32_t w = int32_t(fw) * d, h = int32_t(fh) * d;
        if (!ResizeImage8(left, a, w, h, 3, crop.left, crop.top, crop.right, crop.bottom) ||
            !ResizeImage8(right, b, w, h, 3, crop.left + offset.dx, crop.top + offset.dy, crop.right + offset.dx,
                          crop.bottom + offset.dy) ||
            !image.Create(w, h))
            return;
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* l = a.Row(y);
            const uint8_t* r = b.Row(y);
            uint8_t* o = image.Row(y);
            for (int32_t x = 0; x < w; ++x, l += 4, r += 4, o += 4) {
                // Pixels are in B, G, R, A order: blue comes from the right view and red from the
                // left. Green is mostly the right view's: 200 on the right and 40 on the left give
                // (1400 + 40) / 8 = 180.
                o[0] = r[0];
                o[1] = uint8_t((7 * r[1] + l[1]) / 8);
                o[2] = l[2];
                o[3] = 255;
            }
        }
        display = Rect(px, py, px + int32_t(fw), py + int32_t(fh));
    } else {
        const int32_t half = int32_t(fw / 2);
        const int32_t w = half * d, h = int32_t(fh) * d;
        if (!ResizeImage8(left, a, w, h, 3, crop.left, crop.top, crop.right, crop.bottom) ||
            !ResizeImage8(right, b, w, h, 3, crop.left + offset.dx, crop.top + offset.dy, crop.right + offset.dx,
                          crop.bottom + offset.dy) ||
            !image.Create(2 * w, h))
            return;
        for (int32_t y = 0; y < h; ++y) {
            std::copy(a.Row(y), a.Row(y) + size_t(w) * 4, image.Row(y));
            std::copy(b.Row(y), b.Row(y) + size_t(w) * 4, image.Row(y) + size_t(w) * 4);
        }
        // display covers the left half only, so that a click there maps straight to the left view
        // through crop; the right half does not take picks.
        display = Rect(px, py, px + half, py + int32_t(fh));
    }
    // The slow work is done before the lock is taken. Image and position change together under it,
    // so Draw cannot put a new image at the old place.
    CriticalLock g(lock);
    preview.Swap(image);
    previewAt = SPoint{px, py};
}

// Exchanging the views reverses the direction of the offset, so (12, -3) becomes (-12, 3) and no
// new search is needed. The caller must rebuild the preview afterwards.
void C3DMergeDlg::SwapViews()
{
    swapped = !swapped;
    offset = Offset{-offset.dx, -offset.dy};
}

void C3DMergeDlg::SetAnaglyph(bool on) { anaglyph = on; }

// The middle of display, without a tenth on each side: for 750 by 500 at the origin, x from 75 to
// 674 and y from 50 to 449. An empty display contains no point.
bool C3DMergeDlg::InZone(int x, int y) const
{
    const int mx = display.Width() / 10, my = display.Height() / 10;
    return x >= display.left + mx && x < display.right - mx && y >= display.top + my && y < display.bottom - my;
}

// Aligns the views again on the clicked detail. Returns 0 when the point is outside the zone,
// which lets OnLButtonDown hand the click to the base class.
int C3DMergeDlg::PickPoint(int x, int y)
{
    if (!InZone(x, y) || display.Width() <= 0 || display.Height() <= 0) return 0;
    // Scales from display units to picture pixels, then adds the crop's origin. With a 3000 pixel
    // crop starting at 12 and a 750 unit display, 300 units from the left is 300 * 3000 / 750 + 12
    // = 1212.
    const int64_t ix = int64_t(x - display.left) * crop.Width() / display.Width() + crop.left;
    const int64_t iy = int64_t(y - display.top) * crop.Height() / display.Height() + crop.top;
    const PixelBuffer8& left = LeftView();
    matchWindow = WindowAround(int32_t(ix), int32_t(iy), margin, left.width, left.height);
    trace::Write(traceline::MergeRealign(static_cast<long long>(ix), static_cast<long long>(iy)));
    if (window) window->ShowProgress(GetRect());
    FindAlignment();
    if (window) window->HideProgress();
    BuildPreview();
    InvalidateAll();
    return 1;
}

void C3DMergeDlg::UpdateModeButtons()
{
    bar.CheckItem(kSideBySideItem, !anaglyph);
    bar.CheckItem(kAnaglyphItem, anaglyph);
    bar.wholeDirty = 1;
    bar.InvalidateAll();
}

int C3DMergeDlg::OnInitDialog()
{
    if (!CDialogSprite::OnInitDialog() || !window) return 0;
    CDialogControl* barPlace = GetDlgItem(kBarPlace);
    CDialogControl* previewPlace = GetDlgItem(kPreviewPlace);
    if (!barPlace || !previewPlace || !LeftView().HasPixels()) return 0;
    const CUIPainter& painter = UIResource().Painter();
    icons_.Clear();
    denseIcons_.Clear();
    // Three icons are needed because the items below take frames 0, 1 and 2; the dense strip is
    // held to the same count.
    if (!painter.LoadSkinStrip(icons_, u"3dmerge.png", kIconSize, 1) || icons_.Count() < 3) return 0;
    const int d = std::max(1, density);
    if (d > 1 && (!painter.LoadSkinStrip(denseIcons_, u"3dmerge.png", kIconSize, d) || denseIcons_.Count() < 3))
        return 0;
    const Rect place = barPlace->GetRect();
    if (!bar.Create(this, window, kBarId, 2, Rect(place.left, place.top, place.right, place.top + 30))) return 0;
    AddChild(&bar);
    const std::u16string swapTip(UIText(u"dlg3DSwap")), sideTip(UIText(u"dlg3DLeftRight")),
        redBlueTip(UIText(u"dlg3DRedBlue")), alignText(UIText(u"dlg3DAlign"));
    const auto dense = [&](int i) { return d > 1 ? denseIcons_.Get(i) : nullptr; };
    if (!bar.AddItem(kSwapItem, 1, nullptr, swapTip.c_str(), icons_.Get(0), 0, 0, 30, 30, dense(0)) ||
        !bar.AddItem(kSideBySideItem, 2, nullptr, sideTip.c_str(), icons_.Get(1), 50, 0, 80, 30, dense(1)) ||
        !bar.AddItem(kAnaglyphItem, 2, nullptr, redBlueTip.c_str(), icons_.Get(2), 80, 0, 110, 30, dense(2)) ||
        !bar.AddItem(kAlignLabel, 3, alignText.c_str(), nullptr, nullptr, 120, 0, std::max(121, place.Width()), 30))
        return 0;
    previewArea = previewPlace->GetRect();
    // Its rectangle has been copied to previewArea just before, which is what BuildPreview and
    // Draw use from here on.
    previewPlace->visible = 0;  // the preview is drawn in its place
    anaglyph = true;
    UpdateModeButtons();
    BuildPreview();
    if (trace::On()) {
        // Item rectangles are relative to the bar, so the bar's origin is added to trace the
        // centres in dialog coordinates.
        for (const auto& item : bar.items)
            trace::Write(traceline::MergeItem(item->id, place.left + (item->rect.left + item->rect.right) / 2,
                                              place.top + (item->rect.top + item->rect.bottom) / 2));
        trace::Write(traceline::MergeDisplay(display.left, display.top, display.right, display.bottom));
    }
    return 1;
}

int C3DMergeDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    // The serial ties the click to this dialog's own bar; other messages go on to the base class.
    // An item without a case, such as the label, is consumed without a rebuild.
    if (msg.id == SPM_PANEL_CLICK && msg.senderSerial == bar.serial) {
        switch (static_cast<int>(msg.wParam)) {
        case kSwapItem: SwapViews(); break;
        case kSideBySideItem: SetAnaglyph(false); break;
        case kAnaglyphItem: SetAnaglyph(true); break;
        default: return 1;
        }
        UpdateModeButtons();
        BuildPreview();
        InvalidateAll();
        return 1;
    }
    return CDialogSprite::OnSpriteMessage(msg);
}

int C3DMergeDlg::OnMouseMove(int x, int y, uint32_t flags) { return CDialogSprite::OnMouseMove(x, y, flags); }

int C3DMergeDlg::OnSetCursor(int x, int y)
{
    // Uses the same zone test as PickPoint, so the cross appears just where a click would realign.
    if (InZone(x, y) && window) {
        window->Cursor().Show(CursorKind::Cross);
        return 1;
    }
    return CDialogSprite::OnSetCursor(x, y);
}

int C3DMergeDlg::OnLButtonDown(int x, int y, uint32_t flags)
{
    if (PickPoint(x, y)) return 1;
    return CDialogSprite::OnLButtonDown(x, y, flags);
}

int C3DMergeDlg::Draw(uint32_t tick)
{
    const int drew = CDialogSprite::Draw(tick);
    if (!drew) return drew;
    const int d = std::max(1, density);
    // Clears the whole area after the base class has drawn, so the bands around a fitted preview
    // are black and nothing of a larger earlier preview remains.
    FillRect(backBuffer, previewArea.left * d, previewArea.top * d, previewArea.right * d, previewArea.bottom * d,
             0xFF000000, 255);
    CriticalLock g(lock);
    if (preview.HasPixels())
        AlphaBlendImage(backBuffer, preview, previewAt.x * d, previewAt.y * d, 1, 256, previewArea.left * d,
                        previewArea.top * d, previewArea.right * d, previewArea.bottom * d);
    return drew;
}

// Returns 1 when the file was written, 2 when the chooser was cancelled and 0 when the write
// failed or the dialog ceased to exist meanwhile.
int C3DMergeDlg::SaveChosenFile()
{
    FileRequest request;
    request.mode = kFileSave;
    request.filter = std::u16string(UIText(u"mpofile"));
    request.initialPath = defaultOutput;
    request.defaultExtension = u"mpo";
    request.rememberKey = kRememberKey;
    request.storeChosenFolder = false;
    // Copied to a local because the dialog may be gone when the chooser returns; no member may be
    // touched until IsSerialAlive has confirmed it.
    const int self = serial;
    const FileAnswer answer = ChooseFiles(request);
    if (!IsSerialAlive(self)) return 0;
    if (!answer.Chosen()) return 2;
    const std::u16string& path = answer.paths.front();
    // Loaded at the first save and kept, so a second try after a failed write does not load it
    // again.
    if (mpoTemplate.first.empty()) LoadMpoTemplate(UIResource().ProgramFolder(), &mpoTemplate);
    if (window) window->ShowProgress(GetRect());
    const int written = WriteMpo(path, LeftView(), RightView(), offset.dx, offset.dy, mpoTemplate);
    if (window) window->HideProgress();
    if (trace::On()) trace::Write(traceline::MergeWrote(written != 0, ToUtf8(path)));
    if (!written) {
        if (tell) tell(u"ErrorSave");
        return 0;
    }
    // The folder is remembered only after a successful write, which is why the request above turns
    // off the chooser's own storing.
    StoreLastFolder(kRememberKey, path);
    return 1;
}

void C3DMergeDlg::OnOK()
{
    // A written file ends the dialog with 1; a cancelled chooser closes it
    // as a cancel; a failed write keeps it open after the message.
    const int saved = SaveChosenFile();
    // Zero can also mean that the dialog no longer exists, so this must return before any member
    // is used.
    if (saved == 0) return;
    if (!UpdateData(1)) return;
    result = saved == 1 ? 1 : 2;
}

// Returns 0 when the pair cannot be loaded or the dialog cannot be created, and 1 once it has been
// shown, whether the user saved or cancelled. The pair is loaded first because OnInitDialog
// refuses to start without pictures.
int RunStereoMergeDialog(const std::u16string& leftPath, const std::u16string& rightPath)
{
    C3DMergeDlg dialog;
    if (!dialog.LoadPair(leftPath, rightPath)) return 0;
    if (!dialog.Create(C3DMergeDlg::kTemplateId)) return 0;
    dialog.DoModal();
    return 1;
}
