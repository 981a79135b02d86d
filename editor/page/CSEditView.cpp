/*
 * Shows the page's document at a zoom below a tool bar and handles the clicks on that bar and on
 * the small bar beside a selection. Layout, zooming and scrolling all lead to SetScrollOrigin,
 * which settles which part of the image is visible, recomposes it, then updates the scroll bars
 * and the selection bar. Draw only copies the finished composition to the back buffer and posts a
 * refresh when the document has changed. Attach has to come before OnCreate, because the bar's
 * items depend on the page and on plug-in mode.
 */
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
#include "editor/commands/SelectionCommands.h"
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

// Must stay in ascending order: NextZoomStep takes the first larger or the last smaller entry it
// meets. It walks only the first kChosenSteps entries.
const double CSEditView::kZoomSteps[kZoomStepCount] = {0.1, 0.25, 0.333333333, 0.5, 0.66666666666, 1, 1.5, 2, 2.5,
                                                       3,   4,    5,           6,   7,             8, 9, 10,  20};
const double CSEditView::kMenuZooms[9] = {8, 4, 2, 1, 0.666667, 0.5, 0.333333, 0.25, 0.1};

namespace {

// Four items of 20 units side by side, as CreateToolbar lays them out; a fifth item needs a wider
// bar.
constexpr int kSelectionBarWidth = 80;
constexpr int kSelectionBarHeight = 20;
constexpr int kSelectionBarOpacity = 192;

}  // namespace

CSEditView::CSEditView()
{
    kind = SPK_INPUT | 1;
}

CSEditView::~CSEditView()
{
    // The children are members of this view and are destroyed before the base sprite, so they
    // leave its child list while they are still alive.
    for (CSprite* child : {static_cast<CSprite*>(&cursor), static_cast<CSprite*>(&overlay),
                           static_cast<CSprite*>(&hScroll), static_cast<CSprite*>(&vScroll),
                           static_cast<CSprite*>(&selectionBar), static_cast<CSprite*>(&toolbar)})
        RemoveChild(child);
    // The panel is held by pointer and only detached here; this destructor does not delete it.
    if (shownPanel_) RemoveChild(shownPanel_);
    ForgetView(this);  // the tools outlive every view
    if (!window) return;
    // A view destroyed in the middle of a pan gives up the mouse, so that the window does not keep
    // a capture for a sprite that is gone.
    if (panning_) window->Captures().Release(this);
    // The menus leave the window as they go (COwnedMenu).
}

void CSEditView::Attach(CSEditPage* owner, CBVDoc* doc, int plugin)
{
    page_ = owner;
    document_ = doc;
    pluginMode_ = plugin;
    standIn_ = LayerStandIn{};
}

// Makes the child sprites and returns 0 at the first one that fails. Most sizes here are
// provisional, since PlaceParts sets the real ones; the minimum of 1 keeps the rectangles from
// being empty. CreateToolbar comes last because it fills the two bars made here.
int CSEditView::OnCreate()
{
    const int w = std::max(1, Width()), h = std::max(1, Height());
    if (!toolbar.Create(this, window, kToolbarId, 3, Rect(0, 0, w, kToolbarHeight))) return 0;
    AddChild(&toolbar);
    if (!selectionBar.Create(this, window, kSelectionBarId, 4,
                             Rect(0, 0, kSelectionBarWidth, kSelectionBarHeight)))
        return 0;
    // Stays hidden until PlaceSelectionToolbar finds a selection with a visible corner to stand
    // at.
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

// Loads the icon strips from the skin, or from the basic path if the skin has none, and fills both
// bars. A missing ordinary strip fails the whole creation, while a missing dense strip is merely
// done without.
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
    // Runs after the whole strip has come down to kIconFrame, so that these frames are halved from
    // the logical size and not from the high-density one.
    if (!icons.ResizeRange(kSmallIcon, 0, 4) || (icons.Count() > 9 && !icons.ResizeRange(kSmallIcon, 9, 10)))
        return 0;
    // Bars that draw at device pixels show the strips of their density (the
    // panel enlarges the unit icons where a strip does not match).
    ImageList denseIcons, denseSelectionIcons;
    // The dense strip must have as many frames as the ordinary one, because each item takes its
    // icon from both by the same frame number. On any mismatch or failed resize the whole dense
    // strip is dropped, so the bar does not mix the two.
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
    // Save and the plug-in's apply item share frame 4 and the left edge 50. They never meet,
    // because one is shown only outside plug-in mode and the other only inside it, where it takes
    // the room of the five items left out.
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
        // The right edge in the table is not used for the apply item: the edition decides how wide
        // it is, as it also carries its tip as a caption.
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
        // The page is asked first because it also accepts a save service in place of a registered
        // save dialog. Without a page only the registered dialogs count. Items with command 0,
        // such as the zoom buttons, are never greyed here.
        if (command && !(page_ ? page_->HasItsDialog(command) : CommandHasItsDialog(command)))
            toolbar.EnableItem(item.id, false);
    }
    // The histogram and the zoom label start at fixed places; PlaceParts moves them to the right
    // edge once the width is known.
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
    // The menu behind this item needs the program's menu catalogue, so without one the item is
    // there but greyed.
    if (!EditorDialogs().menuCatalogue) selectionBar.EnableItem(kItemMoreMenu, false);
    return 1;
}

