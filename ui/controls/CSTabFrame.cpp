/*
 * Shows one of several pages at a time, with a scrollable strip of captions to choose it by.
 * Clicks, keys and the adding or removing of pages change the selection through SelectPage, which
 * photographs the old and the new page, starts the turn and waits while Draw plays it on the
 * render thread. The two sides meet in the animation bits, the progress and the snapshots: Draw
 * clears the animation when the turn is over, and that ends the wait. Layout is reckoned in units
 * and multiplied by the density only where pixels are written.
 */
#include "ui/controls/CSTabFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/system/SystemInfo.h"
#include "ui/sprites/AnimationSwitch.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/skin/CUIResource.h"
#include "ui/sprites/SpriteRegistry.h"

namespace {
constexpr int kTabPadding = 20;
constexpr int kRowHeight = 32;
constexpr int kMarkerHeight = 24;
constexpr int kArrowSize = 20;
constexpr uint32_t kWaitStepMs = 50;
constexpr uint32_t kKeyLeft = 37, kKeyUp = 38, kKeyRight = 39, kKeyDown = 40;
}  // namespace

CSTabFrame::~CSTabFrame()
{
    // Only the lists are emptied; the pages themselves are not deleted here.
    CriticalLock g(lock);
    children.clear();
    pages.clear();
}

uint32_t CSTabFrame::Now() const
{
    // Draw subtracts startTick and endTick from the tick it is given, so this has to be the clock
    // that tick comes from.
    return window && window->Backend() ? window->Backend()->NowMs() : GetTickCountMs();
}

const PixelBuffer8& CSTabFrame::GetBackgroundImage() { return UIResource().Painter().roundFrameImage; }

const PixelBuffer8& CSTabFrame::GetDenseBackgroundImage()
{
    const PixelBuffer8& unit = GetBackgroundImage();
    if (density <= 1) return unit;
    // The shared frame is in the dense set; another image is shown enlarged.
    const CUIPainter& painter = UIResource().Painter();
    if (&unit == &painter.roundFrameImage) return painter.Shared(density).roundFrameImage;
    if (!unit.pixels) return unit;
    // The enlarged copy is kept until the unit image's size, its pixel address or the density
    // changes. If enlarging fails, the unit image is returned instead.
    if (denseBackground_.width != unit.width * density || denseBackground_.height != unit.height * density ||
        denseBackgroundSource_ != unit.pixels) {
        if (!EnlargeImage(unit, density, denseBackground_)) return unit;
        denseBackgroundSource_ = unit.pixels;
    }
    return denseBackground_;
}

int CSTabFrame::Create(CSprite* parentSprite, CRenderWindow* win, int spriteId, int left, int top, int right,
                       int bottom, int zLevel)
{
    if (!CSprite::Create(parentSprite, win, spriteId, zLevel, Rect(left, top, right, bottom))) return 0;
    stripLeft = 8;
    // Leaves room for the two arrows: a frame 400 wide has its strip from 8 to 350 and the arrows
    // at 355 and 375, each 20 wide.
    stripRight = (right - left) - 50;
    return 1;
}

int CSTabFrame::OnCreate()
{
    const int w = Width();
    struct Arrow {
        CSButton* button;
        int id;
        const char16_t* icon;
        int x;
    };
    for (const Arrow& a : {Arrow{&leftArrow, kLeftArrowId, u"left.png", w - 45},
                           Arrow{&rightArrow, kRightArrowId, u"right.png", w - 25}}) {
        const Rect r = Rect::FromSize(a.x, tabRowTop + 6, kArrowSize, kArrowSize);
        if (!a.button->Create(this, window, a.id, 1, r) || !a.button->SetContent(nullptr, a.icon, 0, r)) return 0;
        // Both arrows start hidden; UpdateScrollArrows shows them once there is something to
        // scroll to.
        a.button->Show(false);
        AddChild(a.button);
    }
    return 1;
}

int CSTabFrame::IndexOf(const CSTabPage* page) const
{
    for (size_t i = 0; i < pages.size(); ++i)
        if (pages[i] == page) return static_cast<int>(i);
    return -1;
}

