// The edit view's small pictures: the histogram, the selection's marching
// ants and the faded thumbnail.
#include "editor/page/CSEditView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "core/pixels/ColorTables.h"
#include "core/pixels/ImageList.h"
#include "core/kernels/ImageResample.h"
#include "core/document/LayerBlend.h"
#include "core/algorithm/CAlgorithm.h"
#include "core/edition/Edition.h"
#include "editor/page/CSEditPage.h"
#include "editor/page/EditorCommands.h"
#include "editor/page/EditorDialogs.h"
#include "editor/tools/base/CTool.h"
#include "editor/tools/base/ToolCursors.h"
#include "platform/window/VirtualKeys.h"
#include "platform/system/WideString.h"
#include "ui/skin/CUIResource.h"
#include "ui/views/CSPicView.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/sprites/DeviceUnits.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

constexpr size_t kHistogramSamples = 300000;
constexpr size_t kHistogramLeast = 1280;
// A sample stride of at least this many pixels (a 64-byte line holds 8)
// leaves a line for each sample: those lines are fetched this many samples
// ahead of their count.
constexpr size_t kHistogramPrefetchStride = 8;
constexpr size_t kHistogramPrefetchAhead = 24;
// A layer from this many pixels on is counted over the help threads, in
// blocks of this many samples.
constexpr size_t kHistogramSpreadFrom = size_t(1) << 20;
constexpr size_t kHistogramBlock = 4096;

// A histogram's counts: 128 bins of each channel and of the luminance, and
// how many pixels were counted (clear ones are not).
struct HistogramCounts {
    uint32_t red[128] = {}, green[128] = {}, blue[128] = {}, luma[128] = {};
    size_t n = 0;

    // Samples first..last (sample k is pixel k * step of the layer).  Every
    // sample of a large layer lies in a cache line of its own: each would
    // wait for the memory in turn, so the lines a few samples ahead are
    // asked for meanwhile and the waits overlap.
    void CountSamples(const PixelBuffer16& image, size_t step, size_t first, size_t last)
    {
        const size_t ahead = step >= kHistogramPrefetchStride ? kHistogramPrefetchAhead * step : 0;
        for (size_t k = first; k < last; ++k) {
            const size_t at = k * step;
            if (ahead && at + ahead < image.count) __builtin_prefetch(image.pixels + 4 * (at + ahead));
            const uint16_t* p = image.pixels + 4 * at;
            if (p[3] == 0) continue;
            ++blue[p[0] >> 9];
            ++green[p[1] >> 9];
            ++red[p[2] >> 9];
            ++luma[((uint32_t(p[0]) + 3u * p[2] + 6u * p[1]) / 10) >> 9];
            ++n;
        }
    }
    void Add(const HistogramCounts& o)
    {
        for (int j = 0; j < 128; ++j) red[j] += o.red[j], green[j] += o.green[j], blue[j] += o.blue[j], luma[j] += o.luma[j];
        n += o.n;
    }
};

// The ants' phase, shared by every view: one step at every painting.
std::atomic<uint32_t> g_antsPhase{0};

}  // namespace

