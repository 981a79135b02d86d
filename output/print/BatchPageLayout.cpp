/*
 * Packs print copies onto pages by repeated halving, and converts between inches, layout units and
 * device pixels. ArrangeCopies orders the copies, takes a free rectangle for each or opens a new
 * page, and halves that rectangle while CopyFits still accepts the half. What remains is the
 * copy's cell; CopyBoxInCell centres the copy in it, and UnitsToDevice maps rectangles to pixels.
 * Nothing is kept between calls.
 */
#include "output/print/BatchPageLayout.h"

#include <algorithm>
#include <cmath>


namespace {

struct FreeRect {
    int page = 0;
    Rect r;
    int32_t SmallerSide() const { return std::min(r.Width(), r.Height()); }
};

// Names ordered ignoring the case of the Latin letters: a total order, so
// the sort is well defined.
int CompareNames(const std::u16string& a, const std::u16string& b)
{
    // Names that differ only in Latin letter case compare equal, and the photo index then decides
    // their order.
    auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 0x20) : c; };
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = fold(a[i]), y = fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace

int32_t InchesToUnits(double inches)
{
    const double u = inches * 254.0;
    // The negated test also catches NaN, and the bounds keep the cast inside int32_t, where a
    // value outside would be undefined behaviour.
    if (!(u > -2e9 && u < 2e9)) return 0;
    return static_cast<int32_t>(u);
}

bool CopyFits(int32_t W, int32_t H, int32_t w, int32_t h)
{
    // Longer side meets longer side, so turning needs no second test: 1016 x 1524 fits 1519 x
    // 1011, since 1524 - 5 <= 1519 and 1016 - 5 <= 1011.
    return std::max(W, H) - kLayoutSlack <= std::max(w, h) && std::min(W, H) - kLayoutSlack <= std::min(w, h);
}

PageLayout ArrangeCopies(std::vector<LayoutCopy> copies, int32_t pageWidth, int32_t pageHeight, double pageInchesW,
                         double pageInchesH)
{
    PageLayout layout;
    std::stable_sort(copies.begin(), copies.end(), [](const LayoutCopy& a, const LayoutCopy& b) {
        const double aa = a.width * a.height, ba = b.width * b.height;
        if (aa != ba) return aa > ba;
        if (const int c = CompareNames(a.name, b.name)) return c < 0;
        if (a.photo != b.photo) return a.photo < b.photo;
        return a.copy < b.copy;
    });
    // Holds the leftovers of the pages opened so far, so a small later copy can fill a gap on an
    // earlier page.
    std::vector<FreeRect> free;
    const double pageMax = std::max(pageInchesW, pageInchesH), pageMin = std::min(pageInchesW, pageInchesH);
    for (const LayoutCopy& c : copies) {
        const int32_t W = InchesToUnits(c.width), H = InchesToUnits(c.height);
        // Larger than the page: it stays unplaced, once.
        if (!(c.width > 0 && c.height > 0) || std::max(c.width, c.height) > pageMax ||
            std::min(c.width, c.height) > pageMin || pageWidth <= 0 || pageHeight <= 0) {
            layout.unplaced.push_back(c);
            continue;
        }
        // Sorted again for each copy because the halving below appends new pieces; the first fit
        // is then the tightest one.
        std::stable_sort(free.begin(), free.end(),
                         [](const FreeRect& a, const FreeRect& b) { return a.SmallerSide() < b.SmallerSide(); });
        size_t chosen = free.size();
        for (size_t i = 0; i < free.size(); ++i) {
            if (CopyFits(W, H, free[i].r.Width(), free[i].r.Height())) {
                chosen = i;
                break;
            }
        }
        // chosen already equals the index the new page's rectangle gets, so no second search is
        // needed.
        if (chosen == free.size()) {
            free.push_back(FreeRect{layout.pages, Rect(0, 0, pageWidth, pageHeight)});
            ++layout.pages;
        }
        // Copied, because the erase and the later push_backs would invalidate a reference into the
        // vector.
        const FreeRect target = free[chosen];
        free.erase(free.begin() + long(chosen));
        Rect cur = target.r;
        // On a 2100 x 2970 page a 1016 x 1524 copy takes a 2100 x 1485 half; the next half, 1050 x
        // 1485, is refused because 1519 > 1485.
        for (;;) {
            Rect first, second;
            int32_t hw, hh;
            if (cur.Width() > cur.Height()) {
                const int32_t mid = (cur.left + cur.right) / 2;
                first = Rect(cur.left, cur.top, mid, cur.bottom);
                second = Rect(mid, cur.top, cur.right, cur.bottom);
                hw = cur.Width() / 2;
                hh = cur.Height();
            } else {
                const int32_t mid = (cur.top + cur.bottom) / 2;
                first = Rect(cur.left, cur.top, cur.right, mid);
                second = Rect(cur.left, mid, cur.right, cur.bottom);
                hw = cur.Width();
                hh = cur.Height() / 2;
            }
            if (!CopyFits(W, H, hw, hh)) break;
            if (std::min(first.Width(), first.Height()) < kLayoutSmallestSide) break;
            if (std::min(second.Width(), second.Height()) > kLayoutSmallestSide)
                free.push_back(FreeRect{target.page, second});
            cur = first;
        }
        layout.placed.push_back(PlacedCopy{c.photo, c.copy, c.width, c.height, target.page, cur});
    }
    return layout;
}

Rect CopyBoxInCell(int32_t W, int32_t H, const Rect& cell)
{
    const int32_t cw = cell.Width(), ch = cell.Height();
    if (W <= 0 || H <= 0 || cw <= 0 || ch <= 0) return {};
    int32_t bw = W, bh = H;
    if (W <= cw && H <= ch) {
        // as it is
    } else if (H <= cw && W <= ch) {
        std::swap(bw, bh);
    } else {
        // Within the slack the box is scaled into the cell, its shape kept:
        // unturned when that way fits, else turned.
        if (!(W - kLayoutSlack <= cw && H - kLayoutSlack <= ch)) {
            if (!(H - kLayoutSlack <= cw && W - kLayoutSlack <= ch)) return {};
            std::swap(bw, bh);
        }
        // A 1016 x 1524 copy in a 1016 x 1520 cell is scaled by 1520 / 1524, so its width becomes
        // 1013. The min calls guard against rounding past the cell.
        const double s = std::min(double(cw) / bw, double(ch) / bh);
        bw = std::min(cw, static_cast<int32_t>(std::floor(bw * s)));
        bh = std::min(ch, static_cast<int32_t>(std::floor(bh * s)));
        if (bw <= 0 || bh <= 0) return {};
    }
    Rect box = cell;
    // An odd unit of spare room ends up on the right or at the bottom.
    box.left += (cw - bw) / 2;
    box.top += (ch - bh) / 2;
    box.right = box.left + bw;
    box.bottom = box.top + bh;
    return box;
}

Rect UnitsToDevice(const Rect& u, int32_t pageWidth, int32_t pageHeight, int32_t devWidth, int32_t devHeight)
{
    if (pageWidth <= 0 || pageHeight <= 0) return {};
    // Edges are mapped rather than sizes, so cells that share an edge in units share it in pixels.
    // The product is 64-bit so that it cannot overflow.
    auto x = [&](int32_t v) { return static_cast<int32_t>(int64_t(v) * devWidth / pageWidth); };
    auto y = [&](int32_t v) { return static_cast<int32_t>(int64_t(v) * devHeight / pageHeight); };
    return Rect(x(u.left), y(u.top), x(u.right), y(u.bottom));
}