// Keeps the current scroll origin through a resize. SetScrollOrigin moves it back if the larger
// area would now reach past the image.
void CSEditView::SetPosition(int x, int y, int width, int height)
{
    PlaceParts(x, y, width, height);
    SetScrollOrigin(sourceRect.left, sourceRect.top);
}

// Moves the parts without composing anything, so that SetPosition and PlaceFitted can each follow
// with a single composition of their own. Parts with no serial are skipped, which lets a layout
// run before they are created.
void CSEditView::PlaceParts(int x, int y, int width, int height)
{
    CMessageSprite::SetPosition(x, y, width, height);
    if (toolbar.serial) {
        toolbar.SetPosition(0, 0, width, kToolbarHeight);
        {
            // The item rectangles are changed directly, so the bar's lock is held meanwhile. Both
            // are measured from the right edge: at width 800 the label spans 721 to 799 and the
            // histogram 590 to 720.
            CriticalLock g(toolbar.lock);
            if (PanelItem* item = toolbar.FindItem(kItemZoomLabel)) item->rect = Rect(width - 79, 1, width - 1, 39);
            if (PanelItem* item = toolbar.FindItem(kItemHistogram)) item->rect = Rect(width - 210, 1, width - 80, 39);
        }
        toolbar.wholeDirty = 1;
        if (shownPanel_) shownPanel_->SetPosition(kToolPanelLeft, 0, ToolPanelWidth(shownPanel_), kToolbarHeight);
    }
    canvasArea = Rect(0, kToolbarHeight, width, height);
    if (overlay.serial) overlay.SetPosition(0, kToolbarHeight, width, height - kToolbarHeight);
    // The scroll bars lie over the bottom and right edges of the canvas area, which is not made
    // smaller for them. Each stops one bar size short of the corner where they would cross.
    if (hScroll.serial) hScroll.SetPosition(0, height - kScrollBarSize, width - kScrollBarSize, kScrollBarSize);
    if (vScroll.serial)
        vScroll.SetPosition(width - kScrollBarSize, kToolbarHeight, kScrollBarSize,
                            height - kToolbarHeight - kScrollBarSize);
    redraw_ = 1;
}

// Places the view and fits the image in one go. It uses PlaceParts and not SetPosition, which
// would compose once at the old zoom before BestFit composes again.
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
    // Taking the flag here keeps Draw from finding it and asking for a whole refresh of a picture
    // that has just been composed; only the panes' refresh is requested.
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

