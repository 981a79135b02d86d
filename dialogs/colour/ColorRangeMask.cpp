/*
 * Works out how strongly the pixels of the active layer belong to a colour range and keeps that as
 * an 8-bit mask of the canvas' size. BuildColorRangeMask fills the mask from hue and tone weights,
 * then has ApplyEdgeStrength scale it by local contrast when edges are asked for.
 * RenderColorRangePreview shows such a mask over the canvas, and CombineWithSelection puts it into
 * the document's selection. Building and previewing lock the document first and the layer second,
 * and hold both while the row workers read the pixels.
 */
#include "dialogs/colour/ColorRangeMask.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "algorithms/colour/CColorAdjust.h"
#include "core/algorithm/CAlgorithm.h"
#include "core/document/CBVDoc.h"
#include "core/pixels/ColorTables.h"
#include "core/document/SavedMask.h"

const std::array<ColorRangePreset, kColorRangePresetCount> kColorRangePresets = {{
    {1, u"Red", u"R", {7712, 15904, 24096, 32288}, 20000, false},
    {2, u"Yellow", u"Y", {8000, 15904, 24096, 26000}, 8912, false},
    {3, u"Green", u"G", {7712, 15904, 24096, 32288}, 63776, false},
    {4, u"Cyan", u"C", {7712, 15904, 24096, 32288}, 52768, false},
    {5, u"Blue", u"B", {7712, 15904, 24096, 32288}, 42016, false},
    {6, u"Magenta", u"M", {7712, 15904, 24096, 32288}, 31008, false},
    {7, u"selSkin", u"S", {14563, 16803, 24925, 29966}, 18204, true},
}};

// The pointer goes into the constant table, so the caller frees nothing; an id outside the table,
// such as 0, gives null.
const ColorRangePreset* FindColorRangePreset(int id)
{
    for (const ColorRangePreset& p : kColorRangePresets)
        if (p.id == id) return &p;
    return nullptr;
}

// Rises from 0 at a to 255 at b, stays there up to c and falls to 0 at d. With corners 100, 200,
// 300, 400 the value 150 gives 127 and 350 gives 128. For v below a the rising part would turn
// negative, so callers with a real ramp test their first corner beforehand. Equal corners (a == b
// or c == d) make a hard side and never reach the division.
int TrapezoidWeight(int a, int b, int c, int d, int v)
{
    // 64-bit products: the tone ramps multiply 16-bit spans by 255.
    if (v < b) return b == a ? 255 : static_cast<int>((int64_t(v) - a) * 255 / (int64_t(b) - a));
    if (v < c) return 255;
    if (v < d) return static_cast<int>((int64_t(c) - v) * 255 / (int64_t(d) - c) + 255);
    return 0;
}

namespace {

// The hue part of the membership (0 to 255): the range's weight of the
// pixel's hue, scaled by its saturation and by a lightness weight.
int HueValue(const uint8_t* hueTable, int blue, int green, int red)
{
    int lightness = 0;
    const int hue = ComputeHue(&lightness, uint32_t(blue) | uint32_t(green) << 16, red);
    const int64_t weight = hueTable[hue & 0xFFFF];
    if (weight == 0) return 0;
    const int L = lightness;
    // Saturation is the summed distance of the channels from the lightness, measured against the
    // room left towards black or white: 32769 at L = 32768, only 1 at L = 0. Below 32 the quotient
    // would be mostly noise, so it counts as 0.
    const int64_t colourfulness = std::abs(red - L) + std::abs(green - L) + std::abs(blue - L);
    const int room = 32769 - std::abs(L - 32768);
    const int64_t sat = room < 32 ? 0 : std::min<int64_t>(256, colourfulness * 256 / room);
    // Very dark and very light pixels fade out, as their hue means little. L = 62000 gives 3536 /
    // 22 = 160, so full saturation and a table weight of 255 end at 159 instead of 255.
    const int64_t lw = L < 256 ? L : (L > 60000 ? (65536 - L) / 22 : 256);
    return static_cast<int>(lw * sat * weight / 65536);
}

}  // namespace

