#include "algorithms/geometry/PerspectiveCrop.h"

#include <algorithm>
#include <cmath>

#include "core/algorithm/CAlgorithm.h"
#include "core/document/CBVDoc.h"
#include "core/pixels/PixelBuffer16.h"

void PerspectiveCrop::SetCorners(const Quad& q)
{
    for (int i = 0; i < 4; ++i) {
        m_px[i] = q[2 * i];
        m_py[i] = q[2 * i + 1];
    }
}

void PerspectiveCrop::ComputeOutputSize(const Quad& q)
{
    const auto dist = [&](int a, int b) {
        const double dx = static_cast<double>(q[2 * a]) - q[2 * b];
        const double dy = static_cast<double>(q[2 * a + 1]) - q[2 * b + 1];
        return std::sqrt(dx * dx + dy * dy);
    };
    // Sides: top P0 P1, bottom P2 P3, right P1 P3, left P0 P2.  A size that
    // does not fit is left at 0, which fails the crop.
    const double w = std::trunc((dist(0, 1) + dist(2, 3)) * 0.5 + 0.5);
    const double h = std::trunc((dist(1, 3) + dist(0, 2)) * 0.5 + 0.5);
    m_width = w < 2147483647.0 ? static_cast<int32_t>(w) : 0;
    m_height = h < 2147483647.0 ? static_cast<int32_t>(h) : 0;
}

namespace {

// The two columns (or rows) a position reads and the 8-bit weight of the
// first: the pair around the position, the last pair at or past the edge,
// where the fraction counts from the second-last pixel so that the last one
// is reached (and not passed) exactly.
void PairWeights(double pos, int32_t n, int32_t& first, int32_t& weight)
{
    const int32_t i = static_cast<int32_t>(std::min(pos, 1.0e9));
    first = std::min(i, n - 2);
    const double frac = std::min(1.0, pos - first);
    weight = static_cast<int32_t>((1 - frac) * 256);
}

}  // namespace

bool PerspectiveCrop::WarpImage(PixelBuffer16& image) const
{
    PixelBuffer16 out;
    if (!WarpInto(image, out)) return false;
    image.Swap(out);
    return true;
}

bool PerspectiveCrop::WarpInto(const PixelBuffer16& image, PixelBuffer16& out) const
{
    const int32_t w = image.width, h = image.height;
    if (!image.HasPixels() || w < 2 || h < 2 || m_width < 1 || m_height < 1) return false;
    if (!out.Create(m_width, m_height)) return false;
    // The bilinear image of (c / W, r / H) as one division of exact
    // integer sums, so that a corner on whole pixels lands on them exactly.
    // Each output row depends on nothing but its own index: the rows spread
    // over the help threads in chunks, and every chunk is worked.
    const double area = static_cast<double>(m_width) * m_height;
    RunAllRows(m_height, [&](int32_t first, int32_t end) {
        for (int32_t r = first; r < end; ++r) {
            const double rv = r, rr = static_cast<double>(m_height) - r;
            uint16_t* dst = out.Row(r);
            for (int32_t c = 0; c < m_width; ++c) {
                const double cu = c, cr = static_cast<double>(m_width) - c;
                const double w0 = cr * rr, w1 = cu * rr, w2 = cr * rv, w3 = cu * rv;
                const double S = std::max(0.0, (w0 * m_px[0] + w1 * m_px[1] + w2 * m_px[2] + w3 * m_px[3]) / area);
                const double T = std::max(0.0, (w0 * m_py[0] + w1 * m_py[1] + w2 * m_py[2] + w3 * m_py[3]) / area);
                int32_t cx, cy, a, b;
                PairWeights(S, w, cx, a);
                PairWeights(T, h, cy, b);
                const uint16_t* p00 = image.At(cx, cy);
                const uint16_t* p01 = p00 + 4;
                const uint16_t* p10 = image.At(cx, cy + 1);
                const uint16_t* p11 = p10 + 4;
                uint16_t* o = dst + static_cast<size_t>(c) * 4;
                for (int k = 0; k < 3; ++k) {
                    const int32_t upper = (p00[k] * a + p01[k] * (256 - a)) >> 8;
                    const int32_t lower = (p10[k] * a + p11[k] * (256 - a)) >> 8;
                    o[k] = static_cast<uint16_t>((upper * b + lower * (256 - b)) >> 8);
                }
                o[3] = 65535;
            }
        }
        return 1;
    }, 16);
    return true;
}

bool PerspectiveCrop::Apply(CBVDoc& doc, const Quad& quad)
{
    CriticalLock hold(doc.lock);
    PixelBuffer16 warped;
    {
        const CBVLayer* layer = doc.GetActiveLayer();
        if (!layer) return false;
        CriticalLock holdLayer(layer->lock);
        if (!MakeWarped(doc, quad, warped)) return false;
    }
    return PlaceWarped(doc, warped);
}

bool PerspectiveCrop::MakeWarped(const CBVDoc& doc, const Quad& quad, PixelBuffer16& warped)
{
    SetCorners(quad);
    ComputeOutputSize(quad);
    if (m_width <= 4 || m_height <= 4) return false;
    const int index = doc.activeLayer;
    if (index < 0 || static_cast<size_t>(index) >= doc.layers.size()) return false;
    return WarpInto(doc.layers[static_cast<size_t>(index)]->image, warped);
}

bool PerspectiveCrop::PlaceWarped(CBVDoc& doc, PixelBuffer16& warped)
{
    CriticalLock hold(doc.lock);
    CBVLayer* layer = doc.GetActiveLayer();
    if (!layer || !warped.HasPixels()) return false;
    {
        CriticalLock holdLayer(layer->lock);
        layer->image.Swap(warped);
        warped.Free();
        doc.width = layer->image.width;
        doc.height = layer->image.height;
    }
    doc.selection.Free();
    for (SavedMask* m : doc.savedMasks) delete m;
    doc.savedMasks.clear();
    doc.changed = 1;
    return true;
}