PixelBuffer8 CSEditView::HistogramPicture(const PixelBuffer16* image, int height, bool full)
{
    PixelBuffer8 pic;
    if (!pic.Create(kHistogramWidth, std::max(1, height))) return pic;
    std::memset(pic.pixels, 0, pic.size);
    if (!image || !image->pixels) return pic;
    const size_t count = image->count;
    const size_t step = full ? 1 : std::max<size_t>(1, count / kHistogramSamples);
    const size_t samples = (count + step - 1) / step;
    HistogramCounts all;
    if (count >= kHistogramSpreadFrom) {
        // A large layer's samples (each in a cache line of its own when
        // sampled; 192 MB of memory when every pixel counts) cost 15-20 ms
        // of memory waits on one thread, on the UI thread as a photo's page
        // opens: they are counted in blocks over the help threads, and the
        // counts add up the same.
        std::mutex merge;
        RunAllRows(
            static_cast<int32_t>((samples + kHistogramBlock - 1) / kHistogramBlock),
            [&](int32_t first, int32_t end) {
                HistogramCounts block;
                block.CountSamples(*image, step, static_cast<size_t>(first) * kHistogramBlock,
                                   std::min(samples, static_cast<size_t>(end) * kHistogramBlock));
                std::lock_guard<std::mutex> hold(merge);
                all.Add(block);
                return 1;
            },
            4);
    } else {
        all.CountSamples(*image, step, 0, samples);
    }
    const uint32_t *red = all.red, *green = all.green, *blue = all.blue, *luma = all.luma;
    const size_t n = all.n;
    if (n < kHistogramLeast || (full && n < count / 4)) return pic;
    uint32_t m = 0;
    for (int j = 0; j < 128; ++j) m = std::max({m, red[j], green[j], blue[j], luma[j]});
    const uint32_t s = std::max<uint32_t>(1, std::min<uint32_t>(m, uint32_t((n / 128) * 4)));
    const uint32_t H = uint32_t(pic.height);
    for (uint32_t r = 0; r < H; ++r) {
        uint8_t* row = pic.Row(int(r));
        const uint32_t above = H - r;
        for (int j = 0; j < 128; ++j) {
            auto covers = [&](uint32_t counter) { return above < uint64_t(counter) * H / s; };
            uint8_t* px = row + 4 * j;
            px[0] = covers(blue[j]) ? 80 : 0;
            px[1] = covers(green[j]) ? 80 : 0;
            px[2] = covers(red[j]) ? 80 : 0;
            if (covers(luma[j]))
                for (int k = 0; k < 3; ++k) px[k] = uint8_t(px[k] + 140);
            px[3] = 255;
        }
    }
    return pic;
}

void CSEditView::DrawHistogram()
{
    if (!toolbar.serial || !document_) return;
    PixelBuffer8 pic;
    {
        CriticalLock d(document_->lock);
        const bool full = CurrentEdition().FullHistogram();
        const CBVLayer* active = document_->GetActiveLayer();
        if (active) {
            {
                CriticalLock l(active->lock);
                pic = HistogramPicture(&active->image, kToolbarHeight - 2, full);
            }
            // An upper layer with too few opaque pixels for a histogram (a
            // text layer, a small patch) shows the background's: the bar
            // never goes black while the photo is there.
            const CBVLayer* base = document_->GetLayer(0);
            if (pic.pixels && pic.pixels[3] == 0 && base && base != active) {
                CriticalLock l(base->lock);
                pic = HistogramPicture(&base->image, kToolbarHeight - 2, full);
            }
        } else {
            pic = HistogramPicture(nullptr, kToolbarHeight - 2);
        }
    }
    if (pic.pixels) toolbar.SetItemIcon(kItemHistogram, pic);
}

MaskBuffer8 CSEditView::OutlineMap(const MaskBuffer8& mask, int w, int h, double z, int sourceLeft, int sourceTop,
                                   int* largest, int thickness)
{
    MaskBuffer8 map;
    int m = 0;
    for (size_t i = 0; i < mask.size && m < 255; ++i) m = std::max<int>(m, mask.pixels[i]);
    if (largest) *largest = m;
    if (m < 2 || w <= 0 || h <= 0 || !mask.pixels || !(z > 0)) return map;
    const int t = m >> 1;
    std::vector<int> cols(size_t(w), 0), rows(size_t(h), 0);
    for (int j = 0; j < w; ++j) cols[size_t(j)] = std::clamp(int(j / z + 0.5) + sourceLeft, 0, mask.width - 1);
    for (int i = 0; i < h; ++i) rows[size_t(i)] = std::clamp(int(i / z + 0.5) + sourceTop, 0, mask.height - 1);
    // Inside (sample >= t) marks of the sampled mask.
    std::vector<uint8_t> inside(size_t(w) * size_t(h));
    for (int i = 0; i < h; ++i) {
        const uint8_t* src = mask.Row(rows[size_t(i)]);
        for (int j = 0; j < w; ++j) inside[size_t(i) * size_t(w) + size_t(j)] = src[cols[size_t(j)]] >= t;
    }
    if (!map.Create(w, h)) return map;
    for (int i = 0; i < h; ++i) {
        uint8_t* out = map.Row(i);
        const uint8_t* cur = &inside[size_t(i) * size_t(w)];
        for (int j = 0; j < w; ++j) {
            if (!cur[j]) {
                out[j] = 0;
                continue;
            }
            if (thickness <= 1) {
                const bool edge = i == 0 || j == 0 || i == h - 1 || j == w - 1;
                out[j] = edge || !cur[j - 1] || !cur[j + 1] || !cur[size_t(j) - size_t(w)] ||
                         !cur[size_t(j) + size_t(w)];
                continue;
            }
            // Inside pixels within `thickness` of the outside (or the edge)
            // along a row or column.
            bool near = i < thickness || j < thickness || i >= h - thickness || j >= w - thickness;
            for (int k = 1; k <= thickness && !near; ++k)
                near = !cur[j - k] || !cur[j + k] || !cur[size_t(j) - size_t(k) * size_t(w)] ||
                       !cur[size_t(j) + size_t(k) * size_t(w)];
            out[j] = near;
        }
    }
    return map;
}

