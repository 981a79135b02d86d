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
#include "editor/tools/CTool.h"
#include "editor/tools/ToolCursors.h"
#include "platform/window/VirtualKeys.h"
#include "platform/system/WideString.h"
#include "ui/skin/CUIResource.h"
#include "ui/views/CSPicView.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/sprites/DeviceUnits.h"
#include "ui/window/CRenderWindow.h"

const double CSEditView::kZoomSteps[kZoomStepCount] = {0.1, 0.25, 0.333333333, 0.5, 0.66666666666, 1, 1.5, 2, 2.5,
                                                       3,   4,    5,           6,   7,             8, 9, 10,  20};
const double CSEditView::kMenuZooms[9] = {8, 4, 2, 1, 0.666667, 0.5, 0.333333, 0.25, 0.1};

namespace {

constexpr uint16_t kCheckerDark = 41120;
constexpr uint16_t kCheckerLight = 61680;
constexpr int kSelectionBarWidth = 80;
constexpr int kSelectionBarHeight = 20;
constexpr int kSelectionBarOpacity = 192;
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

bool Inside(const Rect& r, int x, int y) { return x >= r.left && y >= r.top && x < r.right && y < r.bottom; }

// For every buffer position i of n, the two layer positions it reads, or
// -1 for none: the position of i in the image less the layer's offset.
void BuildIndexTable(std::vector<int>& first, std::vector<int>& second, int n, int span, int sourceStart,
                     int layerOffset, int layerSize)
{
    first.assign(size_t(n), -1);
    second.assign(size_t(n), -1);
    for (int i = 0; i < n; ++i) {
        const double f = double(int64_t(i) * span) / n + sourceStart - double(layerOffset);
        int64_t p = static_cast<int64_t>(f);
        if (f < 0) p -= 1;
        if (p < 0) continue;
        if (p + 1 < layerSize) {
            first[size_t(i)] = int(p);
            second[size_t(i)] = int(p + 1);
        } else if (p < layerSize) {
            first[size_t(i)] = second[size_t(i)] = int(p);
        }
    }
}

}  // namespace

CSEditView::CSEditView()
{
    kind = SPK_INPUT | 1;
}

CSEditView::~CSEditView()
{
    for (CSprite* child : {static_cast<CSprite*>(&cursor), static_cast<CSprite*>(&overlay),
                           static_cast<CSprite*>(&hScroll), static_cast<CSprite*>(&vScroll),
                           static_cast<CSprite*>(&selectionBar), static_cast<CSprite*>(&toolbar)})
        RemoveChild(child);
    if (shownPanel_) RemoveChild(shownPanel_);
    ForgetView(this);  // the tools outlive every view
    if (!window) return;
    if (panning_) window->ReleaseSpriteCapture(this);
    for (CSMenu* menu : {&zoomMenu, &selectionMenu, &moreMenu}) {
        if (!menu->serial) continue;
        window->PopModal(menu);
        window->DetachLayer(menu);  // a member: gone right after this
    }
}

void CSEditView::Attach(CSEditPage* owner, CBVDoc* doc, int plugin)
{
    page_ = owner;
    document_ = doc;
    pluginMode_ = plugin;
}

int CSEditView::OnCreate()
{
    const int w = std::max(1, Width()), h = std::max(1, Height());
    if (!toolbar.Create(this, window, kToolbarId, 3, Rect(0, 0, w, kToolbarHeight))) return 0;
    AddChild(&toolbar);
    if (!selectionBar.Create(this, window, kSelectionBarId, 4,
                             Rect(0, 0, kSelectionBarWidth, kSelectionBarHeight)))
        return 0;
    selectionBar.Show(false);
    selectionBar.opacity = kSelectionBarOpacity;
    AddChild(&selectionBar);
    // The menus are popups of the window: made when they first open.
    zoomMenu.id = kZoomMenuId;
    selectionMenu.id = kSelectionMenuId;
    moreMenu.id = kMoreMenuId;
    if (!vScroll.Create(this, window, kVScrollId, 3, Rect(0, 0, kScrollBarSize, 100))) return 0;
    vScroll.Show(false);
    AddChild(&vScroll);
    if (!hScroll.Create(this, window, kHScrollId, 3, Rect(0, 0, 100, kScrollBarSize))) return 0;
    hScroll.Show(false);
    AddChild(&hScroll);
    if (!overlay.Create(this, window, kOverlayId, 2, Rect(0, kToolbarHeight, w, std::max(kToolbarHeight + 1, h))))
        return 0;
    AddChild(&overlay);
    if (!cursor.Create(this, window, kCursorId, 5, Rect(0, 0, 32, 32))) return 0;
    cursor.Show(false);
    AddChild(&cursor);
    return CreateToolbar();
}

