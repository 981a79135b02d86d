/*
 * Straightens a four-cornered region of the active layer into an upright rectangle. Apply stores
 * the corners, derives the output size from the side lengths, then has WarpImage resample the
 * layer through Map. The document's size, selection and saved masks change only after the warp
 * succeeds.
 */
#include "algorithms/PerspectiveCrop.h"

#include <algorithm>
#include <cmath>

#include "core/CBVDoc.h"
#include "core/PixelBuffer16.h"

// The quad holds x and y alternately, in the order top left, top right, bottom left, bottom right.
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
    // The comparison is made in double because converting an out-of-range value to int32_t is
    // undefined; NaN fails it too and gives 0.
    m_width = w < 2147483647.0 ? static_cast<int32_t>(w) : 0;
    m_height = h < 2147483647.0 ? static_cast<int32_t>(h) : 0;
}

// Bilinear blend of the corners: u runs from P0 to P1 and v from P0 to P2. The four weights sum to
// 1, so u = v = 0.5 gives the average of the corners.
void PerspectiveCrop::Map(double u, double v, double& s, double& t) const
{
    const double w0 = (1 - u) * (1 - v), w1 = u * (1 - v), w2 = (1 - u) * v, w3 = u * v;
    s = w0 * m_px[0] + w1 * m_px[1] + w2 * m_px[2] + w3 * m_px[3];
    t = w0 * m_py[0] + w1 * m_py[1] + w2 * m_py[2] + w3 * m_py[3];
}

bool PerspectiveCrop::WarpImage(PixelBuffer16& image) const
{
    const int32_t w = image.width, h = image.height;
    if (!image.HasPixels() || w < 2 || h < 2 || m_width < 1 || m_height < 1) return false;
    // The result goes to a separate buffer because the source is still being read; the image stays
    // untouched until the final swap.
    PixelBuffer16 out;
    if (!out.Create(m_width, m_height)) return false;
    for (int32_t r = 0; r < m_height; ++r) {
        const double v = static_cast<double>(r) / m_height;
        uint16_t* dst = out.Row(r);
        for (int32_t c = 0; c < m_width; ++c) {
            double S, T;
            Map(static_cast<double>(c) / m_width, v, S, T);
            S = std::max(S, 0.0);
            T = std::max(T, 0.0);
            // Positions past the image read its last two columns or rows
            // with the weights of their own fraction; far ones are limited
            // so that they convert.
            S = std::min(S, 1.0e9);
            T = std::min(T, 1.0e9);
            const int32_t ix = static_cast<int32_t>(S), iy = static_cast<int32_t>(T);
            // Weight of the left column in 256ths: S = 10.25 gives 192, leaving 64 for the right
            // one. The two always sum to 256, so a 16-bit sample times the weights fits in 32
            // bits.
            const int32_t a = static_cast<int32_t>((1 - (S - ix)) * 256);
            const int32_t b = static_cast<int32_t>((1 - (T - iy)) * 256);
            // Stopping at the second-last column and row keeps the right and lower neighbours
            // inside the image, hence the minimum size of 2.
            const int32_t cx = std::min(ix, w - 2), cy = std::min(iy, h - 2);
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
            // The fourth channel is set to full scale, not interpolated from the source.
            o[3] = 65535;
        }
    }
    image.Swap(out);
    return true;
}

bool PerspectiveCrop::Apply(CBVDoc& doc, const Quad& quad)
{
    SetCorners(quad);
    ComputeOutputSize(quad);
    if (m_width <= 4 || m_height <= 4) return false;
    // The document lock is taken before the layer lock and held to the end, so size, selection and
    // masks change together under it.
    CriticalLock hold(doc.lock);
    CBVLayer* layer = doc.GetActiveLayer();
    if (!layer) return false;
    {
        CriticalLock holdLayer(layer->lock);
        if (!WarpImage(layer->image)) return false;
        doc.width = layer->image.width;
        doc.height = layer->image.height;
    }
    doc.selection.Free();
    // The list holds plain pointers, so the masks are deleted before it is cleared.
    for (SavedMask* m : doc.savedMasks) delete m;
    doc.savedMasks.clear();
    doc.changed = 1;
    return true;
}
