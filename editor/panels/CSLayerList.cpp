/*
 * Shows the document's layers as rows, topmost first, and turns mouse input on a row into changes
 * of visibility, opacity, blend mode and order. Refresh copies what a row shows from the layer
 * into its CLayerNode, and DrawRow paints from that copy under the list lock, without reading the
 * layer. LayoutLayerRow is shared by painting and hit testing, so both agree on where each part
 * lies. Changes set the layer first, then go through Step into the history; a reorder is handed to
 * moveLayer instead. A mouse press is tracked by press_ and moving_ until its release.
 */
#include "editor/panels/CSLayerList.h"

#include <algorithm>
#include <chrono>

#include "core/document/CBVDoc.h"
#include "core/pixels/ColorTables.h"
#include "core/history/EditHistory.h"
#include "core/pixels/ImageList.h"
#include "platform/system/WideString.h"
#include "editor/page/EditorMenus.h"
#include "platform/clipboard/Clipboard.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/skin/UITextOr.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

// The frame in LayoutLayerRow is 42 pixels a side, which leaves one pixel of border around a
// thumbnail of this size.
constexpr int kThumbSide = 40;
constexpr uint32_t kFrameColour = 0x808080;
constexpr uint32_t kTextColour = 0xDCDCDC;
constexpr uint32_t kBlendColour = 0xC8C8C8;
constexpr uint32_t kBarFill = 0xC0C0C0;
constexpr int kBlendMenuNumber = 25;
// A menu command is this base plus the blend code: 23005 sets code 5.
constexpr int kBlendCommandBase = 23000;

uint64_t SteadyMs()
{
    // A steady clock, so that a change of the system time cannot upset the interval between
    // thumbnails.
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// A skin image in logical pixels (a high-density one comes down to its size).
bool LoadSkinImage(PixelBuffer8& out, const char16_t* name)
{
    const CUIPainter& painter = UIResource().Painter();
    ImageList list;
    // The skin's own image is preferred; the basic one is the fallback, and only the lack of both
    // fails.
    if (!list.AppendFile(painter.GetSkinPath(name)) && !list.AppendFile(painter.GetBasicPath(name))) return false;
    const int scale = painter.SkinScale();
    if (scale != 1 && !list.ResizeRange(list.Get(0)->width / scale, 0, 1)) return false;
    return out.CopyFrom(*list.Get(0)) != 0;
}

}  // namespace

LayerRowLayout LayoutLayerRow(int top, int width, bool bottom)
{
    // The result is in the coordinates of top: DrawRow passes the scrolled position, HotPartAt the
    // unscrolled one, and the opacity code passes 0 because it needs only x. At width 200 the
    // blend field spans 80 to 184 and its arrow takes the next 16 pixels. For the bottom row the
    // field and bar stay empty, which HotPartAt tests for.
    LayerRowLayout l;
    l.thumbFrame = Rect(4, top + 4, 46, top + 46);
    l.eyeBox = Rect(50, top + 5, 70, top + 21);
    if (!bottom) {
        l.blendField = Rect(80, top + 5, std::max(80, width - 16), top + 21);
        l.opacityBar = Rect(50, top + 21, 145, top + 29);
    }
    l.name = SPoint{50, bottom ? top + 25 : top + 33};
    return l;
}

int OpacityFromBarPoint(const Rect& bar, int x)
{
    const int span = bar.right - bar.left;
    if (span <= 0) return 0;
    // With the bar from 50 to 145, x = 97 gives 47 * 255 / 95 = 126. x = 144 gives only 252; full
    // opacity needs 145 or more, which the wider grab zone in HotPartAt lets the pointer reach.
    // Points beyond either end are clamped.
    return std::clamp((x - bar.left) * 255 / span, 0, 255);
}

const char16_t* BlendModeNameKey(int code)
{
    // A code without its own case is shown under the normal name.
    switch (code) {
    case 1: return u"bmdarken";
    case 2: return u"bmlighten";
    case 5: return u"bmmul";
    case 6: return u"bmscreen";
    case 7: return u"bmoverlay";
    case 8: return u"bmhardlight";
    case 9: return u"bmsoftlight";
    case 10: return u"bmdif";
    default: return u"bmnormal";
    }
}

