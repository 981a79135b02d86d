/*
 * Builds and reshapes full tone tables, and reduces them to 132 samples and back. BuildToneTable
 * optionally resets the table to identity, then hands it to one shape function; gain, contrast and
 * sine work on the entry's current value, while the levels shapes work from the entry's index.
 * Intermediate values are saturated and then clamped to 16 bits. Packing and unpacking share
 * PackedCurvePosition, so a change to those positions changes the meaning of stored curves.
 */
#include "algorithms/tone/ToneTable.h"

#include <algorithm>
#include <cmath>

#include "platform/files/ByteStream.h"

namespace {

uint16_t Clamp16(int64_t v)
{
    return static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
}

// A double as int64_t, saturated at +-2^40 (far beyond any table value, and
// small enough that the blends' sums and products of such values stay in
// range); NaN is 0.  Callers clamp to 16 bits afterwards.
int64_t ToInt64(double v)
{
    if (!(v == v)) return 0;
    constexpr double kLimit = 1099511627776.0;
    return static_cast<int64_t>(v < -kLimit ? -kLimit : (v > kLimit ? kLimit : v));
}

void Gain(ToneTable& t, double gain, double rolloff)
{
    const int64_t r = ToInt64(rolloff);
    for (auto& e : t) {
        const int64_t v = e;
        const int64_t x = ToInt64(static_cast<double>(v) * gain + 0.5);
        int64_t out = x;
        if (r > 0 && v > 65535 - r) {
            // Within the top r inputs, d rises to 256 and pulls the result back to v, so 65535
            // maps to itself under any gain. With gain 0.5, rolloff 16384 and v = 57343: d = 128,
            // x = 28672 and the entry becomes 43007.
            const int64_t d = ((v + r - 65535) * 256) / r;
            out = (v * d + x * (256 - d)) >> 8;  // arithmetic shift: floors a negative blend
        }
        e = Clamp16(out);
    }
}

void Contrast(ToneTable& t, double factor, double rolloff)
{
    int64_t r = ToInt64(rolloff);
    if (r >= 32767) r = 32766;
    for (auto& e : t) {
        const int64_t v = e;
        // Contrast scales the distance from the middle, 32768. With factor 2 and no rolloff, 40000
        // is 7232 above it and becomes 32768 + 14464 = 47232.
        const int64_t m = v < 32768 ? 32768 - v : v - 32768;
        const int64_t x = ToInt64(static_cast<double>(m) * factor + 0.5);
        int64_t c = x;
        if (r > 0 && m > 32768 - r) {
            const int64_t d = ((m + r - 32768) * 256) / r;
            c = (m * d + x * (256 - d)) >> 8;
        }
        // Caps the distance so that the upper half cannot pass 65535.
        if (c > 32767) c = 32767;
        e = Clamp16(v >= 32768 ? 32768 + c : 32768 - c);
    }
}

void Sine(ToneTable& t, double amplitude)
{
    for (auto& e : t) {
        const double x = e / 65536.0;
        // 6.283 is about one full turn, so a positive amplitude lifts the lower half, lowers the
        // upper half and leaves the middle almost still. With amplitude 0.1, entry 16384 becomes
        // 22937.
        const double y = (std::sin(x * 6.283) * amplitude + x) * 65536.0;
        e = Clamp16(ToInt64(y));  // truncation, then clamping
    }
}

void LevelsLinear(ToneTable& t, double a, double b)
{
    const int64_t lo = ToInt64(a);
    const int64_t hi = ToInt64(b);
    for (int64_t i = 0; i < 65536; ++i) {
        int64_t v;
        if (i < lo)
            v = 0;
        else if (i >= hi)
            v = 65535;
        else
            v = ToInt64(static_cast<double>(i - lo) * 65535.0 / static_cast<double>(hi - lo));
        t[static_cast<size_t>(i)] = Clamp16(v);
    }
}

double EncodeSrgb(double x)
{
    // Small and negative inputs take the linear part, so pow gets no negative base.
    return x < 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 0.4166666666666667) - 0.055;
}