CSTabPage* CSTabFrame::GetSelectedPage()
{
    // Read once, so the index that is checked is the index that is used even if the selection
    // changes in between.
    const int s = selected;
    return IsPage(s) ? pages[size_t(s)] : nullptr;
}

int CSTabFrame::AddPage(CSTabPage* page)
{
    if (!page) return -1;
    const int existing = IndexOf(page);
    // Adding a page twice is harmless: the second call returns its index without creating it
    // again.
    if (existing >= 0) return existing;
    const int w = Width(), h = Height();
    // A tab row ending at 32 or above lies at the top, and the page goes below it: a 400 by 300
    // frame gives (10, 34) to (390, 290). Otherwise the row is at the bottom and the page ends
    // above it.
    pageArea = tabRowBottom <= kRowHeight ? Rect(10, 34, w - 10, h - 10) : Rect(10, 5, w - 10, h - 40);
    const int pageId = nextPageId++;
    if (!page->Create(this, nullptr, pageId, pageArea.left, pageArea.top, pageArea.right, pageArea.bottom, 2))
        return -1;
    {
        CriticalLock g(lock);
        pages.push_back(page);
        children.push_back(page);
    }
    const int index = static_cast<int>(pages.size()) - 1;
    // The first page goes through SelectPage so that it is activated and shown; later ones wait
    // hidden.
    if (index == 0) {
        SelectPage(page, 0);
    } else {
        page->Show(false);
        InvalidateTabs();
    }
    return index;
}

bool CSTabFrame::CanPlayTransition()
{
    // SelectPage asks this again on each pass of its wait, because any of these can change
    // meanwhile, and with no one drawing the turn would never end by itself.
    return window && window->ready && g_renderThreadRunning && IsVisible() && IsSpriteAlive(this);
}

int CSTabFrame::Snapshot(PixelBuffer8& image, CSTabPage* page)
{
    const int w = pageArea.Width(), h = pageArea.Height();
    if (w <= 0 || h <= 0 || !image.Create(w, h)) return 0;
    // Starts from opaque black, so parts the page leaves uncovered are not transparent. The
    // picture holds one pixel a unit at any density.
    for (size_t i = 0; i < image.count; ++i) {
        uint8_t* p = image.pixels + 4 * i;
        p[0] = p[1] = p[2] = 0;
        p[3] = 255;
    }
    CriticalLock g(lock);
    page->Render(0);
    page->Compose(image, Rect(0, 0, w, h), false, pageArea);
    page->FreeHiddenBuffers();
    return 1;
}

void CSTabFrame::StartTransition()
{
    pagesDirty = 1;
    if (pages.size() < 2) return;
    // A turn already running keeps its time window; only its progress starts over.
    if (!(animation & kTransition)) {
        startTick = Now();
        endTick = startTick + kAnimationSpanMs;
    }
    // Starting at 64 of 256 gives the incoming page a quarter of the width in the first frame; at
    // 0 it would have no width to draw.
    progress = 64;
    animation |= kTransition;
}

