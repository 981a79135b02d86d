/*
 * Lets the user shape a tone curve by dragging, adding and removing points, and shows it over a
 * grid and an optional histogram. The points are the source: each edit changes them under the
 * lock, then BuildTable derives the lookup table that drawing, hit-testing and CopyTable read.
 * Mouse positions become 16-bit values through XToValue and YToValue, and LayoutHandles maps the
 * points back to control units. Methods holding the lock call others that take it again, so it has
 * to be re-enterable by the same thread. The parent hears of mouse edits when a drag ends or a
 * point is removed, not on each move.
 */
#include "dialogs/controls/CCurveBox.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "algorithms/tone/CurveTable.h"
#include "core/pixels/ColorTables.h"
#include "core/pixels/PixelBuffer16.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/sprites/SpriteMessage.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/window/input/ProgramCursor.h"

namespace {

constexpr uint32_t kFrameGrey = 0xC8C8C8;
constexpr uint32_t kGridGrey = 0x808080;
constexpr int kHandleHalf = 5;
constexpr int kHitGrow = 4;
constexpr int kPlotGrow = 5;

}  // namespace

CCurveBox::CCurveBox() : table_(std::make_unique<ToneTable>()), histograms_(std::make_unique<Histograms>())
{
    kind = SPK_INPUT | 1;
    table_->fill(0);
    for (auto& h : *histograms_) h.fill(0);
}

// Replaces only the table and leaves the points alone, so the next BuildTable overwrites what was
// set here.
void CCurveBox::SetTable(const ToneTable& table)
{
    {
        CriticalLock g(lock);
        *table_ = table;
        wholeDirty = 1;
    }
    InvalidateAll();
}

void CCurveBox::BuildHistograms()
{
    CriticalLock g(lock);
    for (auto& h : *histograms_) h.fill(0);
    histogramPixels_ = 0;
    const PixelBuffer16* image = histogramSource;
    // Without a usable source the bins stay cleared and the pixel count stays 0, which makes
    // HistogramBars return flat bars.
    if (!image || !image->pixels || image->width <= 0 || image->height <= 0) return;
    Histograms& h = *histograms_;
    for (int32_t y = 0; y < image->height; ++y) {
        const uint16_t* p = image->Row(y);
        for (int32_t x = 0; x < image->width; ++x, p += 4) {
            const uint32_t b = p[0], gr = p[1], r = p[2];
            // Grey is weighted 3 red, 6 green, 1 blue over 10. White gives 655350 / 10 = 65535,
            // and the shift by 4 puts it in bin 4095, the same top bin as the single channels.
            ++h[0][((r + 2 * gr) * 3 + b) / 10 >> 4];
            ++h[1][r >> 4];
            ++h[2][gr >> 4];
            ++h[3][b >> 4];
        }
    }
    histogramPixels_ = uint64_t(image->width) * uint64_t(image->height);
    wholeDirty = 1;
}

std::vector<int> CCurveBox::HistogramBars(int width, int height) const
{
    CriticalLock g(lock);
    std::vector<int> bars(size_t(std::max(width, 0)), 0);
    if (width <= 0 || height <= 0 || histogramPixels_ == 0) return bars;
    // Channels 4 to 7 share the histograms of 0 to 3.
    const auto& bins = (*histograms_)[size_t(std::clamp(channel, 0, 7) % 4)];
    // At least 1: a photo of fewer pixels than a tenth of the columns
    // still draws (no division by zero).
    const uint64_t scale = std::max<uint64_t>(1, histogramPixels_ * 10 / uint64_t(width));
    // Remembers the last bin already counted, so neighbouring columns split the bins between them
    // without gaps or overlaps while the bins advance.
    int previous = -1;
    for (int p = 0; p < width; ++p) {
        int last = axisMode == 1 ? SrgbDecodeTable[size_t(int64_t(p) * 255 / width)] / 16
                                 : static_cast<int>(int64_t(p) * kHistogramBins / width);
        last = std::clamp(last, 0, kHistogramBins - 1);
        // With previous 4 and last 8, bins 5 to 8 are summed. When a column lands on the same bin
        // as the one before, there is nothing new to count, so it sums that bin and up to ten
        // below it instead of dropping to zero.
        const int from = last > previous ? previous + 1 : std::max(0, last - 10);
        uint64_t sum = 0;
        for (int i = from; i <= last; ++i) sum += bins[size_t(i)];
        // A column reaches full height at ten times the average share: 1000000 pixels over 500
        // columns give a scale of 20000, and fuller columns are cut off at the height.
        bars[size_t(p)] = static_cast<int>(std::min<uint64_t>(uint64_t(height), sum * uint64_t(height) / scale));
        previous = last;
    }
    return bars;
}

