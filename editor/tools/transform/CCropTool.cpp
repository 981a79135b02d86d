/*
 * Runs the crop frame from the first press to the finished cut: drawing, resizing, moving,
 * turning, nudging by key, and applying. Mouse input is converted to image pixels, HitTest names
 * the part under the pointer, and SearchDragPoint probes DragHandle until the frame sits as near
 * the pointer as it may. An ordinary frame goes through UpdateFrame and one with free corners
 * through IsValidQuad; both fill pts and end in PublishFrame, which builds the overlay and sets
 * the okRect that HitTest reads. ApplyCrop must run while frameExists is still set, so the flag is
 * cleared after it.
 */
#include "editor/tools/transform/CCropTool.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "algorithms/geometry/DocumentGeometry.h"
#include "algorithms/geometry/PerspectiveCrop.h"
#include "core/document/CBVDoc.h"
#include "core/edition/Edition.h"
#include "core/history/EditHistory.h"
#include "core/pixels/ImageList.h"
#include "editor/page/CSEditPage.h"
#include "editor/page/CSEditView.h"
#include "editor/tools/base/ToolCursors.h"
#include "platform/window/WindowBackend.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/dialogs/CLockRatioDlg.h"
#include "ui/skin/CUIPainter.h"
#include "ui/skin/CUIResource.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

constexpr uint32_t kFrameColour = 0xFFE6E6E6;  // pale grey
constexpr uint32_t kGuideHigh = 0xDCE6E6E6;
constexpr uint32_t kGuideFaint = 0x80E6E6E6;
constexpr uint32_t kVkReturn = 13;
constexpr uint32_t kVkEscape = 27;
constexpr uint32_t kVkShift = 16;
// OnToolKey tests the arrows as one range from kVkLeft to kVkDown, so these four must stay
// consecutive.
constexpr uint32_t kVkLeft = 37, kVkUp = 38, kVkRight = 39, kVkDown = 40;
// Starting distance in SearchDragPoint, meaning that no reachable point has been found yet. A real
// distance has to stay below it to count.
constexpr int kNoStart = 1000000;

// The opposite corner of corners 0 to 3.
constexpr int kOpposite[4] = {3, 2, 1, 0};

// Stored integers: rounded to the nearest, halves up.  (Truncating toward
// zero after adding 0.5 would put a point left of or above the canvas one
// pixel off, and a transform frame moved past the edge would creep.)
int Store(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// The angle of a point seen from the centre, as the turning drag measures
// it; a point straight above or below the centre is a quarter turn (the
// centre itself 0).
double PointAngle(double x, double y, int cx, int cy)
{
    // The absolute value folds the left half onto the right, and the return unfolds it. Results
    // run from -pi/2 to 3pi/2: a point level with the centre gives 0 on the right and pi on the
    // left. Crossing the vertical above the centre jumps by a full turn, which sine and cosine do
    // not notice.
    const double a = std::atan2(y - cy, std::fabs(x - cx));
    return x >= cx ? a : 3.1415926535 - a;
}

}  // namespace

// Turns a point about (cx, cy) by `turn` radians and rounds it to a pixel. With y growing
// downwards a positive turn is clockwise on screen: a quarter turn about 10,10 takes 20,10 to
// 10,20.
SPoint TurnPoint(double x, double y, double turn, int cx, int cy)
{
    const double c = std::cos(turn), s = std::sin(turn);
    return SPoint{Store((x - cx) * c - (y - cy) * s + cx), Store((x - cx) * s + (y - cy) * c + cy)};
}

CCropTool::~CCropTool() = default;

int CCropTool::LayerCount() const
{
    CBVDoc* d = view ? view->Document() : nullptr;
    if (!d) return testLayers;
    // The layer list is read under the document's lock, since other threads may be changing it.
    CriticalLock g(d->lock);
    return int(d->layers.size());
}

bool CCropTool::ShiftDown() const
{
    const WindowBackend* backend = view && view->window ? view->window->Backend() : nullptr;
    return backend && backend->IsKeyDown(kVkShift);
}

// ------------------------------------------------------------ the frame

