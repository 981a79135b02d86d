/*
 * Builds the adjust page, a column of buttons over a nine-patch film background, and opens a menu
 * beside the button that was clicked. A click on the panel reaches OnSpriteMessage, which ends the
 * running tool, has menu 0 filled from the menu catalogue and pops it up at the button; what is
 * chosen there goes to the owning edit page, or to this page if there is none. The main menu and
 * the category menus share one pool, so one is shown at a time. The film image belongs to the page
 * and the panel merely points to it, so it is loaded before the panel is set up.
 */
#include "editor/panels/CSAdjustPage.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/edition/Edition.h"
#include "editor/page/CSEditPage.h"
#include "platform/clipboard/Clipboard.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/skin/UITextOr.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

// A skin-folder image in logical pixels: a high-density image comes down to
// its logical size.  1 or 0.
int LoadSkinPicture(PixelBuffer8& out, std::u16string_view name)
{
    const CUIPainter& painter = UIResource().Painter();
    ImageList list;
    // The current skin's folder is tried first and the basic one only if that fails, so a skin
    // need not bring every picture.
    if (!list.AppendFile(painter.GetSkinPath(name)) && !list.AppendFile(painter.GetBasicPath(name))) return 0;
    const int scale = painter.SkinScale();
    // A picture 300 px wide at scale 2 is brought to 150. At scale 1 the step is skipped.
    if (scale != 1 && !list.ResizeRange(list.Get(0)->width / scale, 0, 1)) return 0;
    return out.CopyFrom(*list.Get(0)) ? 1 : 0;
}

// The id does double duty: it names the button in the panel and is the catalogue number of the
// menu the button opens.
struct CategoryButton {
    int id;
    const char16_t* caption;
    const char16_t* tip;
    int frame;
    int top;  // the button is 100 px high, or 40 for the menu button
};

// The tops run in steps of 100, the button height, starting at 40 to leave room for the menu
// button. CreateCategoryButtons relies on this spacing when it moves the column up.
constexpr CategoryButton kCategories[] = {
    {kEditorMenuTransform, u"transform", u"transform_tip", 0, 40},
    {kEditorMenuExposure, u"exposure", u"exposure_tip", 1, 140},
    {kEditorMenuColor, u"color", u"color_tip", 2, 240},
    {kEditorMenuEnhancement, u"enhancement", u"enhancement_tip", 3, 340},
};
// The edition's masking button below "enhancement" (never in plug-in mode).
constexpr CategoryButton kMaskingCategory{kEditorMenuMasking, u"masking", u"maskingTip", 4, 440};
constexpr int kButtonLeft = 25, kButtonRight = 150, kButtonHeight = 100, kMenuButtonHeight = 40;

}  // namespace

// Keeps the pointer, not a copy, so the image must outlive its use here. Freeing `under_` forces
// Draw to rebuild it; the size check there would not notice a new image of the same size.
void CCategoryPanel::SetFilm(const PixelBuffer8* image, int cornerWidth, int cornerHeight)
{
    CriticalLock g(lock);
    film_ = image;
    cornerWidth_ = cornerWidth;
    cornerHeight_ = cornerHeight;
    under_.Free();
    wholeDirty = 1;
}

int CCategoryPanel::Draw(uint32_t tick)
{
    if (wholeDirty && backBuffer.pixels && film_ && film_->pixels) {
        const int w = backBuffer.width;
        // The panel ends kBottomMargin above the page's lower edge. Laying the film out for the
        // parent's height makes this copy match the page's own background, where the panel's
        // height alone would put the lower corners in the wrong place.
        const int h = std::max(backBuffer.height, parent ? parent->Height() : 0);
        if ((under_.width != w || under_.height != h) && under_.Create(w, h))
            FillNinePatch(under_, *film_, cornerWidth_, cornerHeight_);
    }
    return CPanelSprite::Draw(tick);
}

// Puts the film back under the item before the base class draws it, so that nothing of its
// previous look shows through the new one.
void CCategoryPanel::DrawItem(int index)
{
    if (index >= 0 && size_t(index) < items.size() && under_.pixels && backBuffer.pixels) {
        const Rect r = items[size_t(index)]->rect;
        // The rectangle is clipped to both buffers. If nothing is left, the loop's left < right
        // test prevents the copy; a negative width would turn into a huge size_t.
        const int left = std::max(r.left, 0), right = std::min({r.right, backBuffer.width, under_.width});
        const int bottom = std::min({r.bottom, backBuffer.height, under_.height});
        for (int y = std::max(r.top, 0); y < bottom && left < right; ++y)
            std::memcpy(backBuffer.At(left, y), under_.At(left, y), size_t(right - left) * 4);
        // The low menu button has its icon beside the caption, the
        // categories theirs above it.
        layout = items[size_t(index)]->kind == 2 ? 1 : 2;
    }
    CPanelSprite::DrawItem(index);
}