// The two modes are independent: valueMode picks the table builder, axisMode picks how positions
// map to values and how the curve is drawn.
void CCurveBox::SetBitMode(int value, int axis)
{
    {
        CriticalLock g(lock);
        valueMode = value;
        axisMode = axis;
    }
    BuildTable();
}

void CCurveBox::SetPoints(const std::vector<CurvePoint>& points)
{
    {
        CriticalLock g(lock);
        // Points beyond keptPoints_ are dropped from the end without notice.
        points_.assign(points.begin(), points.begin() + std::ptrdiff_t(std::min(points.size(), keptPoints_)));
    }
    BuildTable();
}

std::vector<CurvePoint> CCurveBox::Points() const
{
    CriticalLock g(lock);
    return points_;
}

void CCurveBox::CopyTable(ToneTable& out) const
{
    CriticalLock g(lock);
    out = *table_;
}

void CCurveBox::BuildTable()
{
    CriticalLock g(lock);
    std::vector<CurveTablePoint> p;
    p.reserve(points_.size());
    // Only the copy handed to the builders is clamped; the stored points keep their values.
    for (const CurvePoint& c : points_) p.push_back({std::clamp(c.x, 0, 65535), std::clamp(c.y, 0, 65535)});
    if (valueMode == 1) BuildCurveTable8(p, smooth != 0, *table_);
    else BuildCurveTable(p, smooth != 0, *table_);
    wholeDirty = 1;
}

Rect CCurveBox::PlotRect() const { return Rect(12, 7, Width() - 8, Height() - 13); }

int CCurveBox::DecodeIf8(int v) const { return axisMode == 1 ? SrgbDecodeTable[std::clamp(v, 0, 255)] : v; }

// The result is a 16-bit linear value in both views. In a plot 300 units wide, 150 units from the
// left gives 32767; in the 8-bit view it gives level 127, which is then decoded. Positions outside
// the plot stick to the ends, so a drag may leave it.
int CCurveBox::XToValue(int x) const
{
    const Rect r = PlotRect();
    const int m = axisMode == 1 ? 255 : 65535;
    int v;
    if (x < r.left || r.right <= r.left) v = 0;
    else if (x >= r.right) v = m;
    else v = static_cast<int>(int64_t(x - r.left) * m / (r.right - r.left));
    return DecodeIf8(v);
}

int CCurveBox::YToValue(int y) const
{
    const Rect r = PlotRect();
    const int m = axisMode == 1 ? 255 : 65535;
    int v;
    if (y < r.top) v = m;
    else if (y >= r.bottom || r.bottom <= r.top) v = 0;
    else v = static_cast<int>(int64_t(r.bottom - y) * m / (r.bottom - r.top));
    return DecodeIf8(v);
}