bool CCropTool::UpdateFrame(bool useStored, bool edgeFlag, int x0, int y0, int x1, int y1, double turn)
{
    // With useStored the upright rectangle stays as it is and `turn` replaces the angle; otherwise
    // the two points define a new rectangle at the present angle and `turn` is ignored. Everything
    // is worked out in locals first, so a refused frame leaves the old one untouched.
    double l = uLeft, t = uTop, r = uRight, b = uBottom;
    double a = turn;
    if (!useStored) {
        a = angle;
        // Both points turned back into the frame's own coordinates.
        const double c = std::cos(-angle), s = std::sin(-angle);
        const double X0 = (x0 - cx) * c - (y0 - cy) * s + cx, Y0 = (x0 - cx) * s + (y0 - cy) * c + cy;
        const double X1 = (x1 - cx) * c - (y1 - cy) * s + cx, Y1 = (x1 - cx) * s + (y1 - cy) * c + cy;
        // Remembers on which side of the first point the second one lies. The first point is the
        // anchor, and the ratio correction below must move the edge away from it.
        const bool swapX = X0 > X1, swapY = Y0 > Y1;
        l = std::min(X0, X1);
        r = std::max(X0, X1);
        t = std::min(Y0, Y1);
        b = std::max(Y0, Y1);
        if ((ratioLock || shiftHeld) && ratio > 0) {
            const double w = r - l, h = b - t;
            // The width error dw is `ratio` times the height error dh. Without edgeFlag the
            // smaller correction wins, which means the height is adapted for ratios of 1 and
            // above. With ratio 2 and a 100 x 40 frame, dw is 20 and dh is 10, so the height
            // becomes 50.
            const double dw = std::fabs(w - ratio * h), dh = std::fabs(h - w / ratio);
            bool changeWidth;
            if (part == 4 || part == 6) changeWidth = true;        // the top or bottom edge follows the pointer
            else if (part == 5 || part == 7) changeWidth = false;  // the left or right edge does
            else changeWidth = edgeFlag ? dw > dh : dh > dw;
            if (changeWidth) {
                // A second point left of the anchor leaves the right edge in place and moves the
                // left one.
                if (swapX) l = r - ratio * h;
                else r = l + ratio * h;
            } else {
                if (swapY) t = b - w / ratio;
                else b = t + w / ratio;
            }
        }
    }
    SPoint c[4] = {TurnPoint(l, t, a, cx, cy), TurnPoint(r, t, a, cx, cy), TurnPoint(l, b, a, cx, cy),
                   TurnPoint(r, b, a, cx, cy)};
    if (clampToImage) {
        const int W = CanvasWidth(), H = CanvasHeight();
        for (SPoint& p : c) {
            // While a frame is being drawn its corners stop at the canvas border. In other drags
            // one corner outside refuses the whole step, since clamping single corners would bend
            // the frame. The max with 0 keeps the clamp's bounds in order for an empty canvas.
            if (part == kPartDraw) {
                p.x = std::clamp(p.x, 0, std::max(0, W - 1));
                p.y = std::clamp(p.y, 0, std::max(0, H - 1));
            } else if (p.x < 0 || p.y < 0 || p.x >= W || p.y >= H) {
                return false;
            }
        }
    }
    // A turn writes back neither rectangle nor centre, so each step of it starts from the same
    // unrounded numbers and rounding does not pile up.
    if (!useStored) {
        uLeft = l;
        uTop = t;
        uRight = r;
        uBottom = b;
    }
    for (int i = 0; i < 4; ++i) pts[i] = c[i];
    // Handles 4 to 7 are the middles of the top, right, bottom and left edges, in that order.
    // DragHandle's side table and the ratio rule above depend on this numbering.
    pts[4] = SPoint{(c[0].x + c[1].x) / 2, (c[0].y + c[1].y) / 2};
    pts[5] = SPoint{(c[1].x + c[3].x) / 2, (c[1].y + c[3].y) / 2};
    pts[6] = SPoint{(c[2].x + c[3].x) / 2, (c[2].y + c[3].y) / 2};
    pts[7] = SPoint{(c[0].x + c[2].x) / 2, (c[0].y + c[2].y) / 2};
    if (!useStored) {
        cx = (c[0].x + c[1].x + c[2].x + c[3].x) / 4;
        cy = (c[0].y + c[1].y + c[2].y + c[3].y) / 4;
    }
    PublishFrame();
    return true;
}

// Tries to bring the pressed part to image point (x, y) and tells whether the frame accepted it.
// Success changes the frame at once, so a caller that only probes must finish by applying the
// point it wants.
bool CCropTool::DragHandle(int x, int y)
{
    shiftHeld = ShiftDown();
    // Measured from the press and not from the last move, so refused steps in between do not shift
    // a moved frame away from the pointer.
    const SPoint d{x - press.x, y - press.y};
    if (freeCorners) {
        if (part >= 0 && part <= 3) {
            // IsValidQuad() reads the corner out of pts, so it is set on trial and put back when
            // the shape is refused.
            const SPoint keep = pts[part];
            pts[part] = SPoint{x, y};
            if (IsValidQuad()) return true;
            pts[part] = keep;
            return false;
        }
        if (part == kPartMove) {
            SPoint keep[4];
            std::copy(pts, pts + 4, keep);
            for (int i = 0; i < 4; ++i) pts[i] = SPoint{pressCorners[i].x + d.x, pressCorners[i].y + d.y};
            if (IsValidQuad()) return true;
            std::copy(keep, keep + 4, pts);
            return false;
        }
        if (part == kPartTurn) {
            // Adds the angle swept since the press to the angle at the press, so a turn begins
            // without a jump wherever the pointer went down.
            const double turn = pressAngle + PointAngle(x, y, cx, cy) - PointAngle(press.x, press.y, cx, cy);
            IsValidQuad(turn);
            angle = turn;
            return true;
        }
        return false;
    }
    if (part >= 0 && part <= 3) {
        const SPoint o = pts[kOpposite[part]];
        return UpdateFrame(false, false, o.x, o.y, x, y, 0);
    }
    if (part >= 4 && part <= 7) {
        // The pointer projected onto the line through one side, the frame
        // rebuilt from the fixed corner to the projection.
        static constexpr int kSide[4][4] = {{2, 0, 3, 1}, {2, 3, 0, 0}, {1, 3, 0, 1}, {1, 0, 3, 0}};
        // Each row holds the side's two ends A and B, the fixed corner F and the edge flag. For
        // the top handle, the pointer is projected onto the left side (corners 2 to 0) and the
        // frame is rebuilt from corner 3.
        const int* row = kSide[part - 4];
        const SPoint A = pts[row[0]], B = pts[row[1]], F = pts[row[2]];
        const double t2 = double(B.x - A.x) * (B.x - A.x) + double(B.y - A.y) * (B.y - A.y);
        // A side without length gives no direction to project onto, and s would divide by zero.
        if (t2 <= 0) return false;
        const double m2 = double(x - A.x) * (x - A.x) + double(y - A.y) * (y - A.y);
        const double u2 = double(x - B.x) * (x - B.x) + double(y - B.y) * (y - B.y);
        // The law of cosines gives the foot of the perpendicular as a fraction of A to B. For A
        // 0,0, B 10,0 and pointer 4,3 the squares are 100, 25 and 45, so s is 80 / 200 = 0.4 and
        // the foot is 4,0.
        const double s = (t2 + m2 - u2) / (2 * t2);
        const int qx = Store(A.x + s * (B.x - A.x)), qy = Store(A.y + s * (B.y - A.y));
        return UpdateFrame(false, row[3] != 0, F.x, F.y, qx, qy, 0);
    }
    if (part == kPartMove) {
        // Only corners 0 and 3 are passed on; UpdateFrame derives the other two from them and the
        // angle.
        return UpdateFrame(false, false, pressCorners[0].x + d.x, pressCorners[0].y + d.y, pressCorners[3].x + d.x,
                           pressCorners[3].y + d.y, 0);
    }
    if (part == kPartTurn) {
        const double turn = pressAngle + PointAngle(x, y, cx, cy) - PointAngle(press.x, press.y, cx, cy);
        // The angle is taken over only after the turned corners were accepted; a refused turn
        // keeps the old one.
        if (!UpdateFrame(true, false, 0, 0, 0, 0, turn)) return false;
        angle = turn;
        return true;
    }
    return false;
}

