/*
 * Runs the album page: a tab frame with the folder tab and, in some editions, the search tab at
 * the left, and at the right a toolbar over one photo list that both tabs fill. Constant tables
 * describe the full and the reduced toolbar and the album menu; CreateToolbar picks one set, and
 * layout, enabling, clicks and menus then read the same rows. Child controls report through
 * OnSpriteMessage, which opens items, runs commands or reads the shown folder again. What the page
 * cannot do itself goes to hooks the host may leave empty. OnCreate has to succeed before the rest
 * is used.
 */
#include "shell/album/CSAlbumPage.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

#include "core/document/CBVDoc.h"
#include "core/edition/Edition.h"
#include "core/codec/ImageFile.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/system/ExternalLink.h"
#include "platform/files/Registry.h"
#include "platform/system/WideString.h"
#include "shell/album/ApplicationData.h"
#include "shell/catalog/CFolderWatchThread.h"
#include "shell/catalog/SearchDialogsHooks.h"
#include "shell/window/CSMainTabFrame.h"
#include "ui/skin/CUIPainter.h"
#include "ui/skin/CUIResource.h"
#include "shell/album/AlbumDialogsHooks.h"
#include "ui/skin/UITextOr.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/skin/CUIResource.h"
#include "ui/text/DrawTextInRect.h"
#include "ui/text/StringTable.h"
#include "ui/controls/ClipboardHelpers.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/dialogs/FileRequest.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

constexpr int kExitCommand = 21002;
// The program's own commands form one inclusive range that begins with Exit. OnCommand hands a
// number in it to the appCommand hook, so Exit needs no case of its own in the switch.
constexpr int kFirstAppCommand = 21002;
constexpr int kLastAppCommand = 21599;

// Icon frames of the toolbar strip.
enum ToolIcon : int {
    // The numbers are cell positions in toolIcons after both strips are loaded, "albumtools.png"
    // first and "message.png" behind it. kIconMessage is therefore right only while the first
    // strip holds 12 cells. The three sort icons must stay together and in sort key order, since
    // UpdateToolbarIcons adds the key to kIconSortName.
    kIconMenu = 0,
    kIconView = 1,
    kIconEdit = 2,
    kIconBatch = 3,
    kIconBatchPrint = 4,
    kIconModeLarge = 5,
    kIconModeThumbnails = 6,
    kIconModeTiles = 7,
    kIconSortName = 8,
    kIconSortDate = 9,
    kIconSortModified = 10,
    kIconMultiShot = 11,
    kIconMessage = 12,
};

// One item of a toolbar set.  The item is enabled for `fewest` to `most`
// selected photos (folders not counted); `fewest` < 0 keeps it enabled, and
// kNever keeps it disabled.
constexpr int kNever = 1 << 30;
// The same number as kNever, told apart by the field: as `most` it is a bound no selection
// reaches, as `fewest` it marks a row that stays disabled.
constexpr int kAny = 1 << 30;
struct ToolbarRow {
    int id;
    const char16_t* caption;  // null: none
    const char16_t* tip;      // null: none
    const char16_t* tipFallback;
    int icon;
    int width, height;
    // The icon and the caption drawn beside it as one picture (the caption
    // then is no text of the item).
    bool captionPicture;
    // A member function of Edition, called in CreateToolbar. When it answers false the item is not
    // created at all, so code that looks an item up by its id has to expect null.
    bool (Edition::*shownIf)() const;  // null: always
    int fewest, most;
    bool needsBatchDialog;
    // A click runs this photo-list command (0: the album's own handling).
    int listCommand;
};

// Where the layout puts an item.  kFlow: after the previous flow item (left
// is the gap before it, the width right - left); kFromRight: x counted back
// from the bar's right end.
enum PlaceKind : int { kFixed, kFlow, kFromRight };
// Two of the kinds give the numbers a second meaning. With kFromRight both left and right count
// back from the bar's width: left 35 and right 0 in a bar 600 wide give 565 to 600. With kFlow a
// left of 0 also moves the flow on, while a gap does not.
struct ToolPlace {
    int id;
    PlaceKind kind;
    int left, top, right, bottom;
};

// A row of the album menu: an item, a sub-menu (the photo menu, the
// program's system menu), a separator (no key) or Exit (its key letter is
// the key, its text "menuExit").
enum MenuRowKind : int { kMenuItem, kMenuPhotoSub, kMenuSystemSub, kMenuSeparator, kMenuExit };
// Which bar's menu holds the row: the full bar's, the reduced bar's or both.
enum MenuRowBar : int { kInBothMenus, kInFullMenu, kInReducedMenu };
// ShowAlbumMenu walks these rows in order and gives the menu each row that belongs to the bar in
// use. The position in the table is thus the position in the menu, and a row that sits in
// different places in the two menus is listed twice, once for each bar.
struct AlbumMenuRow {
    MenuRowKind kind;
    const char16_t* key;
    int command;
    MenuRowBar bar;

    bool InMenuOf(bool reduced) const { return bar == kInBothMenus || bar == (reduced ? kInReducedMenu : kInFullMenu); }
};

// The spans point at the constant tables below, which live as long as the program, so a set can be
// handed round by reference.
struct ToolbarSet {
    std::span<const ToolbarRow> rows;
    std::span<const ToolPlace> wide, compact;  // wide when H + 100 < W
    SPoint menuAt;  // where the album menu opens, in the bar
    // The photo menu's Cut (and Ctrl+X) takes selected folders too, and is
    // offered with folders alone selected; else photos only.
    bool cutTakesFolders;
    // The view item opens the list's current item (the first selected one,
    // a folder is entered); else the first selected photo.
    bool viewOpensCurrentItem;
};

// The album menu of both editions' bars: the full bar's menu has the system
// sub-menu second and the search scope row; the reduced bar's has the system
// sub-menu just before Exit and no scope row.
constexpr AlbumMenuRow kAlbumMenu[] = {
    {kMenuPhotoSub, u"albumphotomenu", kCmdPhotoMenu, kInBothMenus},
    {kMenuSystemSub, u"albumsysmenu", kCmdSystemMenu, kInFullMenu},
    {kMenuSeparator, nullptr, 0, kInBothMenus},
    {kMenuItem, u"menuPasteEdit", kCmdPasteEdit, kInBothMenus},
    {kMenuItem, u"menuLoadProj", kCmdOpenProject, kInBothMenus},
    {kMenuSeparator, nullptr, 0, kInBothMenus},
    {kMenuItem, u"menuFolderMode", kCmdFolderTab, kInBothMenus},
    {kMenuItem, u"menuSearchMode", kCmdSearchTab, kInBothMenus},
    {kMenuItem, u"menuSetSearchScope", kCmdSearchScope, kInFullMenu},
    {kMenuSeparator, nullptr, 0, kInBothMenus},
    {kMenuItem, u"menuViewList", kCmdViewTiles, kInBothMenus},
    {kMenuItem, u"menuViewThumb", kCmdViewThumbnails, kInBothMenus},
    {kMenuItem, u"menuViewThumbBig", kCmdViewLarge, kInBothMenus},
    {kMenuSeparator, nullptr, 0, kInBothMenus},
    {kMenuItem, u"menuSortName", kCmdSortName, kInBothMenus},
    {kMenuItem, u"menuSortDate", kCmdSortDate, kInBothMenus},
    {kMenuItem, u"menuSortModify", kCmdSortModified, kInBothMenus},
    {kMenuSeparator, nullptr, 0, kInBothMenus},
    {kMenuSystemSub, u"albumsysmenu", kCmdSystemMenu, kInReducedMenu},
    {kMenuExit, u"X", kExitCommand, kInBothMenus},
};

