/*
 * Stacks tab pages under clickable headers, where a click opens or closes the page below. The
 * panes vector holds the state, and Layout decides by height and priority which panes are open,
 * then PlacePanes turns that into header positions and shows or hides the pages. AddPane and
 * SetPosition ask for a fresh layout, while OnLButtonUp asks for one pane or for placing only.
 * Drawing and hit tests both read the headerTop values left by the last placing, so a change to
 * expanded needs a Layout call to take effect. The lock is taken again in nested calls and must be
 * re-entrant.
 */
#include "ui/views/CSVerticalFrames.h"

#include <algorithm>

#include "ui/window/window/CRenderWindow.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"

CSVerticalFrames::CSVerticalFrames()
{
    kind |= SPK_INPUT | 1;
}

CSVerticalFrames::~CSVerticalFrames()
{
    CriticalLock g(lock);
    panes.clear();
}

int CSVerticalFrames::IndexOfPane(const CSTabPage* page) const
{
    CriticalLock g(lock);
    for (size_t i = 0; i < panes.size(); ++i)
        if (panes[i].page == page) return static_cast<int>(i);
    return -1;
}

bool CSVerticalFrames::PaneHeader(const CSTabPage* page, SPoint& headerInWindow, int& expanded) const
{
    int headerTop;
    {
        // Values are copied under the lock and converted after it. For an unknown page both
        // outputs stay untouched.
        CriticalLock g(lock);
        const auto it = std::find_if(panes.begin(), panes.end(), [page](const auto& p) { return p.page == page; });
        if (it == panes.end()) return false;
        headerTop = it->headerTop;
        expanded = it->expanded;
    }
    headerInWindow = PointToWindow(SPoint{kMargin, headerTop});
    return true;
}

int CSVerticalFrames::AddPane(CSTabPage* page, int priority, int height)
{
    if (!page) return -1;
    CriticalLock g(lock);
    // Adding a page twice returns its old index; the new priority and height are ignored.
    if (const int existing = IndexOfPane(page); existing >= 0) return existing;
    const int paneId = static_cast<int>(panes.size()) + 1;
    if (!page->Create(this, nullptr, paneId, 0, 0, 100, 100, 2)) return -1;
    // Hidden until Layout decides whether the pane opens, so the page does not appear at its
    // provisional 100 by 100 place.
    page->Show(false);
    AddChild(page);
    VerticalPane pane;
    pane.page = page;
    pane.height = height;
    pane.priority = priority;
    panes.push_back(std::move(pane));
    Layout(kFreshLayout);
    return static_cast<int>(panes.size()) - 1;
}

// A request of 0 or more is the index of a pane to open; otherwise it is kFreshLayout or
// kPlaceOnly. The result is the pane count when the panes were placed, and 0 or less when there
// are none, the index is bad or the pane is too tall.
int CSVerticalFrames::Layout(int request)
{
    CriticalLock g(lock);
    if (panes.empty()) return 0;
    const int count = static_cast<int>(panes.size());
    // What is left for page bodies once all headers, open or closed, and both margins are taken
    // off.
    const int freeHeight = Height() - kHeaderHeight * count - 2 * kMargin;
    const bool requested = request >= 0 && request < count;
    if (request >= 0 && !requested) return 0;

    // A pane taller than the whole free height never opens, and then no
    // other pane is closed for it.
    if (requested && !panes[size_t(request)].expanded && freeHeight - panes[size_t(request)].height < 1)
        return freeHeight - panes[size_t(request)].height;

    int used = 0;
    for (const VerticalPane& p : panes) used += p.expanded ? p.height : 0;
    if (request != kPlaceOnly) {
        const bool opening = requested && !panes[size_t(request)].expanded;
        int wanted = used + (opening ? panes[size_t(request)].height : 0);
        // A pane being opened needs at least one pixel to spare.
        const int limit = opening ? freeHeight - 1 : freeHeight;
        // Closes the open pane of lowest priority, the earlier one on a tie, until the rest fits.
        // With 300 free, panes of 100 (priority 1) and 150 (priority 2) open and one of 120
        // requested, 370 exceeds 299, so the first closes and 270 fits.
        while (wanted > limit) {
            int lowest = -1;
            for (int i = 0; i < count; ++i) {
                if (i == request || !panes[size_t(i)].expanded) continue;
                if (lowest < 0 || panes[size_t(i)].priority < panes[size_t(lowest)].priority) lowest = i;
            }
            // Nothing more can be closed, for instance when the headers alone overfill the frame.
            if (lowest < 0) break;
            panes[size_t(lowest)].expanded = 0;
            wanted -= panes[size_t(lowest)].height;
            used -= panes[size_t(lowest)].height;
        }
    }
    if (requested) {
        panes[size_t(request)].expanded = 1;
    } else if (request == kFreshLayout) {
        std::vector<size_t> order(panes.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return panes[a].priority > panes[b].priority; });
        int remaining = freeHeight - used;
        // A pane too tall for the rest is skipped and smaller ones of lower priority still get
        // their turn. With 300 free and heights 200, 150 and 80 in falling priority, the first and
        // last open and 20 remain. Equal priorities keep the order of adding.
        for (size_t i : order) {
            VerticalPane& p = panes[i];
            if (p.expanded || p.height >= remaining) continue;
            p.expanded = 1;
            remaining -= p.height;
        }
    }
    PlacePanes();
    return count;
}

