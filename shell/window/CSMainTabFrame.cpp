/*
 * Draws and runs the row of page tabs, adding two buttons to the base tab frame: one that leads
 * back to tab 0 and one that closes the hovered editor tab. Mouse moves change hoveredTab, which
 * places the close button and the thumbnail tip. Button clicks come back as SPM_COMMAND messages
 * and either switch the page here or go to the owner. Tab positions are kept unscrolled, so code
 * that places something on the strip adds stripLeft and subtracts scrollTarget. The background
 * images are swapped and freed under lock.
 */
#include "shell/window/CSMainTabFrame.h"

#include "core/codec/ImageFile.h"
#include "platform/files/FileSystem.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"
#include "platform/system/WideString.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/skin/CUIResource.h"
#include "ui/sprites/SpriteRegistry.h"

namespace {
constexpr int kTabExtra = 65;  // room for the close button on every tab
// The Go Album button ends at x 145, so tabs that start at 150 stay clear of it.
constexpr int kStripLeftWithButton = 150;
}  // namespace

CSMainTabFrame::~CSMainTabFrame()
{
    // The two buttons are members and are destroyed before the base destructor runs, so their
    // entries must leave children here, or the base would be left with pointers to dead objects.
    CriticalLock g(lock);
    children.clear();
}

int CSMainTabFrame::Create(CSprite* parentSprite, CRenderWindow* win, int spriteId, int left, int top, int right,
                           int bottom, int zLevel)
{
    if (!CSTabFrame::Create(parentSprite, win, spriteId, left, top, right, bottom, zLevel)) return 0;
    stripLeft = 8;
    stripRight = (right - left) - 50;
    // The strip's own look comes from the skin folder only; a frame that
    // draws at device pixels takes it from the set of its density.
    const CUIPainter& painter = UIResource().Painter();
    // Both images are loaded into locals and moved in under the lock only when all loads have
    // succeeded. A failure returns 0 with the members untouched, and at density 1 the dense image
    // stays empty.
    PixelBuffer8 image, dense;
    if (!image.LoadFile(painter.GetSkinPath(u"maintabframe.png"))) return 0;
    if (density > 1 && !painter.LoadSkinImage(dense, u"maintabframe.png", density)) return 0;
    CriticalLock g(lock);
    frameImage = std::move(image);
    denseFrameImage = std::move(dense);
    return 1;
}

const PixelBuffer8& CSMainTabFrame::GetBackgroundImage()
{
    return frameImage.pixels ? frameImage : CSTabFrame::GetBackgroundImage();
}

const PixelBuffer8& CSMainTabFrame::GetDenseBackgroundImage()
{
    // Falls back to the ordinary background at density 1 and once Release has freed the dense
    // image.
    return density > 1 && denseFrameImage.pixels ? denseFrameImage : GetBackgroundImage();
}

void CSMainTabFrame::SetPosition(int x, int y, int width, int height)
{
    CSTabFrame::SetPosition(x, y, width, height);
    // Replaces the margin of 8 set by Create. At a width of 1000 the tabs get x 150 to 950.
    stripLeft = kStripLeftWithButton;
    stripRight = width - 50;
    UpdateScrollArrows();
}

int CSMainTabFrame::OnCreate()
{
    if (!CSTabFrame::OnCreate()) return 0;
    const char16_t* caption = UIResource().Table().Lookup(u"Go Album");
    const Rect goRect(45, 6, 145, 26);
    if (!goAlbumButton.Create(this, window, kGoAlbumId, 1, goRect) ||
        !goAlbumButton.SetContent(caption ? caption : u"Album", nullptr, 0, goRect))
        return 0;
    AddChild(&goAlbumButton);
    const Rect closeRect(0, 0, 16, 16);
    if (!closeButton.Create(this, window, kCloseId, 1, closeRect) ||
        !closeButton.SetContent(nullptr, u"close.png", 0, closeRect))
        return 0;
    // Hidden until OnMouseMove finds an editor tab under the pointer; its place at 0, 0 is
    // provisional.
    closeButton.Show(false);
    AddChild(&closeButton);
    UpdateScrollArrows();
    return 1;
}

int CSMainTabFrame::NeedsCompose(const Rect& r)
{
    if (broadcastPending) return 1;
    if (!backBuffer.pixels) return 0;
    const int w = Width(), h = Height();
    // Only a rectangle that reaches the frame's border needs composing: the outer 10 units at the
    // left, right and bottom, or anything above 10 units below the tab row. With a frame of 800 by
    // 600 and tabRowBottom 40, a rectangle from y 45 gives 1, while 20, 60, 700, 500 lies wholly
    // inside and gives 0.
    return (r.left < 10 || r.right > w - 10 || r.top < tabRowBottom + 10 || r.bottom > h - 10) ? 1 : 0;
}

void CSMainTabFrame::Release(int flag)
{
    {
        CriticalLock g(lock);
        frameImage.Free();
        denseFrameImage.Free();
    }
    CSTabFrame::Release(flag);
    CriticalLock g(lock);
    // Drops the pointers only; no page is deleted here.
    pages.clear();
}

int CSMainTabFrame::SelectPage(CSTabPage* page, int force)
{
    // The tip shows a tab that is not shown; once that tab is chosen it has
    // said what it had to, and it goes before the switch (which may take a
    // while for a large photo), not over the chosen page's tool bar.
    if (window && IndexOf(page) != selected) window->Tips().Hide();
    const int result = CSTabFrame::SelectPage(page, force);
    if (result) InvalidateTabs();
    return result;
}