void CSEditView::BuildSelectionOutline()
{
    if (!document_) return;
    Rect shown;
    {
        CriticalLock g(lock);
        shown = imagePixels;
    }
    int m = 0;
    MaskBuffer8 map;
    {
        CriticalLock d(document_->lock);
        const MaskBuffer8* mask = document_->GetSelectionMask();
        if (mask)
            map = OutlineMap(*mask, shown.Width(), shown.Height(), zoom, sourceRect.left, sourceRect.top, &m,
                             Density());
    }
    CriticalLock g(lock);
    if (m < 2) {
        outline.Free();
        selectionLargest = 0;
        return;
    }
    outline = std::move(map);
    selectionLargest = m;
}

void CSEditView::PaintAnts(PixelBuffer8& target, const MaskBuffer8& map, int left, int top, int m, uint32_t n,
                           int density)
{
    const uint32_t dash = 4 * uint32_t(std::max(1, density));
    if (!target.pixels || !map.pixels) return;
    for (int i = 0; i < map.height; ++i) {
        const int ty = top + i;
        if (ty < 0 || ty >= target.height) continue;
        const uint8_t* src = map.Row(i);
        uint8_t* row = target.Row(ty);
        for (int j = 0; j < map.width; ++j) {
            if (src[j] != 1) continue;
            const int tx = left + j;
            if (tx < 0 || tx >= target.width) continue;
            const bool bright = ((uint32_t(i + j) + n) / dash) % 2 == 0;
            uint8_t* px = row + 4 * tx;
            for (int k = 0; k < 3; ++k) px[k] = uint8_t(((255 - m) * px[k] + 127) / 255 + (bright ? m : 0));
        }
    }
}

void CSEditView::DrawSelectionOutline()
{
    const uint32_t n = ++g_antsPhase;
    if (outline.width != imagePixels.Width() || outline.height != imagePixels.Height()) return;
    PaintAnts(backBuffer, outline, imagePixels.left, imagePixels.top, selectionLargest, n * Density(), Density());
}

PixelBuffer8 CSEditView::FadedThumbnail(const PixelBuffer8& picture)
{
    PixelBuffer8 out;
    if (!picture.pixels || picture.width <= 0 || picture.height <= 0) return out;
    const double f = double(kThumbnailSide) / std::max(picture.width, picture.height);
    const int tw = static_cast<int>(picture.width * f), th = static_cast<int>(picture.height * f);
    if (tw <= 0 || th <= 0) return out;
    if (!ResizeImage8(picture, out, tw, th, 2)) {
        out.Free();
        return out;
    }
    for (int i = 0; i < th; ++i) {
        const uint8_t alpha = uint8_t(std::min(255, (512 * (th - i)) / th));
        uint8_t* row = out.Row(i);
        for (int x = 0; x < tw; ++x) row[4 * x + 3] = alpha;
    }
    return out;
}

void CSEditView::MakeFadedThumbnail()
{
    PixelBuffer8 made = FadedThumbnail(composed);
    if (made.pixels) thumbnail = std::move(made);
}