int CSTabFrame::SelectPage(CSTabPage* page, int force)
{
    const int index = IndexOf(page);
    if (index < 0) return 0;
    // RemovePage passes force to get past disabled switching.
    if (!switchingEnabled && !force) return 0;
    if (index == selected) return 1;
    {
        CriticalLock g(lock);
        newSnapshot.Free();
    }
    // The new page is activated before the old one is deactivated, so a refusal here leaves the
    // selection unchanged, and its snapshot shows it in the activated state.
    if (!page->OnActivate()) return 0;
    {
        CriticalLock g(lock);
        oldSnapshot.Free();
    }
    int old = selected;
    if (!IsPage(old)) old = -1;
    CSTabPage* oldPage = old >= 0 ? pages[size_t(old)] : nullptr;
    const bool animate = g_animationOn && turnPages && oldPage && CanPlayTransition();
    if (animate) {
        // Failing to picture the old page is not fatal: the later test for both pictures then
        // skips the turn and the pages switch at once.
        if (!Snapshot(oldSnapshot, oldPage)) {
            CriticalLock g(lock);
            oldSnapshot.Free();
        }
        // Both pictures are taken before anything changes, so a failure here
        // leaves the shown page, its state and the selection as they were.
        if (!Snapshot(newSnapshot, page)) {
            {
                CriticalLock g(lock);
                oldSnapshot.Free();
                newSnapshot.Free();
            }
            page->OnDeactivate();
            return 0;
        }
    }
    if (oldPage) oldPage->OnDeactivate();
    previouslySelected = old;
    selected = index;
    InvalidateTabs();

    if (oldPage) {
        if (animate && oldSnapshot.pixels && newSnapshot.pixels) {
            broadcastPending = 1;
            // Going from page 3 to page 1 gives 1, which brings the new page in from the left;
            // going to a higher index brings it in from the right.
            direction = old > index ? 1 : 0;
            // This method holds no lock of its own during the wait.
            StartTransition();
            // The render thread plays the turn meanwhile.  The wait is bounded,
            // and ends early when nothing can draw it any more.
            const uint64_t deadline = MonotonicMs() + kAnimationSpanMs + waitMarginMs;
            while (animation != 0 && MonotonicMs() < deadline && CanPlayTransition()) SleepMs(kWaitStepMs);
            if (animation != 0) {
                CriticalLock g(lock);
                animation = 0;
                broadcastPending = 0;
                stripDirty = 1;  // cut short: the marker goes to its place at the next draw
            }
            progress = 255;
            // The broadcast below reaches the page; the next whole draw posts
            // no second one (each has the whole page drawn again).
            broadcastPending = 0;
        }
        {
            CriticalLock g(lock);
            oldSnapshot.Free();
            newSnapshot.Free();
        }
        oldPage->Show(false);
        PostSpriteMessage(SPM_BROADCAST, 0, 0, this);
        NotifyParent(SPM_TAB_SELCHANGE, index, reinterpret_cast<intptr_t>(page));
    }
    // Draw hides every visible page while the turn runs, so the new page is shown only now, after
    // the wait.
    page->Show(true);
    page->InvalidateAll();
    pagesDirty = 1;
    return 1;
}

void CSTabFrame::RemovePage(CSTabPage* page)
{
    const int index = IndexOf(page);
    if (index < 0) return;
    const int sel = selected;
    // The selected page hands over to the one selected before it, or to its left neighbour. Page 0
    // has no left neighbour and is handled below: index 0 then means the page that moved into its
    // place.
    if (index > 0 && index == sel) {
        int back = previouslySelected;
        if (!IsPage(back) || back == index) back = index - 1;
        SelectPage(pages[size_t(back)], 1);
    }
    {
        CriticalLock g(lock);
        // With pages A, B, C and C selected (2), removing A lowers the selection to 1, which is
        // still C. If C itself is removed and the selection went back to 0, previouslySelected
        // holds 2 and becomes -1, so it never names a page that has gone.
        pages.erase(pages.begin() + index);
        children.erase(std::remove(children.begin(), children.end(), page), children.end());
        page->removed = 1;
        // Indices above the removed page move down by one.
        if (selected > index) selected = selected - 1;
        else if (selected == index) selected = pages.empty() ? -1 : 0;
        if (previouslySelected > index) --previouslySelected;
        else if (previouslySelected == index) previouslySelected = -1;
    }
    if (page->serial) UnregisterSprite(page->serial);
    page->serial = 0;
    if (CSTabPage* shown = GetSelectedPage()) shown->Show(true);
    InvalidateTabs();
}

void CSTabFrame::InvalidateTabs()
{
    stripDirty = 1;
    wholeDirty = 1;
}

