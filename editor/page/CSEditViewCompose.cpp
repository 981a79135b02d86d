// The edit view's picture of the document: the layers composed over the
// chequerboard at the view's zoom, and the parts composed again as they change.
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

// Samples the visible layers over a checkerboard into a 16-bit buffer and converts that to the
// 8-bit picture the view shows. Recompose does the whole picture and brings the outline,
// thumbnail, histogram and selection bar along; RecomposeRect redoes a band of rows and falls back
// to Recompose when the picture no longer fits the zoom or the shown part. Both draw through the
// same layer routines, so a pixel gets the same value either way. Locks go document first, then
// layers from the bottom up; the sprite lock is taken separately, never while layers are being
// mixed.
constexpr uint16_t kCheckerDark = 41120;
constexpr uint16_t kCheckerLight = 61680;

// For every buffer position i of n, the two layer positions it reads, or
// -1 for none: the position of i in the image less the layer's offset.
void BuildIndexTable(std::vector<int>& first, std::vector<int>& second, int n, int span, int sourceStart,
                     int layerOffset, int layerSize)
{
    first.assign(size_t(n), -1);
    second.assign(size_t(n), -1);
    for (int i = 0; i < n; ++i) {
        // Scales by span / n, so the n positions spread over exactly the shown span, with a 64-bit
        // product against overflow. With n 100, span 200, sourceStart 10 and no offset, i = 3
        // gives 6 + 10 = 16 and reads pixels 16 and 17.
        const double f = double(int64_t(i) * span) / n + sourceStart - double(layerOffset);
        int64_t p = static_cast<int64_t>(f);
        // The cast rounds towards zero, so -0.5 would land on pixel 0. Taking one off sends every
        // negative position below 0, where it is skipped.
        if (f < 0) p -= 1;
        if (p < 0) continue;
        if (p + 1 < layerSize) {
            first[size_t(i)] = int(p);
            second[size_t(i)] = int(p + 1);
        } else if (p < layerSize) {
            // The layer's last pixel has no neighbour and is paired with itself. Positions past it
            // keep the -1.
            first[size_t(i)] = second[size_t(i)] = int(p);
        }
    }
}

// One layer pixel over the buffer's: blended by the layer's mode, then
// mixed in by `weight` (0..255).
inline void MixLayerPixel(uint16_t* dst, const uint16_t* l, uint32_t weight, uint8_t mode)
{
    // A fully transparent pixel leaves the buffer as it is and saves the blend.
    if (!weight) return;
    uint16_t blended[4] = {0, 0, 0, 0};
    BlendLayerPixel(dst, l, blended, mode);
    MixBlendedPixel(dst, blended, weight);
}

// The weight of a layer pixel: at zoom 1 or more from its alpha's high
// byte, below from the whole alpha of the averaged block.
inline uint32_t LayerWeight(uint16_t alpha, uint32_t opacity, bool magnified)
{
    // The two formulas can differ by one: alpha 32768 at opacity 255 gives 128 magnified and 127
    // otherwise. Whatever draws in place of a layer must therefore use the same branch.
    return magnified ? ((uint32_t(alpha) >> 8) * opacity) / 255 : (uint32_t(alpha) * opacity) / 65535;
}

}  // namespace

void CSEditView::FreeComposition()
{
    // The layers may go with the document: no stand-in outlives the picture.
    standIn_ = LayerStandIn{};
    CriticalLock g(lock);
    composed.Free();
    outline.Free();
    selectionLargest = 0;
    redraw_ = 1;
}

void CSEditView::PictureSize(const Rect& source, double zoomFactor, int& width, int& height)
{
    width = source.Width();
    height = source.Height();
    // At 100 % the size is taken as it is. Otherwise it is rounded, and at least 1: 333 pixels at
    // 0.5 give 167, and 1 pixel at 0.25 still gives 1.
    if (std::fabs(zoomFactor - 1.0) > 1e-10) {
        width = std::max(1, static_cast<int>(width * zoomFactor + 0.5));
        height = std::max(1, static_cast<int>(height * zoomFactor + 0.5));
    }
}

bool CSEditView::ShownPart(Rect& source, double& zoomFactor, int& width, int& height) const
{
    // The part and the zoom are filled in even when the answer is false; the size only when there
    // is a part to show.
    source = sourceRect;
    zoomFactor = zoom;
    if (!document_ || source.Width() <= 0 || source.Height() <= 0) return false;
    PictureSize(source, zoomFactor, width, height);
    CriticalLock g(lock);
    return composed.pixels && composed.width == width && composed.height == height;
}