int CSEditView::CreateToolbar()
{
    const CUIPainter& painter = UIResource().Painter();
    const int scale = painter.SkinScale();
    ImageList icons, selectionIcons;
    if (!icons.LoadStrip(painter.GetSkinPath(u"editview.png"), kIconFrame * scale) &&
        !icons.LoadStrip(painter.GetBasicPath(u"editview.png"), kIconFrame * scale))
        return 0;
    if (!selectionIcons.LoadStrip(painter.GetSkinPath(u"selection.png"), kSelectionIconFrame * scale) &&
        !selectionIcons.LoadStrip(painter.GetBasicPath(u"selection.png"), kSelectionIconFrame * scale))
        return 0;
    // Sprites are laid out in logical pixels: a high-density strip comes
    // down to them; the four zoom icons and frame 9 are half size.
    if (scale != 1 && (!icons.ResizeRange(kIconFrame, 0, icons.Count()) ||
                       !selectionIcons.ResizeRange(kSelectionIconFrame, 0, selectionIcons.Count())))
        return 0;
    if (!icons.ResizeRange(kSmallIcon, 0, 4) || (icons.Count() > 9 && !icons.ResizeRange(kSmallIcon, 9, 10)))
        return 0;
    // Bars that draw at device pixels show the strips of their density (the
    // panel enlarges the unit icons where a strip does not match).
    ImageList denseIcons, denseSelectionIcons;
    if (toolbar.density > 1) {
        const int d = toolbar.density;
        if (!painter.LoadSkinStrip(denseIcons, u"editview.png", kIconFrame, d) || denseIcons.Count() != icons.Count() ||
            !denseIcons.ResizeRange(kSmallIcon * d, 0, 4) ||
            (denseIcons.Count() > 9 && !denseIcons.ResizeRange(kSmallIcon * d, 9, 10)))
            denseIcons.Clear();
    }
    if (selectionBar.density > 1 &&
        (!painter.LoadSkinStrip(denseSelectionIcons, u"selection.png", kSelectionIconFrame, selectionBar.density) ||
         denseSelectionIcons.Count() != selectionIcons.Count()))
        denseSelectionIcons.Clear();

    struct Item {
        int id;
        const char16_t* tip;
        int frame;
        Rect rect;
        int shown;  // 0 always, 1 outside plug-in mode, 2 in plug-in mode only
    };
    static const Item kItems[] = {
        {kItemZoomIn, u"zoomin_panel", 0, Rect(1, 1, 20, 20), 0},
        {kItemZoomOut, u"zoomout_panel", 1, Rect(20, 1, 39, 20), 0},
        {kItemRealSize, u"realsize", 2, Rect(1, 20, 20, 39), 0},
        {kItemBestFit, u"bestfit", 3, Rect(20, 20, 39, 39), 0},
        {kItemSave, u"save", 4, Rect(50, 1, 89, 39), 1},
        {kItemWizard, u"wizard", 5, Rect(90, 1, 129, 39), 1},
        {kItemInfo, u"info", 6, Rect(130, 1, 169, 39), 1},
        {kItemAddImage, u"addimg", 8, Rect(170, 1, 209, 39), 1},
        {kItemPrint, u"printsingle", 10, Rect(210, 1, 249, 39), 1},
        {kItemPluginApply, u"pluginapply", 4, Rect(50, 1, 250, 39), 2},
    };
    const Edition& edition = CurrentEdition();
    // A bar item whose command the edition leaves out is there, greyed.
    auto leftOut = [&edition](int command) { return edition.OffersCommand(command) == CommandOffer::LeftOut; };
    StringTable& texts = UIResource().Table();
    for (const Item& item : kItems) {
        if ((item.shown == 1 && pluginMode_) || (item.shown == 2 && !pluginMode_)) continue;
        const char16_t* tip = texts.Lookup(item.tip);
        const char16_t* caption = item.id == kItemPluginApply ? tip : nullptr;
        const int right = item.id == kItemPluginApply ? edition.PluginApplyItemRight() : item.rect.right;
        if (!toolbar.AddItem(item.id, 1, caption, tip, icons.Get(item.frame), item.rect.left, item.rect.top, right,
                             item.rect.bottom, denseIcons.Get(item.frame)))
            return 0;
        if ((item.id == kItemWizard && leftOut(CMD_WIZARD)) || (item.id == kItemPrint && leftOut(CMD_PRINT)))
            toolbar.EnableItem(item.id, false);
        // So is one whose dialog the program has not registered.
        const int command = item.id == kItemWizard  ? CMD_WIZARD
                            : item.id == kItemPrint ? CMD_PRINT
                            : item.id == kItemInfo  ? CMD_PHOTO_INFO
                            : item.id == kItemSave  ? CMD_SAVE
                                                    : 0;
        if (command && !(page_ ? page_->HasItsDialog(command) : CommandHasItsDialog(command)))
            toolbar.EnableItem(item.id, false);
    }
    if (!toolbar.AddItem(kItemHistogram, 3, nullptr, nullptr, nullptr, 410, 1, 540, 39)) return 0;
    if (!toolbar.AddItem(kItemZoomLabel, 1, ZoomPercentText(zoom).c_str(), nullptr, nullptr, 540, 1, 600, 39))
        return 0;

    static const struct {
        int id;
        const char16_t* tip;
    } kSelectionItems[] = {{kItemDropSelection, u"seldel"},
                           {kItemFeather, u"selfeather"},
                           {kItemInpaint, u"seltoolinpaint"},
                           {kItemMoreMenu, u"selmore"}};
    const bool noInpaint = leftOut(CMD_SMART_ERASE_SELECTION);
    for (int i = 0; i < 4; ++i) {
        // Without the smart erase the item keeps the menu's name, greyed.
        const char16_t* tipKey = noInpaint && kSelectionItems[i].id == kItemInpaint ? u"selinpaint" : kSelectionItems[i].tip;
        if (!selectionBar.AddItem(kSelectionItems[i].id, 1, nullptr, texts.Lookup(tipKey), selectionIcons.Get(i),
                                  20 * i, 0, 20 * i + 20, 20, denseSelectionIcons.Get(i)))
            return 0;
    }
    if (noInpaint) selectionBar.EnableItem(kItemInpaint, false);
    if (!EditorDialogs().menuCatalogue) selectionBar.EnableItem(kItemMoreMenu, false);
    return 1;
}

void CSEditView::SetItemCaption(CPanelSprite& panel, int itemId, const std::u16string& text)
{
    CriticalLock g(panel.lock);
    PanelItem* item = panel.FindItem(itemId);
    if (!item) return;
    CopyStringTruncated(item->caption, PanelItem::kCaptionUnits, text.c_str());
    PixelBuffer8 rendered;
    if (UIResource().Painter().RenderText(item->caption, rendered, {}, 0, std::max(1, item->rect.Width() - 10)))
        item->captionImage = std::move(rendered);
    panel.wholeDirty = 1;
}

void CSEditView::SetPosition(int x, int y, int width, int height)
{
    PlaceParts(x, y, width, height);
    SetScrollOrigin(sourceRect.left, sourceRect.top);
}

void CSEditView::PlaceParts(int x, int y, int width, int height)
{
    CMessageSprite::SetPosition(x, y, width, height);
    if (toolbar.serial) {
        toolbar.SetPosition(0, 0, width, kToolbarHeight);
        {
            CriticalLock g(toolbar.lock);
            if (PanelItem* item = toolbar.FindItem(kItemZoomLabel)) item->rect = Rect(width - 79, 1, width - 1, 39);
            if (PanelItem* item = toolbar.FindItem(kItemHistogram)) item->rect = Rect(width - 210, 1, width - 80, 39);
        }
        toolbar.wholeDirty = 1;
    }
    canvasArea = Rect(0, kToolbarHeight, width, height);
    if (overlay.serial) overlay.SetPosition(0, kToolbarHeight, width, height - kToolbarHeight);
    if (hScroll.serial) hScroll.SetPosition(0, height - kScrollBarSize, width - kScrollBarSize, kScrollBarSize);
    if (vScroll.serial)
        vScroll.SetPosition(width - kScrollBarSize, kToolbarHeight, kScrollBarSize,
                            height - kToolbarHeight - kScrollBarSize);
    redraw_ = 1;
}