uint8_t ColorRangeMembership(const ColorRangeConditions& k, const uint8_t* hueTable, int blue, int green, int red)
{
    int m = 0;
    const int hueValue = k.hue ? HueValue(hueTable, blue, green, red) : 0;
    const int Y = (blue + 3 * red + 6 * green) / 10;
    int t = 0;
    bool anyTone = false;
    // Joins overlapping tone ranges as 1 - (1 - u)(1 - t), so the ramps shared by neighbouring
    // ranges add up without passing 255: 128 and 128 give 191. The first range is taken as it is.
    auto unite = [&](int u) {
        t = anyTone ? (u * 255 + (255 - u) * t) / 255 : u;
        anyTone = true;
    };
    // The upper corners lie at 65536, just past the largest luma, so the brightest pixels stay on
    // the plateau.
    if (k.highlight) unite(Y < kToneS160 ? 0 : TrapezoidWeight(kToneS160, kToneS192, 65536, 65536, Y));
    if (k.midtone) unite(Y < kToneS64 ? 0 : TrapezoidWeight(kToneS64, kToneS100, kToneS160, kToneS192, Y));
    if (k.shadow) unite(TrapezoidWeight(0, 0, kToneS64, kToneS100, Y));
    // Hue and tone must both agree, so their weights multiply: tone 191 and hue 100 give 74. With
    // no condition set at all m stays 0 and nothing is selected.
    if (k.hue)
        m = anyTone ? t * hueValue / 255 : hueValue;
    else if (anyTone)
        m = t;
    else if (k.edge)
        m = 255;  // edges alone: everything starts selected
    return static_cast<uint8_t>(std::clamp(m, 0, 255));
}

namespace {

// The part of the canvas a layer at (x, y) covers: [x0, x1) x [y0, y1).
struct CanvasBox {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

// Clips the layer to the canvas. On a canvas 100 wide, a layer 80 wide covers [50, 100) at x = 50
// and [0, 50) at x = -30; at x = 120 the box comes out reversed, which Empty reports. The sums are
// 64-bit so that a far offset cannot overflow.
CanvasBox BoxOf(int32_t canvasWidth, int32_t canvasHeight, const PixelBuffer16& layer, int xOffset, int yOffset)
{
    CanvasBox b;
    b.x0 = std::max<int32_t>(0, xOffset);
    b.y0 = std::max<int32_t>(0, yOffset);
    b.x1 = static_cast<int32_t>(std::min<int64_t>(canvasWidth, int64_t(xOffset) + layer.width));
    b.y1 = static_cast<int32_t>(std::min<int64_t>(canvasHeight, int64_t(yOffset) + layer.height));
    return b;
}

}  // namespace

// Multiplies the mask by the contrast around each pixel of the layer's box. Returning 1 also
// covers having nothing to do, as with a box under 3 pixels wide or high, where the mask stays as
// it was. A 0 means no memory for the grey copy, again with the mask untouched.
int ApplyEdgeStrength(MaskBuffer8& mask, const PixelBuffer16& layer, int xOffset, int yOffset)
{
    if (!mask.HasPixels() || !layer.HasPixels()) return 1;
    const int32_t w = mask.width, h = mask.height;
    const CanvasBox b = BoxOf(w, h, layer, xOffset, yOffset);
    if (b.Empty() || b.x1 - b.x0 < 3 || b.y1 - b.y0 < 3) return 1;
    // The grey of the layer over the box (elsewhere it would be 0 and is
    // never read: the gradients look only inside the box).
    const int32_t bw = b.x1 - b.x0, bh = b.y1 - b.y0;
    std::vector<uint8_t> grey;
    try {
        grey.resize(size_t(bw) * size_t(bh));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // The whole grey plane has to be ready before the second pass, because a row there also reads
    // the rows above and below it, which may belong to another worker's share.
    RunAllRows(bh, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            const uint16_t* p = layer.At(b.x0 - xOffset, b.y0 + y - yOffset);
            uint8_t* g = grey.data() + size_t(y) * size_t(bw);
            for (int32_t x = 0; x < bw; ++x, p += 4)
                g[x] = SrgbEncodeTable[((uint32_t(p[2]) + 2u * p[1]) * 3u + p[0]) / 10u];
        }
        return 1;
    });
    auto E = [&](int32_t x, int32_t y) { return int(grey[size_t(y - b.y0) * size_t(bw) + size_t(x - b.x0)]); };
    RunAllRows(bh, [&](int32_t first, int32_t end) {
        for (int32_t r = first; r < end; ++r) {
            const int32_t y = b.y0 + r;
            uint8_t* row = mask.Row(y);
            // The box's outermost pixels lack neighbours on one side, so they get no edge strength
            // and drop to 0.
            if (y == b.y0 || y == b.y1 - 1) {
                std::memset(row + b.x0, 0, size_t(bw));
                continue;
            }
            row[b.x0] = 0;
            row[b.x1 - 1] = 0;
            for (int32_t x = b.x0 + 1; x < b.x1 - 1; ++x) {
                const int top = E(x - 1, y - 1) + E(x, y - 1) + E(x + 1, y - 1);
                const int bottom = E(x - 1, y + 1) + E(x, y + 1) + E(x + 1, y + 1);
                const int left = E(x - 1, y - 1) + E(x - 1, y) + E(x - 1, y + 1);
                const int right = E(x + 1, y - 1) + E(x + 1, y) + E(x + 1, y + 1);
                // The stronger of the vertical and horizontal differences counts. A side-to-side
                // step from grey 40 to 60 gives 180 - 120 = 60, which turns a mask value of 200
                // into 47; a step of 85 already reaches the full 255.
                const int g = std::min(255, std::max(std::abs(top - bottom), std::abs(left - right)));
                row[x] = static_cast<uint8_t>(row[x] * g / 255);
            }
        }
        return 1;
    });
    return 1;
}

