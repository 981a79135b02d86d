#include "output/jpeg/CJpegOptimize.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "algorithms/geometry/CImageSize.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "core/pixels/ColorTables.h"
#include "core/kernels/Dct8x8.h"
#include "core/pixels/HotKernel.h"
#include "core/kernels/IntKernel.h"
#include "core/codec/ImageFile.h"
#include "core/codec/JpegWriter.h"
#include "core/metadata/PhotoMetadata.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/RowsReady.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "ui/text/TextFormat.h"

const uint8_t kStandardLuminanceTable[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,   //
    12, 12, 14, 19, 26,  58,  60,  55,   //
    14, 13, 16, 24, 40,  57,  69,  56,   //
    14, 17, 22, 29, 51,  87,  80,  62,   //
    18, 22, 37, 56, 68,  109, 103, 77,   //
    24, 35, 55, 64, 81,  104, 113, 92,   //
    49, 64, 78, 87, 103, 121, 120, 101,  //
    72, 92, 95, 98, 112, 100, 103, 99,
};

namespace {

// Natural (row-by-row) position of each zigzag index.
std::array<uint8_t, 64> NaturalOfZigzag()
{
    std::array<uint8_t, 64> out{};
    for (int p = 0; p < 64; ++p) out[kZigzagOfNatural[p]] = uint8_t(p);
    return out;
}

const std::array<uint8_t, 64> kNaturalOfZigzag = NaturalOfZigzag();

constexpr int32_t kBlurWeights[25] = {
    1, 2, 2, 2, 1,  //
    2, 4, 4, 4, 2,  //
    2, 4, 8, 4, 2,  //
    2, 4, 4, 4, 2,  //
    1, 2, 2, 2, 1,
};

// Slots of a luma/chroma image: Cr, Cb, Y.
constexpr int kLuma = 2;

}  // namespace

void ShrinkDctCoefficients(int16_t* coefficients)
{
    const int a = coefficients[0] / 8;  // the block mean
    const double g = a > 128 ? (a - 128) / 128.0 : (128 - a) / 256.0;
    const double k = g * g * g;
    for (int i = 1; i < 64; ++i) {
        const int d = static_cast<int>(std::floor(std::sqrt(double(i))) * 4 * k);
        const int c = coefficients[i];
        if (c > 0) coefficients[i] = int16_t(std::max(0, c - d));
        else if (c < 0) coefficients[i] = int16_t(std::min(0, c + d));
    }
}

std::u16string JpegTargetMissedText(uint64_t bytes)
{
    const unsigned long long kb = (bytes + 1023) / 1024;
    return FormatUIText(u"jpgtargetmissed", {FormatArg(kb)});
}

CJpegOptimize::CJpegOptimize()
{
    for (int i = 0; i < 64; ++i) m_table[i] = kStandardLuminanceTable[i];
}

CJpegOptimize::~CJpegOptimize() = default;

bool CJpegOptimize::BeginJob(const JpegOptimizeJob& job)
{
    m_settings = job.settings;
    m_settings.BringIntoRange();
    m_source = job.source;
    m_source16 = job.source16;
    m_fullW = m_source ? m_source->width : 0;
    m_fullH = m_source ? m_source->height : 0;
    if (m_source && job.fullWidth >= m_fullW && job.fullHeight >= m_fullH) {
        m_fullW = job.fullWidth;
        m_fullH = job.fullHeight;
    }
    m_work = job.work;
    m_metadata = job.metadata;
    m_input = nullptr;
    m_encoded.clear();
    m_encodedW = m_encodedH = 0;
    m_foundQuality = 0;
    m_compressedSize = 0;
    m_standardTable = 0;
    m_targetMissed = false;
    for (int i = 0; i < 64; ++i) m_table[i] = kStandardLuminanceTable[i];
    return m_source && m_work && m_source != m_work && m_source->HasPixels();
}