// Moves a point as far as its kind and its neighbours allow, then rebuilds the table. An index out
// of range, an unknown kind or a gap too narrow for the spacing changes nothing.
void CCurveBox::MovePoint(int index, int x, int y)
{
    {
        CriticalLock g(lock);
        if (index < 0 || size_t(index) >= points_.size()) return;
        CurvePoint& p = points_[size_t(index)];
        const bool first = index == 0, last = size_t(index) + 1 == points_.size();
        // An inner point may not come nearer than kSpacing to either neighbour, which keeps the
        // points in rising x order; AddPointAt's search relies on that order.
        const int lower = first ? 0 : points_[size_t(index) - 1].x + kSpacing;
        const int upper = last ? 65535 : points_[size_t(index) + 1].x - kSpacing;
        if (lower > upper) return;
        const int X = std::clamp(XToValue(x), lower, upper);
        const int Y = std::clamp(YToValue(y), 0, 65535);
        // Kind 1 moves sideways only, 2 up and down only, 4 freely, and 3 slides along the sides
        // of the plot.
        switch (p.kind) {
        case 1: p.x = X; break;
        case 2: p.y = Y; break;
        case 4: p.x = X; p.y = Y; break;
        case 3:
            if (first) {
                // The first point runs along the bottom or the left side, whichever the larger
                // coordinate selects: (5000, 2000) becomes (5000, 0) and (2000, 5000) becomes (0,
                // 5000).
                if (X > Y) p.x = X, p.y = 0;
                else p.x = 0, p.y = Y;
            } else {
                // Mirrored for the other end: above the diagonal the point runs along the top at
                // 65535, otherwise along the right side.
                if (X < Y) p.x = X, p.y = 65535;
                else p.x = std::max(lower, 65535), p.y = Y;
            }
            // The end point keeps its spacing from its neighbour too.
            p.x = std::clamp(p.x, lower, upper);
            break;
        default: return;
        }
    }
    BuildTable();
    InvalidateAll();
}

bool CCurveBox::AddPointAt(int x)
{
    CurvePoint added;
    size_t count = 0;
    {
        CriticalLock g(lock);
        // An empty list is refused as well, since a new point needs a neighbour on both sides.
        if (points_.size() >= kMaxPoints || points_.empty()) return false;
        const int v = XToValue(x);
        // The new point goes in value order, never before the first point,
        // and only where it keeps the spacing from both neighbours.
        auto it = std::find_if(points_.begin(), points_.end(), [v](const CurvePoint& p) { return p.x >= v; });
        if (it == points_.begin() || it == points_.end()) return false;
        if (v - std::prev(it)->x < kSpacing || it->x - v < kSpacing) return false;
        CurvePoint p;
        p.x = v;
        // The height is read from the current table, so the point starts on the curve as shown.
        p.y = (*table_)[size_t(v)];
        p.kind = 4;
        points_.insert(it, p);
        LayoutHandles();
        // Copied out so that the trace line below can be written after the lock is released.
        added = p;
        count = points_.size();
    }
    BuildTable();
    InvalidateAll();
    // The scripts wait for it before they grab the new point.
    if (trace::On()) trace::Write(traceline::CurvePointAdded(added.x, added.y, count));
    return true;
}

// The first point and points of kind 3 cannot be removed; the result tells the caller whether
// anything changed.
bool CCurveBox::RemovePoint(int index)
{
    {
        CriticalLock g(lock);
        if (index < 1 || size_t(index) >= points_.size() || points_[size_t(index)].kind == 3) return false;
        points_.erase(points_.begin() + index);
        LayoutHandles();
    }
    BuildTable();
    InvalidateAll();
    return true;
}

// Inverse of XToValue and YToValue, giving each point a box 10 units square. With the plot at left
// 12 and 300 wide, x 32768 lands on 162 and its box spans 157 to 167. Needed again after any
// change of points, size or axis, since HitPoint reads only these boxes.
void CCurveBox::LayoutHandles()
{
    CriticalLock g(lock);
    const Rect r = PlotRect();
    const int w = r.right - r.left, h = r.bottom - r.top;
    for (CurvePoint& p : points_) {
        int sx, sy;
        if (axisMode == 1) {
            sx = r.left + w * SrgbEncodeTable[size_t(std::clamp(p.x, 0, 65535))] / 255;
            sy = r.bottom - h * SrgbEncodeTable[size_t(std::clamp(p.y, 0, 65535))] / 255;
        } else {
            sx = r.left + static_cast<int>(int64_t(w) * p.x / 65535);
            sy = r.bottom - static_cast<int>(int64_t(h) * p.y / 65535);
        }
        p.handle = Rect(sx - kHandleHalf, sy - kHandleHalf, sx + kHandleHalf, sy + kHandleHalf);
    }
}