// The order here is the order of creation, and the sizes give only the first places; LayoutToolbar
// sets the final ones. View and edit take exactly one photo, so a second selected photo disables
// both, while the batch items stay enabled.
constexpr ToolbarRow kFullRows[] = {
    {kToolMenu, u"menu", nullptr, nullptr, kIconMenu, 70, 70, false, nullptr, -1, 0, false, 0},
    {kToolView, u"AlbumView", nullptr, nullptr, kIconView, 70, 70, false, nullptr, 1, 1, false, 0},
    {kToolEdit, u"devit", nullptr, nullptr, kIconEdit, 70, 70, false, nullptr, 1, 1, false, 0},
    {kToolBatch, u"Batchshort", u"BatchTool", u"BatchTool", kIconBatch, 70, 70, false, nullptr, 1, kAny, true,
     kCmdPhotoBatch},
    {kToolMultiShot, u"Multishort", u"Multishot", u"Multishot", kIconMultiShot, 70, 70, false,
     &Edition::HasMultiPhotoActions, 2, kAny, false, 0},
    {kToolBatchPrint, u"BatchPrintshort", u"Batchprint", u"Batchprint", kIconBatchPrint, 70, 70, false, nullptr,
     1, kAny, false, kCmdBatchPrint},
    {kToolMessage, nullptr, nullptr, nullptr, kIconMessage, 70, 70, false, &Edition::HasServerNewsButton, -1, 0,
     false, 0},
    {kToolSort, nullptr, u"Sort", u"Sort order", kIconSortName, 35, 35, false, nullptr, -1, 0, false, 0},
    {kToolViewMode, nullptr, u"ListSizeChange", u"Thumbnail size", kIconModeThumbnails, 35, 35, false, nullptr, -1,
     0, false, 0},
};
// With every item present the flow runs menu 0, view 70, edit 140, batch 210, multi-shot 280,
// batch print 350, and the message item at 430 after its gap of 10. An item the edition lacks
// closes up: without multi-shot, batch print starts at 280.
constexpr ToolPlace kFullWide[] = {
    {kToolMenu, kFlow, 0, 0, 70, 70},       {kToolView, kFlow, 0, 0, 70, 70},
    {kToolEdit, kFlow, 0, 0, 70, 70},       {kToolBatch, kFlow, 0, 0, 70, 70},
    {kToolMultiShot, kFlow, 0, 0, 70, 70},  {kToolBatchPrint, kFlow, 0, 0, 70, 70},
    {kToolMessage, kFlow, 10, 0, 80, 70},   {kToolSort, kFromRight, 35, 0, 0, 35},
    {kToolViewMode, kFromRight, 35, 35, 0, 70},
};
constexpr ToolPlace kFullCompact[] = {
    {kToolMenu, kFixed, 0, 0, 70, 35},
    {kToolView, kFixed, 0, 35, 70, 70},
    {kToolEdit, kFixed, 70, 0, 140, 70},
};

// The reduced bar: small items without captions; the edit item is a picture
// of its icon with "devit" beside it, and opens what the list's edit
// command opens (several photos go to the batch).
constexpr ToolbarRow kReducedRows[] = {
    {kToolMenu, nullptr, u"menu", u"Menu", kIconMenu, 70, 35, false, nullptr, -1, 0, false, 0},
    {kToolView, nullptr, u"AlbumView", u"View", kIconView, 35, 35, false, nullptr, 1, 1, false, 0},
    {kToolEdit, u"devit", nullptr, nullptr, kIconEdit, 105, 35, true, nullptr, 1, kAny, false, kCmdPhotoEdit},
    {kToolBatch, nullptr, u"BatchTool", u"BatchTool", kIconBatch, 35, 35, false, nullptr, 1, kAny, true,
     kCmdPhotoBatch},
    {kToolSort, nullptr, u"Sort", u"Sort order", kIconSortName, 35, 35, false, nullptr, -1, 0, false, 0},
    {kToolViewMode, nullptr, u"ListSizeChange", u"Thumbnail size", kIconModeThumbnails, 35, 35, false, nullptr, -1,
     0, false, 0},
};
// Fixed places with no flow, so these items do not move when another one is absent. Sort and view
// mode stand side by side at the right end, where the full bar stacks them.
constexpr ToolPlace kReducedWide[] = {
    {kToolMenu, kFixed, 0, 0, 70, 35},      {kToolView, kFixed, 70, 0, 105, 35},
    {kToolEdit, kFixed, 105, 0, 210, 35},   {kToolBatch, kFixed, 210, 0, 245, 35},
    {kToolSort, kFromRight, 70, 0, 35, 35}, {kToolViewMode, kFromRight, 35, 0, 0, 35},
};
constexpr ToolPlace kReducedCompact[] = {
    {kToolMenu, kFixed, 0, 0, 105, 35},
    {kToolView, kFixed, 150, 0, 180, 35},
    {kToolEdit, kFixed, 0, 35, 105, 70},
};

// Both sets are built on the first call and live until the program ends, so callers may keep the
// reference. Callers pass the page's reducedToolbar, which CreateToolbar sets.
const ToolbarSet& ToolbarSetOf(bool reduced)
{
    static const ToolbarSet full{kFullRows, kFullWide, kFullCompact, SPoint{75, 35}, false, false};
    static const ToolbarSet reducedSet{kReducedRows, kReducedWide, kReducedCompact, SPoint{105, 35}, true, true};
    return reduced ? reducedSet : full;
}

// Searches the one bar's rows, so an id that exists only in the other bar gives null. The click
// handler relies on this before it reads listCommand.
const ToolbarRow* RowOf(bool reduced, int id)
{
    for (const ToolbarRow& row : ToolbarSetOf(reduced).rows)
        if (row.id == id) return &row;
    return nullptr;
}

}  // namespace