void CSTabFrame::GetTabSpan(int index, int* left, int* right)
{
    // The result -1, -1 has no width, so LayoutTabs draws no marker when nothing is selected.
    if (index < 0 || !IsPage(index)) {
        *left = *right = -1;
        return;
    }
    // Positions count from the start of the strip, before scrolling. Captions 40 and 60 wide give
    // the spans 0 to 60 and 60 to 140, the padding included.
    int x = 0;
    for (int i = 0; i < index; ++i) x += pages[size_t(i)]->captionImage.width + kTabPadding;
    *left = x;
    *right = x + pages[size_t(index)]->captionImage.width + kTabPadding;
}

void CSTabFrame::UpdateScrollArrows()
{
    const int count = static_cast<int>(pages.size());
    int l = 0, r = 0;
    GetTabSpan(count - 1, &l, &r);
    const bool showLeft = scrollTarget > 0;
    // With 342 units of strip and a last tab ending at 400, the right arrow shows until the scroll
    // target reaches 58.
    const bool showRight = count > 2 && r > (stripRight - stripLeft) + scrollTarget;
    leftArrow.Show(showLeft);
    rightArrow.Show(showRight);
}

void CSTabFrame::ScrollTabs(bool towardFirst)
{
    const int count = static_cast<int>(pages.size());
    if (count < 2) return;
    const int before = scrollTarget;
    if (towardFirst) {
        for (int i = 0; i < count; ++i) {
            int l, r;
            GetTabSpan(i, &l, &r);
            // Scrolling lands on tab edges, and which end of the span counts depends on the
            // direction. With tabs 0 to 60 and 60 to 140 and the target at 60, going back must
            // find the first tab and give 0, so the right edge counts as inside.
            if (l < scrollTarget && scrollTarget <= r) {
                scrollTarget = l;
                break;
            }
        }
    } else {
        int lastL, lastR;
        GetTabSpan(count - 1, &lastL, &lastR);
        if (lastR > (stripRight - stripLeft) + scrollTarget) {
            for (int i = 0; i < count; ++i) {
                int l, r;
                GetTabSpan(i, &l, &r);
                // Going forward the left edge counts instead: from 60 this finds the second tab
                // and gives 140. Counting both edges would find the first tab and leave the target
                // at 60.
                if (l <= scrollTarget && scrollTarget < r) {
                    scrollTarget = r;
                    break;
                }
            }
        }
    }
    if (scrollTarget != before) {
        animation |= kEasing;
        stripDirty = 1;
        wholeDirty = 1;
    }
    UpdateScrollArrows();
}

int CSTabFrame::TabFromPoint(int x, int y)
{
    // With switching off no point hits a tab, which also ends hovering, clicking and the click
    // cursor.
    if (!switchingEnabled) return -1;
    if (y <= tabRowTop || y >= tabRowBottom) return -1;
    for (int i = 0; i < static_cast<int>(pages.size()); ++i) {
        int l, r;
        GetTabSpan(i, &l, &r);
        // The span is cut to the visible strip. A tab from 60 to 140 scrolled by 100 in a strip
        // starting at 8 can be hit between 8 and 48; one scrolled out entirely ends up with its
        // left at or beyond its right and cannot be hit.
        l = std::max(l + stripLeft - scrollOffset, stripLeft);
        r = std::min(r + stripLeft - scrollOffset, stripRight);
        if (x > l && x < r) return i;
    }
    return -1;
}