// The target is 4 units larger on each side than the drawn handle, 18 in all. Where targets
// overlap, the lower index wins. It takes no lock itself; OnMouseMove holds it and has just
// refreshed the boxes.
int CCurveBox::HitPoint(int x, int y) const
{
    for (size_t i = 0; i < points_.size(); ++i) {
        const Rect& h = points_[i].handle;
        if (x >= h.left - kHitGrow && x < h.right + kHitGrow && y >= h.top - kHitGrow && y < h.bottom + kHitGrow)
            return static_cast<int>(i);
    }
    return kHoverNone;
}

int CCurveBox::OnMouseMove(int x, int y, uint32_t flags)
{
    (void)flags;
    // During a drag the hovered index stays fixed, so the point follows the pointer even across
    // other handles.
    if (dragging) {
        if (hovered >= 0) MovePoint(hovered, x, y);
        return 1;
    }
    {
        CriticalLock g(lock);
        LayoutHandles();
        hovered = kHoverNone;
        const Rect r = PlotRect();
        // The area is grown by half a handle, so handles sitting on the plot's border can be
        // reached from outside it.
        if (x >= r.left - kPlotGrow && x < r.right + kPlotGrow && y >= r.top - kPlotGrow && y < r.bottom + kPlotGrow) {
            hovered = HitPoint(x, y);
            if (hovered == kHoverNone && points_.size() < kMaxPoints) {
                const int xv = XToValue(x), yv = YToValue(y);
                // The tolerance is in output values: in a plot 300 units high, 2000 is about 9
                // units. The 8-bit view spreads dark linear values over far more of the height, so
                // a smaller limit is used there.
                const int distance = axisMode == 1 && xv < 30000 ? 400 : 2000;
                if (std::abs(yv - int((*table_)[size_t(xv)])) < distance) hovered = kHoverAdd;
            }
        }
    }
    OnSetCursor(x, y);
    return 1;
}

int CCurveBox::OnSetCursor(int x, int y)
{
    (void)x;
    (void)y;
    if (!window) return 0;
    if (hovered == kHoverAdd) {
        // A plain cross stands in when the program's own cursor cannot be shown.
        if (!ShowProgramCursor(window, kAddPointCursor)) window->Cursor().Show(CursorKind::Cross);
    }
    else if (hovered >= 0) window->Cursor().Show(CursorKind::SizeAll);
    else window->Cursor().Arrow();
    return 1;
}

int CCurveBox::OnLButtonDown(int x, int y, uint32_t flags)
{
    if (dragging) return 1;
    // Refreshes the hover state for this exact position, as the last move may have been elsewhere.
    OnMouseMove(x, y, flags);
    addedOnPress = 0;
    if (hovered == kHoverAdd) {
        // A press on the curve puts a point there and holds it, so the same
        // press drags it; a press where no point fits does nothing.
        const int before = static_cast<int>(Points().size());
        if (!AddPointAt(x)) return 1;
        const int v = XToValue(x);
        const std::vector<CurvePoint> now = Points();
        hovered = kHoverNone;
        // Inserting shifts the indices, so the new point is looked up by its value and kind before
        // the drag takes hold of it.
        for (size_t i = 0; i < now.size() && static_cast<int>(now.size()) > before; ++i)
            if (now[i].x == v && now[i].kind == 4) hovered = static_cast<int>(i);
        if (hovered < 0) return 1;
        addedOnPress = 1;
    }
    if (hovered >= 0) {
        pressX = x;
        pressY = y;
        dragging = 1;
        if (window) window->CaptureControl(this, true);
    }
    return 1;
}

int CCurveBox::OnLButtonUp(int x, int y, uint32_t flags)
{
    (void)flags;
    if (dragging) {
        // Cleared before the capture is given up, so that OnCaptureReleased, should it run from
        // that call, returns at once and the parent is not told twice.
        dragging = 0;
        if (window) window->CaptureControl(this, false);
        // A point added and let go where it was pressed lies on the curve:
        // the owner's table is unchanged.
        const bool moved = std::abs(x - pressX) > 0 || std::abs(y - pressY) > 0;
        if (!addedOnPress || moved) NotifyParent(SPM_CURVE_CHANGED, id, 0);
        addedOnPress = 0;
        return 1;
    }
    return 1;
}