int CJpegOptimize::Run()
{
    const auto* job = static_cast<const JpegOptimizeJob*>(Parameters());
    if (!job || !BeginJob(*job)) return 0;
    // A run that changes no pixel before encoding encodes the source itself:
    // the work image is left for the decoded JPEG (a preview, a search).
    int32_t resizedW = 0, resizedH = 0;
    const bool untouched =
        !ModeSize(m_settings.sizeMode, m_settings.imageSize, m_fullW, m_fullH, &resizedW, &resizedH) &&
        m_settings.blur <= 0 && !m_settings.optimiseMore && !m_settings.adaptiveQuantisation;
    // Only a plain write reads the source as its rows come.
    m_sourceRows = untouched ? job->sourceRows : nullptr;
    if (job->sourceRows && !untouched) job->sourceRows->Await(m_source->height);
    if (job->sourceRows && !m_sourceRows && job->sourceRows->Failed()) return 0;
    if (!untouched && !ResizeToMode()) return 0;
    m_input = untouched ? m_source : m_work;
    if (m_settings.highQualityChroma == 2)
        m_settings.highQualityChroma = DecideHighQualityChroma(*m_source, m_sourceRows) ? 1 : 0;
    SetProgress(10);
    if (!BlurWork()) return 0;
    SetProgress(20);
    if (CheckCancel()) {
        SetProgress(100);
        return 0;
    }
    if (m_settings.optimiseMore || m_settings.adaptiveQuantisation) {
        m_work->ConvertToYCbCr();
        AnalyseBlocks();
        m_work->ConvertFromYCbCr();
    }
    SetProgress(60);
    if (CheckCancel()) return 0;
    if (m_settings.operation & (JPEG_OP_WRITE | JPEG_OP_FIND_QUALITY)) {
        // A plain write decodes nothing: the bytes of its trial are the file.
        // A preview and a search leave the decoded JPEG in the work image,
        // so the picture encoded is kept apart from it.
        const bool show = m_settings.operation != JPEG_OP_WRITE;
        PixelBuffer8 input;
        if (show && m_input == m_work) {
            input.Swap(*m_work);
            m_input = &input;
        }
        if (!EncodeOnce(show)) return 0;
        if (WasCancelled()) return 0;  // seen before the second trial: no file
        if (m_sourceRows) {
            // The encoding has read every row; a fill that failed writes nothing.
            m_sourceRows->Await(m_source->height);
            if (m_sourceRows->Failed()) return 0;
            m_sourceRows = nullptr;
        }
        int ok = 1;
        if (m_settings.sizePolicy != JPEG_SIZE_NO_CHANGE && m_compressedSize > TargetBytes()) {
            if (m_input == m_work) {
                input.Swap(*m_work);
                m_input = &input;
            }
            if (m_settings.sizePolicy == JPEG_SIZE_SHRINK) ok = ShrinkToSize(input);
            else ok = SearchQuality(*m_input);
        }
        if (!ok || !WriteFile()) return 0;
    }
    SetProgress(100);
    return 1;
}

bool CJpegOptimize::ModeSize(int mode, int64_t s, int32_t w, int32_t h, int32_t* newW, int32_t* newH)
{
    if (w < 1 || h < 1 || s < 1) return false;
    int64_t nw = w, nh = h;
    switch (mode) {
    case 1:
        if (w > s) nw = s, nh = h * s / w;
        break;
    case 2:
        if (h > s) nw = w * s / h, nh = s;
        break;
    case 3:
        if (std::max(w, h) > s) {
            if (w > h) nw = s, nh = h * s / w;
            else nw = w * s / h, nh = s;
        }
        break;
    case 4:
        if (int64_t(w) * h > s) {
            const double f = std::sqrt(double(s) / (double(w) * double(h)));
            nw = std::min<int64_t>(w, std::max<int64_t>(10, int64_t(w * f)));
            nh = std::min<int64_t>(h, std::max<int64_t>(10, int64_t(h * f)));
        }
        break;
    default: return false;
    }
    nw = std::clamp<int64_t>(nw, 1, w);
    nh = std::clamp<int64_t>(nh, 1, h);
    if (nw == w && nh == h) return false;
    *newW = int32_t(nw);
    *newH = int32_t(nh);
    return true;
}

int32_t CJpegOptimize::SharpenFor(int32_t newW, int32_t w)
{
    const double r = double(newW) / double(w);
    return r < 0.5 ? 30 : int32_t((1 - r) * 50 + 5);
}