void CSEditView::ShowInstead(const CBVLayer* layer, PixelBuffer16 picture, const Rect& source, double zoomFactor)
{
    standIn_.layer = layer;
    standIn_.picture = std::move(picture);
    standIn_.source = source;
    standIn_.zoom = zoomFactor;
}

void CSEditView::DropStandIn(const CBVLayer* layer)
{
    if (!standIn_.layer || (layer && layer != standIn_.layer)) return;
    standIn_ = LayerStandIn{};
    // The layer's own pixels must come back, so the document is marked changed to get a new
    // composition.
    if (document_) document_->changed = 1;
}

const CSEditView::LayerStandIn* CSEditView::MatchingStandIn(const Rect& source, double zoomFactor, int width,
                                                           int height) const
{
    const LayerStandIn& s = standIn_;
    if (!s.layer || !s.picture.pixels || s.picture.width != width || s.picture.height != height) return nullptr;
    if (!(s.source == source) || s.zoom != zoomFactor) return nullptr;
    return &s;
}

std::vector<double> CSEditView::LayerSamplePositions(int n, int span, int sourceStart, int layerOffset, int layerSize,
                                                     double zoomFactor, double bias)
{
    std::vector<int> first, second;
    BuildIndexTable(first, second, n, span, sourceStart, layerOffset, layerSize);
    std::vector<double> at(size_t(std::max(0, n)), -1.0);
    // Must follow DrawLayer's choice: one pixel at zoom 1 or more, the mean of two below. A pair
    // 16 and 17 gives 16.5, while the last pixel, paired with itself, gets no half.
    const bool averaged = zoomFactor < 1.0;
    for (size_t i = 0; i < at.size(); ++i) {
        if (first[i] < 0) continue;
        at[i] = (averaged && second[i] != first[i] ? first[i] + 0.5 : double(first[i])) + bias;
    }
    return at;
}

int CSEditView::UpdateImageSize()
{
    // Cleared first, so every early return leaves 0 x 0.
    imageWidth = imageHeight = 0;
    if (!document_) return 0;
    CriticalLock d(document_->lock);
    const CBVLayer* base = document_->GetLayer(0);
    if (!base) return 0;
    // Taken inside the document lock, the same order the compositions use; the reverse order could
    // deadlock with them.
    CriticalLock l(base->lock);
    if (!base->image.pixels) return 0;
    imageWidth = base->image.width;
    imageHeight = base->image.height;
    return 1;
}

bool CSEditView::SourceCoversImage() const
{
    return sourceRect.left <= 0 && sourceRect.top <= 0 && sourceRect.right >= imageWidth &&
           sourceRect.bottom >= imageHeight;
}

void CSEditView::FillCheckerboard(PixelBuffer16& buffer, int rowBegin, int rowEnd)
{
    // A negative end means the last row. Rows are counted from the top of the buffer, not of the
    // band, so the pattern joins across bands.
    rowEnd = rowEnd < 0 ? buffer.height : std::min(rowEnd, buffer.height);
    for (int y = std::max(0, rowBegin); y < rowEnd; ++y) {
        uint16_t* p = buffer.Row(y);
        for (int x = 0; x < buffer.width; ++x, p += 4) {
            // Bit 3 of x and y picks the grey: (8, 0) is dark, (0, 0) and (8, 8) are light. These
            // are buffer positions, so the squares do not grow with the zoom.
            const uint16_t v = ((x ^ y) & 8) ? kCheckerDark : kCheckerLight;
            p[0] = p[1] = p[2] = v;
            p[3] = 65535;
        }
    }
}