int CCurveBox::OnRButtonDown(int x, int y, uint32_t flags)
{
    // Removing a point in mid-drag would shift the index being dragged.
    if (dragging) return 1;
    OnMouseMove(x, y, flags);
    if (hovered >= 1 && RemovePoint(hovered)) {
        hovered = kHoverNone;
        NotifyParent(SPM_CURVE_CHANGED, id, 0);
    }
    return 1;
}

// Covers a drag cut short from outside. The moves made so far stay in the points, so the parent is
// still told.
void CCurveBox::OnCaptureReleased()
{
    if (!dragging) return;
    dragging = 0;
    NotifyParent(SPM_CURVE_CHANGED, id, 0);
}

// Returns false when there is nothing to repaint; otherwise it refreshes the handle boxes, which
// Draw needs in step with the points, and clears the buffer to black.
bool CCurveBox::BeginRedraw(uint32_t tick)
{
    CMessageSprite::Draw(tick);
    if (!wholeDirty || !backBuffer.pixels) return false;
    CriticalLock g(lock);
    LayoutHandles();
    FillRect(backBuffer, 0, 0, backBuffer.width, backBuffer.height, 0xFF000000u, 255);
    return true;
}

void CCurveBox::FillUnits(int left, int top, int right, int bottom, uint32_t colour)
{
    const int d = density > 1 ? density : 1;
    FillRect(backBuffer, left * d, top * d, right * d, bottom * d, colour, 255);
}

// Paints from back to front: frame, ramps, grid, histogram, the other channels' curves, the own
// curve and last the handles.
int CCurveBox::Draw(uint32_t tick)
{
    if (!BeginRedraw(tick)) return 0;
    CriticalLock g(lock);
    PixelBuffer8& b = backBuffer;
    const int d = density > 1 ? density : 1;
    const int w = Width(), h = Height();
    const auto px = [this](int l, int t, int r, int bt, uint32_t c) { FillUnits(l, t, r, bt, c); };
    // The frame.
    px(0, 5, w - 5, 6, kFrameGrey);
    px(0, h - 1, w - 5, h, kFrameGrey);
    px(0, 5, 1, h, kFrameGrey);
    px(w - 6, 5, w - 5, h, kFrameGrey);
    const Rect r = PlotRect();
    const auto grey = [&](int v) {
        const uint32_t l = axisMode == 1 ? uint32_t(SrgbEncodeTable[size_t(v)]) : SrgbEncodeTable[size_t(v)];
        return l | l << 8 | l << 16;
    };
    // Ramps: left the output, bottom the input.
    for (int row = 6; row <= h - 19; ++row) px(1, row, 11, row + 1, grey(YToValue(row)));
    for (int col = 11; col <= w - 7; ++col) px(col, h - 11, col + 1, h - 1, grey(XToValue(col)));
    // The grid: middle lines solid, quarter lines dashed.
    const int qx[] = {r.left + (r.right - r.left) / 4, (r.left + r.right) / 2, r.right - (r.right - r.left) / 4};
    const int qy[] = {r.top + (r.bottom - r.top) / 4, (r.top + r.bottom) / 2, r.bottom - (r.bottom - r.top) / 4};
    // Dashes follow from the coordinate itself: rows 8 and 9 are painted, 10 and 11 left out.
    for (int i = 0; i < 3; ++i) {
        for (int y = r.top; y < r.bottom; ++y)
            if (i == 1 || (y / 2) % 2 == 0) px(qx[i], y, qx[i] + 1, y + 1, kGridGrey);
        for (int x = r.left; x < r.right; ++x)
            if (i == 1 || (x / 2) % 2 == 0) px(x, qy[i], x + 1, qy[i] + 1, kGridGrey);
    }
    if (histogramSource) DrawHistogram();
    // The other colour curves dimmed behind the shown one.
    if (otherTables && channel >= 1 && channel <= 3) {
        static constexpr uint32_t kOthers[3][2] = {{0x008000, 0x000080}, {0x800000, 0x0000C0}, {0x800000, 0x008000}};
        static constexpr uint32_t kOwn[3] = {0xF00000, 0x00F000, 0x4040FF};
        // k counts the curves drawn, not the channels: for channel 2, curve 1 takes the first
        // colour of its row and curve 3 the second.
        int k = 0;
        for (int c = 1; c <= 3; ++c)
            if (c != channel) DrawTable(otherTables[c], kOthers[channel - 1][k++]);
        DrawTable(*table_, kOwn[channel - 1]);
    } else {
        DrawTable(*table_, curveColour);
    }
    // The handles.
    const ImageList& strip = UIResource().Painter().Shared(d).controlStrip;
    for (const CurvePoint& p : points_) {
        const int cell = p.kind == 3 ? CUIPainter::kCellUpperHandle : CUIPainter::kCellLowerHandle;
        if (const PixelBuffer8* image = strip.Get(cell)) AlphaBlendImage(b, *image, p.handle.left * d, p.handle.top * d, 1, 256);
        else px(p.handle.left, p.handle.top, p.handle.right, p.handle.bottom, 0xFFFFFF);
    }
    InvalidateAll();
    return 1;
}