bool BuildLayerThumbnail(const CBVLayer& layer, int W, int H, PixelBuffer8& out)
{
    if (W <= 0 || H <= 0) return false;
    // At least one pixel a side, however long the panorama.
    const int tw = W > H ? kThumbSide : std::max(1, int(int64_t(W) * kThumbSide / H));
    // A canvas of 4000 by 2000 gives 40 by 20. One of 4000 by 50 would come to 0 rows, hence the
    // minimum of 1.
    const int th = W > H ? std::max(1, int(int64_t(H) * kThumbSide / W)) : kThumbSide;
    PixelBuffer16 thumb;
    if (!thumb.Create(tw, th)) return false;
    {
        // Held for the whole sampling loop, so that the layer's image cannot be replaced by code
        // that takes the same lock.
        CriticalLock g(layer.lock);
        const PixelBuffer16& img = layer.image;
        for (int j = 0; j < th; ++j) {
            for (int i = 0; i < tw; ++i) {
                // Thumbnail pixel to canvas to layer: with W = 4000 and tw = 40, column 10 is
                // canvas x 1000, and a layer placed at x = 200 is read at 800. The thumbnail thus
                // shows the layer where it lies on the canvas, not cropped to itself.
                const int64_t x = int64_t(i) * W / tw - layer.x, y = int64_t(j) * H / th - layer.y;
                uint64_t sum[4] = {0, 0, 0, 0};
                int n = 0;
                // The two bits of k walk a 2 by 2 block. Pixels outside the layer are left out and
                // n counts the rest, so an edge is averaged over real pixels only; n = 0 shows the
                // checkerboard.
                for (int k = 0; k < 4; ++k) {
                    const int64_t sx = x + (k & 1), sy = y + (k >> 1);
                    if (!img.HasPixels() || sx < 0 || sy < 0 || sx >= img.width || sy >= img.height) continue;
                    const uint16_t* p = img.At(int32_t(sx), int32_t(sy));
                    for (int c = 0; c < 4; ++c) sum[c] += p[c];
                    ++n;
                }
                const uint16_t grey = ((i / 5 + j / 5) % 2 == 0) ? 30000 : 60000;
                uint16_t* d = thumb.At(i, j);
                const uint64_t a = n ? sum[3] / n : 0;
                for (int c = 0; c < 3; ++c) {
                    const uint64_t colour = n ? sum[c] / n : 0;
                    const uint64_t m = a >> 8;
                    // Mixes the colour over the grey with an 8-bit alpha. Alpha 32768 gives m =
                    // 128, so colour 40000 over grey 30000 becomes 35000. m = 255 is taken as
                    // opaque, since dividing by 256 would otherwise let a trace of the grey
                    // through.
                    d[c] = a < 256 ? grey
                           : m == 255 ? uint16_t(colour)
                                      : uint16_t((m * colour + uint64_t(grey) * (256 - m)) >> 8);
                }
                d[3] = 65535;
            }
        }
    }
    PixelBuffer8 eight;
    if (!eight.Create(tw, th)) return false;
    ConvertImage16To8(thumb, eight);
    // out is written only here, so a failure leaves the caller's image as it was.
    out = std::move(eight);
    return true;
}

CSLayerList::CSLayerList() { rowHeight = kRowHeight; }

CSLayerList::~CSLayerList() = default;

int CSLayerList::OnCreate()
{
    if (!CFlatSimpleList::OnCreate()) return 0;
    // LayoutLayerRow uses fixed offsets within a row, so the row height must be kRowHeight before
    // anything is drawn or hit.
    rowHeight = kRowHeight;
    if (!LoadSkinImage(eyeImage, u"eye.png") || !LoadSkinImage(arrowImage, u"right.png")) return 0;
    return 1;
}

void CSLayerList::Release(int flag)
{
    blendMenu.Withdraw();  // a released list may stay alive a while: its open menu goes now
    blendMenu.Release(0);
    CFlatSimpleList::Release(flag);
}