// Finds the point between `from` and `to` that DragHandle accepts and that lies nearest to `to`,
// counting distance as horizontal plus vertical steps. `full` tries every point of the rectangle;
// otherwise halving and a small scan keep the number of tries low. The frame ends at the returned
// point if that is reachable, and `calls` receives the number of tries.
SPoint CCropTool::SearchDragPoint(SPoint from, SPoint to, bool full, int* calls)
{
    int count = 0;
    auto tryAt = [&](SPoint p) {
        ++count;
        return DragHandle(p.x, p.y);
    };
    auto dist = [&](SPoint p) { return std::abs(p.x - to.x) + std::abs(p.y - to.y); };
    const int x0 = std::min(from.x, to.x), x1 = std::max(from.x, to.x);
    const int y0 = std::min(from.y, to.y), y1 = std::max(from.y, to.y);
    SPoint best = from;
    int bestDist = kNoStart;
    if (full) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (tryAt(SPoint{x, y}) && dist(SPoint{x, y}) < bestDist) {
                    bestDist = dist(SPoint{x, y});
                    best = SPoint{x, y};
                }
    } else if (tryAt(to)) {
        best = to;
        bestDist = 0;
    } else {
        // Halving along a line from a reachable point towards an unreachable
        // one ends next to where reachability stops.
        auto halve = [&](SPoint ok, SPoint bad) {
            // With points up to x = 5 reachable, going from 0 towards 8 tries 4 (good), 6 (bad)
            // and 5 (good), and stops at 5. The loop ends once both points are neighbours, at most
            // one pixel apart on either axis.
            while (std::abs(bad.x - ok.x) > 1 || std::abs(bad.y - ok.y) > 1) {
                const SPoint mid{ok.x + (bad.x - ok.x) / 2, ok.y + (bad.y - ok.y) / 2};
                if (tryAt(mid)) ok = mid;
                else bad = mid;
            }
            return ok;
        };
        SPoint p = from;
        // If even the starting point is refused, p stays there, bestDist stays at kNoStart, and
        // the scan below accepts the first reachable neighbour it meets.
        if (tryAt(from)) {
            p = halve(from, to);
            // Then slide along each axis towards the pointer, twice round.
            for (int round = 0; round < 2; ++round) {
                // One axis may be blocked while the other is still free, so a frame pushed
                // slantwise against a border goes on along it. The second round uses room that the
                // first one opened.
                if (p.x != to.x) {
                    const SPoint target{to.x, p.y};
                    p = tryAt(target) ? target : halve(p, target);
                }
                if (p.y != to.y) {
                    const SPoint target{p.x, to.y};
                    p = tryAt(target) ? target : halve(p, target);
                }
            }
            best = p;
            bestDist = dist(p);
        }
        // A small neighbourhood settles rounding at the border; a tie keeps
        // the earlier point in row order, as a scan of the whole rectangle
        // would.
        const int r = 3;
        const SPoint centre = p;
        for (int y = std::max(y0, centre.y - r); y <= std::min(y1, centre.y + r); ++y)
            for (int x = std::max(x0, centre.x - r); x <= std::min(x1, centre.x + r); ++x) {
                const SPoint q{x, y};
                const int dq = dist(q);
                // Points that cannot improve on the best are skipped before the costly try: those
                // farther away, and equally near ones that come later in row order.
                if (dq > bestDist || (dq == bestDist && (y > best.y || (y == best.y && x >= best.x)))) continue;
                if (tryAt(q)) {
                    best = q;
                    bestDist = dq;
                }
            }
    }
    // Remembered for the next move, which then starts from a point known to be reachable. When
    // nothing was reachable the earlier memory stays.
    if (bestDist < kNoStart) {
        goodPart = part;
        good = best;
    }
    // The last try may have left the frame at some other probe, so the chosen point is applied
    // once more.
    tryAt(best);
    if (calls) *calls = count;
    return best;
}