void CSEditView::PlaceFitted(int x, int y, int width, int height)
{
    PlaceParts(x, y, width, height);
    if (!UpdateImageSize()) {
        // Nothing to compose: the histogram shows empty.
        DrawHistogram();
        return;
    }
    // The composition draws the histogram (it is due on a new view).
    BestFit();
    if (document_ && document_->changed.exchange(0)) {
        panesRefresh_ = 1;
        PostRefresh();
    }
}

void CSEditView::Release(int flag)
{
    FreeComposition();
    CMessageSprite::Release(flag);
}

void CSEditView::FreeComposition()
{
    CriticalLock g(lock);
    composed.Free();
    outline.Free();
    selectionLargest = 0;
    redraw_ = 1;
}

int CSEditView::UpdateImageSize()
{
    imageWidth = imageHeight = 0;
    if (!document_) return 0;
    CriticalLock d(document_->lock);
    const CBVLayer* base = document_->GetLayer(0);
    if (!base) return 0;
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
    rowEnd = rowEnd < 0 ? buffer.height : std::min(rowEnd, buffer.height);
    for (int y = std::max(0, rowBegin); y < rowEnd; ++y) {
        uint16_t* p = buffer.Row(y);
        for (int x = 0; x < buffer.width; ++x, p += 4) {
            const uint16_t v = ((x ^ y) & 8) ? kCheckerDark : kCheckerLight;
            p[0] = p[1] = p[2] = v;
            p[3] = 65535;
        }
    }
}

void CSEditView::ComposeLayers(PixelBuffer16& buffer, const std::vector<const CBVLayer*>& layers, const Rect& source,
                               double zoomFactor, int threads, PixelBuffer8* picture)
{
    const bool convert = picture && picture->pixels && picture->width == buffer.width &&
                         picture->height == buffer.height;
    const int h = buffer.height;
    auto rows = [&](int begin, int end) {
        FillCheckerboard(buffer, begin, end);
        for (const CBVLayer* layer : layers) DrawLayer(buffer, *layer, source, zoomFactor, begin, end);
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
    auto band = [&](int index) {
        rows(int(int64_t(h) * index / bands), int(int64_t(h) * (index + 1) / bands));
    };
    std::vector<std::thread> helpers;
    helpers.reserve(size_t(bands - 1));
    for (int i = 1; i < bands; ++i) helpers.emplace_back(band, i);
    band(0);
    for (std::thread& t : helpers) t.join();
}

void CSEditView::DrawLayer(PixelBuffer16& buffer, const CBVLayer& layer, const Rect& source, double zoomFactor,
                           int rowBegin, int rowEnd)
{
    const PixelBuffer16& img = layer.image;
    const int w = buffer.width, h = buffer.height, sw = source.Width(), sh = source.Height();
    if (!img.pixels || !buffer.pixels || w <= 0 || h <= 0 || sw <= 0 || sh <= 0 || layer.opacity == 0) return;
    rowBegin = std::max(0, rowBegin);
    rowEnd = rowEnd < 0 ? h : std::min(rowEnd, h);
    std::vector<int> col0, col1, row0, row1;
    BuildIndexTable(col0, col1, w, sw, source.left, layer.x, img.width);
    // Rows before the layer's top edge read nothing, like columns.
    BuildIndexTable(row0, row1, h, sh, source.top, layer.y, img.height);
    const uint32_t opacity = layer.opacity;
    const uint8_t mode = layer.blendMode;
    if (zoomFactor >= 1.0) {
        for (int y = rowBegin; y < rowEnd; ++y) {
            if (row0[size_t(y)] < 0) continue;
            const uint16_t* src = img.Row(row0[size_t(y)]);
            uint16_t* dst = buffer.Row(y);
            for (int x = 0; x < w; ++x) {
                const int c = col0[size_t(x)];
                if (c < 0) continue;
                const uint16_t* l = src + size_t(c) * 4;
                const uint32_t weight = ((uint32_t(l[3]) >> 8) * opacity) / 255;
                if (!weight) continue;
                uint16_t blended[4] = {0, 0, 0, 0};
                BlendLayerPixel(dst + size_t(x) * 4, l, blended, mode);
                MixBlendedPixel(dst + size_t(x) * 4, blended, weight);
            }
        }
        return;
    }
    for (int y = rowBegin; y < rowEnd; ++y) {
        if (row0[size_t(y)] < 0) continue;
        const uint16_t* a = img.Row(row0[size_t(y)]);
        const uint16_t* b = img.Row(row1[size_t(y)]);
        uint16_t* dst = buffer.Row(y);
        for (int x = 0; x < w; ++x) {
            const int c0 = col0[size_t(x)];
            if (c0 < 0) continue;
            const int c1 = col1[size_t(x)];
            uint16_t l[4];
            for (int k = 0; k < 4; ++k)
                l[k] = uint16_t((uint32_t(a[size_t(c0) * 4 + size_t(k)]) + a[size_t(c1) * 4 + size_t(k)] +
                                 b[size_t(c0) * 4 + size_t(k)] + b[size_t(c1) * 4 + size_t(k)]) >>
                                2);
            const uint32_t weight = (uint32_t(l[3]) * opacity) / 65535;
            if (!weight) continue;
            uint16_t blended[4] = {0, 0, 0, 0};
            BlendLayerPixel(dst + size_t(x) * 4, l, blended, mode);
            MixBlendedPixel(dst + size_t(x) * 4, blended, weight);
        }
    }
}

void CSEditView::Recompose()
{
    // Only a zoom or a scroll leaves the layer's pixels as they were.
    if (!viewOnlyRecompose_) histogramDue_ = true;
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
    if (rememberedCanvasWidth && (canvasW != rememberedCanvasWidth || canvasH != rememberedCanvasHeight)) {
        histogramDue_ = true;
        rememberedCanvasWidth = canvasW;
        rememberedCanvasHeight = canvasH;
        SetScrollOrigin(0, 0);  // recomposes
        return;
    }
    rememberedCanvasWidth = canvasW;
    rememberedCanvasHeight = canvasH;
    const Rect source = sourceRect;
    const int sw = source.Width(), sh = source.Height();
    if (sw <= 0 || sh <= 0) return;
    int w = sw, h = sh;
    if (std::fabs(zoom - 1.0) > 1e-10) {
        w = std::max(1, static_cast<int>(sw * zoom + 0.5));
        h = std::max(1, static_cast<int>(sh * zoom + 0.5));
    }
    {
        // w x h buffer pixels, centred in the canvas area's buffer pixels.
        const int d = Density();
        CriticalLock g(lock);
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
            held.emplace_back(layer->lock);
            if (layer->visible && layer->image.pixels) shown.push_back(layer);
        }
        ComposeLayers(buffer, shown, source, zoom, 0, &fresh);
        hasSelection = document_->GetSelectionMask() != nullptr;
    }
    buffer.Free();
    {
        CriticalLock g(lock);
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
}

void CSEditView::InvalidateImageRect(const Rect& canvasRect)
{
    if (canvasRect.IsEmpty()) return;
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
    const int expectW = std::fabs(zoom - 1.0) > 1e-10 ? std::max(1, static_cast<int>(sw * zoom + 0.5)) : sw;
    const int expectH = std::fabs(zoom - 1.0) > 1e-10 ? std::max(1, static_cast<int>(sh * zoom + 0.5)) : sh;
    if (!document_ || !composed.pixels || sw <= 0 || sh <= 0 || w != expectW || h != expectH) {
        Recompose();
        return;
    }
    const Rect part = canvasRect.Intersect(source);
    if (part.IsEmpty()) return;
    // The picture rows that sample the rectangle's canvas rows, with two
    // rows to spare for the averaging below 100 %.
    const double perRow = double(h) / sh;
    const int rowBegin = std::max(0, static_cast<int>((part.top - source.top) * perRow) - 2);
    const int rowEnd = std::min(h, static_cast<int>((part.bottom - source.top) * perRow) + 3);
    if (rowBegin >= rowEnd) return;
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
            if (layer->visible && layer->image.pixels) DrawLayer(buffer, *layer, source, zoom, rowBegin, rowEnd);
        }
    }
    {
        CriticalLock g(lock);
        if (composed.width == w && composed.height == h)
            ConvertPixels16To8(buffer.Row(rowBegin), composed.Row(rowBegin), size_t(rowEnd - rowBegin) * size_t(w));
    }
    redraw_ = 1;
    overlay.wholeDirty = 1;
}

