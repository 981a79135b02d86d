#include "algorithms/geometry/CShapeTransform.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstring>

namespace {

constexpr int32_t kNoPoint = 999999;

struct Pt {
    double x, y;
};

double Distance(Pt a, Pt b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The line through a and b as a x + b y + c = 0.
void LineThrough(Pt p, Pt q, double* a, double* b, double* c)
{
    *a = q.y - p.y;
    *b = p.x - q.x;
    *c = -((p.x - q.x) * p.y + (q.y - p.y) * p.x);
}

// Where two lines cross, rounded; (999999, 999999) when they do not (or
// the first is too close to horizontal).
void Intersect(double a1, double b1, double c1, double a2, double b2, double c2, int32_t* x, int32_t* y)
{
    const double det = a1 * b2 - b1 * a2;
    if (std::fabs(det) < 1e-4 || std::fabs(a1) < 1e-4) {
        *x = *y = kNoPoint;
        return;
    }
    const double fy = (c1 * a2 - c2 * a1) / det;
    const double fx = (fy * b1 + c1) / (-a1);
    const auto round = [](double v) {
        return static_cast<int32_t>(std::clamp(std::trunc(v + 0.5), -2.0e9, 2.0e9));
    };
    *x = round(fx);
    *y = round(fy);
}

// The angle measure at v between the rays to a and b: the arc cosine of
// the square root of the cosine ratio (not a number when the ratio is
// negative).
double Measure(Pt v, Pt a, Pt b)
{
    const double va = Distance(v, a), vb = Distance(v, b), ab = Distance(a, b);
    return std::acos(std::sqrt((va * va + vb * vb - ab * ab) / (2 * va * vb)));
}

// Signed distance of x from the edge a -> b.
double EdgeDistance(Pt a, Pt b, Pt x)
{
    return ((b.y - a.y) * x.x + (a.x - b.x) * x.y - ((a.x - b.x) * a.y + (b.y - a.y) * a.x)) / Distance(a, b);
}

}  // namespace

CShapeTransform::Point CShapeTransform::Corner(int i) const
{
    return {static_cast<double>(params.corners[static_cast<size_t>(2 * i)]),
            static_cast<double>(params.corners[static_cast<size_t>(2 * i + 1)])};
}

bool CShapeTransform::BuildEdgeLines()
{
    const Pt p0{Corner(0).x, Corner(0).y}, p1{Corner(1).x, Corner(1).y}, p2{Corner(2).x, Corner(2).y},
        p3{Corner(3).x, Corner(3).y};
    // A corner on top of its neighbour leaves an edge without direction.
    if (Distance(p0, p1) == 0 || Distance(p1, p3) == 0 || Distance(p3, p2) == 0 || Distance(p2, p0) == 0) return false;
    LineThrough(p0, p1, &m_top.a, &m_top.b, &m_top.c);
    LineThrough(p1, p3, &m_right.a, &m_right.b, &m_right.c);
    LineThrough(p3, p2, &m_bottom.a, &m_bottom.b, &m_bottom.c);
    LineThrough(p2, p0, &m_left.a, &m_left.b, &m_left.c);

    Line d12{}, d03{};
    LineThrough(p1, p2, &d12.a, &d12.b, &d12.c);
    LineThrough(p0, p3, &d03.a, &d03.b, &d03.c);
    Intersect(d12.a, d12.b, d12.c, d03.a, d03.b, d03.c, &m_dx, &m_dy);
    if (m_dx < 0 || m_dx >= params.outputWidth || m_dy < 0 || m_dy >= params.outputHeight) return false;
    const Pt d{static_cast<double>(m_dx), static_cast<double>(m_dy)};

    // One axis: the vanishing point of two opposite edges when it is near
    // enough and wide enough, else the ratio of the diagonal point's
    // distances to those edges (near / (near + far)); then the exponent
    // that puts the diagonal point at the middle.
    const auto axis = [&](const Line& e1, const Line& e2, Pt spanEnd, double nearDist, double farDist, int32_t* vx,
                          int32_t* vy, bool* use, double* angle, double* distance, double* exponent) {
        Intersect(e1.a, e1.b, e1.c, e2.a, e2.b, e2.c, vx, vy);
        const Pt v{static_cast<double>(*vx), static_cast<double>(*vy)};
        *use = false;
        if (std::abs(static_cast<int64_t>(*vx)) <= 100000 && std::abs(static_cast<int64_t>(*vy)) <= 100000) {
            *angle = Measure(v, p0, spanEnd);
            *use = *angle >= 0.05;
            *distance = Distance(p0, v);
        }
        double ref = 0;
        if (*use) {
            double a = Measure(v, p0, d);
            if (a <= 0) a = 0.01;
            ref = a / *angle;
        } else {
            if (nearDist * farDist < 0) return false;
            ref = nearDist / (nearDist + farDist);
        }
        *exponent = std::log(0.5) / std::log(ref);
        return true;
    };
    if (!axis(m_top, m_bottom, p2, EdgeDistance(p0, p1, d), EdgeDistance(p3, p2, d), &m_v1x, &m_v1y, &m_useV1,
              &m_v1Angle, &m_v1Distance, &m_gv))
        return false;
    if (!axis(m_right, m_left, p1, EdgeDistance(p0, p2, d), EdgeDistance(p3, p1, d), &m_v2x, &m_v2y, &m_useV2,
              &m_v2Angle, &m_v2Distance, &m_gh))
        return false;
    // A reference at an edge (or not a number) bends nothing into place.
    return std::isfinite(m_gv) && std::isfinite(m_gh);
}

void CShapeTransform::Prepare()
{
    const Pt p0{Corner(0).x, Corner(0).y}, p1{Corner(1).x, Corner(1).y}, p2{Corner(2).x, Corner(2).y},
        p3{Corner(3).x, Corner(3).y};
    // EdgeDistance(a, b, x) = ((b.y - a.y) x.x + (a.x - b.x) x.y - c) / |ab|.
    const auto form = [](Pt a, Pt b) {
        return EdgeForm{b.y - a.y, a.x - b.x, (a.x - b.x) * a.y + (b.y - a.y) * a.x, Distance(a, b)};
    };
    m_edgeTop = form(p0, p1);
    m_edgeBottom = form(p3, p2);
    m_edgeLeft = form(p0, p2);
    m_edgeRight = form(p3, p1);
    m_p0x = p0.x;
    m_p0y = p0.y;
    m_v1fx = double(m_v1x);
    m_v1fy = double(m_v1y);
    m_v2fx = double(m_v2x);
    m_v2fy = double(m_v2y);
    m_v1ToP0 = Distance({m_v1fx, m_v1fy}, p0);
    m_v2ToP0 = Distance({m_v2fx, m_v2fy}, p0);
}

void CShapeTransform::Sample(const PixelBuffer16& src, double x, double y, int mode, uint16_t* out) const
{
    std::memset(out, 0, 4 * sizeof(uint16_t));
    const auto dist = [x, y](const EdgeForm& e) { return (e.a * x + e.b * y - e.c) / e.length; };
    const double dt = dist(m_edgeTop), db = dist(m_edgeBottom);
    const double dl = dist(m_edgeLeft), dr = dist(m_edgeRight);
    if (dt * db < 0 || dl * dr < 0) return;
    // The angle at a vanishing point between the rays to corner 0 and to
    // the sample, as Measure computes it; |corner 0, sample| is shared.
    const Pt X{x, y};
    double toP0 = 0;
    if (m_useV1 || m_useV2) toP0 = Distance({m_p0x, m_p0y}, X);
    const auto measure = [&](double vx, double vy, double va) {
        const double vb = Distance({vx, vy}, X), ab = toP0;
        return std::acos(std::sqrt((va * va + vb * vb - ab * ab) / (2 * va * vb)));
    };
    double u = 0, v = 0;
    if (m_useV2) {
        u = std::max(measure(m_v2fx, m_v2fy, m_v2ToP0), 0.0) / m_v2Angle;
    } else {
        u = dl / (dr + dl);
    }
    if (m_useV1) {
        v = std::max(measure(m_v1fx, m_v1fy, m_v1ToP0), 0.0) / m_v1Angle;
    } else {
        v = dt / (db + dt);
    }
    const int32_t w = src.width, h = src.height;
    // pow(u, 1) is u itself.
    const double sx = (m_gh == 1.0 ? u : std::pow(u, m_gh)) * w, sy = (m_gv == 1.0 ? v : std::pow(v, m_gv)) * h;
    // Not a number (a point seen at more than a right angle), or beyond
    // any index: transparent black.
    if (!(sx >= 0 && sx < 1e9 && sy >= 0 && sy < 1e9)) return;
    if (mode == 1) {
        const double nx = std::trunc(sx + 0.5), ny = std::trunc(sy + 0.5);
        if (nx >= w || ny >= h) return;
        std::memcpy(out, src.At(static_cast<int32_t>(nx), static_cast<int32_t>(ny)), 4 * sizeof(uint16_t));
        return;
    }
    const int32_t ix = static_cast<int32_t>(sx), iy = static_cast<int32_t>(sy);
    const uint32_t a = static_cast<uint32_t>((sx - ix) * 256), b = static_cast<uint32_t>((sy - iy) * 256);
    const int32_t col = std::min(ix, w - 2), row = std::min(iy, h - 2);
    const uint16_t* p00 = src.At(col, row);
    const uint16_t* p01 = src.At(col, row + 1);
    for (int c = 0; c < 4; ++c) {
        const uint32_t upper = ((256 - a) * p00[c] + a * p00[4 + c]) >> 8;
        const uint32_t lower = ((256 - a) * p01[c] + a * p01[4 + c]) >> 8;
        out[c] = static_cast<uint16_t>(((256 - b) * upper + b * lower) >> 8);
    }
}

int CShapeTransform::MapPixels(const PixelBuffer16& src, PixelBuffer16& dst)
{
    const int32_t s = std::max<int32_t>(1, params.step);
    const int32_t W = dst.width, H = dst.height;
    Prepare();
    if (s >= 2) {
        // The preview: nearest samples on the calling thread, the rest
        // copied from the computed pixel up and left.
        // A computed row samples every s-th pixel and repeats it; the rows
        // below it up to the next computed one are copies of it.
        for (int32_t r = 0; r < H; ++r) {
            uint16_t* d = dst.Row(r);
            if (stop && stop->load(std::memory_order_relaxed)) return 0;
            if (r % s) {
                std::memcpy(d, dst.Row(s * (r / s)), 4 * sizeof(uint16_t) * size_t(W));
                continue;
            }
            for (int32_t c = 0; c < W; c += s) {
                uint16_t* at = d + 4 * size_t(c);
                Sample(src, c, r, 1, at);
                for (int32_t k = 1; k < s && c + k < W; ++k) std::memcpy(at + 4 * k, at, 4 * sizeof(uint16_t));
            }
        }
        return 1;
    }
    return RunRows(this, H, [&](int32_t first, int32_t end) {
        uint16_t q[4][4];
        for (int32_t r = first; r < end; ++r) {
            if (stop && stop->load(std::memory_order_relaxed)) return 0;
            uint16_t* d = dst.Row(r);
            for (int32_t c = 0; c < W; ++c, d += 4) {
                Sample(src, c, r, 0, q[0]);
                Sample(src, c + 0.25, r, 0, q[1]);
                Sample(src, c, r + 0.25, 0, q[2]);
                Sample(src, c + 0.25, r + 0.25, 0, q[3]);
                for (int k = 0; k < 4; ++k)
                    d[k] = static_cast<uint16_t>((uint32_t(q[0][k]) + q[1][k] + q[2][k] + q[3][k]) >> 2);
            }
        }
        return 1;
    }, 4);
}

bool CShapeTransform::Transform(const PixelBuffer16& src, PixelBuffer16& dst, const ShapeTransformParams& p)
{
    params = p;
    params.length = 168;
    if (!src.HasPixels() || src.width < 2 || src.height < 2) return false;
    if (params.outputWidth <= 0 || params.outputHeight <= 0) return false;
    // Every pixel is written by the mapping (transparent black outside the
    // quadrilateral), so the new image is not cleared first.
    if (!dst.Create(params.outputWidth, params.outputHeight)) return false;
    if (!BuildEdgeLines()) return false;
    return MapPixels(src, dst) != 0;
}

bool CShapeTransform::TransformAt(const PixelBuffer16& src, PixelBuffer16& dst, const ShapeTransformParams& p,
                                  const std::vector<double>& columns, const std::vector<double>& rows)
{
    params = p;
    params.length = 168;
    if (!src.HasPixels() || src.width < 2 || src.height < 2) return false;
    if (params.outputWidth <= 0 || params.outputHeight <= 0 || columns.empty() || rows.empty()) return false;
    if (columns.size() > size_t(INT32_MAX) || rows.size() > size_t(INT32_MAX)) return false;
    const auto W = static_cast<int32_t>(columns.size()), H = static_cast<int32_t>(rows.size());
    if (!dst.Create(W, H)) return false;
    if (!BuildEdgeLines()) return false;
    Prepare();
    // The columns that show some of the output, once for every row.
    int32_t firstColumn = W, endColumn = 0;
    for (int32_t c = 0; c < W; ++c)
        if (columns[size_t(c)] >= 0) {
            firstColumn = std::min(firstColumn, c);
            endColumn = c + 1;
        }
    return RunRows(this, H, [&](int32_t first, int32_t end) {
        for (int32_t r = first; r < end; ++r) {
            if (stop && stop->load(std::memory_order_relaxed)) return 0;
            uint16_t* d = dst.Row(r);
            std::memset(d, 0, 4 * sizeof(uint16_t) * size_t(W));
            const double y = rows[size_t(r)];
            if (y < 0) continue;
            for (int32_t c = firstColumn; c < endColumn; ++c)
                if (columns[size_t(c)] >= 0) Sample(src, columns[size_t(c)], y, 0, d + 4 * size_t(c));
        }
        return 1;
    }, 8) != 0;
}

int CShapeTransform::Run()
{
    ReadBlock();
    PixelBuffer16* dst = Destination();
    if (!dst) return 0;
    const PixelBuffer16* src = Source() ? Source() : dst;
    PixelBuffer16 result;
    SetProgress(5);
    if (!Transform(*src, result, params) || WasCancelled()) return 0;
    dst->Swap(result);
    SetProgress(100);
    return 1;
}