// Makes (x, y), in image pixels, the top left of the visible part, shifted to stay inside the
// image. With an image 1000 wide, a canvas of 800 buffer pixels and zoom 2, the span is 400, so x
// = 700 becomes 600 to 1000. At zoom 0.5 the span is 1600, so the whole width from 0 to 1000 is
// shown. Returns 0 and changes nothing when there is no image size.
int CSEditView::SetScrollOrigin(int x, int y)
{
    if (!UpdateImageSize()) return 0;
    const double z = zoom > 0 ? zoom : 1.0;
    // Image pixels covered by a canvas length. The cap at 2e9 keeps a tiny zoom from giving a
    // value the integer cast cannot hold; a negative area counts as 0.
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
    if (toolbar.serial) toolbar.SetItemCaption(kItemZoomLabel, ZoomPercentText(zoom));
    // Raised only around this call, to tell Recompose that the view moved and the document did
    // not.
    viewOnlyRecompose_ = true;
    Recompose();
    viewOnlyRecompose_ = false;
    // Both read sourceRect, so they have to follow its new value.
    UpdateScrollBars();
    PlaceSelectionToolbar();
    return 1;
}

// The largest zoom at which the whole image fits, never above 1, so small images are not enlarged.
// An image of 4000 by 3000 in an area of 1000 by 600, with density 1 and no margin, is limited by
// its height: 600 / 3000 = 0.2. An empty image gives 1.
double CSEditView::FitZoom(int imageW, int imageH, int areaW, int areaH, int density, int margin)
{
    if (imageW <= 0 || imageH <= 0) return 1.0;
    // A margin split between both sides; an area smaller than that still
    // fits the image at a small positive zoom.
    const int d = std::max(1, density);
    const int m = std::max(0, margin);
    const int64_t aw = int64_t(std::max(1, areaW - m)) * d, ah = int64_t(std::max(1, areaH - m)) * d;
    // Compares the two side ratios by cross multiplication, in 64 bits because the products can
    // exceed an int.
    double z = int64_t(imageH) * aw >= int64_t(imageW) * ah ? double(ah) / imageH : double(aw) / imageW;
    return std::min(z, 1.0);
}

// Tells where BestFit would put an image of this size, from the arguments alone, so no document or
// composition is needed. The result is in view units.
Rect CSEditView::FittedImageRect(int viewW, int viewH, int imageW, int imageH, int density, int margin)
{
    if (imageW <= 0 || imageH <= 0) return {};
    const int d = std::max(1, density);
    const Rect canvas(0, kToolbarHeight, std::max(0, viewW), std::max(kToolbarHeight, viewH));
    const double z = FitZoom(imageW, imageH, canvas.Width(), canvas.Height(), d, margin);
    // As the composition sizes and centres the zoomed picture.
    int w = imageW, h = imageH;
    // The rounding can reach 0 for a very thin image: 3 pixels at zoom 0.1 give 0, which is held
    // at 1.
    if (std::fabs(z - 1.0) > 1e-10) {
        w = std::max(1, static_cast<int>(imageW * z + 0.5));
        h = std::max(1, static_cast<int>(imageH * z + 0.5));
    }
    const Rect pixels = Rect::FromSize(canvas.left * d + (canvas.Width() * d - w) / 2,
                                       canvas.top * d + (canvas.Height() * d - h) / 2, w, h);
    return UnitsTouched(pixels, d);
}

// The zoom is set first because SetScrollOrigin works out the visible span from it.
void CSEditView::BestFit()
{
    if (!UpdateImageSize()) return;
    zoom = FitZoom(imageWidth, imageHeight, canvasArea.Width(), canvasArea.Height(), Density(),
                   CurrentEdition().EditViewFitMargin());
    SetScrollOrigin(0, 0);
}

// The comparisons are strict, so a zoom that is already a step moves on to the next one. A zoom
// between steps goes to its neighbour: 0.2 goes in to 0.25 and out to 0.1. At the end of the
// chosen steps z comes back unchanged, which StepZoom takes as nothing to do.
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
    // Half the canvas, in image pixels, is taken off so that the given point lands in the middle.
    // With 800 buffer pixels, zoom 2 and imageX 500, the left edge is 500 - 200 = 300. Near a
    // border SetScrollOrigin shifts it, and the point is then off centre.
    SetScrollOrigin(imageX - static_cast<int>(canvasArea.Width() * d / (2 * zoom)),
                    imageY - static_cast<int>(canvasArea.Height() * d / (2 * zoom)));
}