void CSEditView::ComposeLayers(PixelBuffer16& buffer, const std::vector<const CBVLayer*>& layers, const Rect& source,
                               double zoomFactor, int threads, PixelBuffer8* picture, const LayerStandIn* standIn)
{
    // A picture of another size is silently left unconverted, since its rows would not line up
    // with the buffer's.
    const bool convert = picture && picture->pixels && picture->width == buffer.width &&
                         picture->height == buffer.height;
    if (standIn && (!standIn->picture.pixels || standIn->picture.width != buffer.width ||
                    standIn->picture.height != buffer.height))
        standIn = nullptr;
    const int h = buffer.height;
    // One call does the whole stack for its rows and writes no others. Bands can therefore run in
    // parallel without locks, while the layers still go bottom first within each.
    auto rows = [&](int begin, int end) {
        FillCheckerboard(buffer, begin, end);
        for (const CBVLayer* layer : layers) {
            if (standIn && layer == standIn->layer)
                DrawStandIn(buffer, *layer, standIn->picture, zoomFactor, begin, end);
            else
                DrawLayer(buffer, *layer, source, zoomFactor, begin, end);
        }
        if (convert && end > begin)
            ConvertPixels16To8(buffer.Row(begin), picture->Row(begin), size_t(end - begin) * size_t(buffer.width));
    };
    if (threads <= 0) {
        // The program's help threads, already running: a composition on the
        // UI thread starts no threads of its own (on a busy machine each new
        // one waits for a processor, and the UI thread for it).  Chunks of at
        // least 64 rows.
        RunAllRows(
            h,
            [&](int32_t first, int32_t end) {
                rows(first, end);
                return 1;
            },
            64);
        return;
    }
    // Bands of at least 64 rows: a small view is not worth a thread.
    const int bands = std::max(1, std::min(threads, h / 64));
    // Neighbouring bands share their bound, so no row is missed or done twice: 1000 rows in 3
    // bands give 0..333, 333..666 and 666..1000, ends exclusive.
    auto band = [&](int index) {
        rows(int(int64_t(h) * index / bands), int(int64_t(h) * (index + 1) / bands));
    };
    std::vector<std::thread> helpers;
    helpers.reserve(size_t(bands - 1));
    for (int i = 1; i < bands; ++i) helpers.emplace_back(band, i);
    // The calling thread takes the first band itself, which is why one helper fewer is started.
    band(0);
    // The helpers use this call's locals by reference and read layers under the caller's locks, so
    // they must finish before the return.
    for (std::thread& t : helpers) t.join();
}

void CSEditView::DrawLayer(PixelBuffer16& buffer, const CBVLayer& layer, const Rect& source, double zoomFactor,
                           int rowBegin, int rowEnd)
{
    const PixelBuffer16& img = layer.image;
    const int w = buffer.width, h = buffer.height, sw = source.Width(), sh = source.Height();
    // An empty shown part, a layer without pixels or an opacity of 0 leaves the buffer untouched.
    if (!img.pixels || !buffer.pixels || w <= 0 || h <= 0 || sw <= 0 || sh <= 0 || layer.opacity == 0) return;
    rowBegin = std::max(0, rowBegin);
    rowEnd = rowEnd < 0 ? h : std::min(rowEnd, h);
    std::vector<int> col0, col1, row0, row1;
    BuildIndexTable(col0, col1, w, sw, source.left, layer.x, img.width);
    // Rows before the layer's top edge read nothing, like columns.
    BuildIndexTable(row0, row1, h, sh, source.top, layer.y, img.height);
    const uint32_t opacity = layer.opacity;
    const uint8_t mode = layer.blendMode;
    // Magnified pixels are copied from the first table alone, so image pixels keep hard edges.
    if (zoomFactor >= 1.0) {
        for (int y = rowBegin; y < rowEnd; ++y) {
            if (row0[size_t(y)] < 0) continue;
            const uint16_t* src = img.Row(row0[size_t(y)]);
            uint16_t* dst = buffer.Row(y);
            for (int x = 0; x < w; ++x) {
                const int c = col0[size_t(x)];
                if (c < 0) continue;
                const uint16_t* l = src + size_t(c) * 4;
                MixLayerPixel(dst + size_t(x) * 4, l, LayerWeight(l[3], opacity, true), mode);
            }
        }
        return;
    }
    for (int y = rowBegin; y < rowEnd; ++y) {
        if (row0[size_t(y)] < 0) continue;
        const uint16_t* a = img.Row(row0[size_t(y)]);
        // The second table is filled wherever the first one is, so the test of row0 above covers
        // this row too.
        const uint16_t* b = img.Row(row1[size_t(y)]);
        uint16_t* dst = buffer.Row(y);
        for (int x = 0; x < w; ++x) {
            const int c0 = col0[size_t(x)];
            if (c0 < 0) continue;
            const int c1 = col1[size_t(x)];
            uint16_t l[4];
            // Averages a 2 x 2 block, alpha included; four 16-bit values fit easily in 32 bits. At
            // zoom 0.25 a step is four layer pixels, yet still only two are read in each
            // direction.
            for (int k = 0; k < 4; ++k)
                l[k] = uint16_t((uint32_t(a[size_t(c0) * 4 + size_t(k)]) + a[size_t(c1) * 4 + size_t(k)] +
                                 b[size_t(c0) * 4 + size_t(k)] + b[size_t(c1) * 4 + size_t(k)]) >>
                                2);
            MixLayerPixel(dst + size_t(x) * 4, l, LayerWeight(l[3], opacity, false), mode);
        }
    }
}