// Returns 1 with a finished mask, which is all zero when the layer has no pixels or lies off the
// canvas. On 0 the mask may be half filled and must be dropped: there was no layer, size or
// memory, or stop was raised.
int BuildColorRangeMask(const CBVDoc& doc, const ColorRangeConditions& conditions, MaskBuffer8& mask,
                        const std::atomic<bool>* stop)
{
    // Relaxed order is enough, since the flag carries no other data with it.
    const auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
    std::lock_guard<CriticalSection> holdDoc(doc.lock);
    const CBVLayer* layer = doc.GetActiveLayer();
    if (!layer) return 0;
    std::lock_guard<CriticalSection> holdLayer(layer->lock);
    if (doc.width <= 0 || doc.height <= 0 || !mask.CreateZeroed(doc.width, doc.height)) return 0;
    const PixelBuffer16& image = layer->image;
    if (!image.HasPixels()) return 1;  // nothing of the canvas is covered
    std::vector<uint8_t> table(65536, 0);
    const int32_t limits[4] = {conditions.corners[0], conditions.corners[1], conditions.corners[2],
                               conditions.corners[3]};
    BuildHueRangeTable(limits, conditions.hueOffset, table.data());
    const CanvasBox b = BoxOf(doc.width, doc.height, image, layer->x, layer->y);
    if (b.Empty()) return 1;
    // The tone part depends on the pixel's luma alone: its weight for every
    // luma, once (a grey pixel of luma v has luma v).  Where it is 0 the
    // membership is 0 whatever the hue; without the hue it is the membership.
    const bool anyTone = conditions.highlight || conditions.midtone || conditions.shadow;
    std::vector<uint8_t> tone;
    if (anyTone) {
        ColorRangeConditions toneOnly = conditions;
        toneOnly.hue = 0;
        toneOnly.edge = 0;
        tone.resize(65536);
        for (int v = 0; v < 65536; ++v) tone[size_t(v)] = ColorRangeMembership(toneOnly, table.data(), v, v, v);
    }
    RunAllRows(b.y1 - b.y0, [&](int32_t first, int32_t end) {
        // The flag is read once per share of rows, not per pixel, so a share already begun is
        // completed.
        if (stopped()) return 1;  // the rest is skipped, the mask dropped
        for (int32_t r = first; r < end; ++r) {
            const int32_t y = b.y0 + r;
            const uint16_t* p = image.At(b.x0 - layer->x, y - layer->y);
            uint8_t* out = mask.Row(y);
            for (int32_t x = b.x0; x < b.x1; ++x, p += 4) {
                if (anyTone) {
                    const int t = tone[size_t((p[0] + 3 * p[2] + 6 * p[1]) / 10)];
                    // Gives the same value as ColorRangeMembership but skips the costly hue work
                    // wherever the tone already decides.
                    if (t == 0 || !conditions.hue)
                        out[x] = static_cast<uint8_t>(t);
                    else
                        out[x] = static_cast<uint8_t>(std::clamp(t * HueValue(table.data(), p[0], p[1], p[2]) / 255, 0, 255));
                    continue;
                }
                // Reached without tone ranges, so this covers the hue alone, and the flat 255 when
                // only edges are wanted.
                out[x] = ColorRangeMembership(conditions, table.data(), p[0], p[1], p[2]);
            }
        }
        return 1;
    });
    if (stopped()) return 0;
    if (conditions.edge && !ApplyEdgeStrength(mask, image, layer->x, layer->y)) return 0;
    return stopped() ? 0 : 1;
}