bool CSLayerList::Refresh()
{
    if (!document) return false;
    const uint64_t now = clock ? clock() : SteadyMs();
    const int count = document->LayerCount();
    // The rows stay when they still name the same layers in the same order;
    // then only what they show is brought up to date.
    bool same;
    {
        CriticalLock g(lock);
        // Equal counts are checked first, which keeps the index in the loop valid. Ids are
        // compared rather than names, so a rename keeps the row and its thumbnail.
        same = static_cast<int>(items.children.size()) == count;
        for (int r = 0; same && r < count; ++r) {
            const auto* node = static_cast<const CLayerNode*>(items.children[size_t(r)]);
            same = node->layerId == document->GetLayer(count - 1 - r)->id;
        }
    }
    if (!same) {
        DeleteAllItems();
        for (int r = 0; r < count; ++r) {
            auto* node = new (std::nothrow) CLayerNode;
            // Out of memory leaves fewer rows than layers; the loop further down stops at the last
            // node.
            if (!node) break;
            const CBVLayer* layer = document->GetLayer(count - 1 - r);
            node->layerId = layer->id;
            node->SetText(std::u16string(layer->name, BoundedLength(layer->name, kLayerNameUnits)));
            CriticalLock g(lock);
            items.children.push_back(node);
        }
        // The first build hands the list its root; later ones only derive the rows again from the
        // same root.
        if (root) RebuildRows();
        else SetRoot(&items);
    }
    for (int r = 0; r < count; ++r) {
        const CBVLayer* layer = document->GetLayer(count - 1 - r);
        CLayerNode* node;
        {
            CriticalLock g(lock);
            if (size_t(r) >= items.children.size()) break;
            node = static_cast<CLayerNode*>(items.children[size_t(r)]);
        }
        const std::u16string name(layer->name, BoundedLength(layer->name, kLayerNameUnits));
        if (node->text != name) {
            node->SetText(name);
            CriticalLock n(TreeNodeLock());
            // The old picture of the name is dropped, and DrawRow renders a new one when it finds
            // none.
            node->textImage.Free();
        }
        PixelBuffer8 thumb, blendText;
        // Thumbnails are costly, so a kept row gets a new one only after kThumbnailIntervalMs; an
        // edit inside that interval shows at a later Refresh. A build time of 0 means that none
        // has been made.
        const bool rebuild = !same || node->thumbnailBuiltMs == 0 || now - node->thumbnailBuiltMs >= kThumbnailIntervalMs;
        if (rebuild && BuildLayerThumbnail(*layer, document->width, document->height, thumb)) ++thumbnailBuilds;
        const bool blendChanged = !same || node->blendMode != layer->blendMode || !node->blendText.HasPixels();
        // Text and thumbnail are made before the lock is taken, so that DrawRow waits only for the
        // short copy below. The bottom row shows no blend mode and gets no text.
        if (blendChanged && r != count - 1)
            UIResource().Painter().RenderText(UITextOr(BlendModeNameKey(layer->blendMode), u"Normal"), blendText, {}, 12);
        CriticalLock g(lock);
        if (thumb.HasPixels()) {
            node->thumbnail = std::move(thumb);
            // Never 0, even if the clock reads 0, because 0 stands for not built yet.
            node->thumbnailBuiltMs = std::max<uint64_t>(1, now);
        }
        if (blendText.HasPixels()) node->blendText = std::move(blendText);
        node->visible = layer->visible;
        node->opacity = layer->opacity;
        node->blendMode = layer->blendMode;
        node->bottom = r == count - 1;
    }
    wholeDirty = 1;
    UpdateScrollBar();
    return true;
}

CBVLayer* CSLayerList::LayerOfRow(int row) const
{
    if (!document || row < 0 || row >= document->LayerCount()) return nullptr;
    // With three layers, row 0 is layer 2 and row 2 is layer 0, the background.
    return document->GetLayer(document->LayerCount() - 1 - row);
}

int CSLayerList::HotPartAt(int x, int y, int* rowOut) const
{
    int row, sy, count;
    {
        CriticalLock g(lock);
        sy = scrollY;
        count = static_cast<int>(rows.size());
    }
    row = (y + sy) / rowHeight;
    // Division rounds toward zero, so a point slightly above the first row would come out as row
    // 0; the sign is tested separately for that reason. The row is reported even when no hot part
    // is hit, which the name tip and a row press rely on.
    if (rowOut) *rowOut = (y + sy) >= 0 && row < count ? row : -1;
    if (y + sy < 0 || row >= count) return kHotNone;
    const int cy = y + sy;
    const LayerRowLayout l = LayoutLayerRow(row * rowHeight, Width(), row == count - 1);
    if (l.eyeBox.Contains(x, cy)) return kHotEye;
    // The zone is 16 pixels wider than the field, so that the arrow beside it opens the menu too.
    if (!l.blendField.IsEmpty() &&
        Rect(l.blendField.left, l.blendField.top, l.blendField.right + 16, l.blendField.bottom).Contains(x, cy))
        return kHotBlend;
    if (!l.opacityBar.IsEmpty() &&
        Rect(l.opacityBar.left - 3, l.opacityBar.top, l.opacityBar.right + 3, l.opacityBar.bottom).Contains(x, cy))
        return kHotOpacity;
    return kHotNone;
}

