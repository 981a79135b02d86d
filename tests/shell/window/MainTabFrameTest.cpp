/*
 * Drives the main tab strip with mouse moves, clicks, commands and dropped files, and checks which
 * page, button and tip result. The strip reports to an Owner that records its calls; closing runs
 * from the strip to the owner, which then removes the page from the strip. The fixture keeps the
 * pages alive because the strip works with plain pointers to them. Animation is switched off
 * through a global flag, so positions can be checked right after a call.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "shell/window/CSMainTabFrame.h"
#include "support/TestSupport.h"
#include "ui/sprites/AnimationSwitch.h"
#include "ui/window/tips/CSTip.h"
#include "ui/ControlHarness.h"

using namespace testsupport;

namespace {

// Adds the given bits to the kind set by the base class. The thumbnail is null until a test
// creates its pixels, so the test decides whether a tab has a picture for its tip.
class Page : public CSTabPage {
public:
    Page(const char16_t* caption, int pageKind) : CSTabPage(caption) { kind |= pageKind; }
    const PixelBuffer8* ThumbnailImage() override { return thumb.pixels ? &thumb : nullptr; }
    PixelBuffer8 thumb;
};

// Plays the main window. ClosePage must call RemovePage itself, as the strip only asks for the
// close; the frame pointer has to be set before that can happen.
struct Owner : MainTabOwner {
    int ClosePage(CSTabPage* page) override
    {
        closed.push_back(page);
        frame->RemovePage(page);
        return 1;
    }
    void WriteStatusFile() override { ++statusWrites; }
    int OpenInEditor(const std::u16string& path, int copyMode, const CBVDoc* document, int startMode) override
    {
        opened.push_back(path);
        EXPECT_EQ(copyMode, 0);
        EXPECT_EQ(document, nullptr);
        EXPECT_EQ(startMode, 0);
        return 1;
    }
    CSMainTabFrame* frame = nullptr;
    std::vector<CSTabPage*> closed;
    std::vector<std::u16string> opened;
    int statusWrites = 0;
};

struct MainTabFrameTest : ::testing::Test {
    void SetUp() override
    {
        // A global flag, set back to 1 in TearDown so that later tests in the process run with
        // animation again.
        g_animationOn = 0;
        h.MakeParent(0, 0, 800, 600);
        ASSERT_EQ(frame.Create(&h.parent, &h.window, 100, 0, 0, 600, 400, 2), 1);
        h.parent.AddChild(&frame);
        frame.SetPosition(0, 0, 600, 400);
        owner.frame = &frame;
        frame.owner = &owner;
    }
    void TearDown() override
    {
        frame.Release(0);
        // The frame belongs to the fixture and is destroyed before the harness, so the parent's
        // list must not still point to it.
        h.parent.children.clear();
        g_animationOn = 1;
    }
    Page* Add(const char16_t* caption, int pageKind)
    {
        // Held through unique_ptr so that a page keeps its address when the vector grows; the
        // strip and the tests go on using the raw pointer.
        pages.push_back(std::make_unique<Page>(caption, pageKind));
        EXPECT_GE(frame.AddPage(pages.back().get()), 0);
        return pages.back().get();
    }
    // The middle of tab i in strip coordinates.
    SPoint TabPoint(int i)
    {
        // The span is in the row's own coordinates, so the strip's left edge is added and the
        // scrolled distance taken off. With the left edge at 150, a span of 100 to 200 and a
        // scroll of 40, x is 150 + 150 - 40 = 260.
        int l = 0, r = 0;
        frame.GetTabSpan(i, &l, &r);
        return {frame.stripLeft + (l + r) / 2 - frame.scrollTarget, frame.tabRowTop + 16};
    }
    ControlHarness h;
    CSMainTabFrame frame;
    Owner owner;
    std::vector<std::unique_ptr<Page>> pages;
};

TEST_F(MainTabFrameTest, CloseButtonShowsOnlyOverEditorTabs)
{
    Add(u"Album", kAlbumPageKind);
    Page* photo = Add(u"IMG_0001.JPG", kEditorPageKind);
    ASSERT_EQ(photo->thumb.Create(40, 30), 1);
    EXPECT_EQ(frame.stripLeft, 150);
    SPoint p = TabPoint(0);
    frame.OnMouseMove(p.x, p.y, 0);
    EXPECT_FALSE(frame.closeButton.IsVisible()) << "the album tab has no close button";
    p = TabPoint(1);
    frame.OnMouseMove(p.x, p.y, 0);
    ASSERT_TRUE(frame.closeButton.IsVisible());
    int l = 0, r = 0;
    frame.GetTabSpan(1, &l, &r);
    // The button is 16 wide and starts 20 before the tab's right edge, which leaves a gap of 4.
    // Nothing is scrolled here, so no scroll distance enters the sum.
    EXPECT_EQ(frame.closeButton.GetRect(), Rect::FromSize(r + frame.stripLeft - 20, 8, 16, 16));
    EXPECT_EQ(r - l, photo->captionImage.width + 65);
    // Not the shown page: its thumbnail shows as the tip.
    ASSERT_NE(h.window.TipLayer(), nullptr);
    EXPECT_TRUE(h.window.TipLayer()->IsVisible());

    // Its click closes that page and rewrites the recovery file.
    SpriteMessage m;
    // Sends the command as a click on the button would. It carries no page, so the strip must
    // remember which tab the button was shown over.
    m.id = SPM_COMMAND;
    m.wParam = CSMainTabFrame::kCloseId;
    frame.OnSpriteMessage(m);
    ASSERT_EQ(owner.closed.size(), 1u);
    EXPECT_EQ(owner.closed[0], photo);
    EXPECT_EQ(owner.statusWrites, 1);
    EXPECT_FALSE(frame.closeButton.IsVisible());
}

// The tip of a hovered tab goes when a click chooses that tab, and does not
// come back while the pointer stays on it.
TEST_F(MainTabFrameTest, AClickOnAnotherTabSwitchesToItAndTheTipGoes)
{
    Add(u"Album", kAlbumPageKind);
    Page* a = Add(u"a.jpg", kEditorPageKind);
    Page* b = Add(u"b.jpg", kEditorPageKind);
    ASSERT_EQ(a->thumb.Create(40, 30), 1);
    ASSERT_EQ(b->thumb.Create(40, 30), 1);
    // Page b is shown first, so that a's tab is a hidden page's tab and hovering over it brings up
    // the tip.
    ASSERT_EQ(frame.SelectPage(b, 1), 1);
    const SPoint p = TabPoint(1);
    frame.OnMouseMove(p.x, p.y, 0);
    ASSERT_NE(h.window.TipLayer(), nullptr);
    ASSERT_TRUE(h.window.TipLayer()->IsVisible()) << "the hovered tab's thumbnail";
    frame.OnLButtonDown(p.x, p.y, 0);
    frame.OnLButtonUp(p.x, p.y, 0);
    EXPECT_EQ(frame.GetSelectedPage(), a);
    EXPECT_FALSE(h.window.TipLayer()->IsVisible());
    // Moves one pixel within the same tab to make the strip decide about the tip afresh, now with
    // this page shown.
    frame.OnMouseMove(p.x + 1, p.y, 0);
    EXPECT_FALSE(h.window.TipLayer()->IsVisible()) << "the shown tab shows no tip";
}

TEST_F(MainTabFrameTest, ClosingTheShownEditorPageShowsTheAlbum)
{
    Add(u"Album", kAlbumPageKind);
    Page* a = Add(u"a.jpg", kEditorPageKind);
    Page* b = Add(u"b.jpg", kEditorPageKind);
    ASSERT_EQ(frame.SelectPage(a, 1), 1);
    // Page a was shown just before b, so the check below proves that closing goes to the album and
    // not back to the previous page.
    ASSERT_EQ(frame.SelectPage(b, 1), 1);
    frame.RemovePage(b);
    EXPECT_EQ(frame.GetSelectedPage(), pages[0].get());
}

TEST_F(MainTabFrameTest, GoAlbumShowsWhenTheAlbumTabIsScrolledAway)
{
    Add(u"Album", kAlbumPageKind);
    // Twelve long captions need far more than the strip's 600 units, so there is something to
    // scroll.
    for (int i = 0; i < 12; ++i) Add(u"A rather long photo name.jpg", kEditorPageKind);
    frame.UpdateScrollArrows();
    EXPECT_FALSE(frame.goAlbumButton.IsVisible());
    frame.ScrollTabs(false);
    // Scrolling only sets the target; this call brings the button in line with it, and so must
    // come before the check.
    frame.UpdateScrollArrows();
    ASSERT_GT(frame.scrollTarget, 0);
    EXPECT_TRUE(frame.goAlbumButton.IsVisible());
    // Another page is chosen first, otherwise the command would have no page change to show.
    frame.SelectPage(pages[5].get(), 1);
    SpriteMessage m;
    m.id = SPM_COMMAND;
    m.wParam = CSMainTabFrame::kGoAlbumId;
    frame.OnSpriteMessage(m);
    EXPECT_EQ(frame.GetSelectedPage(), pages[0].get());
    EXPECT_EQ(frame.scrollTarget, 0);
    EXPECT_FALSE(frame.goAlbumButton.IsVisible());

    // From here the scroll position no longer brings the button back, although the same two calls
    // made it visible above.
    frame.HideGoAlbumButton();
    frame.ScrollTabs(false);
    frame.UpdateScrollArrows();
    EXPECT_FALSE(frame.goAlbumButton.IsVisible()) << "hidden for good in plug-in mode";
}

TEST_F(MainTabFrameTest, DroppedPhotosOpenOtherFilesDoNot)
{
    Add(u"Album", kAlbumPageKind);
    ScopedTempDir dir;
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File("a.jpg"), "x", 1));
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File("b.png"), "x", 1));
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File("notes.txt"), "x", 1));
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("folder.jpg")));
    // The photos are known by their extension, since their content is a single "x". The folder
    // ends in .jpg but is not a file, so entries 0 and 3 remain, in the order dropped.
    const std::vector<std::u16string> files = {FromUtf8(dir.File("a.jpg")), FromUtf8(dir.File("notes.txt")),
                                               FromUtf8(dir.File("folder.jpg")), FromUtf8(dir.File("b.png"))};
    EXPECT_EQ(frame.OnDropFiles(300, 20, files), 1);
    ASSERT_EQ(owner.opened.size(), 2u);
    EXPECT_EQ(owner.opened[0], files[0]);
    EXPECT_EQ(owner.opened[1], files[3]);
}

TEST_F(MainTabFrameTest, FilesMayDropWhereTheStripTakesThem)
{
    Page* album = Add(u"Album", kAlbumPageKind);
    // The strip itself takes files; the shown page answers for its own area
    // (an album page without drop handling refuses).
    EXPECT_EQ(frame.OnDragQuery(300, 20), 1);
    const Rect page = album->GetRect();
    ASSERT_FALSE(page.IsEmpty());
    EXPECT_EQ(frame.OnDragQuery((page.left + page.right) / 2, (page.top + page.bottom) / 2), 0);
    // Not set back, as the fixture is built anew for each test.
    frame.owner = nullptr;  // nobody to open them
    EXPECT_EQ(frame.OnDragQuery(300, 20), 0);
}

}  // namespace