int CJpegOptimize::ResizeInto(const PixelBuffer16& source16, int32_t w, int32_t h, PixelBuffer8* out)
{
    CImageSize sizer;
    sizer.SetParent(this, 0, 0);  // its cancel reaches this run; its progress is not shown
    sizer.block.detail = 75;
    sizer.block.sharpen = SharpenFor(w, m_fullW);
    PixelBuffer16 resized;
    // Half the picture's own width or less: the area average, on the grid
    // that keeps the result on the picture, from the source as decoded
    // (whole, or reduced by the decoder to at least 1.25x the result), so
    // both give nearly the same picture.
    if (double(w) / double(m_fullW) <= 0.5) {
        sizer.centredGrid = true;
        if (!sizer.ResizeAreaAverage(&source16, &resized, w, h)) return 0;
    } else if (!sizer.ResizeBest(&source16, &resized, w, h)) {
        return 0;
    }
    return resized.ConvertTo8Dithered(out);
}

int CJpegOptimize::ResizeToMode()
{
    if (!m_source || !m_source->HasPixels() || !m_work) return 0;
    int32_t nw = 0, nh = 0;
    if (!ModeSize(m_settings.sizeMode, m_settings.imageSize, m_fullW, m_fullH, &nw, &nh))
        return m_work->CopyFrom(*m_source);
    // A source decoded reduced is still at least the size asked for.
    nw = std::min(nw, m_source->width);
    nh = std::min(nh, m_source->height);
    if (m_source16 && m_source16->HasPixels() && m_source16->width == m_source->width &&
        m_source16->height == m_source->height)
        return ResizeInto(*m_source16, nw, nh, m_work);
    PixelBuffer16 source16;
    if (!source16.Create(m_source->width, m_source->height)) return 0;
    ConvertImage8To16FromSrgb(*m_source, source16);
    return ResizeInto(source16, nw, nh, m_work);
}

int CJpegOptimize::BlurWork()
{
    const int b = m_settings.blur;
    if (b <= 0) return 1;
    PixelBuffer8 blurred;
    if (!blurred.Create(m_work->width, m_work->height)) return 0;
    const IntKernel kernel{kBlurWeights, 68, 5, 5, 2, 2};
    if (!kernel.Apply8(*m_work, blurred)) return 0;
    const int32_t w = m_work->width, h = m_work->height;
    if (w < 3 || h < 3) return 1;  // every pixel is a border pixel
    PixelBuffer8& work = *m_work;
    RunAllRows(h - 2, [&](int32_t first, int32_t end) {
        for (int32_t y = first + 1; y < end + 1; ++y) {
            uint8_t* own = work.At(1, y);
            const uint8_t* soft = blurred.At(1, y);
            for (int32_t x = 1; x < w - 1; ++x, own += 4, soft += 4)
                for (int c = 0; c < 3; ++c) own[c] = uint8_t(((100 - b) * own[c] + b * soft[c]) / 100);
        }
        return 1;
    });
    return 1;
}

namespace {

// Cr and Cb of each pixel of a row as the integer YCbCr form gives them.
BV_HOT_KERNEL void ChromaOfRow(const uint8_t* p, int32_t w, int16_t* cr, int16_t* cb)
{
    for (int32_t x = 0; x < w; ++x) {
        const int b = p[4 * x], g = p[4 * x + 1], r = p[4 * x + 2];
        const int y = (601 * g + 306 * r + 117 * b) >> 10;
        cb[x] = static_cast<int16_t>(std::clamp((((b - y) * 579) >> 10) + 128, 0, 255));
        cr[x] = static_cast<int16_t>(std::clamp((((r - y) * 730) >> 10) + 128, 0, 255));
    }
}

// A row's Cr and Cb, one after the other.
struct ChromaRow {
    const int16_t* cr;
    const int16_t* cb;
};

inline int Stray(const int16_t* here, const int16_t* down1, const int16_t* down2, int32_t x)
{
    const int across = std::abs(((here[x] + here[x + 2]) >> 1) - here[x + 1]);
    const int down = std::abs(((here[x] + down2[x]) >> 1) - down1[x]);
    return std::max(across, down);
}

// Of the pixels at even x < w - 2: how many have a Cr or Cb between them
// and their neighbour two to the right (in `here`), or two below (`down2`,
// the value between in `down1`), that strays more than 20 from the two's
// mean.  All values are 0..255, so halving is a shift.
BV_HOT_KERNEL uint32_t CountStrayingChroma(ChromaRow here, ChromaRow down1, ChromaRow down2, int32_t w)
{
    uint32_t count = 0;
    const int32_t evens = (w - 1) / 2;  // x = 0, 2, ... below w - 2
    for (int32_t k = 0; k < evens; ++k) {
        const int32_t x = 2 * k;
        const int most = std::max(Stray(here.cr, down1.cr, down2.cr, x), Stray(here.cb, down1.cb, down2.cb, x));
        count += static_cast<uint32_t>(most > 20);
    }
    return count;
}

}  // namespace