void CSTabFrame::LayoutTabs(int k)
{
    // Laid out in units, drawn at `d` device pixels a unit.
    const int d = Dens();
    // The strip must not start at column 0, since the clearing below copies the pixel just left of
    // it.
    if (!backBuffer.pixels || backBuffer.height < tabRowBottom * d || stripLeft < 1) return;
    const int right = std::min(stripRight * d, backBuffer.width);
    const int left = stripLeft * d, rowTop = tabRowTop * d, rowBottom = tabRowBottom * d;
    // 1. Clear the strip with the colour just left of it.
    for (int y = std::max(0, rowTop); y < rowBottom; ++y) {
        uint8_t* row = backBuffer.Row(y);
        for (int x = left; x < right; ++x) std::memcpy(row + 4 * x, row + 4 * (left - 1), 4);
    }
    InvalidateRect(Rect(stripLeft, tabRowTop, std::min(stripRight, Width()), tabRowBottom), 1);

    // 2. Marker and scroll ease halfway per frame inside the animation window.
    int tl, tr;
    GetTabSpan(selected, &tl, &tr);
    // Only while the easing runs; any other redraw of the strip puts the
    // marker and the scroll position where they belong.
    if (k < 255 && (animation & kEasing)) {
        // Integer halving can stop short of the goal: from 0 towards 80 it runs 40, 60, 70, 75,
        // 77, 78, 79 and stays there. The exact branch below is what finally closes the gap.
        markerLeft = (markerLeft + tl) / 2;
        markerRight = (markerRight + tr) / 2;
        scrollOffset = (scrollTarget + scrollOffset) / 2;
    } else {
        markerLeft = tl;
        markerRight = tr;
        scrollOffset = scrollTarget;
    }
    // 3. The marker.
    const int mw = std::abs(markerRight - markerLeft);
    // The marker is built afresh at its current width, which changes while it eases between
    // captions of different widths, and is clipped to the strip when blended.
    const PixelBuffer8& fill = UIResource().Painter().Shared(d).tabTitleImage;
    PixelBuffer8 marker;
    if (mw > 0 && fill.pixels && marker.Create(mw * d, kMarkerHeight * d) && FillNinePatch(marker, fill, 0, 0))
        AlphaBlendImage(backBuffer, marker, (std::min(markerLeft, markerRight) + stripLeft - scrollOffset) * d,
                        (tabRowTop + 4) * d, 0, 256, left, rowTop, right, rowBottom);
    // 4. The captions, added onto the strip (placed by their unit images).
    for (int i = 0; i < static_cast<int>(pages.size()); ++i) {
        const CSTabPage& page = *pages[size_t(i)];
        const PixelBuffer8& unitCap = page.captionImage;
        const PixelBuffer8& cap = d > 1 ? page.denseCaption : unitCap;
        if (!unitCap.pixels || !cap.pixels) continue;
        int l, r;
        GetTabSpan(i, &l, &r);
        const int x0 = (l + (r - l - unitCap.width) / 2 + stripLeft - scrollOffset) * d;
        const int y0 = (tabRowTop + (kRowHeight - unitCap.height) / 2) * d;
        // A smaller divisor is brighter: a full caption pixel adds 255 * 255 / 512 = 127, and 254
        // under the pointer. The selected caption does not brighten, and sums are capped at 235.
        const int divisor = (i == hoveredTab && i != selected) ? 256 : 512;
        // From the rows the caption keeps above its cell (accents of capitals).
        for (int y = -cap.rowsAbove; y < cap.height; ++y) {
            const int dy = y0 + y;
            if (dy < 0 || dy >= backBuffer.height) continue;
            for (int x = 0; x < cap.width; ++x) {
                const int dx = x0 + x;
                if (dx < left || dx >= right) continue;
                const uint8_t* s = cap.At(x, y);
                const int g = s[2] * s[3] / divisor;
                uint8_t* d = backBuffer.At(dx, dy);
                for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(std::min(235, d[c] + g));
                d[3] = 255;
            }
        }
    }
}

