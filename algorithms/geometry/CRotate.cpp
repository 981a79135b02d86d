/*
 * Turns an image by mapping backwards: every canvas pixel is rotated back about the centre into
 * the source and sampled there. Run sets the sine, cosine and both centres before RotateImage,
 * whose row bands only read them. The optional crop works on the finished canvas, and the
 * destination is replaced last, so a failure before that leaves it untouched.
 */
#include "algorithms/geometry/CRotate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

struct Neighbours {
    int32_t i0, i1;
    uint32_t weight;  // of i1, 0..255
};

// The weight is the distance from i0 in 256ths: 2.75 gives 2, 3 and 192, while -0.25 gives 0, -1
// and 64. At exactly 0 the second index is -1, but its weight is 0. The caller checks the range
// first, which keeps the cast to int32_t valid.
Neighbours Along(double v)
{
    const double t = std::trunc(v);
    const int32_t i0 = static_cast<int32_t>(t);
    return {i0, v > 0 ? i0 + 1 : i0 - 1, static_cast<uint32_t>(std::fabs(v - t) * 256.0)};
}

}  // namespace

void SampleBilinearOutsideZero(const PixelBuffer16& src, double x, double y, uint16_t* out)
{
    // Positions outside (-1, w) x (-1, h) have no neighbour inside.
    if (!(x > -1.0 && x < src.width && y > -1.0 && y < src.height)) {
        // The test is negated so that a position that is not a number also ends here.
        std::memset(out, 0, 4 * sizeof(uint16_t));
        return;
    }
    const Neighbours nx = Along(x), ny = Along(y);
    static const uint16_t kOutside[4] = {0, 0, 0, 0};
    const auto at = [&src](int32_t px, int32_t py) {
        if (px < 0 || py < 0 || px >= src.width || py >= src.height) return kOutside;
        return src.At(px, py);
    };
    const uint16_t* p00 = at(nx.i0, ny.i0);
    const uint16_t* p10 = at(nx.i1, ny.i0);
    const uint16_t* p01 = at(nx.i0, ny.i1);
    const uint16_t* p11 = at(nx.i1, ny.i1);
    const uint32_t a = nx.weight, b = ny.weight;
    for (int c = 0; c < 4; ++c) {
        // The weights add up to 256, so equal neighbours come out unchanged, and 65535 * 256 still
        // fits in 32 bits.
        const uint32_t h0 = ((256 - a) * p00[c] + a * p10[c]) >> 8;
        const uint32_t h1 = ((256 - a) * p01[c] + a * p11[c]) >> 8;
        out[c] = static_cast<uint16_t>(((256 - b) * h0 + b * h1) >> 8);
    }
}

int AutoCropOpaque(PixelBuffer16& img)
{
    if (!img.HasPixels()) return 0;
    const int32_t w = img.width, h = img.height;
    const double D = std::sqrt(static_cast<double>(w) * w + static_cast<double>(h) * h);
    const int32_t cx = w / 2, cy = h / 2;
    struct Rect {
        int32_t left, top, right, bottom;
    };
    // t is the rectangle's half-diagonal. For 400 x 300, D is 500: t = 250 gives the whole image,
    // t = 125 columns 100 to 299 and rows 75 to 224.
    const auto candidate = [&](double t) {
        Rect r;
        r.left = std::max(0, static_cast<int32_t>(std::trunc(cx - w * t / D + 0.5)));
        r.right = std::min(w, static_cast<int32_t>(std::trunc(cx + 0.5 + w * t / D)));
        r.top = std::max(0, static_cast<int32_t>(std::trunc(cy - h * t / D + 0.5)));
        r.bottom = std::min(h, static_cast<int32_t>(std::trunc(cy + 0.5 + h * t / D)));
        return r;
    };
    const auto passes = [&](const Rect& r) {
        // A very small t rounds to an empty rectangle, which has no corner pixels to read.
        if (r.right <= r.left || r.bottom <= r.top) return false;
        return img.At(r.left, r.top)[3] != 0 && img.At(r.right - 1, r.top)[3] != 0 &&
               img.At(r.left, r.bottom - 1)[3] != 0 && img.At(r.right - 1, r.bottom - 1)[3] != 0;
    };
    double low = 0, high = D, t = D / 2;
    bool found = false;
    Rect best{0, 0, w, h};
    // The first try is the whole image. A pass raises low and a failure lowers high, on the
    // assumption that smaller rectangles pass more easily; the search ends once the two are within
    // 1.
    for (int step = 0; step < 128; ++step) {
        const Rect r = candidate(t);
        if (passes(r)) {
            best = r;
            found = true;
            low = t;
            t = (t + high) / 2;
        } else {
            high = t;
            t = (low + t) / 2;
        }
        if (high - low <= 1) break;
    }
    if (!found) return 1;
    const int32_t rw = best.right - best.left, rh = best.bottom - best.top;
    if (rw == w && rh == h) return 1;
    PixelBuffer16 cropped;
    if (!cropped.Create(rw, rh)) return 0;
    for (int32_t y = 0; y < rh; ++y)
        std::memcpy(cropped.Row(y), img.At(best.left, best.top + y), static_cast<size_t>(rw) * PixelBuffer16::kBytesPerPixel);
    img.Swap(cropped);
    return 1;
}