// Answered from the toolbar set, so the photo list's Cut follows whichever bar CreateToolbar
// chose.
bool CSAlbumPage::CutTakesFolders() const { return ToolbarSetOf(reducedToolbar).cutTakesFolders; }

namespace {

// The icon with the caption centred in the room beside it, in colour
// 0xE6E6E6 at size 18: `width` x 32 units at `density` pixels a unit.
bool ComposeCaptionPicture(const PixelBuffer8& icon, std::u16string_view caption, int width, int density,
                           PixelBuffer8& out)
{
    // Sizes are in units and grow by the density, with anything below 1 taken as 1. For width 100
    // at density 2 the picture is 200 x 64 pixels, and the caption gets the columns from 64 to
    // 200.
    const int d = density > 1 ? density : 1;
    const int h = CSAlbumPage::kToolIconWidth;
    if (!out.CreateZeroed(width * d, h * d)) return false;
    // Only the part the icon and the picture have in common is copied, row by row. An icon larger
    // than the picture is cut instead of being written past its end, and a smaller one leaves the
    // rest at zero.
    const int rows = std::min(icon.height, out.height);
    const size_t bytes = static_cast<size_t>(std::min(icon.width, out.width)) * PixelBuffer8::kBytesPerPixel;
    for (int y = 0; y < rows; ++y) std::memcpy(out.Row(y), icon.Row(y), bytes);
    // A caption that cannot be drawn leaves the icon alone.
    DrawTextInRect(out, caption, 18, 0xE6E6E6, 1, 1, h * d, 0, width * d, h * d, d);
    return true;
}

}  // namespace

// The flag is added to the bits CSTabPage has set, so the page still counts as a tab page too.
CSAlbumPage::CSAlbumPage(const char16_t* caption) : CSTabPage(caption) { kind |= kAlbumPageKind; }

CSAlbumPage::~CSAlbumPage()
{
    // The decoder has to stop here, while the preview and the log it reports through still exist;
    // the members are destroyed after this body.
    preview.StopDecoder();
    // The menus leave the window as they go (COwnedMenu).
}

// Does nothing when no log is set, but the caller has built its text by then. Callers with costly
// texts test `log` first.
void CSAlbumPage::Log(const std::string& line)
{
    if (log) log(line);
}

// The stored number comes from outside the program and may be anything. A value outside tiles to
// large falls back to thumbnails, so the list gets a mode it knows.
int CSAlbumPage::ViewModeOfSetting(uint32_t stored)
{
    return stored >= kListViewTiles && stored <= kListViewLarge ? static_cast<int>(stored) : kListViewThumbnails;
}

// Builds the children in the order they depend on each other and gives 0 at the first one that
// fails. The icon strips must be loaded before CreateToolbar reads them, and the toolbar must
// exist before the stored sort order and view mode can be shown on it.
int CSAlbumPage::OnCreate()
{
    if (!tabFrame.Create(this, window, kTabFrameId, 0, 0, 100, 100, 1)) return 0;
    AddChild(&tabFrame);
    folderPage.SetCaption(UITextOr(u"FolderTab", u"Folders").c_str());
    // The page and the list are handed over by address before the tab is added; the list's own
    // Create comes further down. Both are members or the page itself, so the addresses hold as
    // long as the tab does.
    folderPage.album = this;
    folderPage.photoList = &photoList;
    if (tabFrame.AddPage(&folderPage) < 0) return 0;
    if (HasSearchTab()) {
        searchPage.SetCaption(UITextOr(u"SearchTab", u"Search").c_str());
        searchPage.album = this;
        searchPage.photoList = &photoList;
        searchPage.log = [this](const std::string& line) { Log(line); };
        // The hook is looked up when a text is shown, not when this is set, so a host may set or
        // change `say` after OnCreate. Without one the message box takes its place; askYesNo below
        // works the same way.
        searchPage.say = [this](const std::u16string& text) {
            if (say) say(text);
            else ShowMessageBox(text.c_str(), 3, 0);
        };
        searchPage.askYesNo = [this](const std::u16string& text) {
            return askYesNo ? askYesNo(text) : ShowMessageBox(text.c_str(), 1, 1) == kMessageYes;
        };
        if (tabFrame.AddPage(&searchPage) < 0) return 0;
    }

    photoList.album = this;
    if (!photoList.Create(this, window, kPhotoListId, 2, Rect(0, 0, 100, 100))) return 0;
    AddChild(&photoList);
    photoList.AddHotKeys();

    // The folder watch reports to this page: taken over when it already
    // runs (the album step starts it otherwise).
    if (folderWatch && folderWatch->IsRunning()) folderWatch->SetNotifyTarget(serial);

    const CUIPainter& painter = UIResource().Painter();
    // The order of the two loads fixes the icon numbers of ToolIcon: the message icon is appended
    // and so comes last.
    if (!toolIcons.LoadStrip(painter.GetSkinPath(u"albumtools.png"), kToolIconWidth)) return 0;
    if (!toolIcons.AppendStrip(painter.GetSkinPath(u"message.png"), kToolIconWidth)) return 0;
    if (!toolbar.Create(this, window, kToolbarId, 3, Rect(0, 0, 100, kToolbarHeight))) return 0;
    AddChild(&toolbar);
    denseToolIcons.Clear();
    // The dense icons are used as a whole set or not at all. A strip that fails to load, or a
    // count that differs from the unit icons, empties the list, because one number must name the
    // same picture in both.
    if (toolbar.density > 1 &&
        !(painter.LoadSkinStrip(denseToolIcons, u"albumtools.png", kToolIconWidth, toolbar.density) &&
          painter.LoadSkinStrip(denseToolIcons, u"message.png", kToolIconWidth, toolbar.density) &&
          denseToolIcons.Count() == toolIcons.Count()))
        denseToolIcons.Clear();  // the panel enlarges the unit icons instead
    if (!CreateToolbar()) return 0;

    preview.log = [this](const std::string& line) { Log(line); };
    // Closing the preview gives the keyboard back to the photo list, so that keys work there
    // without a click first.
    preview.onClosed = [this] {
        if (window) window->SetFocusSprite(&photoList, 0);
    };
    if (!preview.Create(this, window, kPreviewId, 4, Rect(0, 0, 100, 100))) return 0;
    preview.Show(false);
    AddChild(&preview);
    // The list's hot keys (Esc among them) reach the list whatever has the
    // focus: while the preview shows, Esc is the preview's.
    photoList.previewShown = [this] { return preview.IsVisible(); };
    photoList.previewKey = [this](uint32_t key) { return preview.OnKeyDown(key, 1, 0); };

    // A stored number above the int range turns negative in the cast and is caught by the lower
    // bound of the next test. The key has to be in range because it is added to an icon number.
    photoList.sortKey = static_cast<int>(ReadRegistryDword(u"Album", u"Sort", 0, 1));
    if (photoList.sortKey < kSortByName || photoList.sortKey > kSortByFileTime) photoList.sortKey = kSortByName;
    photoList.SetViewMode(ViewModeOfSetting(ReadRegistryDword(u"Album", u"ViewMode", kListViewThumbnails, 1)));
    UpdateToolbarIcons();
    UpdateToolbarState();
    return 1;
}