void CSEditView::FinishStrokeRefresh()
{
    MakeFadedThumbnail();
    DrawHistogram();
}

int CSEditView::SetScrollOrigin(int x, int y)
{
    if (!UpdateImageSize()) return 0;
    const double z = zoom > 0 ? zoom : 1.0;
    auto span = [z](int area) {
        const double s = area / z;
        return s <= 0 ? int64_t(0) : s >= 2e9 ? int64_t(2e9) : static_cast<int64_t>(s);
    };
    int64_t left = std::max(0, x), top = std::max(0, y);
    const int d = Density();
    int64_t right = left + span(canvasArea.Width() * d), bottom = top + span(canvasArea.Height() * d);
    if (right > imageWidth) {
        left = left < right - imageWidth ? 0 : left + imageWidth - right;
        right = imageWidth;
    }
    if (bottom > imageHeight) {
        top = top < bottom - imageHeight ? 0 : top + imageHeight - bottom;
        bottom = imageHeight;
    }
    sourceRect = Rect(int(left), int(top), int(right), int(bottom));
    if (toolbar.serial) SetItemCaption(toolbar, kItemZoomLabel, ZoomPercentText(zoom));
    viewOnlyRecompose_ = true;
    Recompose();
    viewOnlyRecompose_ = false;
    UpdateScrollBars();
    PlaceSelectionToolbar();
    return 1;
}

double CSEditView::FitZoom(int imageW, int imageH, int areaW, int areaH, int density, int margin)
{
    if (imageW <= 0 || imageH <= 0) return 1.0;
    // A margin split between both sides; an area smaller than that still
    // fits the image at a small positive zoom.
    const int d = std::max(1, density);
    const int m = std::max(0, margin);
    const int64_t aw = int64_t(std::max(1, areaW - m)) * d, ah = int64_t(std::max(1, areaH - m)) * d;
    double z = int64_t(imageH) * aw >= int64_t(imageW) * ah ? double(ah) / imageH : double(aw) / imageW;
    return std::min(z, 1.0);
}

Rect CSEditView::FittedImageRect(int viewW, int viewH, int imageW, int imageH, int density, int margin)
{
    if (imageW <= 0 || imageH <= 0) return {};
    const int d = std::max(1, density);
    const Rect canvas(0, kToolbarHeight, std::max(0, viewW), std::max(kToolbarHeight, viewH));
    const double z = FitZoom(imageW, imageH, canvas.Width(), canvas.Height(), d, margin);
    // As the composition sizes and centres the zoomed picture.
    int w = imageW, h = imageH;
    if (std::fabs(z - 1.0) > 1e-10) {
        w = std::max(1, static_cast<int>(imageW * z + 0.5));
        h = std::max(1, static_cast<int>(imageH * z + 0.5));
    }
    const Rect pixels = Rect::FromSize(canvas.left * d + (canvas.Width() * d - w) / 2,
                                       canvas.top * d + (canvas.Height() * d - h) / 2, w, h);
    return UnitsTouched(pixels, d);
}

void CSEditView::BestFit()
{
    if (!UpdateImageSize()) return;
    zoom = FitZoom(imageWidth, imageHeight, canvasArea.Width(), canvasArea.Height(), Density(),
                   CurrentEdition().EditViewFitMargin());
    SetScrollOrigin(0, 0);
}

double CSEditView::NextZoomStep(double z, bool zoomIn)
{
    if (zoomIn) {
        if (z < kZoomSteps[0]) return kZoomSteps[0];
        for (int i = 0; i < kChosenSteps; ++i)
            if (kZoomSteps[i] > z) return kZoomSteps[i];
        return z;
    }
    if (z > kZoomSteps[kChosenSteps - 1]) return kZoomSteps[kChosenSteps - 1];
    for (int i = kChosenSteps - 1; i >= 0; --i)
        if (kZoomSteps[i] < z) return kZoomSteps[i];
    return z;
}