int CSLayerList::DrawRow(int row)
{
    CriticalLock g(lock);
    if (row < 0 || row >= static_cast<int>(rows.size()) || !backBuffer.pixels) return 1;
    const TreeRow& r = rows[size_t(row)];
    PixelBuffer8& buf = backBuffer;
    const int top = row * rowHeight - scrollY;
    if (top >= buf.height) return 1;
    if (top + rowHeight <= 0) return 0;
    // Taken inside the list lock and held to the end, because the node's images are used until the
    // last blend.
    CriticalLock n(TreeNodeLock());
    auto* node = dynamic_cast<CLayerNode*>(CTreeNode::FromSerial(r.nodeSerial));
    // A row without a thumbnail is left undrawn altogether, its name included.
    if (!node || !node->thumbnail.HasPixels()) return 0;
    if (!node->textImage.HasPixels()) {
        PixelBuffer8 image;
        if (UIResource().Painter().RenderText(node->text, image)) node->textImage = std::move(image);
    }
    const LayerRowLayout l = LayoutLayerRow(top, Width(), node->bottom);
    DrawFrameRect(buf, kFrameColour, 255, l.thumbFrame.left, l.thumbFrame.top, l.thumbFrame.right,
                  l.thumbFrame.bottom);
    const PixelBuffer8& t = node->thumbnail;
    // Centres the thumbnail in the 40-pixel square: one of 40 by 20 starts 10 rows further down.
    AlphaBlendImage(buf, t, 5 + (kThumbSide - t.width) / 2, top + 5 + (kThumbSide - t.height) / 2, 1);
    // A hidden layer's eye is drawn faintly, at 100 of 256, and not left out, so there is still
    // something to click.
    if (eyeImage.HasPixels()) AlphaBlendImage(buf, eyeImage, l.eyeBox.left, l.eyeBox.top, 1, node->visible ? 256 : 100);
    if (!node->bottom) {
        if (node->blendText.HasPixels()) {
            const int bx = l.blendField.left + (l.blendField.right - l.blendField.left - node->blendText.width) / 2;
            const int by = l.blendField.top + (l.blendField.bottom - l.blendField.top - node->blendText.height) / 2;
            BlendColorThroughMask(buf, node->blendText, bx, by, kBlendColour);
        }
        if (arrowImage.HasPixels()) AlphaBlendImage(buf, arrowImage, l.blendField.right, l.blendField.top, 1);
        DrawFrameRect(buf, kTextColour, 255, l.opacityBar.left, l.opacityBar.top, l.opacityBar.right,
                      l.opacityBar.bottom);
        // The fill starts one pixel inside the frame on the left and keeps one pixel clear at top
        // and bottom.
        FillRect(buf, l.opacityBar.left + 1, l.opacityBar.top + 1, l.opacityBar.left + 1 + OpacityFillWidth(node->opacity),
                 l.opacityBar.bottom - 1, kBarFill, 255);
    }
    if (node->textImage.HasPixels()) BlendColorThroughMask(buf, node->textImage, l.name.x, l.name.y, kTextColour);
    return 0;
}