void CCategoryPanel::Release(int flag)
{
    {
        // The inner block lets go of the lock before the base class's Release runs.
        CriticalLock g(lock);
        under_.Free();
        film_ = nullptr;
    }
    CPanelSprite::Release(flag);
}

// Returns 1 when everything was made and 0 at the first step that fails.
int CSAdjustPage::OnCreate()
{
    // 1. The background.
    if (!LoadSkinPicture(filmImage, u"film.png")) return 0;
    // 2. The panel of buttons over the page.
    if (!categoryPanel.Create(this, window, kPanelId, 2, Rect(0, 0, std::max(1, Width()), std::max(1, Height()))))
        return 0;
    AddChild(&categoryPanel);
    categoryPanel.gradient = 0;  // the film shows through
    categoryPanel.SetFilm(&filmImage, kFilmCornerWidth, kFilmCornerHeight);
    // 3. The buttons.
    if (!CreateCategoryButtons()) return 0;
    // 4. The menus: popups of the window with no parent.
    for (int i = 0; i < kEditorMenuPool; ++i) {
        // Menus 1 and up get a z value one above menu 0, as they open from its items. All stay
        // hidden until PopupAtButton shows menu 0.
        CSMenu& menu = menus[size_t(i)];
        if (!menu.Create(nullptr, window, kMenuIdBase + i, i == 0 ? CSMenu::kDefaultZ : CSMenu::kDefaultZ + 1,
                         Rect(0, 0, 1, 1)))
            return 0;
        menu.Show(false);
    }
    return 1;
}

int CSAdjustPage::CreateCategoryButtons()
{
    const CUIPainter& painter = UIResource().Painter();
    const int scale = painter.SkinScale();
    // The strip is cut at its physical cell width, hence the factor; the cells are then brought
    // down to logical size below.
    if (!categoryIcons.LoadStrip(painter.GetSkinPath(u"adjust.png"), kCategoryIconWidth * scale) &&
        !categoryIcons.LoadStrip(painter.GetBasicPath(u"adjust.png"), kCategoryIconWidth * scale))
        return 0;
    if (scale != 1 && !categoryIcons.ResizeRange(kCategoryIconWidth, 0, categoryIcons.Count())) return 0;
    // A page without an owner counts as not being in plug-in mode.
    const bool plugin = owner && owner->pluginMode;
    if (!plugin) {
        PixelBuffer8 menuIcon;
        if (!LoadSkinPicture(menuIcon, u"menu.png")) return 0;
        const std::u16string caption = UITextOr(u"menu", u"Menu");
        if (!categoryPanel.AddItem(kMenuButtonId, 2, caption.c_str(), nullptr, &menuIcon, kButtonLeft, 0,
                                   kButtonRight, kMenuButtonHeight))
            return 0;
        categoryPanel.CheckItem(kMenuButtonId, true);
    }
    std::vector<CategoryButton> buttons(std::begin(kCategories), std::end(kCategories));
    if (!plugin && CurrentEdition().HasMaskingCategory()) buttons.push_back(kMaskingCategory);
    for (const CategoryButton& button : buttons) {
        // A host program's image keeps its geometry: no transform; the rest
        // start at the top.
        if (plugin && button.id == kEditorMenuTransform) continue;
        // In plug-in mode the menu button (40) and the transform button (100) are absent, so the
        // others move up by 140: exposure from 140 to 0, color from 240 to 100, enhancement from
        // 340 to 200.
        const int top = plugin ? button.top - 140 : button.top;
        const std::u16string caption = UITextOr(button.caption, button.caption);
        const std::u16string_view tip = UIText(button.tip);
        const std::u16string tipText(tip);
        if (!categoryPanel.AddItem(button.id, 1, caption.c_str(), tip.empty() ? nullptr : tipText.c_str(),
                                   categoryIcons.Get(button.frame), kButtonLeft, top, kButtonRight,
                                   top + kButtonHeight))
            return 0;
    }
    return 1;
}

void CSAdjustPage::SetPosition(int x, int y, int width, int height)
{
    CSTabPage::SetPosition(x, y, width, height);
    wholeDirty = 1;
    // The serial test skips a panel that has not been created yet, and the maximum keeps a very
    // low page from giving it a negative height.
    if (categoryPanel.serial) categoryPanel.SetPosition(0, 0, width, std::max(0, height - kBottomMargin));
}