bool CJpegOptimize::DecideHighQualityChroma(const PixelBuffer8& image, const RowsReady* rows)
{
    if (!image.HasPixels()) return false;
    const int32_t w = image.width, h = image.height;
    if (rows) rows->Await(std::min(h, 4));
    if (w < 4 || h < 4) return true;
    // Every second pixel of every second row (both within two of the far
    // edges) is tested: does the Cr or Cb of the pixel between it and its
    // neighbour two to the right or two below stray more than 20 from the
    // two's mean?  Counted per part of the rows; once the parts counted so
    // far pass the limit, the answer is yes whatever the rest holds, and
    // the parts not yet begun are skipped.
    const int32_t tested = (h - 2 + 1) / 2;
    const size_t limit = size_t(w) * size_t(h) / 2000 + 10;
    std::atomic<size_t> counted{0};
    const auto decided = [&counted, limit] { return counted.load(std::memory_order_relaxed) > limit; };
    RunAllRows(tested, [&](int32_t first, int32_t end) {
        // Tested rows [first, end) read image rows up to 2 end.
        if (rows) rows->Await(std::min(h, 2 * end + 1), decided);
        if (decided()) return 1;
        // Cr and Cb of the tested row, the row below and the one below that
        // (the next tested row).
        std::vector<int16_t> chroma(size_t(w) * 6);
        int16_t* hereCr = chroma.data();
        int16_t* hereCb = hereCr + w;
        int16_t* down1Cr = hereCb + w;
        int16_t* down1Cb = down1Cr + w;
        int16_t* down2Cr = down1Cb + w;
        int16_t* down2Cb = down2Cr + w;
        ChromaOfRow(image.Row(first * 2), w, hereCr, hereCb);
        size_t count = 0;
        for (int32_t i = first; i < end; ++i) {
            const int32_t y = i * 2;
            ChromaOfRow(image.Row(y + 1), w, down1Cr, down1Cb);
            ChromaOfRow(image.Row(y + 2), w, down2Cr, down2Cb);
            count += CountStrayingChroma({hereCr, hereCb}, {down1Cr, down1Cb}, {down2Cr, down2Cb}, w);
            std::swap(hereCr, down2Cr);
            std::swap(hereCb, down2Cb);
        }
        if (counted.fetch_add(count, std::memory_order_relaxed) + count > limit && rows) rows->Wake();
        return 1;
    }, 16);
    return decided();
}

void CJpegOptimize::AnalyseBlocks()
{
    PixelBuffer8& work = *m_work;
    const int32_t bw = work.width / 8, bh = work.height / 8;
    if (bw < 1 || bh < 1) {
        BuildAdaptiveTable(nullptr);  // no whole block: the standard table, nothing smoothed
        return;
    }
    const bool smooth = m_settings.optimiseMore != 0;
    // Sums per row of blocks (added in row order, so no thread count shows);
    // smoothed luma kept aside until the analysis knows it is wanted.
    std::vector<std::array<uint64_t, 64>> sums(size_t(bh), std::array<uint64_t, 64>{});
    std::vector<uint8_t> smoothed(smooth ? size_t(bw) * 64 * size_t(bh) : 0);
    std::atomic<int32_t> rowsDone{0};
    RunAllRows(bh, [&](int32_t first, int32_t end) {
        int32_t samples[64];
        int16_t coefficients[64];
        for (int32_t by = first; by < end; ++by) {
            std::array<uint64_t, 64>& s = sums[size_t(by)];
            for (int32_t bx = 0; bx < bw; ++bx) {
                for (int v = 0; v < 8; ++v) {
                    const uint8_t* p = work.At(bx * 8, by * 8 + v);
                    for (int u = 0; u < 8; ++u) samples[v * 8 + u] = p[u * 4 + kLuma];
                }
                ForwardDct8x8(samples, coefficients);
                if (smooth) {
                    ShrinkDctCoefficients(coefficients);
                    InverseDct8x8(coefficients, samples);
                    uint8_t* out = &smoothed[(size_t(by) * size_t(bw) + size_t(bx)) * 64];
                    for (int i = 0; i < 64; ++i) out[i] = uint8_t(std::clamp<int32_t>(samples[i], 0, 255));
                }
                for (int i = 1; i < 64; ++i) s[size_t(i)] += uint64_t(std::abs(int(coefficients[i])));
            }
            const int32_t done = ++rowsDone;
            SetProgress(20 + 20 * (done - 1) / bh);
        }
        return 1;
    });
    SetProgress(40);
    const uint64_t blocks = uint64_t(bw) * uint64_t(bh);
    uint32_t mean[64] = {};
    bool anyDetail = false;
    for (int i = 1; i < 64; ++i) {
        uint64_t total = 0;
        for (const auto& s : sums) total += s[size_t(i)];
        mean[i] = uint32_t(total / blocks);
        anyDetail = anyDetail || mean[i] != 0;
    }
    if (!anyDetail) {
        BuildAdaptiveTable(nullptr);  // a flat picture: the standard table, nothing smoothed
        return;
    }
    if (smooth) {
        RunAllRows(bh, [&](int32_t first, int32_t end) {
            for (int32_t by = first; by < end; ++by)
                for (int32_t bx = 0; bx < bw; ++bx) {
                    const uint8_t* in = &smoothed[(size_t(by) * size_t(bw) + size_t(bx)) * 64];
                    for (int v = 0; v < 8; ++v) {
                        uint8_t* p = work.At(bx * 8, by * 8 + v);
                        for (int u = 0; u < 8; ++u) p[u * 4 + kLuma] = in[v * 8 + u];
                    }
                }
            return 1;
        });
    }
    BuildAdaptiveTable(mean);
}