void CSEditView::StepZoom(bool zoomIn, int imageX, int imageY)
{
    if (!UpdateImageSize()) return;
    const double next = NextZoomStep(zoom, zoomIn);
    if (next == zoom) return;
    zoom = next;
    const int d = Density();
    SetScrollOrigin(imageX - static_cast<int>(canvasArea.Width() * d / (2 * zoom)),
                    imageY - static_cast<int>(canvasArea.Height() * d / (2 * zoom)));
}

void CSEditView::SetZoom(double factor)
{
    if (factor == zoom || !(factor > 0) || !UpdateImageSize()) return;
    const int cx = sourceRect.left + sourceRect.Width() / 2, cy = sourceRect.top + sourceRect.Height() / 2;
    const double z0 = zoom;
    zoom = factor;
    SetScrollOrigin(cx - static_cast<int>(static_cast<int>((cx - sourceRect.left) * z0) / zoom),
                    cy - static_cast<int>(static_cast<int>((cy - sourceRect.top) * z0) / zoom));
}

SPoint CSEditView::ViewToImage(bool clamp, int x, int y) const
{
    Rect shown, pixels;
    {
        CriticalLock g(lock);
        shown = imageRect;
        pixels = imagePixels;
    }
    if (clamp && !Inside(shown, x, y)) return SPoint{0, 0};
    // The unit's first buffer pixel through the zoom.
    const int d = Density();
    SPoint p{static_cast<int>((int64_t(x) * d - pixels.left) / zoom + 0.5) + sourceRect.left,
             static_cast<int>((int64_t(y) * d - pixels.top) / zoom + 0.5) + sourceRect.top};
    if (clamp) {
        p.x = std::clamp(p.x, 0, std::max(0, sourceRect.right - 1));
        p.y = std::clamp(p.y, 0, std::max(0, sourceRect.bottom - 1));
    }
    return p;
}

void CSEditView::UpdateScrollBars()
{
    auto update = [](CSScrollBar& bar, bool shown, int range, int pageSize, int pos) {
        if (!bar.serial) return;
        if (shown) {
            bar.rangeMin = 0;
            bar.rangeMax = range;
            bar.page = pageSize;
            bar.position = pos;
            bar.wholeDirty = 1;
        }
        bar.Show(shown);
    };
    // Without a tool the edition may pan by dragging alone.
    const bool bars = hasTool || !CurrentEdition().ScrollBarsOnlyWithTool();
    update(hScroll, bars && sourceRect.Width() < imageWidth, imageWidth, sourceRect.Width(), sourceRect.left);
    update(vScroll, bars && sourceRect.Height() < imageHeight, imageHeight, sourceRect.Height(), sourceRect.top);
}

std::u16string CSEditView::ZoomPercentText(double z)
{
    return FromUtf8(std::to_string(static_cast<int>(z * 100 + 0.5)) + "%");
}