bool CSTabFrame::TransitionStep()
{
    InvalidateRect(pageArea, 1);
    if (!(animation & kTransition)) return false;
    const int w = pageArea.Width(), h = pageArea.Height();
    // Snapshots have the size the page area had when they were taken. If the frame is resized
    // during a turn they no longer fit, and the turn ends instead of reading outside them.
    auto fits = [&](const PixelBuffer8& s) { return s.pixels && s.width == w && s.height == h; };
    const bool haveOld = fits(oldSnapshot), haveNew = fits(newSnapshot);
    if (!haveOld && !haveNew) {
        animation = 0;
        stripDirty = 1;  // the marker goes to its place at the next draw
        oldSnapshot.Free();
        newSnapshot.Free();
        pagesDirty = 0;
        return false;
    }
    const int p = progress;
    if (haveOld && haveNew) {
        // The first picture is always the left face, so a move to a lower index puts the new page
        // there.
        const PixelBuffer8& first = direction == 1 ? newSnapshot : oldSnapshot;
        const PixelBuffer8& second = direction == 1 ? oldSnapshot : newSnapshot;
        const int k = Dens();
        DrawPageTransition(first, second, pageArea.left * k, pageArea.top * k, pageArea.right * k,
                           pageArea.bottom * k);
    } else {
        // The snapshot holds a pixel a unit: each is repeated over its
        // device pixels.
        const int k = Dens();
        const PixelBuffer8& only = haveNew ? newSnapshot : oldSnapshot;
        // With a single picture the turn becomes a fade: at progress 64 a new page shows at a
        // quarter of its brightness, while an old one is still at 191 of 256.
        const int f = haveNew ? p : 255 - p;
        for (int y = 0; y < h * k; ++y) {
            const uint8_t* s = only.Row(y / k);
            uint8_t* d = backBuffer.At(pageArea.left * k, pageArea.top * k + y);
            for (int x = 0; x < w * k; ++x, d += 4) {
                const uint8_t* q = s + 4 * (x / k);
                for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(q[c] * f / 256);
                d[3] = 255;
            }
        }
    }
    // Progress is counted in drawn frames, not in time: 64, 96, 128, 160, 192 and 224 are drawn,
    // and the next step passes 252 and ends the turn. Draw can end it sooner when its time is up.
    int next = p + 32;
    if (next > 252) {
        next = 255;
        animation &= ~kTransition;  // the easing ends with the strip's last layout
    }
    progress = next;
    return true;
}

void CSTabFrame::DrawPageTransition(const PixelBuffer8& first, const PixelBuffer8& second, int left, int top,
                                    int right, int bottom)
{
    const int W = right - left, H = bottom - top, p = progress;
    // The coordinates are the back buffer's; the faces hold a pixel a unit.
    const int fd = Dens();
    if (W <= 0 || H <= 0 || left < 0 || top < 0 || right > backBuffer.width || bottom > backBuffer.height) return;
    // Here s is the width of the right face and a that of the left. 400 wide at progress 64 in
    // direction 0 gives s = 100 and a = 300; in direction 1 the two are swapped.
    const int s = direction == 0 ? p * W / 256 : W - p * W / 256;
    const int a = W - s;
    // Both widths are divisors below, so a face without width ends the drawing here.
    if (a <= 0 || s <= 0) return;
    // Heights of the two outer edges; the edge the faces share keeps the full height H. With a =
    // 300, s = 100 and H = 200 they are 160 on the left and 80 on the right, so the narrower face
    // looks turned further away. The lower limit of 1 keeps the logarithms and divisions defined.
    const int c = std::max(1, (a + 100) * H / (W + 100)), d = std::max(1, (s + 100) * H / (W + 100));
    // The exponents bend the columns for perspective: each is chosen so that the middle of the
    // page falls at c / (c + H) of the left face, or H / (d + H) of the right. For c = 160 that is
    // 0.44 instead of 0.5; for c = H the exponent is 1 and nothing bends.
    const double e1 = std::log(0.5) / std::log(double(c) / (c + H));
    const double e2 = std::log(0.5) / std::log(double(H) / (d + H));
    // A grey averaged with each pixel, stronger the further the face is turned: 21 for an edge of
    // 160 out of 200, 47 for one of 80.
    const int k1 = std::abs(64 - 64 * c / H) + 8, k2 = std::abs(64 - 64 * d / H) + 8;
    for (int i = 0; i < W; ++i) {
        const bool onFirst = i < a;
        const double t = onFirst ? double(i) / a : double(i - a) / s;
        const int colHeight = std::max(1, static_cast<int>(onFirst ? (1 - t) * c + t * H : (1 - t) * H + t * d));
        const int srcX = static_cast<int>(std::pow(t, onFirst ? e1 : e2) * W);
        const PixelBuffer8& face = onFirst ? first : second;
        const int k = onFirst ? k1 : k2;
        for (int y = top; y < bottom; ++y) {
            const long long r = static_cast<long long>(y - (top + bottom) / 2) * H;
            // Rows are stretched about the middle. With H = 200 and a column 100 high, the row 25
            // below the middle reads source row 150, and the row 60 below would read 220, which is
            // outside and comes out black.
            const int v = static_cast<int>(H / 2 + r / colHeight);
            uint8_t* dst = backBuffer.At(left + i, y);
            if (srcX > 0 && srcX < W && v > 0 && v < H && srcX / fd < face.width && v / fd < face.height) {
                const uint8_t* src = face.At(srcX / fd, v / fd);
                for (int ch = 0; ch < 3; ++ch) dst[ch] = static_cast<uint8_t>((src[ch] + k) / 2);
            } else {
                dst[0] = dst[1] = dst[2] = 0;
            }
            dst[3] = 255;
        }
    }
}