// ------------------------------------------------------------ tests

bool CCropTool::Inside(int x, int y) const
{
    return InsideCorners(pts, x, y);
}

// Takes the pointer twice: (x, y) in image pixels for handles and frame, (vx, vy) in view units
// for the OK mark. The order decides overlaps: handles win over the mark, the mark over the
// inside, and turning comes last. Without a frame every point starts drawing one.
int CCropTool::HitTest(int x, int y, int vx, int vy, CursorKind* cursor) const
{
    int hit = kPartNone;
    if (!frameExists) {
        hit = kPartDraw;
    } else {
        // Six view units expressed in image pixels, at least 3, so handles stay easy to grab at
        // low zoom: at zoom 0.5 the reach is 12 pixels, at zoom 4 it is 3.
        const int t = std::max(3, int(6 / UnitZoom()));
        const int count = freeCorners ? 4 : 8;
        for (int i = 0; i < count && hit == kPartNone; ++i)
            if (std::abs(x - pts[i].x) < t && std::abs(y - pts[i].y) < t) hit = i;
        if (hit == kPartNone && okRect.left != -1 && vx >= okRect.left && vx < okRect.right && vy >= okRect.top &&
            vy < okRect.bottom)
            hit = kPartOk;
        if (hit == kPartNone && Inside(x, y)) hit = kPartMove;
        if (hit == kPartNone && (LayerCount() <= 1 || turnAnywhere)) hit = kPartTurn;
    }
    if (cursor) {
        switch (hit) {
        case kPartMove: *cursor = CursorKind::SizeAll; break;
        case kPartOk: *cursor = CursorKind::Hand; break;
        case kPartTurn:
        case kPartDraw: *cursor = CursorKind::Cross; break;  // a program cursor shows instead
        case kPartNone: *cursor = CursorKind::Arrow; break;
        default: {
            // The arrow follows the pointer's direction from the centre and not the handle's
            // number, so it also suits a turned frame. Directions within about 7 degrees of an
            // axis get the straight arrows. Up and left of the centre both differences are
            // negative, their product is positive, and the NWSE arrow shows.
            const int dx = std::abs(x - cx), dy = std::abs(y - cy);
            if (8 * dy < dx) *cursor = CursorKind::SizeWE;
            else if (8 * dx < dy) *cursor = CursorKind::SizeNS;
            else if (int64_t(y - cy) * (x - cx) <= 0) *cursor = CursorKind::SizeNESW;
            else *cursor = CursorKind::SizeNWSE;
        }
        }
    }
    return hit;
}

// Places the four corners by turning the stored uCorners about the centre. It checks nothing and
// returns true, since turning does not alter the shape; uCorners must have been filled by the
// other overload beforehand.
bool CCropTool::IsValidQuad(double turn)
{
    for (int i = 0; i < 4; ++i) pts[i] = TurnPoint(uCorners[2 * i], uCorners[2 * i + 1], turn, cx, cy);
    PublishFrame();
    return true;
}

bool CCropTool::IsValidQuad()
{
    // The corners turned back by the present angle, so that the shape is judged and stored
    // upright.
    double u[8];
    const double c = std::cos(-angle), s = std::sin(-angle);
    for (int i = 0; i < 4; ++i) {
        u[2 * i] = (pts[i].x - cx) * c - (pts[i].y - cy) * s + cx;
        u[2 * i + 1] = (pts[i].x - cx) * s + (pts[i].y - cy) * c + cy;
    }
    const double x0 = u[0], y0 = u[1], x1 = u[2], y1 = u[3], x2 = u[4], y2 = u[5], x3 = u[6], y3 = u[7];
    const double l12 = std::hypot(x1 - x2, y1 - y2), l03 = std::hypot(x0 - x3, y0 - y3);
    // The diagonals are divisors below, so neither may have zero length.
    if (l12 <= 0 || l03 <= 0) return false;
    // Signed distance of each corner from the diagonal it does not belong to; it turns negative
    // once the corner crosses over. In a square of side 100 the diagonal is 141.4, so at least
    // 14.1 is required: corner 0 at 0,0 has 70.7, but moved to 45,45 it has 7.1 and is refused.
    // This keeps the outline convex.
    const double d0 = ((x0 - x2) * (y1 - y2) + (y0 - y2) * (x2 - x1)) / l12;
    const double d1 = ((x1 - x0) * (y3 - y0) + (y1 - y0) * (x0 - x3)) / l03;
    const double d2 = ((x2 - x3) * (y0 - y3) + (y2 - y3) * (x3 - x0)) / l03;
    const double d3 = ((x3 - x1) * (y2 - y1) + (y3 - y1) * (x1 - x2)) / l12;
    if (d0 < l12 / 10 || d1 < l03 / 10 || d2 < l03 / 10 || d3 < l12 / 10) return false;
    // Reached by accepted shapes only. The centre is moved last, because uCorners and the line
    // after it still refer to the old one.
    std::copy(u, u + 8, uCorners);
    for (int i = 0; i < 4; ++i) pts[i] = TurnPoint(u[2 * i], u[2 * i + 1], angle, cx, cy);
    cx = (pts[0].x + pts[1].x + pts[2].x + pts[3].x) / 4;
    cy = (pts[0].y + pts[1].y + pts[2].y + pts[3].y) / 4;
    PublishFrame();
    return true;
}