void CSEditView::ShowZoomMenu()
{
    if (!window) return;
    FillZoomMenu(zoomMenu);
    const SPoint corner = PointToWindow(SPoint{canvasArea.right, canvasArea.top});
    window->PopupMenu(&zoomMenu, true, false, this, corner.x, corner.y);
}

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
        const CBVLayer* active = document_->GetActiveLayer();
        if (active) {
            CriticalLock l(active->lock);
            pic = HistogramPicture(&active->image, kToolbarHeight - 2, CurrentEdition().FullHistogram());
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

void CSEditView::PlaceSelectionToolbar()
{
    if (!selectionBar.serial) return;
    bool show = false;
    int x = 0, y = 0;
    // The bar shows with no tool or a selection tool.
    const bool selectionTool = tool_ && tool_->GetKind() == CTool::kSelectionKind;
    if (document_ && (!hasTool || selectionTool)) {
        int x0 = -1, y0 = -1;
        {
            CriticalLock d(document_->lock);
            const MaskBuffer8* mask = document_->GetSelectionMask();
            if (mask) {
                int minX = mask->width;
                for (int r = 0; r < mask->height; ++r) {
                    const uint8_t* row = mask->Row(r);
                    for (int c = 0; c < std::min(minX, mask->width); ++c)
                        if (row[c]) {
                            minX = c;
                            if (y0 < 0) y0 = r;
                            break;
                        }
                }
                if (y0 >= 0) x0 = minX;
            }
        }
        if (x0 >= 0 && y0 >= 0) {
            Rect shown;
            {
                CriticalLock g(lock);
                shown = imagePixels;
            }
            const int d = Density();
            x = UnitOfPixel(static_cast<int64_t>((x0 - sourceRect.left) * zoom + shown.left), d);
            y = UnitOfPixel(static_cast<int64_t>((y0 - sourceRect.top) * zoom + shown.top), d);
            if (Inside(canvasArea, x, y - kSelectionBarHeight)) {
                y -= kSelectionBarHeight;
                show = true;
            } else if (Inside(canvasArea, x, y)) {
                show = true;
            }
        }
    }
    if (show) {
        selectionBar.SetPosition(x, y, kSelectionBarWidth, kSelectionBarHeight);
        selectionBar.opacity = kSelectionBarOpacity;
    }
    selectionBar.Show(show);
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

int CSEditView::Draw(uint32_t tick)
{
    if (!composed.pixels) {
        wholeRefresh_ = 1;
        PostRefresh();
        return 0;
    }
    if (document_ && document_->changed.exchange(0)) {
        wholeRefresh_ = 1;
        PostRefresh();
    }
    const uint32_t second = tick / 1000;
    const bool newSecond = second != lastSecond_;
    lastSecond_ = second;
    if (!backBuffer.pixels) return 0;
    const bool ants = outline.pixels && selectionLargest >= 2;
    if (redraw_.exchange(0) || wholeDirty) {
        std::memset(backBuffer.pixels, 0, backBuffer.size);
        AlphaBlendImage(backBuffer, composed, imagePixels.left, imagePixels.top, 1, 256);
        if (ants) DrawSelectionOutline();
        InvalidateAll();
        return 1;
    }
    if (newSecond && ants) {
        const Rect& p = imagePixels;
        FillRect(backBuffer, p.left, p.top, p.right, p.bottom, 0, 0);
        AlphaBlendImage(backBuffer, composed, p.left, p.top, 1, 256);
        DrawSelectionOutline();
        InvalidateRect(imageRect);
        return 1;
    }
    return 0;
}

void CSEditView::PostRefresh()
{
    if (!refreshPosted_.exchange(1)) PostSpriteMessage(SPM_EDIT_REFRESH, 0, 0, this);
}

// What the tool bar's items do; `noTool` items first select no tool.
namespace {
enum class ToolbarAction { ZoomIn, ZoomOut, BestFit, RealSize, Save, Info, Wizard, AddImage, Print, ZoomMenu,
                           PluginApply, Drop, Feather, Inpaint, More };
struct ToolbarRow {
    int id;
    ToolbarAction action;
    bool noToolFirst;
    bool noToolAfter;
};
constexpr ToolbarRow kToolbarRows[] = {
    {CSEditView::kItemZoomIn, ToolbarAction::ZoomIn, false, false},
    {CSEditView::kItemZoomOut, ToolbarAction::ZoomOut, false, false},
    {CSEditView::kItemBestFit, ToolbarAction::BestFit, false, false},
    {CSEditView::kItemRealSize, ToolbarAction::RealSize, false, false},
    {CSEditView::kItemSave, ToolbarAction::Save, true, false},
    {CSEditView::kItemInfo, ToolbarAction::Info, true, false},
    {CSEditView::kItemWizard, ToolbarAction::Wizard, false, true},
    {CSEditView::kItemAddImage, ToolbarAction::AddImage, true, false},
    {CSEditView::kItemPrint, ToolbarAction::Print, true, false},
    {CSEditView::kItemZoomLabel, ToolbarAction::ZoomMenu, false, false},
    {CSEditView::kItemPluginApply, ToolbarAction::PluginApply, false, false},
    {CSEditView::kItemDropSelection, ToolbarAction::Drop, false, false},
    {CSEditView::kItemFeather, ToolbarAction::Feather, false, false},
    {CSEditView::kItemInpaint, ToolbarAction::Inpaint, false, false},
    {CSEditView::kItemMoreMenu, ToolbarAction::More, false, false},
};

// Key-down codes a tool gets (with 1): 0-15, 18-26, 28-31, 35-40, 45, 46.
// Shift and Ctrl go to its modifier handler, Esc drops it; Space, Page Up
// and Down, 41-44 and the letters go nowhere.
constexpr bool ToolTakesKey(uint32_t key)
{
    return key <= 15 || (key >= 18 && key <= 26) || (key >= 28 && key <= 31) || (key >= 35 && key <= 40) ||
           key == 45 || key == 46;
}

constexpr intptr_t kCmdSmartEraseSelection = 16005;
constexpr intptr_t kCmdDeleteSelection = 16009;
constexpr int kAutoScrollMargin = 15;
constexpr uint32_t kAutoScrollPeriodMs = 100;
}  // namespace

void CSEditView::OnToolbarButton(int itemId)
{
    const ToolbarRow* row = nullptr;
    for (const ToolbarRow& r : kToolbarRows)
        if (r.id == itemId) row = &r;
    if (!row) return;
    const bool onBar = toolbar.FindItem(itemId) != nullptr || selectionBar.FindItem(itemId) != nullptr;
    if (!onBar) return;
    if (row->noToolFirst) SelectNoTool();
    const int cx = sourceRect.left + sourceRect.Width() / 2, cy = sourceRect.top + sourceRect.Height() / 2;
    switch (row->action) {
    case ToolbarAction::ZoomIn: StepZoom(true, cx, cy); break;
    case ToolbarAction::ZoomOut: StepZoom(false, cx, cy); break;
    case ToolbarAction::BestFit: BestFit(); break;
    case ToolbarAction::RealSize:
        zoom = 1.0;
        SetScrollOrigin(0, 0);
        break;
    case ToolbarAction::Save: ShowSaveDialog(); break;
    case ToolbarAction::Info: ShowExifInfo(); break;
    case ToolbarAction::Wizard: RunWizard(); break;
    case ToolbarAction::AddImage: AddImageAsLayer(); break;
    case ToolbarAction::Print: ShowSinglePrintDialog(); break;
    case ToolbarAction::ZoomMenu: ShowZoomMenu(); break;
    case ToolbarAction::PluginApply:
        if (page_) page_->ReturnPluginImage();
        break;
    case ToolbarAction::Drop:
        if (window) window->HideControlTip();
        DropSelection();
        break;
    case ToolbarAction::More: ShowMoreMenu(); break;
    case ToolbarAction::Feather:
        if (page_) page_->FeatherSelection();
        break;
    case ToolbarAction::Inpaint: SmartEraseSelection(document_ ? document_->GetSelectionMask() : nullptr); break;
    }
    if (row->noToolAfter) SelectNoTool();
    toolbar.pressed = -1;
    toolbar.wholeDirty = 1;
}

int CSEditView::OnSpriteMessage(const SpriteMessage& msg)
{
    // Messages of the tool's options panel (or its children) and the
    // progress of the run a tool started go to that tool first.
    if (tool_ && IsRegisteredTool(tool_) && tool_->optionsPanel && msg.sender) {
        const CSprite* panel = tool_->optionsPanel.get();
        bool fromPanel = msg.sender == panel;
        if (!fromPanel) {
            CriticalLock g(panel->lock);
            for (const CSprite* child : panel->children) fromPanel |= child == msg.sender;
        }
        if (fromPanel) {
            tool_->OnPanelMessage(msg);
            return CMessageSprite::OnSpriteMessage(msg);
        }
    }
    if (msg.id == static_cast<int32_t>(SPM_PROGRESS) && !msg.sender) {
        if (CTool* owner = runOwner_) {
            if (msg.wParam >= 1000) runOwner_ = nullptr;  // the completion: the run is over
            if (IsRegisteredTool(owner)) owner->OnPanelMessage(msg);
        }
        return CMessageSprite::OnSpriteMessage(msg);
    }
    const bool fromV = msg.sender == &vScroll, fromH = msg.sender == &hScroll;
    switch (msg.id) {
    case SPM_SCROLL_BACK:
    case SPM_SCROLL_FORWARD:
        if (fromV || fromH) {
            const int step = static_cast<int>(16 * Density() / zoom) * (msg.id == SPM_SCROLL_BACK ? -1 : 1);
            SetScrollOrigin(sourceRect.left + (fromH ? step : 0), sourceRect.top + (fromV ? step : 0));
        }
        break;
    case SPM_SCROLL_POSITION:
        if (fromH) SetScrollOrigin(hScroll.position, sourceRect.top);
        if (fromV) SetScrollOrigin(sourceRect.left, vScroll.position);
        break;
    case SPM_MENU_COMMAND:
        if (msg.wParam == 1) BestFit();
        else if (msg.wParam >= 2 && msg.wParam <= 10) SetZoom(kMenuZooms[msg.wParam - 2]);
        else if (msg.wParam == kCmdDeleteSelection) DeleteSelection();
        else if (msg.wParam == kCmdSmartEraseSelection)
            SmartEraseSelection(document_ ? document_->GetSelectionMask() : nullptr);
        else if (page_ && page_->RunSelectionCommand(static_cast<int>(msg.wParam))) break;
        else if (tool_ && IsRegisteredTool(tool_)) tool_->OnPanelMessage(msg);
        break;
    case SPM_PANEL_CLICK:
        if (msg.sender == &toolbar || msg.sender == &selectionBar) OnToolbarButton(static_cast<int>(msg.wParam));
        break;
    case SPM_EDIT_REFRESH: {
        refreshPosted_ = 0;
        const Rect part = pendingRect_;
        pendingRect_ = Rect();
        const bool whole = wholeRefresh_.exchange(0) != 0;
        // A refresh for the panes alone leaves the composition as it is.
        const bool panesOnly = panesRefresh_.exchange(0) != 0 && !whole && part.IsEmpty();
        if (!panesOnly) {
            if (whole || part.IsEmpty()) Recompose();
            else RecomposeRect(part);
        }
        if (page_) {
            page_->RefreshLayerPane();
            page_->maskPage.RefreshList();
            page_->maskPage.UpdateButtons();
        }
        break;
    }
    default: break;
    }
    return CMessageSprite::OnSpriteMessage(msg);
}

// ---------------------------------------------------------------- tools

void CSEditView::SetTool(CTool* newTool)
{
    tool_ = newTool;
    hasTool = newTool ? 1 : 0;
    overlay.SetContent(nullptr, newTool);
    if (shownPanel_) {
        RemoveChild(shownPanel_);
        shownPanel_->Show(false);
        shownPanel_->parent = nullptr;  // the view may go before the panel
        shownPanel_ = nullptr;
    }
    if (newTool) {
        newTool->view = this;
        if (overlay.serial) {
            overlay.Show(true);
            overlay.wholeDirty = 1;
        }
        if (cursor.serial) {
            cursor.Show(true);
            cursor.wholeDirty = 1;
        }
        if (IsRegisteredTool(newTool) && newTool->optionsPanel) {
            CMessageSprite* panel = newTool->optionsPanel.get();
            panel->parent = this;
            AddChild(panel);
            panel->SetPosition(300, 0, 400, kToolbarHeight);
            panel->Show(true);
            shownPanel_ = panel;
        }
    } else {
        for (CSprite* s : {static_cast<CSprite*>(&overlay), static_cast<CSprite*>(&cursor)}) {
            if (!s->serial) continue;
            s->Show(false);
            s->InvalidateAll();
        }
    }
    UpdateScrollBars();
    redraw_ = 1;
}

void CSEditView::SelectNoTool()
{
    if (page_) page_->toolPage.SelectTool(nullptr);
    else if (tool_ && !tool_->IsBusy()) {
        if (tool_->GetKind() > 9999) tool_->Deactivate();
        SetTool(nullptr);
    }
}

Rect CSEditView::ImageRect() const
{
    CriticalLock g(lock);
    return imageRect;
}

Rect CSEditView::ImagePixels() const
{
    CriticalLock g(lock);
    return imagePixels;
}

bool CSEditView::SpaceHeld() const
{
    if (!CurrentEdition().EditViewSpacePans()) return false;
    return window && window->IsKeyHeld(VK_SPACE);
}

bool CSEditView::ToolMayTake(int x, int y)
{
    if (!tool_ || SpaceHeld()) return false;
    return tool_->captured || !ChildFromPoint(x, y);
}

void CSEditView::AutoScroll(int x, int y)
{
    if (!HasImage() || SourceCoversImage()) return;
    WindowBackend* backend = window ? window->Backend() : nullptr;
    const uint32_t now = backend ? backend->NowMs() : 0;
    // One step per period of the window's clock: the UI thread never waits.
    if (autoScrolled_ && now - lastAutoScroll_ < kAutoScrollPeriodMs) return;
    const Rect shown = ImagePixels();
    int left = sourceRect.left, top = sourceRect.top;
    if (sourceRect.Width() < imageWidth) {
        const int step = static_cast<int>((shown.Width() / 6) / zoom);
        if (x < canvasArea.left + kAutoScrollMargin && sourceRect.left > 0) left -= step;
        else if (x > canvasArea.right - kAutoScrollMargin && sourceRect.right < imageWidth) left += step;
    }
    if (sourceRect.Height() < imageHeight) {
        const int step = static_cast<int>((shown.Height() / 6) / zoom);
        if (y < canvasArea.top + kAutoScrollMargin && sourceRect.top > 0) top -= step;
        else if (y > canvasArea.bottom - kAutoScrollMargin && sourceRect.bottom < imageHeight) top += step;
    }
    if (left == sourceRect.left && top == sourceRect.top) return;
    SetScrollOrigin(left, top);
    lastAutoScroll_ = now;
    autoScrolled_ = true;
}

int CSEditView::IsOverScrollBar(int x, int y)
{
    for (const CSScrollBar* bar : {&vScroll, &hScroll}) {
        if (!bar->serial || !bar->visible) continue;
        if (bar->parent && !bar->parent->visible) continue;
        if (Inside(bar->GetRect(), x, y)) return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- input

int CSEditView::OnMouseWheel(int x, int y, int delta)
{
    // The tool never sees the wheel.
    if (!ChildFromPoint(x, y) && !panning_ && delta != 0 && HasImage()) {
        if (Inside(ImageRect(), x, y)) {
            const SPoint p = ViewToImage(true, x, y);
            StepZoom(delta > 0, p.x, p.y);
            OnSetCursor(x, y);
            return 1;
        }
    }
    return CMessageSprite::OnMouseWheel(x, y, delta);
}

void CSEditView::UpdatePan(int x, int y)
{
    const Rect shown = ImagePixels();
    const int d = Density();
    SetScrollOrigin(panAnchor_.x - static_cast<int>((int64_t(x) * d - shown.left) / zoom + 0.5),
                    panAnchor_.y - static_cast<int>((int64_t(y) * d - shown.top) / zoom + 0.5));
}

int CSEditView::OnMouseMove(int x, int y, uint32_t flags)
{
    const int cx = x - canvasArea.left, cy = y - canvasArea.top;
    // A running pan keeps the pointer until the release, Space or not.
    if (!panning_ && ToolMayTake(x, y)) {
        bool cursorImage;
        {
            CriticalLock g(cursor.lock);
            cursorImage = cursor.image != nullptr;
        }
        if (cursorImage) {
            ShowProgramCursor(window, kToolDrawsCursor);
            cursor.Show(true);
            cursor.MoveTo(x, y);
        }
        if (window) window->SetFocusSprite(this, 0);
        if (flags == 0) buttonDown = 0;
        if (tool_->OnMouseMove(buttonDown, lastPoint.x, lastPoint.y, cx, cy)) {
            lastPoint = SPoint{cx, cy};
            return 1;
        }
    }
    if (cursor.serial && cursor.visible) cursor.Show(false);
    lastPoint = SPoint{cx, cy};
    if (panning_ && !ChildFromPoint(x, y)) {
        UpdatePan(x, y);
        OnSetCursor(x, y);
        return 1;
    }
    return CMessageSprite::OnMouseMove(x, y, flags);
}

int CSEditView::OnLButtonDown(int x, int y, uint32_t flags)
{
    if (!panning_ && ToolMayTake(x, y)) {
        buttonDown = 1;
        lastPoint = SPoint{x - canvasArea.left, y - canvasArea.top};
        if (tool_->OnButtonDown(1, lastPoint.x, lastPoint.y, flags)) return 1;
    }
    const bool overChild = ChildFromPoint(x, y) != nullptr;
    if (!overChild && window) window->SetFocusSprite(this, 0);  // Delete and the tool keys come here
    if (!overChild && (!tool_ || SpaceHeld()) && HasImage() && Inside(ImageRect(), x, y) && !SourceCoversImage() &&
        !panning_ && window) {
        window->SetSpriteCapture(this);
        panning_ = 1;
        panAnchor_ = ViewToImage(true, x, y);
        return 1;
    }
    if (flags & kCapturedFlag) return 0;
    return CMessageSprite::OnLButtonDown(x, y, flags);
}

int CSEditView::OnLButtonUp(int x, int y, uint32_t flags)
{
    buttonDown = 0;
    // The release that ends a pan belongs to the pan, even when Space went
    // up meanwhile.
    if (panning_) {
        panning_ = 0;
        if (window) window->ReleaseSpriteCapture(this);
        return 1;
    }
    if (ToolMayTake(x, y) && tool_->OnButtonUp(1, x - canvasArea.left, y - canvasArea.top, flags)) return 1;
    if (flags & kCapturedFlag) return 0;
    return CMessageSprite::OnLButtonUp(x, y, flags);
}

int CSEditView::OnRButtonDown(int x, int y, uint32_t flags)
{
    // Space does not matter for the right button.
    if (tool_ && (tool_->captured || !ChildFromPoint(x, y)) &&
        tool_->OnButtonDown(0, x - canvasArea.left, y - canvasArea.top, flags))
        return 1;
    if (flags & kCapturedFlag) return 0;
    return CMessageSprite::OnRButtonDown(x, y, flags);
}

int CSEditView::OnLButtonDblClk(int x, int y, uint32_t flags)
{
    // Double clicks reach the tool only, never the view's children.
    if (tool_ && (tool_->captured || !ChildFromPoint(x, y)))
        tool_->OnDoubleClick(1, x - canvasArea.left, y - canvasArea.top, flags);
    return 1;
}

int CSEditView::OnKeyDown(uint32_t key, int, uint32_t)
{
    if (!tool_) {
        if (key != VK_DELETE) return 0;
        PostSpriteMessage(SPM_MENU_COMMAND, kCmdDeleteSelection, 0, this);
        return 1;
    }
    if (key == VK_SHIFT || key == VK_CONTROL) {
        tool_->OnModifierKey(key);
        return 1;
    }
    if (key == VK_ESCAPE) {
        // A tool may cancel what it is doing first (the crop tool drops its
        // frame); otherwise Esc selects no tool.
        if (!tool_->OnKey(key, 1)) SelectNoTool();
        return 1;
    }
    if (key == VK_SPACE) {
        OnSetCursor(Width() / 2, Height() / 2);
        return 1;
    }
    if (!ToolTakesKey(key)) return 0;
    const int taken = tool_->OnKey(key, 1);
    if (!taken && key == VK_DELETE) PostSpriteMessage(SPM_MENU_COMMAND, kCmdDeleteSelection, 0, this);
    return 1;
}

int CSEditView::OnKeyUp(uint32_t key, uint32_t)
{
    if (!tool_) return 0;
    if (key == VK_SHIFT || key == VK_CONTROL) {
        tool_->OnModifierKey(key);
        return 1;
    }
    if (key == VK_SPACE) {
        OnSetCursor(Width() / 2, Height() / 2);
        return 1;
    }
    return 0;
}

int CSEditView::OnChar(uint32_t character, int, uint32_t)
{
    if (!tool_ || character < 32) return 0;
    tool_->OnKey(character, 0);
    return 1;
}

void CSEditView::OnCaptureReleased()
{
    panning_ = 0;
    if (tool_) tool_->OnCaptureLost();
}

int CSEditView::OnSetCursor(int x, int y)
{
    if (ToolMayTake(x, y)) return 1;  // the tool sets its own
    if ((!tool_ || SpaceHeld()) && !ChildFromPoint(x, y) && HasImage() && !SourceCoversImage() &&
        Inside(ImageRect(), x, y) && window) {
        window->SetHandCursor();
        return 1;
    }
    if (CMessageSprite::OnSetCursor(x, y)) return 1;
    if (window) window->SetArrowCursor();
    return 1;
}