int CSTabFrame::Draw(uint32_t tick)
{
    bool drew = false;
    const bool hadAnimation = animation != 0;
    if (wholeDirty) {
        if (!backBuffer.pixels || !FillNinePatch(backBuffer, GetDenseBackgroundImage(), 0, 0)) return 0;
        // The background has just covered the strip and the page area, so both must be drawn again
        // in this same pass.
        stripDirty = 1;
        pagesDirty = 1;
        InvalidateAll();
        drew = true;
        if (broadcastPending && !(animation & kTransition)) {
            broadcastPending = 0;
            if (CSTabPage* page = GetSelectedPage()) page->PostSpriteMessage(SPM_BROADCAST, 0, 0, this);
        }
    }
    if ((animation & kEasing) || stripDirty) {
        // The share of the time window that has passed, from 0 to 256. Without a window it stays
        // 256, which makes LayoutTabs place everything at once.
        int k = 256;
        if (endTick > startTick) {
            // The signed difference makes a tick just before the start negative, so it is clamped
            // to 0 instead of looking like a huge elapsed time.
            const double f = std::clamp(double(int32_t(tick - startTick)) / double(endTick - startTick), 0.0, 1.0);
            k = static_cast<int>(f * 256);
        }
        LayoutTabs(k);
        stripDirty = 0;
        drew = true;
    }
    if ((animation & kTransition) || pagesDirty) {
        // The snapshots stand in for the pages during the turn, so no live page may be drawn over
        // them.
        if (animation & kTransition)
            for (CSTabPage* page : pages)
                if (page->visible) page->Show(false);
        drew = TransitionStep() || drew;
        pagesDirty = 0;
    }
    // The animation ends (its time is up, or the turn has played out): the
    // marker is laid out exactly under the selected caption.
    if (animation && (int32_t(tick - endTick) > 0 || progress >= 255)) animation = 0;
    // Compared with the state at entry, because TransitionStep may also have ended the animation.
    // Passing 255 skips the easing branch.
    if (hadAnimation && !animation) {
        LayoutTabs(255);
        UpdateScrollArrows();
        drew = true;
    }
    return drew ? 1 : 0;
}

void CSTabFrame::SetPosition(int x, int y, int width, int height)
{
    CSprite::SetPosition(x, y, width, height);
    stripLeft = 8;
    stripRight = width - 50;
    leftArrow.SetPosition(width - 45, tabRowTop + 6, kArrowSize, kArrowSize);
    rightArrow.SetPosition(width - 25, tabRowTop + 6, kArrowSize, kArrowSize);
    pageArea = tabRowBottom <= kRowHeight ? Rect(10, 34, width - 10, height - 10) : Rect(10, 10, width - 10, height - 40);
    for (CSTabPage* page : pages)
        page->SetPosition(pageArea.left, pageArea.top, pageArea.Width(), pageArea.Height());
    // The new width changes how many captions fit, so the arrows are decided again.
    UpdateScrollArrows();
}