int CSAdjustPage::Draw(uint32_t)
{
    if (!wholeDirty || !backBuffer.pixels || !filmImage.pixels) return 0;
    // Uses the same image and corner sizes as the panel's copy, so the two join without a visible
    // edge.
    FillNinePatch(backBuffer, filmImage, kFilmCornerWidth, kFilmCornerHeight);
    InvalidateAll();
    return 1;
}

void CSAdjustPage::Release(int flag)
{
    // The panel still points to filmImage after this. The image is a member, so the pointer holds,
    // and the panel's Draw checks for pixels before using it.
    for (CSMenu& menu : menus) menu.Release(0);
    {
        CriticalLock g(lock);
        filmImage.Free();
    }
    categoryIcons.Free();
    CSTabPage::Release(flag);
}

// Gathers pointers into the owner for a single fill, so the result should not be kept. Without an
// owner just the clipboard is set: undo, redo and the batch are greyed, and the help menu stays
// empty.
EditorMenuState CSAdjustPage::MenuState() const
{
    EditorMenuState state;
    state.clipboard = &Clipboard();
    if (!owner) return state;
    state.history = &owner->history;
    state.icons = owner->services.menuIcons;
    state.fillHelpMenu = owner->services.fillHelpMenu;
    return state;
}

void CSAdjustPage::PopupAtButton(int buttonId)
{
    if (!window) return;
    Rect button;
    {
        CriticalLock g(categoryPanel.lock);
        const PanelItem* item = categoryPanel.FindItem(buttonId);
        if (!item) return;
        // The rectangle is copied so that the lock is not held while the log and the popup are
        // called.
        button = item->rect;
    }
    // The menu opens from the button's upper right corner: for exposure, outside plug-in mode,
    // that is (150, 140) in the panel, then converted to window coordinates.
    const SPoint corner = categoryPanel.PointToWindow(SPoint{button.right, button.top});
    CMessageSprite* target = owner ? static_cast<CMessageSprite*>(owner) : this;
    if (owner)
        owner->Log("adjust page: menu of button " + std::to_string(buttonId) + " at " + std::to_string(corner.x) +
                   "," + std::to_string(corner.y));
    window->PopupMenu(&menus[0], true, true, target, corner.x, corner.y);
}

void CSAdjustPage::BuildEditorMainMenu()
{
    CSMenu* pool[kEditorMenuPool];
    for (int i = 0; i < kEditorMenuPool; ++i) pool[i] = &menus[size_t(i)];
    // Fills before popping up, so the menu opens with its rows and sub-menus in place.
    FillEditorMainMenu(MenuState(), pool, owner ? &owner->document : nullptr);
    PopupAtButton(kMenuButtonId);
}

void CSAdjustPage::ShowCategoryMenu(int category)
{
    // These are the pool menus the main menu uses for File, Edit and help. That is no conflict,
    // since emptying menu 0 also empties whatever was linked to it.
    CSMenu* subMenus[] = {&menus[1], &menus[2], &menus[3]};
    FillEditorMenu(MenuState(), subMenus, owner ? &owner->document : nullptr, menus[0], category);
    if (owner) {
        // The trace names the rows shown: their ids, "x" for a greyed one.
        std::string rows;
        for (int i = 0; i < menus[0].ItemCount(); ++i) {
            const MenuItem* item = menus[0].Item(i);
            // Masking rows that are offered read " 23001x 23002x", as their rule greys them. An
            // item that opens a sub-menu appears as 0.
            rows += item->separator ? " -" : " " + std::to_string(item->commandId) + (item->enabled ? "" : "x");
        }
        owner->Log("category menu " + std::to_string(category) + ":" + rows);
    }
    PopupAtButton(category);
    // The popup opens while the panel is still handling the click, so the panel gives up the mouse
    // capture and its pressed button here; otherwise the button could stay drawn as pressed.
    if (window) window->Captures().Release(&categoryPanel);
    categoryPanel.pressed = -1;
    categoryPanel.wholeDirty = 1;
}

int CSAdjustPage::OnSpriteMessage(const SpriteMessage& msg)
{
    // The serial check limits this to clicks from this page's own panel. Every message, handled or
    // not, still goes on to the base class.
    if (msg.id == SPM_PANEL_CLICK && msg.senderSerial == categoryPanel.serial) {
        // A tool at work ends first: its work is committed or dropped before
        // a menu command changes the document.
        CSEditPage* shown = owner && owner->services.shownPage ? owner->services.shownPage() : owner;
        // The page on show may differ from the owner, so the service is asked first and the owner
        // is used only if there is no such service.
        if (shown) shown->DeselectTool();
        const int button = static_cast<int>(msg.wParam);
        if (button == kMenuButtonId) BuildEditorMainMenu();
        else ShowCategoryMenu(button);
    }
    return CSTabPage::OnSpriteMessage(msg);
}
