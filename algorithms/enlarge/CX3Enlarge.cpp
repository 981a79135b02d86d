// The 3x enlargement's run: each channel through its passes, the finishing
// steps, the deconvolution of the colour planes.  The passes live by stage:
// CX3EnlargeDirections.cpp (the direction map), CX3EnlargeBlocks.cpp (the
// blocks: bilinear fill, sharpened centres, refinement),
// CX3EnlargeSmoothing.cpp (smoothing along the directions, peak blending,
// 3 x 3 smoothing), CX3EnlargeBimodality.cpp and CX3EnlargePull.cpp (the
// local contrast) and CX3EnlargeGrain.cpp (the grain and the joined rows).
#include "algorithms/enlarge/CX3Enlarge.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>

#include "algorithms/enlarge/CIterAntiBlur.h"
#include "algorithms/enlarge/X3EnlargeShared.h"

using namespace x3enlarge;

namespace x3enlarge {

// Copies a plane into one channel of an image of its size, as a row pass.
int PlaneToChannel(CAlgorithm* a, const PlaneBuffer16& plane, PixelBuffer16& img, int channel)
{
    return RunRows(a, img.height, [&](int32_t y0, int32_t y1) {
        const size_t w = static_cast<size_t>(img.width);
        for (int32_t y = y0; y < y1; ++y) {
            const uint16_t* in = plane.pixels + size_t(y) * w;
            uint16_t* out = img.Row(y) + channel;
            for (size_t x = 0; x < w; ++x) out[x * 4] = in[x];
        }
        return 1;
    }, 8);
}

int ChannelToPlane(CAlgorithm* a, const PixelBuffer16& img, PlaneBuffer16& plane, int channel)
{
    if (!plane.CreateWorking(img.width, img.height)) return 0;
    return RunRows(a, img.height, [&](int32_t y0, int32_t y1) {
        const size_t w = static_cast<size_t>(img.width);
        for (int32_t y = y0; y < y1; ++y) {
            const uint16_t* in = img.Row(y) + channel;
            uint16_t* out = plane.pixels + size_t(y) * w;
            for (size_t x = 0; x < w; ++x) out[x] = in[x * 4];
        }
        return 1;
    }, 8);
}

}  // namespace x3enlarge

void InterpolatePixel(int32_t percent, const uint16_t* a, const uint16_t* b, uint16_t* out)
{
    for (int c = 0; c < 3; ++c) out[c] = static_cast<uint16_t>(a[c] + (int32_t(b[c]) - a[c]) * percent / 100);
    out[3] = a[3];
}

// ---------------------------------------------------------------- the run

int CX3Enlarge::Run()
{
    if (m_blockSet) {
        m_block.Read(params, Parameters());
        params.size = 24;
    }
    const PixelBuffer16* src = Source();
    PixelBuffer16* dst = Destination();
    if (!src || !dst || !src->HasPixels()) return 0;
    PixelBuffer16 result;
    if (!Enlarge(*src, result) || WasCancelled()) return 0;
    dst->Swap(result);
    return 1;
}

int CX3Enlarge::Enlarge(const PixelBuffer16& src, PixelBuffer16& dst) { return EnlargeInto(src, &dst); }

int CX3Enlarge::EnlargeToPlanes(const PixelBuffer16& src)
{
    return params.deconvolution != 0 && EnlargeInto(src, nullptr);
}