// Expects the lock to be held. A closed pane takes up its header's height and nothing more.
void CSVerticalFrames::PlacePanes()
{
    const int pageWidth = Width() - 2 * kMargin;
    int y = kMargin;
    for (VerticalPane& p : panes) {
        p.headerTop = y;
        y += kHeaderHeight;
        if (p.expanded) {
            // Moved before it is shown, so the page appears in its final place.
            p.page->SetPosition(kMargin, y, pageWidth, p.height);
            p.page->Show(true);
            p.page->InvalidateAll();
            y += p.height;
        } else {
            p.page->Show(false);
        }
    }
    wholeDirty = 1;
}

void CSVerticalFrames::SetPosition(int x, int y, int width, int height)
{
    CSprite::SetPosition(x, y, width, height);
    // A fresh layout can reopen any closed pane that now fits, including one closed by a click.
    Layout(kFreshLayout);
}

// ---------------------------------------------------------------- drawing

const PixelBuffer8* CSVerticalFrames::HeaderCaption(VerticalPane& p)
{
    bool missing;
    {
        CriticalLock pg(p.page->lock);
        missing = !p.page->captionImage.pixels;
    }
    // Called with the page's lock released; the image is checked again below, since rendering may
    // still leave none.
    if (missing) p.page->RenderCaption();
    CriticalLock pg(p.page->lock);
    const PixelBuffer8& unit = p.page->captionImage;
    if (density <= 1 || !unit.pixels) return unit.pixels ? &unit : nullptr;
    const std::u16string_view caption(p.page->caption);
    // The enlarged or rasterised copy is reused until the caption text differs from the one it was
    // made from.
    if (p.denseCaption.pixels && p.denseCaptionOf == caption) return &p.denseCaption;
    // A text caption is rasterised at the density as the page renders it
    // (its size, its 168-unit limit, grey 235 through the coverage); one
    // with an icon is enlarged.
    constexpr int kCaptionLimit = 168;
    PixelBuffer8 text, made;
    const bool plain = !caption.starts_with(u"icon:[");
    if (plain &&
        UIResource().Painter().RenderText(caption, text, {}, CSTabPage::kCaptionSize, kCaptionLimit, nullptr, density) &&
        made.Create(text.width, text.height)) {
        for (size_t i = 0; i < made.count; ++i) {
            uint8_t* px = made.pixels + 4 * i;
            px[0] = px[1] = px[2] = 235;
            // Coverage becomes the alpha of an even grey, so the caption can be blended over the
            // header.
            px[3] = text.pixels[4 * i + 2];
        }
    } else if (!EnlargeImage(unit, density, made)) {
        // Nothing is cached on failure; this header goes without a caption and the next draw tries
        // again.
        return nullptr;
    }
    p.denseCaption = std::move(made);
    p.denseCaptionOf = caption;
    return &p.denseCaption;
}

void CSVerticalFrames::DrawHeader(size_t index)
{
    // Placed in units, painted at d pixels a unit.
    VerticalPane& p = panes[index];
    PixelBuffer8& buf = backBuffer;
    const int d = density > 1 ? density : 1;
    const int top = std::max(0, p.headerTop);
    const int bottom = std::min(buf.height / d, p.headerTop + kHeaderHeight);
    const int rows = bottom - top;
    if (rows <= 0) return;
    const int i = static_cast<int>(index);
    const uint8_t alpha = i == pressedHeader ? 255 : (i == hoveredHeader ? 230 : 200);
    for (int k = 0; k < rows; ++k) {
        // Two bright rows on top, then a ramp from dark: with 22 rows the third gets 64 * 2 / 20 =
        // 6 and the last 67. The test for two rows or fewer also keeps the divisor above zero.
        const int grey = k < 2 || rows <= 2 ? 64 : 64 * k / (rows - 2);
        for (int y = (top + k) * d; y < (top + k + 1) * d; ++y)
            for (int x = kMargin * d; x < buf.width - kMargin * d; ++x) {
                uint8_t* px = buf.At(x, y);
                px[0] = px[1] = px[2] = static_cast<uint8_t>(std::min(255, grey));
                px[3] = alpha;
            }
    }
    const PixelBuffer8* caption = HeaderCaption(p);
    if (!caption) return;
    // The caption may be the page's own image, so the page stays locked while it is blended.
    CriticalLock pg(p.page->lock);
    const int cx = (buf.width - caption->width) / 2;
    // Centred on the full header rather than its visible part, so a header cut by the edge cuts
    // its caption too. The opacity scale runs to 256: 255 becomes 256, while 200 and 230 stay as
    // they are.
    const int cy = p.headerTop * d + (kHeaderHeight * d - caption->height) / 2;
    AlphaBlendImage(buf, *caption, cx, cy, 0, alpha * 256 / 255, kMargin * d, top * d, buf.width - kMargin * d,
                    bottom * d);
}