void CSEditView::SetZoom(double factor)
{
    // Written as !(factor > 0) so that a NaN is refused along with zero and negative factors.
    if (factor == zoom || !(factor > 0) || !UpdateImageSize()) return;
    const int cx = sourceRect.left + sourceRect.Width() / 2, cy = sourceRect.top + sourceRect.Height() / 2;
    const double z0 = zoom;
    zoom = factor;
    // Keeps the centre of the visible part in place. The distance from edge to centre is turned
    // into buffer pixels at the old zoom, then back at the new one: 0 to 800 at zoom 1 has its
    // centre 400 pixels in, which is 200 at zoom 2, so the view becomes 200 to 600.
    SetScrollOrigin(cx - static_cast<int>(static_cast<int>((cx - sourceRect.left) * z0) / zoom),
                    cy - static_cast<int>(static_cast<int>((cy - sourceRect.top) * z0) / zoom));
}

// Turns a point in view units into an image pixel. With clamp, a point outside the picture gives
// (0, 0), which a caller cannot tell from the top left pixel; without it, the result may lie
// outside the image.
SPoint CSEditView::ViewToImage(bool clamp, int x, int y) const
{
    Rect shown, pixels;
    {
        // Both rectangles are copied under one lock, so that they belong to the same composition.
        CriticalLock g(lock);
        shown = imageRect;
        pixels = imagePixels;
    }
    if (clamp && !shown.Contains(x, y)) return SPoint{0, 0};
    // The unit's first buffer pixel through the zoom.
    const int d = Density();
    // With the picture starting at buffer pixel 100, zoom 2, density 1 and sourceRect.left 300, x
    // = 150 gives 50 / 2 + 0.5, cut to 25, so image column 325.
    SPoint p{static_cast<int>((int64_t(x) * d - pixels.left) / zoom + 0.5) + sourceRect.left,
             static_cast<int>((int64_t(y) * d - pixels.top) / zoom + 0.5) + sourceRect.top};
    if (clamp) {
        // The rounding can step one past the last pixel: 799 / 2 + 0.5 is 400, which with a
        // visible part of 600 to 1000 gives 1000 and is held at 999.
        p.x = std::clamp(p.x, 0, std::max(0, sourceRect.right - 1));
        p.y = std::clamp(p.y, 0, std::max(0, sourceRect.bottom - 1));
    }
    return p;
}

