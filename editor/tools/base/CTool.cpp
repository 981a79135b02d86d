/*
 * Holds what the editing tools share: default event handlers, mapping between view and image
 * coordinates, overlay painting, pixel copies between layer and canvas, and the global set of tool
 * objects. A tool hands its marks to PublishOverlay, and DrawOverlay paints them later on the
 * render thread. The set has an order of life: ConstructToolObjects makes the tools, CreateTools
 * gives them icons and titles and fills the list, ReleaseToolPanels empties the list, and
 * DestroyToolObjects ends it. Without a set the lookups answer null, 0 or an empty list.
 */
#include "editor/tools/base/CTool.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/edition/Edition.h"
#include "core/pixels/ImageList.h"
#include "editor/page/CSEditView.h"
#include "platform/system/WideString.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/sprites/DeviceUnits.h"
#include "ui/window/window/CRenderWindow.h"


namespace {

// The singletons in table order, the tool list and the icon strip.  Built by
// ConstructToolObjects, not at static initialisation, so their order is the
// table's and nothing runs before main.
struct ToolObjects {
    // Owns the tools. Entry i belongs to kToolTable[i], which ToolById and CreateTools rely on.
    std::vector<std::unique_ptr<CTool>> singletons;
    // Borrowed pointers, present only between a successful CreateTools and ReleaseToolPanels.
    std::vector<CTool*> list;
    // The tools keep pointers to these images as their icons, so the strip must stay while they
    // are shown.
    ImageList icons;
};
ToolObjects* g_tools = nullptr;

// A pen of d x d pixels at (x, y).
void PutPixel(PixelBuffer8& target, int x, int y, uint32_t colour, int d)
{
    // The pen is clipped on each side: at x = -1 with d = 2 only column 0 is written. The colour
    // replaces the pixel, alpha included, without blending.
    for (int py = std::max(0, y); py < y + d && py < target.height; ++py)
        for (int px = std::max(0, x); px < x + d && px < target.width; ++px) {
            uint8_t* p = target.Row(py) + 4 * size_t(px);
            p[0] = uint8_t(colour);
            p[1] = uint8_t(colour >> 8);
            p[2] = uint8_t(colour >> 16);
            p[3] = uint8_t(colour >> 24);
        }
}

// A line given in units, drawn at d pixels a unit: its ends times d, a unit
// wide.
void PaintLine(PixelBuffer8& target, const OverlaySnapshot::Line& line, int d)
{
    const OverlaySnapshot::Line l{line.x0 * d, line.y0 * d, line.x1 * d, line.y1 * d, line.colour};
    int x = l.x0, y = l.y0;
    // Bresenham's line with dy kept negative, so one error term serves both axes and a step may
    // move along x, y or both.
    const int dx = std::abs(l.x1 - l.x0), dy = -std::abs(l.y1 - l.y0);
    const int sx = l.x0 < l.x1 ? 1 : -1, sy = l.y0 < l.y1 ? 1 : -1;
    int err = dx + dy;
    const int dash = 4 * d;
    // Never more steps than the buffer has pixels across.
    for (int n = 0; n <= target.width + target.height + dx - dy; ++n) {
        // Dashes are four units on and four off, counted in steps: at d = 2, steps 0 to 7 are
        // painted and 8 to 15 skipped.
        if (!line.dashed || (n / dash) % 2 == 0) PutPixel(target, x, y, l.colour, d);
        // Tested after painting, so the end point is drawn and a line of no length still leaves
        // one dot.
        if (x == l.x1 && y == l.y1) break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

// A circle outline given in units, drawn at d pixels a unit: the centre of
// the box it is inscribed in, a pen of d pixels.
void PaintCircle(PixelBuffer8& target, const OverlaySnapshot::Circle& c, int d)
{
    // The halves cancel, leaving a radius of c.r * d. With cx = 10, r = 5 and d = 2 the centre is
    // 21 and the rightmost pen covers pixels 30 and 31, which is unit 15.
    const double cx = (c.cx + 0.5) * d, cy = (c.cy + 0.5) * d, r = (c.r + 0.5) * d - 0.5 * d;
    // Eight steps per pixel of radius exceed the circumference of about 6.28 r, so neighbouring
    // dots leave no gap: r = 10 gives 88 steps for about 63 pixels. A tiny circle still gets 8.
    const int steps = std::max(8, static_cast<int>(8 * (r + 1)));
    for (int i = 0; i < steps; ++i) {
        const double a = 6.283185307179586 * i / steps;
        PutPixel(target, static_cast<int>(std::floor(cx + r * std::cos(a) - 0.5 * d + 0.5)),
                 static_cast<int>(std::floor(cy + r * std::sin(a) - 0.5 * d + 0.5)), c.colour, d);
    }
}

// Everything outside the quadrilateral (given in units) takes the colour.
// Each buffer row is tested once: the crossings of its pixel centres with
// the quadrilateral's edges split it into spans, and the even-odd rule keeps
// the outside ones; a pixel on the inside of an odd number of crossings left
// of it lies inside.
void PaintVeil(PixelBuffer8& target, const SPoint quad[4], uint32_t colour, int d)
{
    double qx[4], qy[4];
    for (int i = 0; i < 4; ++i) {
        qx[i] = double(quad[i].x) * d;
        qy[i] = double(quad[i].y) * d;
    }
    std::vector<double> crossings;
    for (int y = 0; y < target.height; ++y) {
        const double cy = y + 0.5;
        crossings.clear();
        for (int i = 0; i < 4; ++i) {
            const int j = (i + 1) % 4;
            const double ya = qy[i], yb = qy[j];
            // A level edge crosses no row centre, and the division below would be by zero.
            if (ya == yb) continue;
            const bool down = ya < yb;
            const double lo = down ? ya : yb, hi = down ? yb : ya;
            // The upper end counts and the lower does not, so a corner shared by two edges is not
            // counted twice and the crossings of a row stay even in number.
            if (cy < lo || cy >= hi) continue;
            crossings.push_back(qx[i] + (qx[j] - qx[i]) * (cy - ya) / (yb - ya));
        }
        // The edges were visited in corner order; the pairs below need them from left to right.
        std::sort(crossings.begin(), crossings.end());
        uint8_t* row = target.Row(y);
        int x = 0;
        // Fills from the running x up to the given column and leaves x there, so the next span
        // continues from it.
        auto fill = [&](int to) {
            for (; x < to && x < target.width; ++x) {
                uint8_t* p = row + 4 * size_t(x);
                p[0] = uint8_t(colour);
                p[1] = uint8_t(colour >> 8);
                p[2] = uint8_t(colour >> 16);
                p[3] = uint8_t(colour >> 24);
            }
        };
        // Pixel x is inside where its centre x + 0.5 lies between an odd
        // crossing and the next.
        for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
            // Crossings at 2.3 and 6.5 give 2 and 6: pixels 2 to 5 stay clear, and pixel 6, with
            // its centre on the crossing, is veiled. A crossing left of the buffer becomes column
            // 0.
            const int inFrom = int(std::max(0.0, std::ceil(crossings[k] - 0.5)));
            const int inTo = int(std::max(0.0, std::ceil(crossings[k + 1] - 0.5)));
            fill(std::min(inFrom, target.width));
            // Steps over the inside span without painting; the maximum keeps x from moving back.
            x = std::max(x, std::min(inTo, target.width));
        }
        // Covers what is right of the last span, or the whole row when nothing crosses it.
        fill(target.width);
    }
}

void PaintBox(PixelBuffer8& target, const OverlaySnapshot::Box& b, int d)
{
    // Walks in units with right and bottom excluded, and PutPixel widens each unit to d pixels, so
    // the rim is one unit thick.
    for (int y = b.top; y < b.bottom; ++y)
        for (int x = b.left; x < b.right; ++x) {
            const bool edge = x == b.left || y == b.top || x == b.right - 1 || y == b.bottom - 1;
            PutPixel(target, x * d, y * d, edge ? b.border : b.fill, d);
        }
}

}  // namespace

CTool::~CTool() = default;

void CTool::DrawOverlay(PixelBuffer8& target, uint32_t)
{
    // The render thread holds the view's sprite lock here.  The overlay
    // draws at the view's density; its lines are given in units.
    const int d = view && view->overlay.density > 1 ? view->overlay.density : 1;
    // The veil comes first because it overwrites pixels; painted later it would cover the other
    // marks.
    if (shown_.veil) PaintVeil(target, shown_.veilQuad, shown_.veilColour, d);
    for (const OverlaySnapshot::Line& l : shown_.lines) PaintLine(target, l, d);
    for (const OverlaySnapshot::Circle& c : shown_.circles) PaintCircle(target, c, d);
    for (const OverlaySnapshot::Box& b : shown_.boxes) PaintBox(target, b, d);
    for (const OverlaySnapshot::Stamp& st : shown_.stamps) {
        // Both lists are read with the same index, so the dense stamps must be in the order of the
        // unit ones. Without dense ones the unit stamps serve at any density.
        const std::vector<PixelBuffer8>& list = d >= 2 && !denseStamps.empty() ? denseStamps : stamps;
        if (st.index >= 0 && size_t(st.index) < list.size() && list[size_t(st.index)].pixels)
            AlphaBlendImage(target, list[size_t(st.index)], st.x * d, st.y * d, 1, 256);
    }
    if (!shown_.cells.empty()) {
        const ImageList& strip = UIResource().Painter().Shared(d).controlStrip;
        for (const OverlaySnapshot::Cell& c : shown_.cells) {
            if (const PixelBuffer8* image = strip.Get(c.cell); image && image->pixels) {
                AlphaBlendImage(target, *image, c.x * d, c.y * d, 1, 256);
            } else {
                // Without the skin: a plain white square with a dark rim.
                PaintBox(target, OverlaySnapshot::Box{c.x + 1, c.y + 1, c.x + 10, c.y + 10, 0xFFFFFFFF, 0xFF202020}, d);
            }
        }
    }
}

// The base does nothing with input, so a tool overrides only the events it uses.
int CTool::OnButtonDown(int, int, int, uint32_t) { return 0; }
int CTool::OnButtonUp(int, int, int, uint32_t) { return 0; }
int CTool::OnDoubleClick(int, int, int, uint32_t) { return 0; }
int CTool::OnMouseMove(int, int, int, int, int) { return 0; }
int CTool::OnModifierKey(uint32_t) { return 0; }
int CTool::OnKey(uint32_t, int) { return 0; }

int CTool::IsBusy()
{
    // The tool's own busy value goes first, because CSToolPage::SelectTool hands it back as the
    // reason for refusing. Otherwise 1 is answered while the view's run belongs to this tool.
    if (busy) return busy;
    return view && view->RunOwner() == this ? 1 : 0;
}

int CTool::IsAvailable() { return 1; }
void CTool::Reset() {}
int CTool::DropUnfinished() { return 0; }
void CTool::OnCaptureLost() {}
int CTool::GetKind() { return kDefaultKind; }
int CTool::Activate() { return 1; }
void CTool::Deactivate() {}

int CTool::CreateOptionsPanel(int id, const PixelBuffer8* toolIcon, const char16_t* toolTitle)
{
    if (!toolIcon || !toolIcon->pixels) return 0;
    toolId = id;
    // Only the pointer is kept, so the image must outlive its use by the tool.
    icon = toolIcon;
    // The edition may keep a shorter field than the title buffer.
    const size_t units = std::clamp<size_t>(size_t(std::max(CurrentEdition().ToolTitleUnits(), 4)), 4, kTitleUnits);
    CopyStringTruncated(title, units, toolTitle ? toolTitle : u"");
    return 1;
}

void CTool::OnPanelMessage(const SpriteMessage&) {}

void CTool::OnWorkDone() {}

void CTool::OnViewMoved() {}

void CTool::CaptureMouse()
{
    captured = 1;
    if (view && view->window) view->window->SetSpriteCapture(view);
}

void CTool::ReleasePointer()
{
    if (!captured) return;
    // Cleared before the release, so that a call back into ReleasePointer from OnCaptureLost
    // returns at once.
    captured = 0;
    // The window tells the view, which tells the tool through OnCaptureLost.
    if (view && view->window) view->window->Captures().Release(view);
}

void CTool::ViewToImage(SPoint& out, int x, int y) const
{
    if (!view) {
        out = SPoint{x, y};
        return;
    }
    // Through the view's buffer pixels: the zoom maps image pixels to them.
    const Rect shown = view->ImagePixels();
    const int d = view->Density();
    // With d = 2, canvasArea.left = 0, shown.left = 20 and x = 50, bx is 80. At zoom 2 and
    // sourceRect.left = 10 that is image column 40 + 10 = 50.
    const int64_t bx = int64_t(x + view->canvasArea.left) * d - shown.left;
    const int64_t by = int64_t(y + view->canvasArea.top) * d - shown.top;
    out.x = static_cast<int>(bx / view->zoom + 0.5) + view->sourceRect.left;
    out.y = static_cast<int>(by / view->zoom + 0.5) + view->sourceRect.top;
}

void CTool::ImageToView(SPoint& out, int x, int y) const
{
    if (!view) {
        out = SPoint{x, y};
        return;
    }
    const Rect shown = view->ImagePixels();
    const int d = view->Density();
    // The way back of ViewToImage: image column 50 gives (50 - 10) * 2 + 20 = buffer pixel 100,
    // which at d = 2 lies in unit 50.
    const int64_t bx = static_cast<int64_t>((x - view->sourceRect.left) * view->zoom + 0.5) + shown.left;
    const int64_t by = static_cast<int64_t>((y - view->sourceRect.top) * view->zoom + 0.5) + shown.top;
    // The unit that buffer pixel lies in.
    out.x = UnitOfPixel(bx, d) - view->canvasArea.left;
    out.y = UnitOfPixel(by, d) - view->canvasArea.top;
}

bool CTool::DocumentCanvasSize(int& width, int& height) const
{
    // Zeroed first, so a caller that gets false finds 0 x 0 and no old values.
    width = height = 0;
    CBVDoc* doc = view ? view->Document() : nullptr;
    if (!doc) return false;
    CriticalLock d(doc->lock);
    width = int(doc->width);
    height = int(doc->height);
    return true;
}

void CTool::PublishOverlay(OverlaySnapshot marks)
{
    if (!view) {
        shown_ = std::move(marks);
        return;
    }
    {
        // DrawOverlay reads shown_ on the render thread under this lock; without it a list could
        // be replaced while being walked.
        CriticalLock g(view->lock);
        shown_ = std::move(marks);
    }
    view->overlay.wholeDirty = 1;
}

int CTool::CropSelectionToLayer(const CBVLayer& layer, MaskBuffer8& out, const MaskBuffer8* selection)
{
    const int w = layer.image.width, h = layer.image.height;
    if (w <= 0 || h <= 0 || !out.Create(w, h)) return 0;
    // Layer pixels that the selection does not reach count as not selected, and with no selection
    // the mask stays zero and the answer is still 1.
    std::memset(out.pixels, 0, out.size);
    if (!selection || !selection->pixels) return 1;
    // The layer's rows and columns that fall on the selection.
    const int64_t c0 = std::max<int64_t>(0, -int64_t(layer.x));
    // For a layer at x = -5, 20 wide, over a selection 10 wide, c0 is 5 and c1 is 15: layer
    // columns 5 to 14 take selection columns 0 to 9.
    const int64_t c1 = std::min<int64_t>(w, int64_t(selection->width) - layer.x);
    const int64_t r0 = std::max<int64_t>(0, -int64_t(layer.y));
    const int64_t r1 = std::min<int64_t>(h, int64_t(selection->height) - layer.y);
    // Without overlap the width would be negative and become a huge size_t in memcpy; the row loop
    // needs no such test.
    if (c0 >= c1) return 1;
    for (int64_t r = r0; r < r1; ++r)
        std::memcpy(out.Row(int(r)) + c0, selection->Row(int(r + layer.y)) + (c0 + layer.x), size_t(c1 - c0));
    return 1;
}

int CTool::CopyLayerToCanvasImage(const CBVLayer& layer, PixelBuffer16& out) const
{
    CBVDoc* doc = view ? view->Document() : nullptr;
    if (!doc) return 0;
    int cw, ch;
    {
        CriticalLock d(doc->lock);
        // The layer is looked up by its image under the document's lock, and one that is not in
        // the document is refused.
        if (doc->FindLayerOfImage(&layer.image) < 0) return 0;
        cw = doc->width;
        ch = doc->height;
    }
    if (cw <= 0 || ch <= 0 || !out.Create(cw, ch)) return 0;
    // Canvas pixels the layer does not cover stay transparent; count is in pixels, each of four
    // 16-bit channels.
    std::memset(out.pixels, 0, out.count * 4 * sizeof(uint16_t));
    CriticalLock l(layer.lock);
    // Worked out in 64 bits so that position plus width cannot overflow.
    const int64_t c0 = std::max<int64_t>(0, layer.x), c1 = std::min<int64_t>(cw, int64_t(layer.x) + layer.image.width);
    const int64_t r0 = std::max<int64_t>(0, layer.y), r1 = std::min<int64_t>(ch, int64_t(layer.y) + layer.image.height);
    if (!layer.image.pixels || c0 >= c1) return 1;
    for (int64_t r = r0; r < r1; ++r)
        std::memcpy(out.Row(int(r)) + 4 * c0, layer.image.Row(int(r - layer.y)) + 4 * (c0 - layer.x),
                    size_t(c1 - c0) * 4 * sizeof(uint16_t));
    return 1;
}

int CTool::GrowLayerToContent(CBVLayer& layer, const PixelBuffer16& canvas)
{
    CriticalLock l(layer.lock);
    if (!layer.image.pixels || layer.image.width <= 0 || layer.image.height <= 0) return 0;
    // The bounding box of the canvas image's pixels with alpha above 0.
    int left = canvas.width, top = canvas.height, right = 0, bottom = 0;
    for (int r = 0; canvas.pixels && r < canvas.height; ++r) {
        const uint16_t* row = canvas.Row(r);
        for (int c = 0; c < canvas.width; ++c)
            if (row[4 * size_t(c) + 3]) {
                left = std::min(left, c);
                right = std::max(right, c + 1);
                top = std::min(top, r);
                bottom = std::max(bottom, r + 1);
            }
    }
    const Rect own = layer.CanvasRect();
    Rect u = own;
    if (left < right && top < bottom)
        u = Rect(std::min(own.left, left), std::min(own.top, top), std::max(own.right, right),
                 std::max(own.bottom, bottom));
    PixelBuffer16 grown;
    // The layer has not been touched yet, so a failed allocation leaves it as it was.
    if (!grown.Create(u.Width(), u.Height())) return 0;
    std::memset(grown.pixels, 0, grown.count * 4 * sizeof(uint16_t));
    const int64_t c0 = std::max<int64_t>(u.left, 0), c1 = std::min<int64_t>(u.right, canvas.width);
    const int64_t r0 = std::max<int64_t>(u.top, 0), r1 = std::min<int64_t>(u.bottom, canvas.height);
    for (int64_t r = r0; canvas.pixels && c0 < c1 && r < r1; ++r)
        std::memcpy(grown.Row(int(r - u.top)) + 4 * (c0 - u.left), canvas.Row(int(r)) + 4 * c0,
                    size_t(c1 - c0) * 4 * sizeof(uint16_t));
    // Image and position change together under the layer's lock, since the new image starts at the
    // corner of the union.
    layer.image = std::move(grown);
    layer.x = u.left;
    layer.y = u.top;
    return 1;
}

SPoint CTool::OptionsPanelPoint(const CMessageSprite* panel, int dx, int dy) const
{
    // Only this tool's present panel, already placed in a parent, has a point; otherwise (-1, -1)
    // is the answer.
    if (!panel || optionsPanel.get() != panel || !panel->parent) return SPoint{-1, -1};
    const Rect r = panel->GetRect();
    return panel->parent->PointToWindow(SPoint{r.left + dx, r.top + dy});
}

void CTool::ClipRectToLayer(Rect& out, const CBVLayer& layer, const Rect& canvasRect)
{
    out = Rect(canvasRect.left - layer.x, canvasRect.top - layer.y, canvasRect.right - layer.x,
               canvasRect.bottom - layer.y);
    out.left = std::max(out.left, 0);
    out.top = std::max(out.top, 0);
    // The right edge is never left of the left one: for a layer 100 wide, 120 to 150 becomes 120
    // to 120, an empty rectangle and not an inverted one.
    out.right = std::max(std::min(out.right, layer.image.width), out.left);
    out.bottom = std::max(std::min(out.bottom, layer.image.height), out.top);
}

// ------------------------------------------------------------ the singletons

void ConstructToolObjects()
{
    // A second call keeps the existing tools, so pointers to them stay valid; CSToolPage relies on
    // this when it calls again.
    if (g_tools) return;
    auto objects = std::make_unique<ToolObjects>();
    for (const ToolEntry& e : kToolTable) objects->singletons.push_back(e.make());
    objects->list.reserve(kToolListRoom);
    // Published only when the tools are made, so a constructor that throws leaves g_tools null.
    g_tools = objects.release();
}

void DestroyToolObjects()
{
    if (!g_tools) return;
    // Must come while the list is still filled, because the panels are found through it.
    ReleaseToolPanels();
    g_tools->list.clear();
    g_tools->icons.Clear();
    // The reverse order of construction.
    while (!g_tools->singletons.empty()) g_tools->singletons.pop_back();
    delete g_tools;
    g_tools = nullptr;
}

CTool* ToolById(int id)
{
    if (!g_tools) return nullptr;
    for (int i = 0; i < kToolCount; ++i)
        if (kToolTable[i].id == id) return g_tools->singletons[size_t(i)].get();
    return nullptr;
}

const std::vector<CTool*>& ToolList()
{
    // Gives callers a valid reference to an empty list while there are no tools.
    static const std::vector<CTool*> none;
    return g_tools ? g_tools->list : none;
}

int CreateTools(const std::function<void(const std::string&)>& log)
{
    auto say = [&](const std::string& line) {
        if (log) log(line);
    };
    say("Create tools");
    if (!g_tools) return 0;
    const CUIPainter& painter = UIResource().Painter();
    const int scale = painter.SkinScale();
    ImageList& icons = g_tools->icons;
    icons.Clear();
    if (!icons.LoadStrip(painter.GetSkinPath(u"toolbar.png"), kToolIconFrame * scale)) return 0;
    // A denser skin is reduced to unit frames, as the tools' icons are in logical pixels.
    if (scale != 1 && !icons.ResizeRange(kToolIconFrame, 0, icons.Count())) return 0;
    say("Create tools - Image List OK");
    StringTable& texts = UIResource().Table();
    for (int i = 0; i < kToolCount; ++i) {
        const ToolEntry& e = kToolTable[i];
        CTool* tool = g_tools->singletons[size_t(i)].get();
        const char16_t* text = texts.Lookup(e.titleKey);
        // A missing text falls back to its key. A missing icon ends the call before the list is
        // refilled.
        if (!tool->CreateOptionsPanel(e.id, icons.Get(e.iconFrame), text ? text : e.titleKey)) return 0;
        say(std::string("Create tools - ") + e.logName + " OK");
    }
    // Emptied first, so a repeated call does not list a tool twice.
    g_tools->list.clear();
    for (const auto& t : g_tools->singletons) g_tools->list.push_back(t.get());
    return 1;
}

void ReleaseToolPanels()
{
    if (!g_tools) return;
    for (CTool* tool : g_tools->list)
        if (tool->optionsPanel) {
            tool->optionsPanel->Release(1);
            tool->optionsPanel.reset();
        }
    // From here IsRegisteredTool answers 0, while ToolById still finds the tools, because they are
    // not destroyed.
    g_tools->list.clear();
}

int IsRegisteredTool(const CTool* tool)
{
    if (!tool || !g_tools) return 0;
    // Compares addresses only and never looks into the tool, so a pointer to one already gone can
    // be asked about.
    return std::find(g_tools->list.begin(), g_tools->list.end(), tool) != g_tools->list.end() ? 1 : 0;
}

void ForgetView(const CSEditView* gone)
{
    if (!g_tools) return;
    // Goes through the owned tools, not the list, so views are also forgotten before CreateTools
    // and after ReleaseToolPanels.
    for (const auto& t : g_tools->singletons)
        if (t->view == gone) t->view = nullptr;
}