void CJpegOptimize::BuildAdaptiveTable(const uint32_t* mean)
{
    for (int p = 0; p < 64; ++p) m_table[p] = kStandardLuminanceTable[p];
    if (!mean || !m_settings.adaptiveQuantisation) return;
    uint32_t most = 0;
    for (int i = 1; i < 64; ++i) most = std::max(most, mean[i]);
    if (most == 0) return;
    for (int i = 1; i < 64; ++i) {
        const int p = kNaturalOfZigzag[size_t(i)];
        const int row = p / 8, col = p % 8;
        const double r = std::sqrt(double(row * row + col * col));
        const double v =
            mean[i] == 0 ? 255.0 : std::min(255.0, kStandardLuminanceTable[p] * double(most) / (r * mean[i]));
        m_table[p] = uint32_t(std::clamp(int(v + 0.5), 1, 255));
    }
}

size_t CJpegOptimize::EncodeToMemory(const PixelBuffer8& input, PixelBuffer8* output, int quality, bool useTable,
                                     bool decode)
{
    int q = quality;
    if (m_settings.highQualityChroma == 1 && q != 0) q += 100;
    JpegWriter writer;
    writer.rowsReady = m_sourceRows;
    if (useTable)
        for (int i = 0; i < 64; ++i) writer.luminance[i] = m_table[i];
    if (!writer.SaveToMemory(&m_encoded, input, q) || m_encoded.empty()) return 0;
    if (decode && (!output || !DecodeJpegFromMemory(m_encoded.data(), m_encoded.size(), output))) return 0;
    return m_encoded.size();
}

int CJpegOptimize::EncodeOnce(bool decode)
{
    const PixelBuffer8& input = m_input ? *m_input : *m_work;
    PixelBuffer8 standard;
    const size_t first = EncodeToMemory(input, &standard, m_settings.quality, false, decode);
    if (!first) return 0;
    size_t kept = first;
    m_standardTable = 1;
    m_encodedW = input.width;
    m_encodedH = input.height;
    if (m_settings.adaptiveQuantisation && !CheckCancel()) {
        std::vector<uint8_t> standardBytes;
        standardBytes.swap(m_encoded);
        PixelBuffer8 adaptive;
        const size_t second = EncodeToMemory(input, &adaptive, m_settings.quality, true, decode);
        if (!second) return 0;
        if (second < first) {
            kept = second;
            m_standardTable = 0;
            if (decode) m_work->Swap(adaptive);
        } else {
            m_encoded.swap(standardBytes);
        }
    }
    if (m_standardTable && decode) m_work->Swap(standard);
    m_compressedSize = uint32_t(std::min<size_t>(kept, UINT32_MAX));
    return 1;
}