// Scales the mask by the selection: 128 under a selection of 128 becomes 64, and 255 leaves the
// value alone. On 0 the mask is unchanged.
int IntersectWithSelection(MaskBuffer8& mask, const MaskBuffer8* selection)
{
    if (!selection || !selection->HasPixels() || !mask.HasPixels() || selection->width != mask.width ||
        selection->height != mask.height)
        return 0;
    for (size_t i = 0; i < mask.size; ++i)
        mask.pixels[i] = static_cast<uint8_t>(unsigned(mask.pixels[i]) * selection->pixels[i] / 255u);
    return 1;
}

int RenderColorRangePreview(const CBVDoc& doc, const MaskBuffer8& mask, int previewMode, PixelBuffer8& preview)
{
    std::lock_guard<CriticalSection> holdDoc(doc.lock);
    // The document may have been resized since the mask was made; the rows below index both by the
    // same coordinates.
    if (!mask.HasPixels() || mask.width != doc.width || mask.height != doc.height) return 0;
    const CBVLayer* layer = doc.GetActiveLayer();
    if (!layer) return 0;
    std::lock_guard<CriticalSection> holdLayer(layer->lock);
    // Zeroed pixels have alpha 0, so the canvas outside the layer shows the bare checkerboard in
    // both modes.
    if (!preview.CreateZeroed(doc.width, doc.height)) return 0;
    const PixelBuffer16& image = layer->image;
    const CanvasBox b = image.HasPixels() ? BoxOf(doc.width, doc.height, image, layer->x, layer->y) : CanvasBox{};
    // Each row by itself: the layer's pixels in 8 bits, then the membership
    // and the checkerboard; the rows spread over the help threads.
    RunAllRows(preview.height, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            if (!b.Empty() && y >= b.y0 && y < b.y1) {
                const uint16_t* p = image.At(b.x0 - layer->x, y - layer->y);
                uint8_t* q = preview.At(b.x0, y);
                for (int32_t x = b.x0; x < b.x1; ++x, p += 4, q += 4) ConvertPixel16To8(p, q);
            }
            const uint8_t* m = mask.Row(y);
            uint8_t* q = preview.At(0, y);
            for (int32_t x = 0; x < preview.width; ++x, q += 4) {
                // Grey replaces the colour but keeps the layer's alpha; the other mode keeps the
                // colour and scales the alpha by the membership.
                if (previewMode == kPreviewGrey)
                    q[0] = q[1] = q[2] = m[x];
                else
                    q[3] = static_cast<uint8_t>(unsigned(q[3]) * m[x] / 255u);
                if (q[3] == 255) continue;
                // Squares are 8 pixels wide, starting with the light one at the top left. A
                // channel of 100 with alpha 127 over the light 240 becomes 100 + 140 * 128 / 255 =
                // 170, and the pixel ends opaque.
                const int square = ((x / 8 + y / 8) & 1) ? 160 : 240;
                const int a = q[3];
                for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>(q[c] + (square - q[c]) * (255 - a) / 255);
                q[3] = 255;
            }
        }
        return 1;
    }, 16);
    return 1;
}

int CombineWithSelection(CBVDoc& doc, MaskBuffer8& mask, int source, int mode, std::u16string_view lastAreaName)
{
    std::lock_guard<CriticalSection> hold(doc.lock);
    MaskBuffer8* selection = doc.GetSelectionMask();
    if (selection) {
        // Both steps need the old selection, so they come before the switch below changes it.
        if (source == 0) IntersectWithSelection(mask, selection);
        StoreSelectionAsMask(doc, lastAreaName);
    }
    // The mask is ours: where the selection becomes it, it changes places
    // with it, so nothing is allocated here and nothing can fail half way.
    const bool sameSize = doc.selection.HasPixels() && doc.selection.width == mask.width &&
                          doc.selection.height == mask.height;
    switch (mode) {
    // A selection of another size, or none, cannot be added to, so the mask takes its place. After
    // a swap the caller's mask holds the former selection.
    case kCombineAdd:
        if (sameSize)
            doc.selection.AddMask(mask);
        else
            doc.selection.Swap(mask);
        break;
    case kCombineSubtract:
        doc.selection.SubtractMask(mask);  // from no selection: still none
        break;
    default:
        doc.selection.Swap(mask);
        break;
    }
    doc.changed = 1;
    return 1;
}