int CX3Enlarge::EnlargeInto(const PixelBuffer16& src, PixelBuffer16* out)
{
    if (!src.HasPixels() || &src == out) return 0;
    const int32_t w = src.width, h = src.height;
    if (w > INT32_MAX / 3 || h > INT32_MAX / 3) return 0;
    PlaneBuffer16 &plane = m_plane, &big = m_big;
    // Without a destination the image's rows are joined by the caller
    // (JoinedRow); the table of the grain is made once for them.
    PixelBuffer16 unused;
    PixelBuffer16& dst = out ? *out : unused;
    m_grainTable.reset();
    if ((out && !dst.Create(3 * w, 3 * h)) || !plane.CreateWorking(w, h) || !big.CreateWorking(3 * w, 3 * h)) return 0;
    if (!BuildDirectionMap(src)) return 0;
    if (params.contrast && !PrepareLocalContrast(src)) return 0;
    // Each colour channel goes through its steps up to the local contrast
    // as a plane and into the destination in the last of them.  With the
    // deconvolution, which works on planes, the colour channels stay planes
    // of their own and alpha stays in `big`: the pixels are written once,
    // from the deconvolution's result, with the grain.
    const bool planes = params.deconvolution != 0;
    // The last colour plane of the enlargement before is free: it becomes
    // the 3x plane of the steps when that has none (it went to the colour
    // planes, see FinishChannelInto).
    if (planes && !m_smoothed.HasPixels()) m_smoothed.Swap(m_colour[2]);
    for (int channel = 0; channel < 4; ++channel) {
        if (!ChannelToPlane(this, src, plane, channel)) return 0;
        if (channel < 3) {
            // The last colour plane's rows turn the three into Y, Cb and Cr
            // as they are written.
            if (!EnlargeChannel(plane, big, m_smoothed) ||
                !FinishChannelInto(m_smoothed, big, planes ? nullptr : &dst, &m_colour[channel], channel,
                                   planes && channel == 2))
                return 0;
            continue;
        }
        // Alpha goes to `big`, or, when that went to the colour planes, to
        // the storage of the 3x plane of the steps, free now.
        if (!big.HasPixels()) big.Swap(m_smoothed);
        if (!FillBlocksBilinear(this, plane, big) || (!planes && !PlaneToChannel(this, big, dst, channel))) return 0;
    }
    if (!planes) return params.grain == 0 || AddGrain(dst);
    if (!DeconvolvePlanes()) return 0;
    if (out) return JoinColourPlanes(big, dst, params.grain != 0);
    try {
        if (params.grain != 0) m_grainTable = std::make_shared<const X3GrainTable>(params.grain);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

int CX3Enlarge::EnlargeChannel(PlaneBuffer16& plane, PlaneBuffer16& blocks, PlaneBuffer16& out)
{
    if (!FillBlocksBilinear(this, plane, blocks)) return 0;
    if (params.detail && !SharpenBlockCentres(plane, blocks)) return 0;
    if (!RefineBlocks(plane, blocks)) return 0;
    return SmoothAlongDirections(blocks, out);
}

int CX3Enlarge::FinishChannel(PlaneBuffer16& plane, PlaneBuffer16& other, PixelBuffer16& dst, int channel)
{
    return FinishChannelInto(plane, other, &dst, nullptr, channel, false);
}

int CX3Enlarge::FinishChannelInto(PlaneBuffer16& plane, PlaneBuffer16& other, PixelBuffer16* dst, PlaneBuffer16* out,
                                  int channel, bool split)
{
    PlaneBuffer16 *at = &plane, *spare = &other;
    if (params.detail) {
        if (!BlendPeakPlane(*at, *spare)) return 0;
        std::swap(at, spare);
    }
    if (params.smoothing) {
        if (!SmoothPlane(*at, *spare)) return 0;
        std::swap(at, spare);
    }
    if (params.contrast && split) {
        // The last colour plane is made in the spare plane and takes its
        // place among the colour planes: the plane that held it before is
        // free by now (see Enlarge), so each lane keeps one 3x plane fewer.
        if (!PullInto(*at, nullptr, spare, channel, true)) return 0;
        out->Swap(*spare);
        return 1;
    }
    if (params.contrast) return PullInto(*at, dst, out, channel, false);
    if (dst) return PlaneToChannel(this, *at, *dst, channel);
    // The finished plane itself becomes the channel's (its storage goes on
    // to the next channel's steps).
    out->Swap(*at);
    return !split || SplitColourPlanes();
}

int CX3Enlarge::SplitColourPlanes()
{
    const size_t W = size_t(m_colour[0].width);
    for (const PlaneBuffer16& p : m_colour)
        if (!p.HasPixels() || p.width != m_colour[0].width || p.height != m_colour[0].height) return 0;
    return RunRows(this, m_colour[0].height, [&](int32_t y0, int32_t y1) {
        const size_t at = size_t(y0) * W;
        SplitYCbCrPlanes(m_colour[0].pixels + at, m_colour[1].pixels + at, m_colour[2].pixels + at,
                         size_t(y1 - y0) * W);
        return 1;
    }, 16);
}

int CX3Enlarge::ForEachColourPlane(PixelBuffer16& dst, int (CX3Enlarge::*step)(const PlaneBuffer16&, PlaneBuffer16&))
{
    PlaneBuffer16 plane, done;
    for (int ch = 0; ch < 3; ++ch)
        if (!ChannelToPlane(this, dst, plane, ch) || !(this->*step)(plane, done) || !PlaneToChannel(this, done, dst, ch))
            return 0;
    return 1;
}

int CX3Enlarge::BlendPeakBlocks(PixelBuffer16& dst) { return ForEachColourPlane(dst, &CX3Enlarge::BlendPeakPlane); }

int CX3Enlarge::SmoothResult(PixelBuffer16& dst) { return ForEachColourPlane(dst, &CX3Enlarge::SmoothPlane); }

int CX3Enlarge::Deconvolve(PixelBuffer16& dst)
{
    // The colour channels through the planes' deconvolution and back, with
    // the image's own alpha.
    PlaneBuffer16 alpha;
    for (int ch = 0; ch < 3; ++ch)
        if (!ChannelToPlane(this, dst, m_colour[ch], ch)) return 0;
    return ChannelToPlane(this, dst, alpha, 3) && SplitColourPlanes() && DeconvolvePlanes() &&
           JoinColourPlanes(alpha, dst, false);
}

int CX3Enlarge::DeconvolvePlanes()
{
    if (!m_deblurWork) m_deblurWork = CIterAntiBlur::MakeWork();
    // Waiting for its turn, a lane works on the passes of the enlargement
    // whose turn it is: a help thread on those queued to it (as to every
    // help thread), the calling thread on those the help thread's lane
    // offers.
    std::unique_lock<std::mutex> turn;
    if (m_deblurLock) {
        const auto myTurn = [&] { return m_deblurLock->try_lock(); };
        if (HelpWithQueuedPassesUntil(myTurn) || HelpWithOfferedPassesUntil(myTurn))
            turn = std::unique_lock<std::mutex>(*m_deblurLock, std::adopt_lock);
        else
            turn = std::unique_lock<std::mutex>(*m_deblurLock);
    }
    CIterAntiBlur deblur;
    deblur.params = BinomialDeblurParams(params.deconvolution / 30);
    deblur.keptWork = m_deblurWork;
    deblur.SetParent(this, 0, 0);
    // The results are in this enlarger's own planes: the turn ends here.
    return deblur.RunOnPlanes(m_colour);
}