int CJpegOptimize::ShrinkToSize(PixelBuffer8& input)
{
    const uint64_t t90 = uint64_t(double(TargetBytes()) * 0.9);
    PixelBuffer16 source16;
    if (!source16.Create(m_source->width, m_source->height)) return 0;
    ConvertImage8To16FromSrgb(*m_source, source16);
    int32_t lastW = m_encodedW, lastH = m_encodedH;
    for (int tries = 0; tries < kMaxShrinkTries; ++tries) {
        const double c = std::min(0.9, std::sqrt(double(t90) / double(std::max<uint32_t>(1, m_compressedSize))));
        const int32_t nw = std::max(1, int32_t(lastW * c + 0.5));
        const int32_t nh = std::max(1, int32_t(lastH * c + 0.5));
        if (nw == lastW && nh == lastH) break;  // nothing smaller left to try
        if (!ResizeInto(source16, nw, nh, &input)) return 0;
        const size_t size = EncodeToMemory(input, m_work, m_settings.quality, false, true);
        if (!size) return 0;
        m_compressedSize = uint32_t(std::min<size_t>(size, UINT32_MAX));
        m_standardTable = 1;
        lastW = nw;
        lastH = nh;
        if (size < t90) {
            SetProgress(100);
            return 1;
        }
    }
    m_targetMissed = m_compressedSize > TargetBytes();
    return 1;
}

int CJpegOptimize::SearchQuality(const PixelBuffer8& input)
{
    const uint64_t t = TargetBytes();
    const bool useTable = m_settings.adaptiveQuantisation && m_standardTable == 0;
    int lo = 0, hi = m_settings.quality, best = 1, q = m_settings.quality / 2;
    size_t c = EncodeToMemory(input, nullptr, q, useTable, false);
    for (int tries = 0; c != 0 && tries < 64; ++tries) {
        if (c > t) {
            hi = q;
            if (q <= 0) break;
        } else {
            best = std::max(best, q);
            if (q >= hi - 1) break;
            lo = q;
        }
        SetProgress((lo - hi + 100) / 5 + 80);
        q = (hi + lo) / 2;
        c = EncodeToMemory(input, nullptr, q, useTable, false);
    }
    if (c == 0) return 0;
    PixelBuffer8 decoded;
    const size_t size = EncodeToMemory(input, &decoded, best, useTable, true);
    if (!size) return 0;
    m_compressedSize = uint32_t(std::min<size_t>(size, UINT32_MAX));
    m_work->Swap(decoded);
    m_foundQuality = best;
    m_targetMissed = size > t;
    SetProgress(100);
    return 1;
}

int CJpegOptimize::WriteFile()
{
    if (m_settings.operation & JPEG_OP_FIND_QUALITY) return 1;
    const std::u16string path = m_settings.OutputPath();
    if (path.empty() || !(m_settings.operation & JPEG_OP_WRITE)) return 1;
    if (m_encoded.empty()) return 0;
    // The last trial encoded the picture the file holds, at its quality and
    // with its table: those bytes are written, with the metadata added by
    // the settings' policy in memory, so pixels and metadata reach the disk
    // in one write.  Without metadata only a JPEG name is written to.
    const int policy = m_settings.exifPolicy;
    if (!m_metadata || policy == 0) {
        if (GetImageFileType(path) != kImageTypeJpeg) return 0;
    } else {
        const int added =
            policy == 1 ? WriteMetadataFieldsToBytes(m_encoded, *m_metadata) : m_metadata->WriteToBytes(m_encoded);
        if (!added) return 0;
    }
    return fsys::WriteFileBytes(ToUtf8(path), m_encoded) ? 1 : 0;
}

int RunWhileSourceFills(CJpegOptimize& optimiser, JpegOptimizeJob& job, const std::function<int(RowsReady*)>& fill)
{
    const PixelBuffer8* source = job.source;
    CAlgorithmThread& threads = GetAlgorithmThread();
    if (!source || !source->HasPixels() || threads.HelpThreadCount() == 0 || !threads.MaySpreadPass()) {
        if (!fill(nullptr)) return 0;
        job.sourceRows = nullptr;
        optimiser.SetParameters(&job);
        return optimiser.Run();
    }
    // The fill keeps one thread; the optimiser's passes take the help
    // threads and wait for the rows they read.
    RowsReady rows;
    int filled = 0;
    std::thread filler([&] {
        filled = fill(&rows);
        rows.Finish(source->height, filled != 0);
    });
    job.sourceRows = &rows;
    optimiser.SetParameters(&job);
    const int ran = optimiser.Run();
    filler.join();
    job.sourceRows = nullptr;
    return filled && ran ? 1 : 0;
}