// Adds one item for each row the edition has, side by side, and disables those that need a
// selection. The places are provisional until SetPosition calls LayoutToolbar. A failed item ends
// the work with 0, which makes OnCreate fail too.
int CSAlbumPage::CreateToolbar()
{
    toolbar.layout = 2;  // icon above caption
    const Edition& edition = CurrentEdition();
    const int d = toolbar.density > 1 ? toolbar.density : 1;
    // Chosen here once and kept in the page. Layout, enabling, clicks and the menu all read it
    // later, so they agree on the set the items were made from.
    reducedToolbar = edition.ReducedAlbumToolbar();
    int x = 0;
    for (const ToolbarRow& row : ToolbarSetOf(reducedToolbar).rows) {
        if (row.shownIf && !(edition.*row.shownIf)()) continue;
        const std::u16string caption = row.caption ? UITextOr(row.caption, row.caption) : std::u16string();
        const std::u16string tip = row.tip ? UITextOr(row.tip, row.tipFallback) : std::u16string();
        // A row whose caption is part of a picture gets neither text nor icon when it is added;
        // both arrive together as the picture below. Giving them here as well would draw them
        // twice.
        const bool textCaption = row.caption && !row.captionPicture;
        const PixelBuffer8* icon = toolIcons.Get(row.icon);
        if (!toolbar.AddItem(row.id, 1, textCaption ? caption.c_str() : nullptr, row.tip ? tip.c_str() : nullptr,
                             row.captionPicture ? nullptr : icon, x, 0, x + row.width, row.height,
                             row.captionPicture ? nullptr : DenseToolIcon(row.icon)))
            return 0;
        if (row.captionPicture) {
            const int pw = 100;  // 32 of icon, 68 of caption
            PixelBuffer8 picture, dense;
            if (!icon || !ComposeCaptionPicture(*icon, caption, pw, 1, picture)) return 0;
            const PixelBuffer8* denseIcon = DenseToolIcon(row.icon);
            // A dense picture that cannot be made is no failure: the pointer stays null and the
            // item has the unit picture alone. A unit picture that cannot be made ends the
            // creation.
            const bool withDense = d > 1 && denseIcon && ComposeCaptionPicture(*denseIcon, caption, pw, d, dense);
            // On the item's background; without the skin's background cell,
            // the picture alone.
            const PixelBuffer8* densePicture = withDense ? &dense : nullptr;
            // This works on the item added last, so no other item may be added between AddItem and
            // this call. SetItemIcon is the second try and finds the item by its id.
            if (!toolbar.SetLastItemPicture(picture, Rect(x, 0, x + row.width, row.height), densePicture) &&
                !toolbar.SetItemIcon(row.id, picture, densePicture))
                return 0;
        }
        // Nothing is selected yet, so every row that needs a photo starts disabled.
        // UpdateToolbarState enables it later, except a kNever row, which it passes over.
        if (row.fewest == kNever || row.fewest > 0) toolbar.EnableItem(row.id, false);  // until photos are selected
        x += row.width;
    }
    toolbar.ShowItem(kToolMessage, false);  // until the server sends a message
    return 1;
}