double DecodeSrgb(double y)
{
    return y < 0.0404499 ? y / 12.92 : std::pow((y + 0.055) / 1.055, 2.4);
}

void LevelsDisplay(ToneTable& t, double a, double b)
{
    // Both limits arrive as linear values and are encoded, so the stretch between them is even in
    // sRGB terms rather than in linear light. As in LevelsLinear, limits that meet or cross give a
    // step and no division by zero.
    const double c = EncodeSrgb(static_cast<double>(ToInt64(a)) / 65535.0);
    const double d = EncodeSrgb(static_cast<double>(ToInt64(b)) / 65535.0);
    for (int i = 0; i < 65536; ++i) {
        const double e = EncodeSrgb(i / 65535.0);
        int64_t v;
        if (e <= c)
            v = 0;
        else if (e >= d)
            v = 65535;
        else
            v = ToInt64(DecodeSrgb((e - c) / (d - c)) * 65535.0 + 0.5);
        t[static_cast<size_t>(i)] = Clamp16(v);
    }
}

}  // namespace

int BuildToneTable(ToneTable& table, uint32_t type, uint32_t /*spare*/, double a, double b)
{
    // Without the flag the shape works on whatever the table already holds.
    if (type & TONE_IDENTITY)
        for (size_t v = 0; v < table.size(); ++v) table[v] = static_cast<uint16_t>(v);
    switch (type & 0xFF) {
    case TONE_GAIN: Gain(table, a, b); break;
    case TONE_CONTRAST: Contrast(table, a, b); break;
    case TONE_SINE: Sine(table, a); break;
    case TONE_LEVELS_LINEAR: LevelsLinear(table, a, b); break;
    case TONE_LEVELS_DISPLAY: LevelsDisplay(table, a, b); break;
    default: break;
    }
    return 1;
}

int PackedCurvePosition(size_t k)
{
    // Samples lie closer together near black. From k = 5 they are 512 apart (k = 6 is 1536, k =
    // 130 is 65024), and the final step of 511 ends on 65535.
    static constexpr int kHead[6] = {0, 128, 300, 512, 700, 1024};
    if (k < 6) return kHead[k];
    if (k >= 131) return 65535;
    return static_cast<int>(k - 3) * 512;
}

void PackCurve(const ToneTable& table, PackedCurve& samples)
{
    for (size_t k = 0; k < samples.size(); ++k)
        samples[k] = table[static_cast<size_t>(PackedCurvePosition(k))];
}

void UnpackCurve(ToneTable& table, const PackedCurve& samples)
{
    for (size_t k = 0; k + 1 < samples.size(); ++k) {
        const int p0 = PackedCurvePosition(k);
        const int p1 = PackedCurvePosition(k + 1);
        const int s0 = samples[k];
        const int s1 = samples[k + 1];
        // Both ends are included, so inner sample positions are written twice with the same value.
        // The product stays below 512 * 65536, which fits an int, and positions rise strictly, so
        // the divisor is never 0.
        for (int j = p0; j <= p1; ++j)
            table[static_cast<size_t>(j)] = static_cast<uint16_t>(s0 + ((j - p0) * (s1 - s0)) / (p1 - p0));
    }
}

bool ReadPackedCurve(ByteReader& reader, PackedCurve& samples)
{
    // The length is checked up front, so a short stream never yields a partly filled curve.
    if (reader.Remaining() < kPackedCurveBytes || reader.Failed()) {
        samples.fill(0);
        reader.Skip(reader.Remaining() + 1);  // marks the reader failed
        return false;
    }
    for (auto& s : samples) s = reader.U16();
    return reader.Ok();
}

void WritePackedCurve(ByteWriter& writer, const PackedCurve& samples)
{
    for (uint16_t s : samples) writer.U16(s);
}