// Takes the box around the turned rectangle, cut to whole pixels and at least 1 x 1. For 400 x 300
// at 30 degrees, fw is about 496.4 and fh about 459.8, giving 496 x 459.
void CRotate::CanvasSize(int32_t w, int32_t h, double angle, int32_t* W, int32_t* H)
{
    const double s = std::sin(angle), c = std::cos(angle);
    const double fw = std::fabs(w * c) + std::fabs(h * s), fh = std::fabs(h * c) + std::fabs(w * s);
    *W = std::max<int32_t>(1, static_cast<int32_t>(std::trunc(fw)));
    *H = std::max<int32_t>(1, static_cast<int32_t>(std::trunc(fh)));
}

int CRotate::Run()
{
    ReadBlock();
    PixelBuffer16* dst = Destination();
    if (!dst) return 0;
    const PixelBuffer16* src = Source() ? Source() : dst;
    if (!src->HasPixels() || !std::isfinite(params.angle)) return 0;
    // An unturned image is copied as it is, without sampling; autoCrop has no effect on this path.
    if (params.angle == 0) {
        if (src != dst && !dst->CopyFrom(*src)) return 0;
        SetProgress(100);
        return 1;
    }
    m_sin = std::sin(params.angle);
    m_cos = std::cos(params.angle);
    int32_t W = 0, H = 0;
    CanvasSize(src->width, src->height, params.angle, &W, &H);
    m_srcCX = src->width / 2;
    m_srcCY = src->height / 2;
    m_dstCX = W / 2;
    m_dstCY = H / 2;
    PixelBuffer16 result;
    if (!result.Create(W, H)) return 0;
    SetProgress(5);
    if (!RotateImage(*src, result) || WasCancelled()) return 0;
    SetProgress(90);
    if (params.autoCrop && !AutoCropOpaque(result)) return 0;
    dst->Swap(result);
    SetProgress(100);
    return 1;
}

int CRotate::RotateImage(const PixelBuffer16& src, PixelBuffer16& dst)
{
    const double s = m_sin, c = m_cos;
    const int32_t W = dst.width;
    return RunRows(this, dst.height, [&](int32_t first, int32_t end) {
        for (int32_t Y = first; Y < end; ++Y) {
            uint16_t* d = dst.Row(Y);
            const double dy = Y - m_dstCY;
            for (int32_t X = 0; X < W; ++X, d += 4) {
                const double dx = X - m_dstCX;
                // This is the inverse rotation. At a quarter turn s is 1 and c about 0, so the
                // pixel 10 to the right of the canvas centre reads the source 10 above its centre:
                // the top moves to the right, which is clockwise.
                SampleBilinearOutsideZero(src, dx * c + dy * s + m_srcCX, -dx * s + dy * c + m_srcCY, d);
            }
        }
        return 1;
    }, 8);
}