int CSLayerList::OnMouseMove(int x, int y, uint32_t flags)
{
    if (press_ != Press::None) {
        const int dy = std::abs(y - pressAt_.y);
        // A drag along the bar tolerates half a row of vertical drift before it counts as moving
        // the row; a press elsewhere on the row uses kReorderSlop. The background row is excluded
        // and never starts a move.
        const int slop = press_ == Press::Opacity ? kRowHeight / 2 : kReorderSlop;
        if (!moving_ && dy >= slop && document && pressRow_ < document->LayerCount() - 1) {
            // The drag moves the row: the list does not scroll under it and
            // the opacity goes back to what it was.
            moving_ = true;
            if (press_ == Press::Opacity) {
                if (CBVLayer* layer = LayerOfRow(pressRow_)) layer->opacity = opacityBefore_;
                Refresh();
            }
            {
                CriticalLock g(lock);
                pressed = 0;
                scrollY = pressScroll;
                wholeDirty = 1;
            }
            UpdateScrollBar();
        }
        if (!moving_ && press_ == Press::Opacity) ApplyOpacity(pressRow_, x);
        // A row move or opacity drag ends here. A plain row press that has not passed its slop
        // falls through to the base list.
        if (moving_ || press_ == Press::Opacity) return 1;
    }
    CFlatSimpleList::OnMouseMove(x, y, flags);
    int row = -1;
    const int part = HotPartAt(x, y, &row);
    if (part != hotPart) {
        hotPart = part;
        wholeDirty = 1;
    }
    // A name wider than the column shows in full in a tip.
    if (nameTips && row != lastTipRow_ && window) {
        lastTipRow_ = row;
        const CBVLayer* layer = LayerOfRow(row);
        PixelBuffer8 measured;
        const std::u16string name =
            layer ? std::u16string(layer->name, BoundedLength(layer->name, kLayerNameUnits)) : std::u16string();
        // 55 is the name's left edge at 50 plus 5 pixels of margin.
        if (layer && UIResource().Painter().RenderText(name, measured) && measured.width > Width() - 55) {
            const SPoint at = PointToWindow(SPoint{0, (row + 1) * rowHeight - scrollY});
            window->ShowControlTip(name.c_str(), at.x, at.y);
        } else {
            window->HideControlTip();
        }
    }
    OnSetCursor(x, y);
    return 1;
}

int CSLayerList::OnSetCursor(int x, int y)
{
    if (!window) return 1;
    if (HotPartAt(x, y, nullptr) != kHotNone) window->SetClickCursor();
    else window->Cursor().Arrow();
    return 1;
}

int CSLayerList::OnLButtonDown(int x, int y, uint32_t flags)
{
    int row = -1;
    // Cleared first, so the eye and the blend field, which act at once on the press, leave no
    // press behind and their release goes to the base list.
    press_ = Press::None;
    moving_ = false;
    switch (HotPartAt(x, y, &row)) {
    case kHotEye: ToggleVisibility(row); return 1;
    case kHotBlend: ShowBlendMenu(row); return 1;
    case kHotOpacity: {
        CBVLayer* layer = LayerOfRow(row);
        if (!layer || row == document->LayerCount() - 1) return 1;
        if (endTool) endTool();
        // The step comes with the release: a drag along the bar is one
        // change, and a drag off the row moves the row instead.
        press_ = Press::Opacity;
        pressRow_ = row;
        pressAt_ = {x, y};
        // Kept for two uses: a drag that turns into a row move restores it, and the release
        // compares with it to decide whether a step is due.
        opacityBefore_ = layer->opacity;
        ApplyOpacity(row, x);
        if (window) window->CaptureControl(this, true);
        return 1;
    }
    default: break;
    }
    if (endTool) endTool();
    // The base list handles the press first; the row is then remembered as well, so that a later
    // drag can still move it.
    const int taken = CFlatSimpleList::OnLButtonDown(x, y, flags);
    if (row >= 0 && LayerOfRow(row)) {
        press_ = Press::Row;
        pressRow_ = row;
        pressAt_ = {x, y};
    }
    return taken;
}

int CSLayerList::OnLButtonUp(int x, int y, uint32_t flags)
{
    const Press was = press_;
    const bool moved = moving_;
    press_ = Press::None;
    moving_ = false;
    // A click that never became a drag is finished by the base list; the other cases are finished
    // here and in EndPress.
    if (was == Press::None || (was == Press::Row && !moved)) return CFlatSimpleList::OnLButtonUp(x, y, flags);
    if (moved) {
        int target = -1;
        {
            CriticalLock g(lock);
            const int count = static_cast<int>(rows.size());
            target = count > 0 ? std::clamp((y + scrollY) / rowHeight, 0, count - 1) : -1;
        }
        const int count = document ? document->LayerCount() : 0;
        // The background stays at the bottom: a drop on it goes just above.
        if (target >= 0 && count > 0) target = std::min(target, count - 2);
        // Rows count from the top and layers from the bottom, so both are converted: with four
        // layers, dragging row 0 to row 2 calls moveLayer(3, 1). With a single layer the target
        // above is -1 and nothing moves.
        if (target >= 0 && target != pressRow_ && moveLayer) moveLayer(count - 1 - pressRow_, count - 1 - target);
    } else if (CBVLayer* layer = LayerOfRow(pressRow_); layer && layer->opacity != opacityBefore_) {
        Step(u"hisLayerOpacity");
    }
    EndPress(x, y);
    return 1;
}