// Centres the mark on a large frame. On a small one it would cover the handles, so it goes beside
// the centre, towards the roomier half: in an overlay 800 wide a centre at 500 puts its left at
// 418, a centre at 300 at 370.
SPoint CCropTool::OkMarkerPlace(int vx, int vy, bool largeFrame, int overlayWidth)
{
    int left;
    if (largeFrame) left = vx - kOkSide / 2;
    else if (vx > overlayWidth / 2) left = vx - 82;
    else left = vx + 70;
    return SPoint{left, vy - kOkSide / 2};
}

// ------------------------------------------------------------ drawing

void CCropTool::DrawOverlay(PixelBuffer8& target, uint32_t tick) { CTool::DrawOverlay(target, tick); }

void CCropTool::PublishFrame()
{
    OverlaySnapshot marks;
    // Publishing empty marks wipes the ones drawn before, and the -1 rectangle tells HitTest that
    // there is no OK mark to hit. A frame still being drawn passes on and gets its outline, but no
    // handles yet.
    if (!frameExists && !(dragging && part == kPartDraw)) {
        okRect = Rect(-1, -1, -1, -1);
        PublishOverlay(std::move(marks));
        return;
    }
    SPoint v[8];
    for (int i = 0; i < 8; ++i) ImageToView(v[i], pts[i].x, pts[i].y);
    if (veil) {
        marks.veil = 1;
        // Corners in order around: 0, 1, 3, 2; the right and bottom corners
        // are inclusive pixels, so the quadrilateral reaches one image pixel
        // beyond them.
        SPoint e[4];
        // Image pixels added to each corner, going round: none at the top left, x at the top
        // right, both at the bottom right, y at the bottom left.
        const int far[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        const int order[4] = {0, 1, 3, 2};
        for (int i = 0; i < 4; ++i) {
            const SPoint p = pts[order[i]];
            ImageToView(e[i], p.x + far[i][0], p.y + far[i][1]);
        }
        std::copy(e, e + 4, marks.veilQuad);
    }
    const int ring[5] = {0, 1, 3, 2, 0};
    for (int i = 0; i < 4; ++i)
        marks.lines.push_back({v[ring[i]].x, v[ring[i]].y, v[ring[i + 1]].x, v[ring[i + 1]].y, kFrameColour});
    okRect = Rect(-1, -1, -1, -1);
    if (frameExists) {
        auto third = [](SPoint a, SPoint b, int k) { return SPoint{((3 - k) * a.x + k * b.x) / 3, ((3 - k) * a.y + k * b.y) / 3}; };
        if (guides) {
            for (int k = 1; k <= 2; ++k) {
                // Ends of a line at one and two thirds, taken between opposite edges so that it
                // follows a turned or free frame. On an edge from 0 to 300 they fall at 100 and
                // 200.
                const SPoint a = third(v[0], v[2], k), b = third(v[1], v[3], k);
                marks.lines.push_back({a.x, a.y, b.x, b.y, k == 1 ? kGuideFaint : kGuideHigh, 1});
                const SPoint c = third(v[0], v[1], k), d = third(v[2], v[3], k);
                marks.lines.push_back({c.x, c.y, d.x, d.y, kGuideHigh, 1});
            }
        }
        // Measured in view units along the top and right edges, so the same frame can turn from
        // small to large by zooming in.
        const bool large = std::hypot(v[1].x - v[0].x, v[1].y - v[0].y) > 100 &&
                           std::hypot(v[3].x - v[1].x, v[3].y - v[1].y) > 100;
        if (large && guides) {
            for (double fx : {0.382, 0.618})
                for (double fy : {0.382, 0.618}) {
                    // The golden section points are laid out in the upright rectangle and then
                    // turned with the frame.
                    const SPoint g = TurnPoint((1 - fx) * uLeft + fx * uRight, (1 - fy) * uTop + fy * uBottom, angle, cx, cy);
                    SPoint gv;
                    ImageToView(gv, g.x, g.y);
                    marks.lines.push_back({gv.x - 3, gv.y, gv.x + 4, gv.y, kFrameColour});
                    marks.lines.push_back({gv.x, gv.y - 3, gv.x, gv.y + 4, kFrameColour});
                }
        }
        const int handles = freeCorners ? 4 : 8;
        // The toolkit's corner handle at each corner, its edge handle at
        // each midpoint, 5 units up and left of the point.
        for (int i = 0; i < handles; ++i)
            marks.cells.push_back({v[i].x - 5, v[i].y - 5, i < 4 ? int(CUIPainter::kCellLowerHandle)
                                                                 : int(CUIPainter::kCellUpperHandle)});
        SPoint c;
        ImageToView(c, cx, cy);
        const int width = view ? view->canvasArea.Width() : 0;
        const SPoint ok = OkMarkerPlace(c.x, c.y, large, width);
        // A left of -1 stands for no mark in HitTest, so a mark that would fall exactly there is
        // left out.
        if (ok.x != -1 && ok.y != -1) {
            okRect = AddOkMark(marks, ok.x, ok.y);
        }
    }
    PublishOverlay(std::move(marks));
}

// ------------------------------------------------------------ input

void CCropTool::ShowCursorFor(int hitPart, CursorKind kind)
{
    // Program cursors replace the given kind for drawing and turning; the other parts use the kind
    // that HitTest chose.
    CRenderWindow* w = view ? view->window : nullptr;
    if (!w) return;
    if (hitPart == kPartDraw) ShowProgramCursor(w, 149);
    else if (hitPart == kPartTurn) ShowProgramCursor(w, 188);
    else w->Cursor().Show(kind);
}

// Starts a drag, or applies the crop when the press lands on the OK mark. Saves the corners and
// angle that DragHandle measures from for the rest of the drag.
int CCropTool::OnButtonDown(int isLeft, int x, int y, uint32_t)
{
    if (!isLeft) return 1;
    ViewToImage(press, x, y);
    // What lies under the press, whether or not a move came first.
    if (!dragging) part = HitTest(press.x, press.y, x, y, nullptr);
    pressAngle = angle;
    if (frameExists) {
        if (part == kPartOk) {
            // ApplyCrop goes first, since it needs frameExists, which FinishAndLeave clears.
            ApplyCrop();
            FinishAndLeave();
            return 1;
        }
        std::copy(pts, pts + 4, pressCorners);
        // The last corner drag stored uCorners relative to the centre as it was before that drag
        // moved it. They are taken anew about the present centre, which the turn will use.
        if (freeCorners && part == kPartTurn) IsValidQuad();
        CaptureMouse();
    } else {
        CaptureMouse();
        part = kPartDraw;
    }
    // A reachable point from an earlier drag says nothing about this one.
    goodPart = -1;
    dragging = true;
    return 1;
}

int CCropTool::OnMouseMove(int, int lastX, int lastY, int x, int y)
{
    SPoint p;
    ViewToImage(p, x, y);
    // Hovering: the marks are rebuilt before the hit test so that okRect matches the present zoom
    // and scroll position.
    if (!dragging) {
        // The view may have zoomed or scrolled since the marks were made.
        if (frameExists) PublishFrame();
        CursorKind kind = CursorKind::Arrow;
        part = HitTest(p.x, p.y, x, y, &kind);
        ShowCursorFor(part, kind);
        return 1;
    }
    if (part == kPartDraw) {
        shiftHeld = ShiftDown();
        // Drawing needs no search, because UpdateFrame clamps these corners instead of refusing
        // them.
        UpdateFrame(false, false, press.x, press.y, p.x, p.y, 0);
        return 1;
    }
    SPoint start;
    // The last reachable point is the best start; the first move of a drag has none and uses the
    // previous pointer position.
    if (goodPart == part) start = good;
    else ViewToImage(start, lastX, lastY);
    if (clampToImage) {
        const int W = std::max(1, CanvasWidth()), H = std::max(1, CanvasHeight());
        start = SPoint{std::clamp(start.x, 0, W - 1), std::clamp(start.y, 0, H - 1)};
        p = SPoint{std::clamp(p.x, 0, W - 1), std::clamp(p.y, 0, H - 1)};
    }
    SearchDragPoint(start, p);
    UpdatePreview();
    if (view) view->AutoScroll(x, y);
    return 1;
}

int CCropTool::OnButtonUp(int isLeft, int x, int y, uint32_t)
{
    if (!isLeft || !dragging) return 1;
    if (part == kPartDraw) {
        SPoint p;
        ViewToImage(p, x, y);
        shiftHeld = ShiftDown();
        // From here the frame exists and can be grabbed. A click without movement also gets here,
        // with a frame of no area that ApplyCrop turns down.
        if (UpdateFrame(false, false, press.x, press.y, p.x, p.y, 0)) frameExists = true;
    } else if (part != kPartNone && CurrentEdition().CropReleaseDragsToPoint()) {
        SPoint p;
        ViewToImage(p, x, y);
        if (clampToImage) {
            p.x = std::clamp(p.x, 0, std::max(0, CanvasWidth() - 1));
            p.y = std::clamp(p.y, 0, std::max(0, CanvasHeight() - 1));
        }
        // One direct try at the release point without a search; if it is refused, the frame stays
        // where the last move left it.
        DragHandle(p.x, p.y);
    }
    part = kPartNone;
    dragging = false;
    if (captured) {
        // Cleared before the release, with dragging already off, so an OnCaptureLost arriving from
        // it has nothing left to end.
        captured = 0;
        if (view && view->window) view->window->Captures().Release(view);
    }
    PublishFrame();
    UpdatePreview();
    if (view && view->Page() && frameExists) {
        std::string line = "crop tool: frame " + std::to_string(pts[0].x) + "," + std::to_string(pts[0].y) + " " +
                           std::to_string(pts[3].x) + "," + std::to_string(pts[3].y);
        if (okRect.left != -1) {
            // Where the OK marker's middle lies in the window.
            const SPoint w = view->PointToWindow(SPoint{(okRect.left + okRect.right) / 2 + view->canvasArea.left,
                                                        (okRect.top + okRect.bottom) / 2 + view->canvasArea.top});
            line += " ok " + std::to_string(w.x) + "," + std::to_string(w.y);
        }
        view->Page()->Log(line);
    }
    return 1;
}

// Ends the drag but keeps a finished frame where it stands. One still being drawn vanishes, since
// frameExists was not set yet.
void CCropTool::OnCaptureLost()
{
    captured = 0;
    if (!dragging) return;
    part = kPartNone;
    dragging = false;
    PublishFrame();
    UpdatePreview();
}

int CCropTool::OnDoubleClick(int isLeft, int, int, uint32_t)
{
    if (!isLeft || !frameExists) return 0;
    ApplyCrop();
    FinishAndLeave();
    return 1;
}

int CCropTool::OnKey(uint32_t code, int isKeyDown)
{
    if (!isKeyDown) return 0;
    return OnToolKey(code);
}

int CCropTool::OnToolKey(uint32_t key)
{
    if (key == kVkReturn) {
        // Return 0 leaves the key to others; Return is not taken in the middle of a drag.
        if (!frameExists || dragging) return 0;
        ApplyCrop();
        FinishAndLeave();
        return 1;
    }
    if (key == kVkEscape) {
        if (!frameExists) return 0;
        // Cancels the frame; the tool stays.
        frameExists = false;
        dragging = false;
        part = kPartNone;
        PublishFrame();
        UpdatePreview();
        return 1;
    }
    if (key < kVkLeft || key > kVkDown || !frameExists || dragging) return 0;
    // One view unit in image pixels, but at least one pixel: at zoom 0.25 a key press moves the
    // frame by 4, at zoom 3 by 1.
    const int step = std::max(1, int(1 / UnitZoom()));
    const int dx = key == kVkLeft ? -step : key == kVkRight ? step : 0;
    const int dy = key == kVkUp ? -step : key == kVkDown ? step : 0;
    if (freeCorners) {
        SPoint keep[4];
        std::copy(pts, pts + 4, keep);
        for (int i = 0; i < 4; ++i) pts[i] = SPoint{pts[i].x + dx, pts[i].y + dy};
        if (!IsValidQuad()) std::copy(keep, keep + 4, pts);
    } else {
        const int saved = part;
        // UpdateFrame looks at `part`, which here still holds whatever the pointer last hovered
        // over. An edge handle there would change which side the ratio adapts, so the nudge poses
        // as a move.
        part = kPartMove;
        UpdateFrame(false, false, pts[0].x + dx, pts[0].y + dy, pts[3].x + dx, pts[3].y + dy, 0);
        part = saved;
    }
    UpdatePreview();
    return 1;
}

// ------------------------------------------------------------ life

int CCropTool::Activate()
{
    if (view) view->BestFit();
    frameExists = false;
    ratioLock = false;
    part = kPartNone;
    dragging = false;
    // The canvas's own proportions serve as the ratio until TakeRatio sets another. The lower
    // bound of 1 keeps the division valid without a document.
    lockedWidth = uint32_t(std::max(1, CanvasWidth()));
    lockedHeight = uint32_t(std::max(1, CanvasHeight()));
    ratio = double(lockedWidth) / lockedHeight;
    angle = 0;
    cx = CanvasWidth() / 2;
    cy = CanvasHeight() / 2;
    uLeft = uTop = uRight = uBottom = 0;
    goodPart = -1;
    PublishFrame();
    if (view && view->Page()) view->Page()->Log("crop tool: active");
    return 1;
}

// Throws the frame away without asking and returns 1 if there was one to drop.
int CCropTool::DropUnfinished()
{
    if (!frameExists) return 0;
    if (captured) {
        captured = 0;
        if (view && view->window) view->window->Captures().Release(view);
    }
    dragging = false;
    frameExists = false;
    part = kPartNone;
    PublishFrame();
    return 1;
}

void CCropTool::Deactivate()
{
    if (captured) {
        captured = 0;
        if (view && view->window) view->window->Captures().Release(view);
    }
    dragging = false;
    if (frameExists) {
        CSEditPage* page = view ? view->Page() : nullptr;
        // The question comes while frameExists is still set, as ApplyCrop needs it. Without the
        // ask service or a yes the frame is dropped uncut.
        if (page && page->services.ask && page->services.ask(u"Cropwarning") == kEditAnswerYes) ApplyCrop();
    }
    frameExists = false;
    part = kPartNone;
    PublishFrame();
}

int CCropTool::CreateOptionsPanel(int id, const PixelBuffer8* toolIcon, const char16_t* toolTitle)
{
    if (!CTool::CreateOptionsPanel(id, toolIcon, toolTitle)) return 0;
    // Built aside, so a failing step returns 0 before optionsPanel is replaced.
    auto made = std::make_unique<CPanelSprite>();
    if (!made->Create(nullptr, g_renderWindow.load(), id + 30000, 5, Rect(0, 0, 100, 40))) return 0;
    const char16_t* caption = UIResource().Table().Lookup(u"cropProp");
    // Frame 0 is the locked icon and frame 1 the free one; the button starts with 1, as Activate
    // starts unlocked.
    for (int i = 0; i < 2; ++i) LoadSkinFrame(u"lock.png", 16, i, lockIcons[i], denseLockIcons[i]);
    if (!made->AddItem(kRatioItem, 1, caption ? caption : u"cropProp", nullptr, &lockIcons[1], 0, 5, 100, 35,
                       denseLockIcons[1].pixels ? &denseLockIcons[1] : nullptr))
        return 0;
    LoadOkMarker(*this);
    // A panel of an earlier CreateTools goes first, as ReleaseToolPanels
    // lets it go.
    if (optionsPanel) optionsPanel->Release(1);
    optionsPanel = std::move(made);
    return 1;
}

void CCropTool::LoadOkMarker(CTool& tool)
{
    tool.stamps.clear();
    tool.denseStamps.clear();
    PixelBuffer8 one, two;
    const CUIPainter& painter = UIResource().Painter();
    // With stamps left empty AddOkMark draws its own green mark, so a missing or too small picture
    // costs nothing but looks.
    if (!one.LoadFile(painter.GetSkinPath(u"ok.png", 1)) || one.width < kOkSide || one.height < kOkSide) return;
    tool.stamps.push_back(std::move(one));
    if (two.LoadFile(painter.GetSkinPath(u"ok.png", 2)) && two.width >= 2 * kOkSide)
        tool.denseStamps.push_back(std::move(two));
}

// Cuts picture `index` out of a strip at both scales; a frame 16 units wide is 16 pixels in the
// first strip and 32 in the second. Either buffer stays empty if its strip or frame is missing, so
// callers test `pixels`. The frame is copied because its strip ends with the loop pass.
void CCropTool::LoadSkinFrame(const char16_t* name, int frameUnits, int index, PixelBuffer8& one, PixelBuffer8& two)
{
    one.Free();
    two.Free();
    const CUIPainter& painter = UIResource().Painter();
    for (int scale : {1, 2}) {
        ImageList strip;
        if (!strip.LoadStrip(painter.GetSkinPath(name, scale), frameUnits * scale)) continue;
        const PixelBuffer8* frame = strip.Get(index);
        if (frame && frame->pixels) (scale == 1 ? one : two).CopyFrom(*frame);
    }
}

void CCropTool::OnPanelMessage(const SpriteMessage& msg)
{
    if (msg.id == static_cast<int32_t>(SPM_PANEL_CLICK) && msg.wParam == kRatioItem) OpenRatioDialog();
}

void CCropTool::OpenRatioDialog()
{
    CLockRatioDlg dlg;
    dlg.lockRatio = ratioLock ? 1 : 0;
    // Shows the locked numbers again, or suggests the canvas size while the ratio is free.
    dlg.ratioWidth = int(ratioLock ? lockedWidth : uint32_t(std::max(1, CanvasWidth())));
    dlg.ratioHeight = int(ratioLock ? lockedHeight : uint32_t(std::max(1, CanvasHeight())));
    if (!dlg.Create(CLockRatioDlg::kTemplateId)) return;
    const int answer = dlg.DoModal();
    if (view && view->Page()) view->Page()->Log("crop tool: ratio dialog " + std::to_string(answer));
    if (answer != 1) return;
    TakeRatio(dlg.lockRatio, dlg.ratioWidth, dlg.ratioHeight);
}

void CCropTool::TakeRatio(int locked, int width, int height)
{
    if (width <= 0 || height <= 0) return;
    lockedWidth = uint32_t(width);
    lockedHeight = uint32_t(height);
    // Kept even when the lock is off, because holding Shift applies the same ratio.
    ratio = double(width) / height;
    ratioLock = locked != 0;
    if (auto* panel = dynamic_cast<CPanelSprite*>(optionsPanel.get())) {
        CriticalLock g(panel->lock);
        const int frame = ratioLock ? 0 : 1;
        if (lockIcons[frame].pixels)
            panel->SetItemIcon(kRatioItem, lockIcons[frame], denseLockIcons[frame].pixels ? &denseLockIcons[frame] : nullptr);
        panel->CheckItem(kRatioItem, ratioLock);
    }
    if (ratioLock && frameExists) {
        const int saved = part;
        // Reshapes the standing frame without any handle's special rule. If the new shape would
        // leave a clamped canvas, UpdateFrame refuses it and the frame keeps its old proportions.
        part = kPartNone;
        UpdateFrame(false, false, pts[0].x, pts[0].y, pts[3].x, pts[3].y, 0);
        part = saved;
    } else {
        PublishFrame();
    }
    if (view && view->Page())
        view->Page()->Log("crop tool: ratio " + std::string(ratioLock ? "locked " : "free ") + std::to_string(width) +
                          ":" + std::to_string(height));
}

void CCropTool::FinishAndLeave()
{
    // Cleared before DeselectTool, so that a Deactivate following from it finds no frame and asks
    // no question.
    frameExists = false;
    dragging = false;
    part = kPartNone;
    PublishFrame();
    if (view && view->Page()) view->Page()->DeselectTool();
}

// Makes and places the crop at once in the calling thread; if making fails, nothing is placed or
// recorded.
bool CropAndRecord(CBVDoc& doc, EditHistory* history, const SPoint corners[4], double angle)
{
    MadeCrop made;
    return MakeCrop(doc, corners, angle, made) && PlaceCropAndRecord(doc, history, made, u"hisCrop");
}

bool FreeCropAndRecord(CBVDoc& doc, EditHistory* history, const SPoint corners[4])
{
    MadeCrop made;
    return MakeFreeCrop(doc, corners, made) && PlaceCropAndRecord(doc, history, made, u"hisfreecrop");
}

bool CCropTool::ApplyCrop()
{
    if (!view || !view->Document() || !frameExists) return false;
    // A frame without area (a click that never moved) cuts nothing.
    if (angle == 0 && (pts[0].x == pts[3].x || pts[0].y == pts[3].y)) return false;
    // The corners and angle are captured by value, because the callers clear the frame right after
    // this while the runner may still be working.
    SPoint corners[4];
    std::copy(pts, pts + 4, corners);
    const double turn = angle;
    return RunCrop("crop tool", u"hisCrop", [corners, turn](const CBVDoc& doc, MadeCrop& made) {
        return MakeCrop(doc, corners, turn, made);
    });
}
