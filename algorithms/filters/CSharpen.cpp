/*
 * Adds the difference between an image and its Gaussian blur back to the image, shaped by a lookup
 * table. Run settles the parameters and the table, then asks for bands; each comes back through
 * ProcessBand to SharpenBand, which blurs the band and adjusts its rows. The bands share both
 * settings, so these must be fixed before RunBands. StoreRecord and LoadRecord carry the same
 * settings as bytes.
 */
#include "algorithms/filters/CSharpen.h"

#include <cmath>
#include <cstdlib>

#include "algorithms/base/CGaussBlur.h"
#include "platform/files/ByteStream.h"

namespace {

double SaneRadius(double r)
{
    // Infinity becomes 0 like NaN and negatives, not kMaxRadius.
    if (!std::isfinite(r) || r < 0) return 0;
    return r > CSharpen::kMaxRadius ? CSharpen::kMaxRadius : r;
}

uint16_t Clamp16(int64_t v) { return static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v)); }

}  // namespace

std::vector<uint8_t> CSharpen::StoreRecord(const SharpenParams& p, const ToneTable& response)
{
    std::vector<uint8_t> out = WriteParamBlock(p);
    PackedCurve samples;
    PackCurve(response, samples);
    ByteWriter w;
    WritePackedCurve(w, samples);
    const std::vector<uint8_t> curve = w.Take();
    out.insert(out.end(), curve.begin(), curve.end());
    return out;
}

int CSharpen::LoadRecord(std::span<const uint8_t> record)
{
    params = SharpenParams{};
    m_blockSet = false;
    m_owned.clear();
    if (record.empty()) return 1;
    if (record.size() < 2) return 0;
    // Low byte first: bytes 32, 0 mean 32. The curve is looked for at this offset, not at a fixed
    // one.
    const size_t length = record[0] | (record[1] << 8);
    if (record.size() < length + kPackedCurveBytes) return 0;
    ReadParamBlock(params, record.first(length));
    ByteReader r(record.data() + length, kPackedCurveBytes);
    PackedCurve samples;
    if (!ReadPackedCurve(r, samples)) return 0;
    m_owned.resize(1);
    UnpackCurve(m_owned[0], samples);
    m_response = m_owned.data();
    return 1;
}

int32_t CSharpen::OverlapFor(double radius, int32_t* factor)
{
    double working = 0;
    const int k = CGaussBlur::FactorFor(SaneRadius(radius), &working);
    if (factor) *factor = k;
    // With radius 0.8 and a factor of 1 this is 4.2 - 1 = 3.2, cut to 3 rows. A large factor can
    // make it negative, which counts as no overlap.
    const double overlap = 4.0 * SaneRadius(radius) + 1.0 - k;
    return overlap > 0 ? static_cast<int32_t>(overlap) : 0;
}

const ToneTable& CSharpen::Response()
{
    if (m_response) return *m_response;
    if (m_owned.empty()) {
        m_owned.resize(1);
        BuildToneTable(m_owned[0], TONE_IDENTITY, 0, 0, 0);
    }
    return m_owned[0];
}

int CSharpen::Run()
{
    // With a block set, every run starts again from the defaults, so values written straight into
    // params are lost.
    if (m_blockSet) {
        params = SharpenParams{};
        m_block.Read(params, Parameters());
    }
    params.radius = SaneRadius(params.radius);
    Response();  // made before the bands share it
    if (!Destination() || !(Source() ? Source() : Destination())->HasPixels()) return 0;
    if (!Source()) SetSource(Destination());
    if (!PrepareBands(OverlapFor(params.radius), 0)) return 0;
    return RunBands(this) && !WasCancelled() ? 1 : 0;
}

int CSharpen::ProcessBand(BandTask* task)
{
    if (!task || !task->sourceBand || !task->destBand) return 0;
    return SharpenBand(*task->sourceBand, *task->destBand);
}

int CSharpen::SharpenBand(const PixelBuffer16& src, PixelBuffer16& dst)
{
    // The row pass below reads and writes dst, so it needs the source's pixels there first; this
    // also brings the alpha across.
    if (&src != &dst && !dst.CopyFrom(src)) return 0;
    PixelBuffer16 blurred;
    CGaussBlur blur;
    blur.SetParent(this, 0, 0);
    if (!blur.Blur(params.radius, &src, &blurred)) return 0;
    const ToneTable& t = Response();
    const int64_t amount = params.amount;
    const size_t w = static_cast<size_t>(src.width);
    // Per-pixel work as a row pass: inside a band it stays on the band's
    // thread; a single band on the algorithm thread spreads over the help
    // threads.
    return RunRows(this, src.height, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            const uint16_t* b = blurred.Row(y);
            uint16_t* d = dst.Row(y);
            for (size_t x = 0; x < w; ++x, b += 4, d += 4)
                for (int c = 0; c < 3; ++c) {
                    const int64_t v = d[c];
                    const int64_t diff = v - b[c];
                    // Both values are 16-bit, so the index stays within 65535. An amount of 50
                    // adds the table's value in full. If the table gives 1000 for a difference of
                    // 1000, amount 30 makes 600: 30000 over a blur of 29000 becomes 30600, while
                    // 29000 under 30000 loses only 300.
                    int64_t r = static_cast<int64_t>(t[static_cast<size_t>(std::llabs(diff))]) * amount / 50;
                    if (diff < 0) r = -(r / 2);
                    d[c] = Clamp16(v + r);
                }
        }
        return 1;
    }, 8);
}