void CSLayerList::EndPress(int x, int y)
{
    {
        CriticalLock g(lock);
        // The base list's release handler is not called on this path, so the pressed state has to
        // be cleared here.
        pressed = 0;
    }
    if (!ContainsLocal(x, y)) SetHovered(false);
    else if (!hovered && window) window->CaptureControl(this, false);
}

bool CSLayerList::ApplyOpacity(int row, int x)
{
    CBVLayer* layer = LayerOfRow(row);
    if (!layer || !document || row == document->LayerCount() - 1) return false;
    const LayerRowLayout l = LayoutLayerRow(0, Width(), false);
    const uint8_t opacity = static_cast<uint8_t>(OpacityFromBarPoint(l.opacityBar, x));
    // An unchanged value skips the refresh. No step is recorded here, since this runs on each move
    // of a drag; OnLButtonUp records one for the whole drag.
    if (layer->opacity == opacity) return false;
    layer->opacity = opacity;
    if (document) document->changed = 1;
    Refresh();
    return true;
}

void CSLayerList::Step(const char16_t* key)
{
    // Callers set the layer's new value before they call this. The step is added before stepped
    // runs, so that the listener finds it in the history already.
    if (document) document->changed = 1;
    if (history) history->AddStep(kStepAttributes, -1, key, 0, 0, nullptr, 0);
    if (stepped) stepped(key);
}

int CSLayerList::ToggleVisibility(int row)
{
    CBVLayer* layer = LayerOfRow(row);
    if (!layer) return 0;
    if (endTool) endTool();
    layer->visible = layer->visible ? 0 : 1;
    Step(u"hisHideShowLayer");
    Refresh();
    return 1;
}

int CSLayerList::SetOpacityFromPoint(int row, int x)
{
    CBVLayer* layer = LayerOfRow(row);
    if (!layer || row == document->LayerCount() - 1) return 0;
    if (endTool) endTool();
    const LayerRowLayout l = LayoutLayerRow(0, Width(), false);
    // Unlike ApplyOpacity this is a complete change in one call, and it records a step even when
    // the value stays the same.
    layer->opacity = static_cast<uint8_t>(OpacityFromBarPoint(l.opacityBar, x));
    Step(u"hisLayerOpacity");
    Refresh();
    return 1;
}

int CSLayerList::SetBlendMode(int row, int code)
{
    CBVLayer* layer = LayerOfRow(row);
    // The range matches the 100 command ids that OnSpriteMessage accepts. Choosing the mode
    // already set does nothing, which keeps empty steps out of the history.
    if (!layer || code < 0 || code > 99 || layer->blendMode == code) return 0;
    if (endTool) endTool();
    layer->blendMode = static_cast<uint8_t>(code);
    Step(u"hisChangeBlendMode");
    Refresh();
    return 1;
}

void CSLayerList::ShowBlendMenu(int row)
{
    if (!window || !LayerOfRow(row)) return;
    // Created on first use and then kept; later calls hide it and fill it again.
    if (!blendMenu.serial && !blendMenu.Create(nullptr, window, kBlendMenuId, CSMenu::kDefaultZ, Rect(0, 0, 1, 1)))
        return;
    blendMenu.Show(false);
    // The menu command carries only the blend code, so the row is remembered here for
    // OnSpriteMessage.
    blendMenuRow = row;
    EditorMenuState state;
    state.clipboard = &Clipboard();
    state.history = history;
    FillEditorMenu(state, nullptr, document, blendMenu, kBlendMenuNumber);
    const LayerRowLayout l = LayoutLayerRow(row * rowHeight - scrollY, Width(), false);
    // The top-right corner of the arrow, in window coordinates, with the scroll already taken off
    // in the layout.
    const SPoint corner = PointToWindow(SPoint{l.blendField.right + 16, l.blendField.top});
    window->PopupMenu(&blendMenu, true, false, this, corner.x, corner.y);
}

int CSLayerList::OnSpriteMessage(const SpriteMessage& msg)
{
    // Ids 23000 to 23099 are blend codes 0 to 99; the base list receives the message in any case.
    if (msg.id == SPM_MENU_COMMAND && msg.wParam >= kBlendCommandBase && msg.wParam < kBlendCommandBase + 100)
        SetBlendMode(blendMenuRow, static_cast<int>(msg.wParam) - kBlendCommandBase);
    return CFlatSimpleList::OnSpriteMessage(msg);
}