void CSEditView::UpdateScrollBars()
{
    // Ranges and positions are in image pixels, so a bar's position is directly the left or top of
    // sourceRect. A bar being hidden keeps its old values, as they are set again before it is next
    // shown.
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

// Rounded to whole percent, so 0.333333333 reads 33% and 0.66666666666 reads 67%.
std::u16string CSEditView::ZoomPercentText(double z)
{
    return FromUtf8(std::to_string(static_cast<int>(z * 100 + 0.5)) + "%");
}

void CSEditView::ShowZoomMenu()
{
    if (!window) return;
    // Filled on each opening and not once at creation, so the entries can follow the view's
    // current state.
    FillZoomMenu(zoomMenu);
    const SPoint corner = PointToWindow(SPoint{canvasArea.right, canvasArea.top});
    window->PopupMenu(&zoomMenu, true, false, this, corner.x, corner.y);
}

// Puts the small bar at the top left corner of the selection's bounding box, or hides it when
// there is no selection, another kind of tool is in use or the corner is out of sight.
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
            // The document's lock is let go before the view's own lock is taken below, so this
            // method does not hold both at once.
            CriticalLock d(document_->lock);
            const MaskBuffer8* mask = document_->GetSelectionMask();
            if (mask) {
                int minX = mask->width;
                for (int r = 0; r < mask->height; ++r) {
                    const uint8_t* row = mask->Row(r);
                    // Each row is searched only left of the best column so far. If row 5 starts at
                    // column 40 and row 9 at column 12, the corner is (12, 5), which need not be a
                    // selected pixel itself.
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
            // The bar goes just above the corner if that point is on the canvas, otherwise onto
            // the corner itself, which may cover part of the selection.
            if (canvasArea.Contains(x, y - kSelectionBarHeight)) {
                y -= kSelectionBarHeight;
                show = true;
            } else if (canvasArea.Contains(x, y)) {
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

// Returns 1 when it has drawn into the back buffer and 0 when that is unchanged. Composing is left
// to the posted refresh.
int CSEditView::Draw(uint32_t tick)
{
    if (!composed.pixels) {
        // A document still being read is not composed: the view stays empty
        // until the page puts it in whole.
        if (page_ && page_->ReadingDocument()) return 0;
        wholeRefresh_ = 1;
        PostRefresh();
        return 0;
    }
    // The exchange reads and clears the flag in one step, so a change made right afterwards raises
    // it again and is seen by the next Draw.
    if (document_ && document_->changed.exchange(0)) {
        wholeRefresh_ = 1;
        PostRefresh();
    }
    const uint32_t second = tick / 1000;
    const bool newSecond = second != lastSecond_;
    lastSecond_ = second;
    if (!backBuffer.pixels) return 0;
    const bool ants = outline.pixels && selectionLargest >= 2;
    // redraw_ comes first in the test so that it is cleared even when wholeDirty alone would cause
    // the redraw.
    if (redraw_.exchange(0) || wholeDirty) {
        std::memset(backBuffer.pixels, 0, backBuffer.size);
        AlphaBlendImage(backBuffer, composed, imagePixels.left, imagePixels.top, 1, 256);
        if (ants) DrawSelectionOutline();
        InvalidateAll();
        return 1;
    }
    if (newSecond && ants) {
        const Rect& p = imagePixels;
        // Once a second only the picture is redrawn, for the moving outline. It is cleared first
        // because blending over the old outline would leave it visible wherever the composition is
        // transparent.
        FillRect(backBuffer, p.left, p.top, p.right, p.bottom, 0, 0);
        AlphaBlendImage(backBuffer, composed, p.left, p.top, 1, 256);
        DrawSelectionOutline();
        // The drawing above is in buffer pixels, but the area to invalidate is given in view
        // units, hence imageRect here and not imagePixels.
        InvalidateRect(imageRect);
        return 1;
    }
    return 0;
}

void CSEditView::PostRefresh()
{
    // Several requests become one message: while the flag is up, further calls post nothing.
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
}  // namespace

// Handles both bars through one table. An id without a row, or whose item is on neither bar, does
// nothing; so the save id has no effect in plug-in mode, where CreateToolbar leaves that item out.
void CSEditView::OnToolbarButton(int itemId)
{
    const ToolbarRow* row = nullptr;
    for (const ToolbarRow& r : kToolbarRows)
        if (r.id == itemId) row = &r;
    if (!row) return;
    const bool onBar = toolbar.FindItem(itemId) != nullptr || selectionBar.FindItem(itemId) != nullptr;
    if (!onBar) return;
    if (row->noToolFirst) SelectNoTool();
    // Taken after the tool is dropped, in case that moves the visible part. The two zoom steps
    // keep this centre.
    const int cx = sourceRect.left + sourceRect.Width() / 2, cy = sourceRect.top + sourceRect.Height() / 2;
    switch (row->action) {
    case ToolbarAction::ZoomIn: StepZoom(true, cx, cy); break;
    case ToolbarAction::ZoomOut: StepZoom(false, cx, cy); break;
    case ToolbarAction::BestFit: BestFit(); break;
    case ToolbarAction::RealSize:
        // Set directly and not through SetZoom, which would keep the centre; here the view starts
        // at the image's top left corner.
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
        // The tip goes before the selection does, since the bar it belongs to is hidden once there
        // is no selection.
        if (window) window->HideControlTip();
        DropSelection();
        break;
    case ToolbarAction::More: ShowMoreMenu(); break;
    case ToolbarAction::Feather:
        if (page_) commands::FeatherSelection(page_->Edits());
        break;
    case ToolbarAction::Inpaint: SmartEraseSelection(document_ ? document_->GetSelectionMask() : nullptr); break;
    }
    if (row->noToolAfter) SelectNoTool();
    // Clears the pressed item and redraws the tool bar after any handled action, including those
    // of the selection bar.
    toolbar.pressed = -1;
    toolbar.wholeDirty = 1;
}