// Gives a tab's left and right edge measured from the start of tab 0, before scrolling, or -1 for
// both when there is no such page. With captions 60 and 80 wide, tab 1 runs from 125 to 270.
void CSMainTabFrame::GetTabSpan(int index, int* left, int* right)
{
    if (index < 0 || !IsPage(index)) {
        *left = *right = -1;
        return;
    }
    int x = 0;
    for (int i = 0; i < index; ++i) x += pages[size_t(i)]->captionImage.width + kTabExtra;
    *left = x;
    *right = x + pages[size_t(index)]->captionImage.width + kTabExtra;
}

void CSMainTabFrame::UpdateScrollArrows()
{
    CSTabFrame::UpdateScrollArrows();
    if (pages.empty() || !goAlbumEnabled) return;
    int l = 0, r = 0;
    GetTabSpan(0, &l, &r);
    // The button appears once tab 0 is scrolled out completely. If that tab is 125 wide, a
    // scrollTarget of 124 still leaves it hidden and 125 shows it.
    goAlbumButton.Show(r <= scrollTarget);
}

int CSMainTabFrame::OnMouseMove(int x, int y, uint32_t flags)
{
    const int before = hoveredTab;
    const int result = CSTabFrame::OnMouseMove(x, y, flags);
    // Everything below is done once per change of tab, not for each move within the same tab.
    if (hoveredTab == before) return result;
    if (closeButton.IsVisible()) {
        closeButton.Show(false);
        if (window) window->Tips().Hide();
    }
    if (!IsPage(hoveredTab)) return result;
    CSTabPage* page = pages[size_t(hoveredTab)];
    if (!(page->kind & kEditorPageKind)) return result;
    int l = 0, r = 0;
    GetTabSpan(hoveredTab, &l, &r);
    // Leaves 4 units between the 16-unit button and the tab's right edge: with stripLeft 150, r
    // 270 and no scrolling, the button covers 400 to 416 of a tab that ends at 420.
    closeButton.SetPosition(r + stripLeft - scrollTarget - 20, 8, 16, 16);
    closeButton.Show(true);
    {
        const SPoint middle = closeButton.PointToWindow(SPoint{8, 8});
        trace::Write(traceline::TabCloseButton(hoveredTab, middle.x, middle.y));
    }
    if (hoveredTab != selected && window) {
        if (const PixelBuffer8* thumb = page->ThumbnailImage()) {
            const SPoint p = PointToWindow(SPoint{stripLeft + l - scrollTarget, 40});
            window->Tips().ShowImage(p.x, p.y, *thumb);
        }
    }
    return result;
}

int CSMainTabFrame::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_STATUS_FILE_DUE) {
        if (owner) owner->WriteStatusFile();
        // Walks a copy of the list, so a page that changes pages from its callback does not upset
        // the loop. The pages are told after the owner has written the file.
        for (CSTabPage* page : std::vector<CSTabPage*>(pages)) page->OnStepWritten();
        return 1;
    }
    if (msg.id == SPM_STARTUP_PHOTO) {
        if (owner) owner->StartupPhotoReady(static_cast<int>(msg.wParam));
        return 1;
    }
    if (msg.id == SPM_COMMAND) {
        const int from = static_cast<int>(msg.wParam);
        if (from == kGoAlbumId) {
            if (!pages.empty() && selected != 0) {
                CSTabFrame::SelectPage(pages[0], 0);
                // Scrolling back to 0 brings tab 0 into view, and UpdateScrollArrows then hides
                // the button again.
                scrollTarget = 0;
                LayoutTabs(0);
                UpdateScrollArrows();
            }
            return 1;
        }
        if (from == kCloseId) {
            const int tab = hoveredTab;
            closeButton.Show(false);
            // Both bits of kAlbumPageKind must be set for a page to count as the album; a page
            // with only one of them, such as 0x4000, can still be closed.
            if (IsPage(tab) && (pages[size_t(tab)]->kind & kAlbumPageKind) != kAlbumPageKind && owner) {
                owner->ClosePage(pages[size_t(tab)]);
                owner->WriteStatusFile();
            }
            return 1;
        }
        if (from == kLeftArrowId || from == kRightArrowId) {
            ScrollTabs(from == kLeftArrowId);
            return 1;
        }
    }
    return CSTabFrame::OnSpriteMessage(msg);
}

// Files are taken where OnDropFiles takes them: on the strip itself, and
// wherever a child accepts them.
int CSMainTabFrame::OnDragQuery(int x, int y)
{
    if (CMessageSprite* child = ChildFromPoint(x, y)) {
        // Children expect coordinates relative to their own corner.
        const Rect r = child->GetRect();
        return child->OnDragQuery(x - r.left, y - r.top);
    }
    return owner ? 1 : 0;
}

int CSMainTabFrame::OnDropFiles(int x, int y, const std::vector<std::u16string>& files)
{
    if (CMessageSprite* child = ChildFromPoint(x, y)) {
        const Rect r = child->GetRect();
        return child->OnDropFiles(x - r.left, y - r.top, files);
    }
    if (!owner) return 1;
    for (const std::u16string& path : files) {
        // Folders and files of no image type are left alone.
        if (fsys::IsRegularFile(ToUtf8(path)) && GetImageFileType(path) != kImageTypeUnknown)
            owner->OpenInEditor(path, 0, nullptr, 0);
    }
    return 1;
}

void CSMainTabFrame::RemovePage(CSTabPage* page)
{
    // Must precede the base call, as the count of 3 includes the page about to go: the album and
    // at least two others.
    if (pages.size() >= 3 && (pages[0]->kind & kAlbumPageKind) == kAlbumPageKind) previouslySelected = 0;
    CSTabFrame::RemovePage(page);
    UpdateScrollArrows();
}

void CSMainTabFrame::HideGoAlbumButton()
{
    goAlbumButton.Show(false);
    // Without this, the next UpdateScrollArrows could show the button again.
    goAlbumEnabled = 0;
}