int CSVerticalFrames::Draw(uint32_t)
{
    if (!wholeDirty) return 0;
    CriticalLock g(lock);
    const PixelBuffer8& frame = UIResource().Painter().Shared(density).roundFrameImage;
    if (!backBuffer.pixels || !FillNinePatch(backBuffer, frame, 0, 0)) return 0;
    // Headers go after the frame because they overwrite its pixels instead of blending with them.
    for (size_t i = 0; i < panes.size(); ++i) DrawHeader(i);
    InvalidateAll();
    return 1;
}

// ------------------------------------------------------------------ mouse

int CSVerticalFrames::HeaderFromPoint(int x, int y) const
{
    CriticalLock g(lock);
    const int w = Width();
    int found = -1;
    for (size_t i = 0; i < panes.size(); ++i) {
        const int top = panes[i].headerTop;
        if (x >= kMargin && x < w - kMargin && y >= top && y < top + kHeaderHeight) found = static_cast<int>(i);
    }
    return found;
}

int CSVerticalFrames::OnMouseMove(int x, int y, uint32_t flags)
{
    // Over a page the header states are dropped and the capture is given up before the move is
    // passed on. kOnFrame means inside but on no header, while -1 means outside.
    if (ChildFromPoint(x, y)) {
        if (hoveredHeader != kOnFrame || pressedHeader != -1) wholeDirty = 1;
        hoveredHeader = kOnFrame;
        pressedHeader = -1;
        if (window) window->CaptureControl(this, false);
        return CMessageSprite::OnMouseMove(x, y, flags);
    }
    const int w = Width(), h = Height();
    if (x >= 0 && y >= 0 && x < w && y < h) {
        // Held while the pointer is inside, so that the move which leaves the frame also arrives
        // here and clears the hover.
        if (window) window->CaptureControl(this, true);
        const int header = HeaderFromPoint(x, y);
        const int hover = header >= 0 ? header : kOnFrame;
        if (header < 0) {
            // Moving onto bare frame cancels a press, but moving to another header does not: going
            // back to the pressed one before the release still counts as a click.
            pressedHeader = -1;
            CMessageSprite::OnSetCursor(x, y);
        } else if (window) {
            window->SetClickCursor();
        }
        if (hover == hoveredHeader) return 1;
        hoveredHeader = hover;
    } else {
        if (window) window->CaptureControl(this, false);
        hoveredHeader = -1;
        pressedHeader = -1;
    }
    wholeDirty = 1;
    return 1;
}

int CSVerticalFrames::OnLButtonDown(int x, int y, uint32_t flags)
{
    if (ChildFromPoint(x, y)) return CMessageSprite::OnLButtonDown(x, y, flags);
    const int header = HeaderFromPoint(x, y);
    if (header >= 0) {
        pressedHeader = header;
        wholeDirty = 1;
    }
    return 1;
}

int CSVerticalFrames::OnLButtonUp(int x, int y, uint32_t flags)
{
    if (ChildFromPoint(x, y)) return CMessageSprite::OnLButtonUp(x, y, flags);
    const int header = HeaderFromPoint(x, y);
    if (header >= 0 && header == pressedHeader) {
        CriticalLock g(lock);
        if (panes[size_t(header)].expanded) {
            panes[size_t(header)].expanded = 0;
            // Only places the panes: a fresh layout could open the pane just closed again, as its
            // height has become free.
            Layout(kPlaceOnly);
        } else {
            // May be refused when the pane is taller than the free height; it then stays closed
            // and the others keep their state.
            Layout(header);
        }
    }
    pressedHeader = -1;
    wholeDirty = 1;
    return 1;
}