void CSEditView::DrawStandIn(PixelBuffer16& buffer, const CBVLayer& layer, const PixelBuffer16& picture,
                             double zoomFactor, int rowBegin, int rowEnd)
{
    const int w = buffer.width, h = buffer.height;
    if (!picture.pixels || !buffer.pixels || picture.width != w || picture.height != h || layer.opacity == 0) return;
    rowBegin = std::max(0, rowBegin);
    rowEnd = rowEnd < 0 ? h : std::min(rowEnd, h);
    const uint32_t opacity = layer.opacity;
    const uint8_t mode = layer.blendMode;
    // The picture is already at the buffer's scale, so no index tables are needed, but the weight
    // must follow the same zoom rule as DrawLayer.
    const bool magnified = zoomFactor >= 1.0;
    for (int y = rowBegin; y < rowEnd; ++y) {
        const uint16_t* l = picture.Row(y);
        uint16_t* dst = buffer.Row(y);
        for (int x = 0; x < w; ++x, l += 4, dst += 4) MixLayerPixel(dst, l, LayerWeight(l[3], opacity, magnified), mode);
    }
}

void CSEditView::Recompose()
{
    // Only a zoom or a scroll leaves the layer's pixels as they were.
    if (!viewOnlyRecompose_) histogramDue_ = true;
    // No base layer with pixels: the old picture must not stay on screen.
    if (!UpdateImageSize()) {
        FreeComposition();
        return;
    }
    int canvasW, canvasH;
    {
        CriticalLock d(document_->lock);
        canvasW = document_->width;
        canvasH = document_->height;
    }
    // The remembered width is 0 before the first composition, so that one never counts as a change
    // of size.
    if (rememberedCanvasWidth && (canvasW != rememberedCanvasWidth || canvasH != rememberedCanvasHeight)) {
        histogramDue_ = true;
        // A canvas turned a quarter (its sides swapped: a turn, or its undo)
        // is fitted to the view again; any other new size keeps the zoom.
        const bool turned = canvasW == rememberedCanvasHeight && canvasH == rememberedCanvasWidth;
        // Stored before the calls below, because they come back into Recompose. With the old size
        // still remembered, the difference would be found again and the calls would not end.
        rememberedCanvasWidth = canvasW;
        rememberedCanvasHeight = canvasH;
        if (turned) BestFit();  // recomposes
        else SetScrollOrigin(0, 0);  // recomposes
        return;
    }
    rememberedCanvasWidth = canvasW;
    rememberedCanvasHeight = canvasH;
    const Rect source = sourceRect;
    const int sw = source.Width(), sh = source.Height();
    if (sw <= 0 || sh <= 0) return;
    int w, h;
    PictureSize(source, zoom, w, h);
    const LayerStandIn* standIn = MatchingStandIn(source, zoom, w, h);
    {
        // w x h buffer pixels, centred in the canvas area's buffer pixels.
        const int d = Density();
        CriticalLock g(lock);
        // Centres in buffer pixels: an area 1000 units wide at density 2 has 2000 pixels, so a
        // picture 1500 wide starts 250 in.
        imagePixels = Rect::FromSize(canvasArea.left * d + (canvasArea.Width() * d - w) / 2,
                                     canvasArea.top * d + (canvasArea.Height() * d - h) / 2, w, h);
        imageRect = UnitsTouched(imagePixels, d);
    }
    PixelBuffer16 buffer;
    PixelBuffer8 fresh;
    if (!buffer.Create(w, h) || !fresh.Create(w, h)) return;
    bool hasSelection;
    {
        CriticalLock d(document_->lock);
        // Every layer's lock, bottom first, while the bands read them.
        std::vector<std::unique_lock<std::recursive_mutex>> held;
        std::vector<const CBVLayer*> shown;
        held.reserve(document_->layers.size());
        for (const CBVLayer* layer : document_->layers) {
            // Hidden layers are locked as well, since the visible flag and the pixels are read
            // under the layer's lock.
            held.emplace_back(layer->lock);
            if (layer->visible && layer->image.pixels) shown.push_back(layer);
        }
        ComposeLayers(buffer, shown, source, zoom, 0, &fresh, standIn);
        hasSelection = document_->GetSelectionMask() != nullptr;
    }
    // The 16-bit buffer takes 8 bytes a pixel and is no longer needed, so it goes before the
    // follow-up work.
    buffer.Free();
    {
        CriticalLock g(lock);
        // The picture was made without the sprite lock and is only moved in under it, so the
        // render thread waits briefly at most.
        composed = std::move(fresh);
    }
    if (hasSelection) BuildSelectionOutline();
    else {
        CriticalLock g(lock);
        outline.Free();
        selectionLargest = 0;
    }
    MakeFadedThumbnail();
    // The full count of a large layer is costly: an edition that counts
    // every pixel draws it again only when the pixels may have changed.
    if (histogramDue_ || !CurrentEdition().FullHistogram()) {
        DrawHistogram();
        histogramDue_ = false;
    }
    redraw_ = 1;
    PlaceSelectionToolbar();
    overlay.wholeDirty = 1;
    // A stand-in made for another zoom or part: the tool makes a new one.
    if (standIn_.layer && !standIn && tool_) tool_->OnViewMoved();
}