void CCurveBox::DrawHistogram()
{
    const int d = density > 1 ? density : 1;
    const Rect r = PlotRect();
    const int W = (r.right - r.left) * d, H = (r.bottom - r.top) * d;
    // Asked for at device size, so each bar is one device pixel wide at any density.
    const std::vector<int> bars = HistogramBars(W, H);
    const int left = r.left * d, bottom = r.bottom * d;
    for (int p = 0; p < W; ++p)
        if (bars[size_t(p)] > 0) FillRect(backBuffer, left + p, bottom - bars[size_t(p)], left + p + 1, bottom, histogramColour, 255);
}

void CCurveBox::DrawTable(const ToneTable& table, uint32_t colour)
{
    const int d = density > 1 ? density : 1;
    const Rect r = PlotRect();
    const int64_t L = int64_t(r.left) * d, R = int64_t(r.right) * d, T = int64_t(r.top) * d, B = int64_t(r.bottom) * d;
    if (axisMode == 1) {
        // The 8-bit view: the output level of each input level (the last
        // value of a level wins), drawn as a dashed polyline through every
        // fifth level, 1.5 px wide (at device pixels).
        std::array<int, 256> level{};
        for (size_t v = 0; v < table.size(); ++v) level[SrgbEncodeTable[v]] = SrgbEncodeTable[table[v]];
        CUIPainter& painter = UIResource().Painter();
        // The pen position belongs to the shared painter and carries over from one LineTo to the
        // next, so the lock is held for the whole polyline.
        CriticalLock g(painter.lock);
        for (int i = 0; i <= 255; i += 5) {
            const int x = int(L + (R - L) * i / 255), y = int(B - level[size_t(i)] * (B - T) / 255);
            if (i == 0) {
                painter.penX = x;
                painter.penY = y;
            } else {
                painter.LineTo(backBuffer, colour, 15 * d, 1, 255, x, y);
            }
        }
        return;
    }
    // The 16-bit view: one unbroken line at device pixels.
    int64_t previous = -1;
    for (int64_t x = L; x < R && R > L; ++x) {
        const int v = static_cast<int>((x - L) * 65535 / (R - L));
        const int64_t out = table[size_t(v)];
        const int64_t y = B - out * (B - T) / 65535;
        int64_t top = y, bottom = y + 1;
        // Each column also covers the step from the one before, or steep parts would break into
        // dots: from row 100 to row 60 it fills 60 to 99.
        if (previous >= 0) {
            top = std::min(top, previous);
            bottom = std::max(bottom, previous);
        }
        FillRect(backBuffer, int(x), int(std::max<int64_t>(top, 0)), int(x + 1), int(bottom), colour, 255);
        previous = y;
    }
}