void CSAlbumPage::SetPosition(int x, int y, int width, int height)
{
    CSprite::SetPosition(x, y, width, height);
    wholeDirty = 1;
    // The tab frame keeps 10 units free at both sides of the side panel, 5 above and 10 below: in
    // a page 600 high it runs from 5 to 590. The lower bound of 1 here and below keeps the sizes
    // positive when the window is smaller than the fixed parts.
    tabFrame.SetPosition(10, 5, kSidePanelWidth - 20, std::max(1, height - 15));
    photoList.SetPosition(kSidePanelWidth, kToolbarHeight, std::max(1, width - kSidePanelWidth),
                          std::max(1, height - kToolbarHeight));
    toolbar.SetPosition(kSidePanelWidth, 0, std::max(1, width - kSidePanelWidth), kToolbarHeight);
    // Has to follow the toolbar's SetPosition, because it reads the bar's new size to choose
    // between the wide and the compact places.
    LayoutToolbar();
    preview.SetPosition(0, 0, width, height);
    if (searchPage.window && log) {
        // Where the search tab lies in the window (the end-to-end tests
        // click there).
        const int index = tabFrame.IndexOf(&searchPage);
        int l = 0, r = 0;
        tabFrame.GetTabSpan(index, &l, &r);
        // The tab span is measured along the whole strip, so the strip's start is added and its
        // scroll offset taken off to get the place where the tab is really seen.
        const SPoint at = tabFrame.PointToWindow(SPoint{(l + r) / 2 + tabFrame.stripLeft - tabFrame.scrollOffset,
                                                        (tabFrame.tabRowTop + tabFrame.tabRowBottom) / 2});
        Log("search tab: x=" + std::to_string(at.x) + " y=" + std::to_string(at.y));
    }
    if (log) {
        // Where the batch button lies in the window (for the end-to-end tests).
        if (PanelItem* item = toolbar.FindItem(kToolBatch)) {
            const SPoint at = toolbar.PointToWindow(SPoint{(item->rect.left + item->rect.right) / 2,
                                                           (item->rect.top + item->rect.bottom) / 2});
            Log("batch button: x=" + std::to_string(at.x) + " y=" + std::to_string(at.y));
        }
        if (PanelItem* item = toolbar.FindItem(kToolBatchPrint)) {
            const SPoint at = toolbar.PointToWindow(SPoint{(item->rect.left + item->rect.right) / 2,
                                                           (item->rect.top + item->rect.bottom) / 2});
            Log("batch print button: x=" + std::to_string(at.x) + " y=" + std::to_string(at.y));
        }
        // And the centre of every item.
        std::vector<std::pair<int, Rect>> places;
        {
            // The rectangles are copied under the lock, and the lines are put together after it is
            // released, so the toolbar is not held up by the log.
            CriticalLock g(toolbar.lock);
            for (const auto& item : toolbar.items)
                if (item->visible) places.emplace_back(item->id, item->rect);
        }
        std::string items;
        for (const auto& [id, rect] : places) {
            const SPoint at = toolbar.PointToWindow(SPoint{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
            items += " " + std::to_string(id) + "=" + std::to_string(at.x) + "," + std::to_string(at.y);
        }
        Log("toolbar items:" + items);
    }
}

int CSAlbumPage::Draw(uint32_t) { return DrawPanel(); }

void CSAlbumPage::Release(int flag)
{
    // The decoder stops before anything it may work with is released, and the base class comes
    // last. The search page is released only when it has a window, which it lacks in an edition
    // without the tab.
    preview.StopDecoder();
    tabFrame.Release(flag);
    folderPage.Release(flag);
    if (searchPage.window) searchPage.Release(flag);
    photoList.Release(flag);
    CSTabPage::Release(flag);
}

// Gives the items their places for the bar's present size. Hidden items are placed as well, so the
// message item is already right when ShowServerMessage shows it.
void CSAlbumPage::LayoutToolbar()
{
    const Rect r = toolbar.GetRect();
    const int w = r.Width(), h = r.Height();
    const ToolbarSet& set = ToolbarSetOf(reducedToolbar);
    {
        CriticalLock g(toolbar.lock);
        // Items the layout does not name keep their places.
        int x = 0;
        // The bar's height counts in the choice: at height 70 the wide places need a width of at
        // least 171.
        for (const ToolPlace& p : h + 100 < w ? set.wide : set.compact) {
            PanelItem* item = toolbar.FindItem(p.id);
            if (!item) continue;  // not in this edition: no gap
            switch (p.kind) {
            case kFixed: item->rect = Rect(p.left, p.top, p.right, p.bottom); break;
            case kFlow:
                item->rect = Rect(x + p.left, p.top, x + p.right, p.bottom);
                // A flow item with a gap does not move x on, so an item after it would start where
                // it started. That works because the one such item, the message item, is last in
                // the flow.
                if (p.left == 0) x += p.right;
                break;
            case kFromRight: item->rect = Rect(w - p.left, p.top, w - p.right, p.bottom); break;
            }
        }
    }
    toolbar.wholeDirty = 1;
}

// Shows the present mode and order on their two items, not what a click would lead to. It must be
// called after each change of either, as the list does not do it.
void CSAlbumPage::UpdateToolbarIcons()
{
    const int mode = photoList.viewMode;
    // A mode outside the three gives -1, and the item keeps its old icon when the strip has no
    // such cell.
    const int modeIcon = mode == kListViewTiles ? kIconModeTiles
                         : mode == kListViewThumbnails ? kIconModeThumbnails
                         : mode == kListViewLarge ? kIconModeLarge : -1;
    if (const PixelBuffer8* icon = toolIcons.Get(modeIcon)) toolbar.SetItemIcon(kToolViewMode, *icon, DenseToolIcon(modeIcon));
    if (const PixelBuffer8* icon = toolIcons.Get(kIconSortName + photoList.sortKey))
        toolbar.SetItemIcon(kToolSort, *icon, DenseToolIcon(kIconSortName + photoList.sortKey));
}

// Compares the number of selected photos with each row's bounds, both included. With three photos
// selected the full bar disables view and edit and enables multi-shot, while the reduced bar keeps
// edit enabled, as its row has no upper limit. Folders do not count.
void CSAlbumPage::UpdateToolbarState()
{
    const int photos = photoList.CountSelected(kCountPhotos);
    for (const ToolbarRow& row : ToolbarSetOf(reducedToolbar).rows) {
        if (row.fewest < 0 || row.fewest == kNever) continue;
        // Batch and batch print also need their dialog to be installed in AlbumDialogs; without it
        // the item stays disabled whatever is selected.
        const bool on = photos >= row.fewest && photos <= row.most &&
                        (!row.needsBatchDialog || AlbumDialogs().batch != nullptr) &&
                        (row.listCommand != kCmdBatchPrint || AlbumDialogs().batchPrint != nullptr);
        PanelItem* item = toolbar.FindItem(row.id);
        // Items that are already right are left alone, so a change of selection that alters
        // nothing causes no redraw. `enabled` is a number and is made a bool before the
        // comparison.
        if (!item || (item->enabled != 0) == on) continue;
        toolbar.EnableItem(row.id, on);
        toolbar.InvalidateAll();
    }
}

// The values go out unchecked; OnCreate checks them when it reads them back.
void CSAlbumPage::SaveViewSettings()
{
    WriteRegistryDword(u"Album", u"Sort", static_cast<uint32_t>(photoList.sortKey));
    WriteRegistryDword(u"Album", u"ViewMode", static_cast<uint32_t>(photoList.viewMode));
}

void CSAlbumPage::CycleViewMode()
{
    const int mode = photoList.viewMode;
    // The round is tiles, thumbnails, large and tiles again. An unknown mode stays as it is.
    const int next = mode == kListViewTiles ? kListViewThumbnails
                     : mode == kListViewThumbnails ? kListViewLarge
                     : mode == kListViewLarge ? kListViewTiles : mode;
    photoList.SetViewMode(next);
    Log("view mode: " + std::to_string(next));
    SaveViewSettings();
    UpdateToolbarIcons();
}

void CSAlbumPage::CycleSortOrder()
{
    // The remainder brings the last key back to the first: 0, 1, 2, then 0 again. The fixed 3 must
    // follow the number of sort orders.
    photoList.SetSortOrder((photoList.sortKey + 1) % 3);
    SaveViewSettings();
    UpdateToolbarIcons();
}

// Any selected page other than the folder page counts as the search tab, and so does no selection
// at all.
int CSAlbumPage::IsSearchTabCurrent() { return tabFrame.GetSelectedPage() != &folderPage ? 1 : 0; }

// Creation, menu and commands all ask here, so that none of them reaches a search page that was
// never added.
bool CSAlbumPage::HasSearchTab() { return CurrentEdition().HasCatalogueSearch(); }

// Gives 1 when the user confirmed a scope, and only then saves the configuration. A missing dialog
// hook and a cancelled dialog both give 0.
int CSAlbumPage::ShowSearchScopeDialog()
{
    const auto& scope = SearchDialogs().searchScope;
    if (!scope) return 0;
    Log("search scope dialog");
    if (scope(this) != 1) return 0;
    SaveAppConfig();
    return 1;
}

// Both tabs fill the same photo list, so only the current one may do it, or it would overwrite
// what the other shows. The toolbar follows at the end because refilling can change the selection.
void CSAlbumPage::Refresh()
{
    if (IsSearchTabCurrent()) {
        searchPage.FillPhotoList(0);
        UpdateToolbarState();
        return;
    }
    folderPage.ListFolderPhotos(0);
    folderPage.RefreshFolder();
    UpdateToolbarState();
}

void CSAlbumPage::PhotoRecordsChanged()
{
    // The window is the sign that the search page was created; without the search tab there are no
    // nodes to rebuild.
    if (searchPage.window) searchPage.RebuildNodes();
}

void CSAlbumPage::SetShownFolder(const std::u16string& path)
{
    // Paths compare exactly, and the same folder again changes nothing: the watch is not restarted
    // and the stamp is not renewed.
    if (path == shownFolder) return;
    shownFolder = path;
    folderChanged = 1;
    // The stamp must be taken before the watch is set on the folder. What changes between the two
    // gives no notice, but it makes the stamp differ when the watch reports that it has opened,
    // and OnSpriteMessage then reads the folder again.
    shownFolderStamp = fsys::ChangeStampOf(ToUtf8(path));
    if (folderWatch) folderWatch->SetFolder(ToUtf8(path));
}

// Opens what was activated in the list: a folder in the folder tab, or a photo in the preview. A
// null item is ignored, and a folder needs no index, while a photo does, since the preview's list
// starts from it.
void CSAlbumPage::OpenItem(int index, CPhotoItem* item)
{
    if (!item) return;
    if (item->type == kPhotoItemFolder) {
        // Folders are entered in the folder tab only, as the search tab has no folder tree
        // position to move.
        if (IsSearchTabCurrent()) return;
        if (item->text == u"..") {
            const CFolderNode* node = folderPage.CurrentNode();
            // The way up goes through the tree, not by cutting the path. A root has no parent
            // pointer, so ".." does nothing there.
            if (node && !node->IsRoot() && node->parent)
                folderPage.GoToPath(static_cast<const CFolderNode*>(node->parent)->GetPath());
        } else {
            folderPage.OpenFolder(item->path);
        }
        return;
    }
    if (index < 0) return;
    Log("preview photo: " + ToUtf8(item->path));
    // The preview's list has to be loaded before the view opens, because OpenPreview asks the
    // preview for the size of the loaded picture.
    if (!photoList.LoadPreviewList(index, &preview)) {
        Log("Cannot open file: " + ToUtf8(item->path));
        if (say) say(UITextOr(u"Cannotopenfile", u"The file cannot be opened."));
        return;
    }
    OpenPreview(item);
}

void CSAlbumPage::OpenPreview(CPhotoItem* item)
{
    if (!item) return;
    photoList.EndHover();
    const int w = Width(), h = Height();
    const Rect list = photoList.GetRect();
    // The item's place is in the scrolled content of the list and is turned into page coordinates
    // here. An item at y 500 with the list scrolled by 300 and its top at 70 starts the animation
    // at 270.
    const Rect from = Rect::FromSize(item->current.x + list.left, item->current.y - photoList.scrollY + list.top,
                                     item->size.x, item->size.y);
    Rect to;
    preview.FitToView(to, 0, 0, w, h);
    // The target grows by one pixel on each side around the fitted picture.
    to = Rect(to.left - 1, to.top - 1, to.right + 1, to.bottom + 1);
    preview.AnimateOpen(from, to, Rect(0, 0, w, h));
}

// -------------------------------------------------------------------- menus

void CSAlbumPage::ShowAlbumMenu()
{
    if (!window) return;
    // The menus are members and are filled anew at each opening, so they must be emptied first or
    // the rows would pile up. As members they also outlive this call, which the popup needs while
    // it is open.
    for (CSMenu* m : {&albumMenu, &photoMenu, &systemMenu}) m->Release(0);
    if (fillSystemMenu) fillSystemMenu(systemMenu);
    photoList.BuildContextMenu(photoMenu);
    for (const AlbumMenuRow& row : kAlbumMenu) {
        if (!row.InMenuOf(reducedToolbar)) continue;
        switch (row.kind) {
        case kMenuItem: albumMenu.AddItem(row.key, row.command, nullptr, nullptr); break;
        case kMenuPhotoSub: albumMenu.AddItemEx(row.key, row.command, nullptr, nullptr, nullptr, &photoMenu); break;
        case kMenuSystemSub: albumMenu.AddItemEx(row.key, row.command, nullptr, nullptr, nullptr, &systemMenu); break;
        case kMenuSeparator: albumMenu.AddItem(nullptr, 0, nullptr, nullptr); break;
        case kMenuExit: albumMenu.AddItem(row.key, row.command, UITextOr(u"menuExit", u"Exit").c_str(), nullptr); break;
        }
    }
    // States are set after the rows exist, because rows are found by their command number.
    albumMenu.EnableItem(kCmdPasteEdit, CanPaste());
    albumMenu.CheckItem(kCmdFolderTab, IsSearchTabCurrent() ? 0 : 1);
    albumMenu.CheckItem(kCmdSearchTab, IsSearchTabCurrent());
    albumMenu.EnableItem(kCmdSearchTab, HasSearchTab() ? 1 : 0);
    albumMenu.EnableItem(kCmdSearchScope, HasSearchTab() && SearchDialogs().searchScope ? 1 : 0);
    // Command numbers and modes run in step, so the offset from tiles turns one into the other.
    // OnCommand does the reverse, and both rely on the three commands being consecutive; the sort
    // commands below work alike.
    for (int mode = kListViewTiles; mode <= kListViewLarge; ++mode)
        albumMenu.CheckItem(kCmdViewTiles + mode - kListViewTiles, photoList.viewMode == mode);
    for (int order = kSortByName; order <= kSortByFileTime; ++order)
        albumMenu.CheckItem(kCmdSortName + order, photoList.sortKey == order);
    const SPoint at = toolbar.PointToWindow(ToolbarSetOf(reducedToolbar).menuAt);
    if (!window->PopupMenu(&albumMenu, true, true, this, at.x, at.y)) return;
    // Where the menu and its Exit row lie (the end-to-end tests look there).
    const Rect m = albumMenu.GetRect();
    // The places are read only after the popup has opened. A row that is not found is logged as
    // -1.
    const int exitRow = albumMenu.FindItem(u"X", kExitCommand);
    const MenuItem* exit = exitRow >= 0 ? albumMenu.Item(exitRow) : nullptr;
    const int pasteRow = albumMenu.FindItem(nullptr, kCmdPasteEdit);
    const MenuItem* paste = pasteRow >= 0 ? albumMenu.Item(pasteRow) : nullptr;
    const int projectRow = albumMenu.FindItem(nullptr, kCmdOpenProject);
    const MenuItem* project = projectRow >= 0 ? albumMenu.Item(projectRow) : nullptr;
    const int systemRow = albumMenu.FindItem(nullptr, kCmdSystemMenu);
    const MenuItem* system = systemRow >= 0 ? albumMenu.Item(systemRow) : nullptr;
    Log("menu: left=" + std::to_string(m.left) + " right=" + std::to_string(m.right) +
        " exit=" + std::to_string(exit ? exit->targetY : -1) + " top=" + std::to_string(m.top) +
        " paste=" + std::to_string(paste ? paste->targetY : -1) + " pasteable=" + std::to_string(CanPaste()) +
        " project=" + std::to_string(project ? project->targetY : -1) +
        " system=" + std::to_string(system ? system->targetY : -1));
}

// Offers the merges that suit the selection. With three photos that can be aligned, noise
// reduction is enabled and HDR too if CanMergeHdr allows it, but 3D is not, as it takes exactly
// two.
void CSAlbumPage::ShowMultiPhotoMenu()
{
    if (!window) return;
    multiMenu.Release(0);
    multiMenu.AddItem(u"menuMultiNr", kCmdMultiNoise, nullptr, nullptr);
    multiMenu.AddItem(u"menuMultiHDR", kCmdMultiHdr, nullptr, nullptr);
    multiMenu.AddItem(u"menuMulti3D", kCmdMulti3D, nullptr, nullptr);
    // The HDR and 3D items wait for their dialogs.
    const int photos = photoList.CountSelected(kCountPhotos);
    const bool alignable = SelectionAlignable();
    multiMenu.EnableItem(kCmdMultiNoise, photos >= 2 && alignable);
    multiMenu.EnableItem(kCmdMultiHdr, CanMergeHdr() && (photos == 2 || photos == 3) && alignable);
    multiMenu.EnableItem(kCmdMulti3D, CanMerge3D() && photos == 2);
    // 280 is the left edge of the multi-shot item in the wide layout, after four items of 70, and
    // 35 is half its height.
    const SPoint at = toolbar.PointToWindow(SPoint{280, 35});
    window->PopupMenu(&multiMenu, true, true, this, at.x, at.y);
}

// Gives 1 for a command it knows, even when there was nothing to do: the search commands are used
// up without effect in an edition without the search tab. Unknown numbers outside the program's
// range give 0.
int CSAlbumPage::OnCommand(int command)
{
    switch (command) {
    case kCmdFolderTab: tabFrame.SelectPage(&folderPage, 0); return 1;
    case kCmdSearchTab:
        if (HasSearchTab()) tabFrame.SelectPage(&searchPage, 0);
        return 1;
    case kCmdSearchScope:
        if (HasSearchTab()) ShowSearchScopeDialog();
        return 1;
    case kCmdViewTiles:
    case kCmdViewThumbnails:
    case kCmdViewLarge:
        photoList.SetViewMode(command - kCmdViewTiles + kListViewTiles);
        UpdateToolbarIcons();
        return 1;
    case kCmdSortName:
    case kCmdSortDate:
    case kCmdSortModified:
        photoList.SetSortOrder(command - kCmdSortName);
        UpdateToolbarIcons();
        return 1;
    case kCmdRefresh: Refresh(); return 1;
    case kCmdPasteEdit: PasteIntoEditor(); return 1;
    case kCmdOpenProject: OpenProject(); return 1;
    case kCmdMultiNoise:
        Log("multi-photo command " + std::to_string(command));
        MergeForNoiseReduction();
        return 1;
    case kCmdMultiHdr:
        Log("multi-photo command " + std::to_string(command));
        MergeHdr();
        return 1;
    case kCmdMulti3D:
        Log("multi-photo command " + std::to_string(command));
        Merge3D();
        return 1;
    default: break;
    }
    if (command >= kFirstAppCommand && command <= kLastAppCommand && appCommand) return appCommand(command);
    return 0;
}

// Looks at the kind of content only. Files that are no photos still enable the row, and
// PasteIntoEditor then tells the user that nothing could be opened.
int CSAlbumPage::CanPaste()
{
    ClipboardBackend& clipboard = Clipboard();
    return clipboard.HasImage() || clipboard.HasFiles() ? 1 : 0;
}

// Opens copied photo files one by one or, when the clipboard holds no files, makes a new document
// from the copied picture. Gives 1 when at least one thing was opened.
int CSAlbumPage::PasteIntoEditor()
{
    auto nothing = [this] {
        Log("paste: nothing to open");
        if (say) say(UITextOr(u"Nopasteimage", u"The clipboard holds no picture or photo that can be opened."));
        return 0;
    };
    ClipboardBackend& clipboard = Clipboard();
    // Files come before a picture: when the clipboard holds both, the files are opened and the
    // picture is not read.
    if (clipboard.HasFiles()) {
        std::vector<std::string> files;
        bool cut = false;
        if (!clipboard.GetFiles(files, cut)) return nothing();
        int opened = 0;
        for (const std::string& file : files) {
            const std::u16string path = FromUtf8(file);
            if (GetImageFileType(path) == kImageTypeUnknown) continue;
            Log("paste: open " + file);
            if (openPhoto && openPhoto(path)) ++opened;
        }
        // One opened file is enough for success. The message appears only when every file was
        // skipped or refused.
        return opened ? 1 : nothing();
    }
    PixelBuffer16 working;
    if (ReadClipboardImage(working) != kClipboardImageRead) return nothing();
    const std::u16string layerName = UITextOr(u"pastelayer", u"Pasted layer");
    CBVDoc doc;
    if (!doc.AddLayerFromImage(working, layerName.c_str())) return nothing();
    // The page is named after the shown folder, but the name is the
    // program's choice, not a file the user picked: a later save asks
    // before it writes over a file of that name.
    const std::u16string path = folderPage.CurrentPath() + layerName + u".jpg";
    // The folder's path ends in "/", so the name can follow directly: "/photos/" gives
    // "/photos/Pasted layer.jpg" with the fallback name.
    doc.SetPath(path);
    doc.pathFromProject = 1;
    Log("paste: picture " + std::to_string(working.width) + "x" + std::to_string(working.height) + " as " +
        ToUtf8(path));
    // The document is local to this function, so the hook has to take over its content before it
    // returns.
    return openPasted && openPasted(path, doc) ? 1 : 0;
}

int CSAlbumPage::OpenProject()
{
    FileRequest request;
    request.mode = kFileOpenOne;
    request.initialPath = u"*.bvoc";
    request.filter = u"Brisvane project|*.bvoc||";
    request.defaultExtension = u"bvoc";
    request.rememberKey = u"Project";
    Log("open project: choosing");
    const FileAnswer answer = ChooseFiles(request);
    if (!answer.Chosen()) {
        Log("open project: cancelled");
        return 0;
    }
    Log("open project: " + ToUtf8(answer.paths.front()));
    // The first path may be read because Chosen() was tested above. Without an openProject hook
    // the choice has no effect and the result is 0.
    return openProject && openProject(answer.paths.front()) ? 1 : 0;
}

// The page's switchboard. Messages for multi-photo work are tried first; a case that returns 1
// ends the handling, while one that breaks lets CSTabPage see the message as well.
int CSAlbumPage::OnSpriteMessage(const SpriteMessage& msg)
{
    if (OnMultiPhotoMessage(msg)) return 1;
    switch (msg.id) {
    case SPM_MENU_COMMAND:
        // 101 to 198 are the photo list's own commands (from the album
        // menu's photo sub-menu).
        if (msg.wParam > 100 && msg.wParam < 199) {
            photoList.OnCommand(static_cast<int>(msg.wParam));
            return 1;
        }
        OnCommand(static_cast<int>(msg.wParam));
        return 1;
    case SPM_TAB_SELCHANGE:
        // The sender's serial is compared because other tab frames can send the same message;
        // theirs goes straight to the base class.
        if (msg.senderSerial != tabFrame.serial) break;
        if (IsSearchTabCurrent()) {
            Log("search tab shown");
            searchPage.LogNodePlaces();
        }
        if (IsSearchTabCurrent() && AppData().ScanFolderCount() == 0) {
            // No folder is scanned yet: the user is asked for them first.
            const std::u16string text =
                UITextOr(u"Firsttimesearching", u"Choose the folders whose photos should be found.");
            Log("first time searching");
            if (say) say(text);
            else ShowMessageBox(text.c_str(), 0, 0);
            ShowSearchScopeDialog();
        }
        // Comes after the scope dialog, so the list is filled with the folders just chosen taken
        // into account.
        Refresh();
        break;
    case SPM_LIST_SELCHANGE:
        if (msg.senderSerial == photoList.serial) {
            UpdateToolbarState();
            if (log) Log("photos selected: " + std::to_string(photoList.CountSelected(kCountPhotos)));
        }
        break;
    case SPM_LIST_ACTIVATE:
        if (msg.senderSerial == photoList.serial)
            OpenItem(static_cast<int>(msg.wParam), static_cast<CPhotoItem*>(photoList.ItemOfSerial(msg.lParam)));
        break;
    case SPM_PANEL_CLICK:
        if (msg.senderSerial != toolbar.serial) break;
        // Rows with a list command are handled here and do not reach the switch. The reduced bar's
        // edit item is one of them, so the kToolEdit case below serves the full bar, where a
        // single photo is opened.
        if (const ToolbarRow* row = RowOf(reducedToolbar, static_cast<int>(msg.wParam)); row && row->listCommand) {
            photoList.OnCommand(row->listCommand);
            break;
        }
        switch (msg.wParam) {
        case kToolMenu: ShowAlbumMenu(); break;
        case kToolView: {
            int index = -1;
            CPhotoItem* item = nullptr;
            if (ToolbarSetOf(reducedToolbar).viewOpensCurrentItem) {
                // The list's current item, a folder too.
                index = photoList.GetFirstSelected();
                item = photoList.GetItem(index);
            } else {
                // The first selected photo: a selected folder is passed over.
                item = photoList.FirstSelectedPhoto(&index);
            }
            // Without a selection there is no item and the click does nothing.
            if (item) OpenItem(index, item);
            break;
        }
        case kToolEdit: {
            int index = -1;
            CPhotoItem* item = photoList.FirstSelectedPhoto(&index);
            if (item && openPhoto) {
                Log("open photo: " + ToUtf8(item->path));
                openPhoto(item->path);
            }
            break;
        }
        case kToolMultiShot: ShowMultiPhotoMenu(); break;
        case kToolViewMode: CycleViewMode(); break;
        case kToolSort: CycleSortOrder(); break;
        case kToolMessage: OnServerMessageItem(); break;
        default: break;
        }
        break;
    case SPM_DIRECTORY_CHANGED:
        // The watch has opened: what changed before it is read again.
        if (msg.wParam == CFolderWatchThread::kWatchOpened) {
            // An equal stamp means nothing was missed while the watch was opening, and the folder
            // is not read twice. A stamp that cannot be taken counts as a change, so the folder is
            // read again.
            const auto now = fsys::ChangeStampOf(ToUtf8(shownFolder));
            if (now && now == shownFolderStamp) break;
        }
        Log("folder changed: " + ToUtf8(shownFolder));
        folderPage.ReloadCurrentFolder();
        UpdateToolbarState();
        // An open preview is told as well, since the photo it shows may be among the files that
        // changed.
        if (preview.IsVisible()) preview.OnFilesChanged();
        break;
    case SPM_MOUNTS_CHANGED:
        folderPage.RescanRoots();
        break;
    case SPM_PHOTOSCAN_STATE:
        Log("photo scan state " + std::to_string(msg.wParam));
        // Told here before the search page took the notices over.
        if (searchPage.window) searchPage.PostSpriteMessage(SPM_PHOTOSCAN_STATE, msg.wParam, msg.lParam, nullptr);
        break;
    default: break;
    }
    return CSTabPage::OnSpriteMessage(msg);
}

int CSAlbumPage::OnActivate()
{
    // Takes the focus only when nothing else in the window has it, so that coming back to the page
    // does not pull it away from another control.
    if (window && photoList.window && !window->GetFocusSprite()) window->SetFocusSprite(&photoList, 0);
    return CSTabPage::OnActivate();
}

// Keeps the reply for a later click, puts its short text into the tooltip and shows the item that
// has been hidden since CreateToolbar.
void CSAlbumPage::ShowServerMessage(const ServerMessageReply& reply)
{
    serverMessage = reply;
    Rect r;
    {
        CriticalLock g(toolbar.lock);
        PanelItem* item = toolbar.FindItem(kToolMessage);
        if (!item) return;  // an edition without the item
        // The tooltip is a buffer of fixed size, so a longer text is cut. It is written under the
        // toolbar's lock because the item belongs to the toolbar.
        CopyStringTruncated(item->tooltip, PanelItem::kTipUnits, reply.shortText);
        r = toolbar.RectToWindow(item->rect);
    }
    toolbar.ShowItem(kToolMessage, true);
    toolbar.wholeDirty = 1;
    // Where the item lies in the window (the end-to-end tests point there).
    Log("server message shown: left=" + std::to_string(r.left) + " top=" + std::to_string(r.top) +
        " right=" + std::to_string(r.right) + " bottom=" + std::to_string(r.bottom));
}

void CSAlbumPage::OnServerMessageItem()
{
    const std::u16string& link = serverMessage.link;
    // A link is handed on only when it is an http or https address: the
    // reply comes over a plain connection from whoever answers there.
    const bool openable = link.size() > 4 && desktop::IsOpenableLink(ToUtf8(link), desktop::LinkKind::Web);
    Log(std::string("server message clicked: ") + (openable ? "ask" : "show"));
    // A reply without a usable link is still worth reading, so its message is shown and nothing is
    // asked.
    if (!openable) {
        if (say) say(serverMessage.message);
        return;
    }
    // The link opens only after the user has agreed. Without an askYesNo hook there is nobody to
    // ask, so it stays closed; no message box steps in here.
    if (askYesNo && askYesNo(serverMessage.message)) {
        Log("server link: " + ToUtf8(link));
        desktop::OpenExternalLink(link, desktop::LinkKind::Web);
    }
}