void CSEditView::InvalidateImageRect(const Rect& canvasRect)
{
    if (canvasRect.IsEmpty()) return;
    // Changes gather in one bounding rectangle until the refresh, so two distant strokes also
    // cover the rows between them. An empty pending rectangle is replaced, not joined.
    pendingRect_ = pendingRect_.IsEmpty() ? canvasRect : pendingRect_.Union(canvasRect);
    PostRefresh();
}

void CSEditView::RecomposeRect(const Rect& canvasRect)
{
    const Rect source = sourceRect;
    const int sw = source.Width(), sh = source.Height();
    int w, h;
    {
        CriticalLock g(lock);
        w = composed.width;
        h = composed.height;
    }
    int expectW, expectH;
    PictureSize(source, zoom, expectW, expectH);
    // Rows can be patched only into a picture made for the present size; anything else needs the
    // full composition.
    if (!document_ || !composed.pixels || sw <= 0 || sh <= 0 || w != expectW || h != expectH) {
        Recompose();
        return;
    }
    const Rect part = canvasRect.Intersect(source);
    if (part.IsEmpty()) return;
    // The picture rows that sample the rectangle's canvas rows, with two
    // rows to spare for the averaging below 100 %.
    const double perRow = double(h) / sh;
    // With 1000 image rows shown in 500 picture rows, canvas rows 100 to 120 map to 50 and 60, and
    // rows 48 to 62 are redone.
    const int rowBegin = std::max(0, static_cast<int>((part.top - source.top) * perRow) - 2);
    const int rowEnd = std::min(h, static_cast<int>((part.bottom - source.top) * perRow) + 3);
    if (rowBegin >= rowEnd) return;
    const LayerStandIn* standIn = MatchingStandIn(source, zoom, w, h);
    // Full size although only a band is used, so the rows and index tables agree with those of a
    // whole composition.
    PixelBuffer16 buffer;
    if (!buffer.Create(w, h)) {
        Recompose();
        return;
    }
    {
        CriticalLock d(document_->lock);
        std::vector<std::unique_lock<std::recursive_mutex>> held;
        held.reserve(document_->layers.size());
        FillCheckerboard(buffer, rowBegin, rowEnd);
        for (const CBVLayer* layer : document_->layers) {
            held.emplace_back(layer->lock);
            if (!layer->visible || !layer->image.pixels) continue;
            if (standIn && layer == standIn->layer) DrawStandIn(buffer, *layer, standIn->picture, zoom, rowBegin, rowEnd);
            else DrawLayer(buffer, *layer, source, zoom, rowBegin, rowEnd);
        }
    }
    {
        CriticalLock g(lock);
        // The lock was released since the size was read, so it is checked again before writing
        // into the picture.
        if (composed.width == w && composed.height == h)
            ConvertPixels16To8(buffer.Row(rowBegin), composed.Row(rowBegin), size_t(rowEnd - rowBegin) * size_t(w));
    }
    // The thumbnail and the histogram are left as they are here; FinishStrokeRefresh brings them
    // up to date once the stroke is over.
    redraw_ = 1;
    overlay.wholeDirty = 1;
}

void CSEditView::FinishStrokeRefresh()
{
    MakeFadedThumbnail();
    // Drawn whether or not histogramDue_ is set, because a stroke's partial updates do not set
    // that flag.
    DrawHistogram();
}