void CSVerticalTabFrame::SetPosition(int x, int y, int width, int height)
{
    {
        CriticalLock g(lock);
        // The row must be placed before the base call, which puts the arrows and the page area by
        // it. A height of 300 gives a row from 265 to 297.
        tabRowTop = height - 35;
        tabRowBottom = height - 3;
    }
    CSTabFrame::SetPosition(x, y, width, height);
}

int CSTabFrame::OnMouseMove(int x, int y, uint32_t flags)
{
    if (CMessageSprite* child = ChildFromPoint(x, y)) {
        // Over a child the frame gives up its own capture and passes the move on in the child's
        // coordinates.
        if (window) window->CaptureControl(this, false);
        const Rect r = child->GetRect();
        return child->OnMouseMove(x - r.left, y - r.top, flags);
    }
    const int tab = TabFromPoint(x, y);
    if (tab < 0) {
        if (window) window->CaptureControl(this, false);
    } else if (hoveredTab < 0) {
        // Capture is taken only on coming from no tab; moving from one tab to the next keeps it.
        if (window) window->CaptureControl(this, true);
    }
    if (tab != hoveredTab) {
        hoveredTab = tab;
        OnSetCursor(x, y);
        InvalidateTabs();
    }
    if (tab < 0) return CMessageSprite::OnMouseMove(x, y, flags);
    return 1;
}

int CSTabFrame::OnLButtonDown(int x, int y, uint32_t flags)
{
    if (CMessageSprite::OnLButtonDown(x, y, flags)) return 1;
    // Only remembered here; the page changes on release over the same tab, so sliding off before
    // letting go cancels the click.
    pressedTab = TabFromPoint(x, y);
    return 1;
}

int CSTabFrame::OnLButtonUp(int x, int y, uint32_t flags)
{
    if (CMessageSprite::OnLButtonUp(x, y, flags)) return 1;
    const int tab = TabFromPoint(x, y);
    if (tab >= 0 && tab == pressedTab) {
        SelectPage(pages[size_t(tab)], 0);
        if (window) {
            window->CaptureControl(this, false);
            window->PlayClickWave();
        }
    }
    pressedTab = -1;
    return 1;
}

int CSTabFrame::OnSetCursor(int x, int y)
{
    if (ChildFromPoint(x, y)) return CMessageSprite::OnSetCursor(x, y);
    const int tab = TabFromPoint(x, y);
    if (!window) return 0;
    if (tab >= 0 && tab != selected) window->SetClickCursor();
    else window->Cursor().Arrow();
    return 1;
}

int CSTabFrame::OnKeyDown(uint32_t key, int, uint32_t)
{
    int step = 0;
    if (key == kKeyLeft || key == kKeyUp) step = -1;
    if (key == kKeyRight || key == kKeyDown) step = 1;
    if (step == 0 || pages.empty()) return 0;
    // Stops at the first and last page without wrapping round; at the ends the key still counts as
    // handled.
    const int target = std::clamp(selected + step, 0, static_cast<int>(pages.size()) - 1);
    if (target != selected) SelectPage(pages[size_t(target)], 0);
    return 1;
}

int CSTabFrame::OnSpriteMessage(const SpriteMessage& msg)
{
    // An arrow without a serial holds 0, so a message with sender 0 must not be compared with it.
    if (msg.id == SPM_COMMAND && msg.senderSerial != 0) {
        if (msg.senderSerial == leftArrow.serial) ScrollTabs(true);
        if (msg.senderSerial == rightArrow.serial) ScrollTabs(false);
    }
    return CMessageSprite::OnSpriteMessage(msg);
}

Rect CSTabFrame::GetFocusRect() { return Rect(stripLeft - 8, tabRowTop + 2, stripRight + 8, tabRowBottom - 2); }

void CSTabFrame::Release(int flag)
{
    {
        CriticalLock g(lock);
        oldSnapshot.Free();
        newSnapshot.Free();
        denseBackground_.Free();
        // Forgotten together with the copy made from it, so a later image at the same address is
        // not taken for the old one.
        denseBackgroundSource_ = nullptr;
    }
    CSprite::Release(flag);
    pages.clear();
}
