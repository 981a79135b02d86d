/*
 * Drives a CSPhotoList through the calls a window would make and checks its state afterwards, with
 * ControlHarness standing in for the screen and the window system. The fixture builds a 400 x 300
 * list for each test, which then fills it by AddPhoto or ReuseItem, lays it out and draws frames
 * by hand. Drawing is what queues thumbnail requests, so the tests that count requests stop the
 * first loader before their frames, while one test lets the loaders run on real files. The last
 * tests press and move the mouse and read the file drags that the fake backend recorded.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/ControlHarness.h"
#include "platform/files/FileSystem.h"
#include "platform/system/SystemInfo.h"
#include "platform/system/WideString.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"
#include "ui/views/CHelpLoaderThread.h"
#include "ui/views/CSPhotoList.h"
#include "ui/sprites/SpriteRegistry.h"

using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ScopedTempDir;
using testsupport::ShellQuote;

namespace {

// Hour and minute default to midnight, so the tests can write whole days. The casts narrow to the
// 16-bit fields of SystemTime.
SystemTime Date(int y, int mo, int d, int h = 0, int mi = 0)
{
    SystemTime t;
    t.year = static_cast<uint16_t>(y);
    t.month = static_cast<uint16_t>(mo);
    t.day = static_cast<uint16_t>(d);
    t.hour = static_cast<uint16_t>(h);
    t.minute = static_cast<uint16_t>(mi);
    return t;
}

struct PhotoListTest : ::testing::Test {
    void SetUp() override
    {
        h.MakeParent(0, 0, 800, 600);
        // A fatal failure here makes googletest skip the test body, so no test runs on a
        // half-created list; TearDown still runs.
        ASSERT_EQ(1, list.Create(&h.parent, &h.window, 5, 1, Rect::FromSize(0, 0, 400, 300)));
        h.parent.AddChild(&list);
        list.SetPosition(0, 0, 400, 300);
    }
    void TearDown() override
    {
        // Queued requests point into the items (a request's target can be an item's icon), so both
        // loaders are stopped before the list is released. The loaders are not part of the
        // fixture, and requests left behind would also upset the queue lengths a later test
        // counts.
        FirstThumbnailLoader().Stop();  // drops what the drawing queued
        SecondThumbnailLoader().Stop();
        list.Release(1);
        // The parent holds the address of the list, and the list, declared after the harness, is
        // destroyed before it. The child entry has to go first.
        h.parent.children.clear();
    }
    // Joins the labels in list order, a space after each one, which is why the expected strings
    // end in a space.
    std::u16string Order()
    {
        std::u16string s;
        for (int i = 0; i < static_cast<int>(list.ItemCount()); ++i) s += list.ItemAt(i)->text + u" ";
        return s;
    }
    ControlHarness h;
    CSPhotoList list;
};

TEST_F(PhotoListTest, LabelsFromPaths)
{
    struct Case {
        int type;
        const char16_t* path;
        const char16_t* label;
    } cases[] = {
        {kPhotoItemFolder, u"/p/2019.05", u"2019.05"},  // a folder keeps its dot
        {kImageTypeJpeg, u"/p/IMG.JPG", u"IMG"},
        {kImageTypePng, u"/p/a.b.png", u"a.b"},
        {kImageTypeUnknown, u"/p/README", u"README"},
        {kPhotoItemFolder, u"/p/..", u".."},
    };
    // Only the last extension goes: a.b.png becomes a.b, while a name without a dot stays whole.
    // The type decides, not the text, so 2019.05 keeps its ending as a folder.
    for (const Case& c : cases) {
        CPhotoItem* item = list.AddPhoto(c.type, c.path);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text, c.label);
        EXPECT_EQ(item->path, c.path);
        EXPECT_TRUE(IsSerialAlive(static_cast<int>(item->serial)));
        // Until a thumbnail arrives the item borrows one of the list's two placeholders by
        // pointer; there is no copy per item.
        EXPECT_EQ(item->placeholder, c.type == kPhotoItemFolder ? &list.folderPlaceholder : &list.filePlaceholder);
    }
    // Paths are kept in full, however long.
    const std::u16string deep = u"/p/" + std::u16string(3000, u'd') + u"/photo.jpg";
    // The path here has 3 + 3000 + 10 = 3013 characters, enough to show up any fixed-size buffer
    // on the way.
    EXPECT_EQ(list.AddPhoto(kImageTypeJpeg, deep)->path, deep);
}

TEST_F(PhotoListTest, SortOrders)
{
    struct Photo {
        const char16_t* name;
        int type;
        SystemTime digitized, taken, file;
    } photos[] = {
        {u"dir", kPhotoItemFolder, {}, {}, Date(2000, 1, 1)},
        {u"undated", kImageTypeJpeg, {}, {}, Date(2026, 6, 1, 12, 0)},
        {u"decade", kImageTypeJpeg, {}, Date(2016, 5, 1), Date(2016, 5, 2)},
        {u"newyear", kImageTypeJpeg, Date(2020, 1, 3, 8, 0), {}, Date(2020, 1, 3)},
        {u"eve", kImageTypeJpeg, Date(2019, 12, 31, 23, 0), {}, Date(2025, 1, 1)},
        {u"twinB", kImageTypeJpeg, Date(2021, 3, 3, 10, 5), {}, Date(2021, 3, 4)},
        {u"twinA", kImageTypeJpeg, Date(2021, 3, 3, 10, 5), {}, Date(2021, 3, 5)},
    };
    // Each path gets .jpg appended, the folder's too. A folder's label is not shortened, so it
    // appears as dir.jpg in the expected orders. The twins are added B before A, so keeping the
    // order of insertion cannot pass for sorting by label.
    for (const Photo& p : photos) {
        CPhotoItem* item = list.AddPhoto(p.type, std::u16string(u"/p/") + p.name + u".jpg");
        item->info.dateDigitized = p.digitized;
        item->info.dateTaken = p.taken;
        item->info.fileTime = p.file;
    }
    // Photo date: oldest first, an undated file before every dated photo,
    // late December before the next January, equal minutes by label.
    list.sortKey = kSortByPhotoDate;
    // Digitized counts before taken, and the file time does not count at all: undated has a 2026
    // file but leads the photos, and decade is placed by its taken date of 2016.
    list.SortItems();
    EXPECT_EQ(Order(), u"dir.jpg undated decade eve newyear twinA twinB ");
    // File time: the newest file first (folders still lead).
    list.sortKey = kSortByFileTime;
    // Here eve comes second through its 2025 file time, although it was digitized in 2019. The
    // twins differ by a day in this key, 5 March before 4 March, so the label is not needed.
    list.SortItems();
    EXPECT_EQ(Order(), u"dir.jpg undated eve twinA twinB newyear decade ");
    // The date each item shows (digitized, taken, else the file time),
    // newest first: what the file chooser's "By date" uses.
    list.sortKey = kSortByShownDate;
    // Undated now falls back to its 2026 file time and leads, while eve drops to its digitized
    // 2019 date. The twins tie again and go by label, which runs upwards even though the dates run
    // downwards.
    list.SortItems();
    EXPECT_EQ(Order(), u"dir.jpg undated twinA twinB newyear eve decade ");
    list.sortKey = kSortByName;
    list.SortItems();
    EXPECT_EQ(Order(), u"dir.jpg decade eve newyear twinA twinB undated ");
    // Sorting lays the items out at once.
    EXPECT_EQ(list.ItemAt(4)->current.x, 110);
    // Cells are 110 x 130 and three fit into 400 pixels, so index 4 lies in column 1 of row 1, at
    // (110, 130).
    EXPECT_EQ(list.ItemAt(4)->current.y, 130);
}

// A key counts minutes along the calendar, so differences between keys are real spans of time, and
// an empty date gives 0, below any real date.
TEST_F(PhotoListTest, TimeKeysFollowTheCalendar)
{
    EXPECT_EQ(CSPhotoList::TimeKey(SystemTime{}), 0);
    EXPECT_LT(CSPhotoList::TimeKey(Date(2019, 12, 31, 23, 59)), CSPhotoList::TimeKey(Date(2020, 1, 1, 0, 0)));
    // 2020 is a leap year: 28 February to 1 March is two days, 2 * 1440 minutes. The same dates in
    // 2021 are one day apart.
    EXPECT_EQ(CSPhotoList::TimeKey(Date(2020, 3, 1)) - CSPhotoList::TimeKey(Date(2020, 2, 28)), 2 * 1440);
    EXPECT_EQ(CSPhotoList::TimeKey(Date(2021, 3, 1)) - CSPhotoList::TimeKey(Date(2021, 2, 28)), 1440);
    EXPECT_EQ(CSPhotoList::TimeKey(Date(2020, 1, 1, 1, 2)) - CSPhotoList::TimeKey(Date(2020, 1, 1)), 62);
}

// A refresh moves the items to a pool, claims them back by path as the folder is read again, and
// frees what nobody claimed. The file time decides whether a claimed item keeps its picture.
TEST_F(PhotoListTest, RefreshKeepsThumbnailsOfUnchangedFiles)
{
    const SystemTime t1 = Date(2024, 5, 5, 10, 0), t2 = Date(2024, 5, 6, 9, 0);
    ASSERT_EQ(1, list.ReuseItem(kImageTypeJpeg, u"/p/a.jpg", t1));
    ASSERT_EQ(1, list.ReuseItem(kImageTypeJpeg, u"/p/b.jpg", t1));
    ASSERT_EQ(1, list.ReuseItem(kImageTypeJpeg, u"/p/c.jpg", t1));
    CPhotoItem* a = list.PhotoItemAt(0);
    CPhotoItem* b = list.PhotoItemAt(1);
    CPhotoItem* c = list.PhotoItemAt(2);
    // Gives each item a picture, a scaled copy and some metadata, so that what the refresh keeps
    // and what it drops can be told apart.
    for (CPhotoItem* item : {a, b, c}) {
        item->icon.Create(8, 8);
        item->scaled.Create(4, 4);
        item->info.height = 8;
    }
    // Taken now because item c is freed below, after which its serial can no longer be read
    // through the pointer.
    const int serialB = static_cast<int>(b->serial), serialC = static_cast<int>(c->serial);

    list.MoveItemsToPool();
    EXPECT_EQ(list.ItemCount(), 0u);
    EXPECT_EQ(1, list.ReuseItem(kImageTypeJpeg, u"/p/a.jpg", t1));  // unchanged
    EXPECT_EQ(1, list.ReuseItem(kImageTypeJpeg, u"/p/C.jpg", t1));  // another file: names differ in case
    EXPECT_EQ(1, list.ReuseItem(kImageTypeJpeg, u"/p/b.jpg", t2));  // written since
    ASSERT_EQ(list.ItemCount(), 3u);
    EXPECT_EQ(list.PhotoItemAt(0), a);
    EXPECT_NE(a->icon.pixels, nullptr);  // the thumbnail survives
    // The scaled copy goes even for an unchanged file; it can be made again from the icon, which
    // stays.
    EXPECT_EQ(a->scaled.pixels, nullptr);
    // C.jpg must not claim the pooled c.jpg, since paths are compared with case. It gets a new
    // item without a picture, and the old one waits in the pool.
    EXPECT_NE(list.PhotoItemAt(1), c);
    EXPECT_EQ(list.PhotoItemAt(1)->icon.pixels, nullptr);
    EXPECT_EQ(list.PhotoItemAt(2), b);
    EXPECT_EQ(b->icon.pixels, nullptr);  // stale picture and metadata dropped
    EXPECT_EQ(b->info.height, 0);
    EXPECT_EQ(b->info.fileTime, t2);
    // The item object and its serial outlive the change of the file; only the contents are
    // renewed.
    EXPECT_TRUE(IsSerialAlive(serialB));

    list.FreePool();  // c.jpg went away
    EXPECT_TRUE(list.pool.empty());
    EXPECT_FALSE(IsSerialAlive(serialC));

    // A stale arrival notice for the freed item changes nothing.
    list.OnSpriteMessage(SpriteMessage{nullptr, 0, &list, list.serial, SPM_THUMBNAIL_LOADED, serialC, 0});
    // A live one makes the item scale its new picture.
    a->scaled.Create(4, 4);
    // Cleared so that the 1 checked below can only come from the message.
    a->changed = 0;
    list.OnSpriteMessage(SpriteMessage{nullptr, 0, &list, list.serial, SPM_THUMBNAIL_LOADED,
                                       static_cast<intptr_t>(a->serial), 0});
    // The arrival only drops the outdated scaled copy and marks the item changed; the scaling
    // itself is left to a later drawing.
    EXPECT_EQ(a->scaled.pixels, nullptr);
    EXPECT_EQ(a->changed, 1);
}

TEST_F(PhotoListTest, VisibleItemsRequestTheirThumbnailOnce)
{
    list.AddPhoto(kPhotoItemFolder, u"/p/..");
    list.AddPhoto(kImageTypeJpeg, u"/p/a.jpg");
    list.AddPhoto(kImageTypeJpeg, u"/p/b.jpg");
    for (int i = 0; i < 20; ++i) list.AddPhoto(kImageTypeJpeg, u"/p/z" + std::u16string(1, u'a' + i) + u".jpg");
    list.LayoutItems(true);
    CHelpLoaderThread& loader = FirstThumbnailLoader();
    // With the loader stopped nothing takes requests out, so the queue length is exactly what the
    // drawing asked for.
    loader.Stop();
    h.Frame(list);
    // Three rows reach into the 300-px view; ".." asks for nothing.
    EXPECT_EQ(loader.QueueLength(), 8u);
    h.Frame(list);
    // Forces a complete redraw, so that the visible items really are drawn again and still do not
    // ask twice.
    list.wholeDirty = 1;
    h.Frame(list);
    EXPECT_EQ(loader.QueueLength(), 8u);
}

TEST_F(PhotoListTest, PhotosScrolledPastGiveTheirRequestsBack)
{
    // Requests still waiting when their photos leave the view are taken
    // back, so the loader serves the photos in view; a photo that comes back
    // asks again.
    for (int i = 0; i < 60; ++i) list.AddPhoto(kImageTypeJpeg, u"/p/photo" + std::u16string(1, u'A' + i) + u".jpg");
    list.LayoutItems(true);
    CHelpLoaderThread& loader = FirstThumbnailLoader();
    loader.Stop();
    h.Frame(list);
    ASSERT_EQ(loader.QueueLength(), 9u);  // three rows of three reach into the view
    auto requested = [&](int from, int to) {
        std::string marks;
        for (int i = from; i < to; ++i) marks += list.PhotoItemAt(i)->requested ? '1' : '0';
        return marks;
    };
    // The flag on each item has to agree with the queue: items 0 to 8 are waiting, and the fourth
    // row, from y = 390, has not asked.
    EXPECT_EQ(requested(0, 12), "111111111000");
    // At 1300 pixels the view covers 1300 to 1600. Row 10 starts at 1300 and row 12 at 1560, which
    // makes items 30 to 38 the visible ones.
    list.scrollY = 130 * 10;  // rows 10 to 12
    list.wholeDirty = 1;
    h.Frame(list);
    // Still 9 and not 18: nine requests were withdrawn as nine new ones came in.
    EXPECT_EQ(loader.QueueLength(), 9u);
    EXPECT_EQ(requested(0, 9), "000000000");
    EXPECT_EQ(requested(30, 39), "111111111");
    list.scrollY = 0;
    list.wholeDirty = 1;
    h.Frame(list);
    EXPECT_EQ(loader.QueueLength(), 9u);
    EXPECT_EQ(requested(0, 9), "111111111");
    EXPECT_EQ(requested(30, 39), "000000000");
    // A reload waiting for an item is not a first load: it stays.
    ThumbnailRequest reload;
    reload.serial = list.PhotoItemAt(0)->serial;
    reload.kind = kRequestReload;
    reload.target = &list.PhotoItemAt(0)->icon;
    loader.AddRequest(reload);
    // Item 0 now has two requests waiting, its first load and the reload. Withdraw takes only the
    // first load, so a second call finds nothing, and the queue goes from 10 back to 9 with the
    // reload still in it.
    EXPECT_EQ(loader.Withdraw(reload.serial), 1u);
    EXPECT_EQ(loader.Withdraw(reload.serial), 0u);
    EXPECT_EQ(loader.QueueLength(), 9u);
}

TEST_F(PhotoListTest, ThumbnailsArriveFromTheLoaders)
{
    BV_REQUIRE_TOOLS("convert");
    ScopedTempDir dir;
    ASSERT_EQ(0, RunCommand("convert -size 60x40 xc:'rgb(200,20,20)' " + ShellQuote(dir.File("red.png"))));
    ASSERT_EQ(0, RunCommand("convert -size 30x50 xc:'rgb(20,200,20)' " + ShellQuote(dir.File("green.jpg"))));
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File("broken.jpg"), std::vector<uint8_t>(40, 7)));
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("sub")));
    CPhotoItem* red = list.AddPhoto(kImageTypePng, FromUtf8(dir.File("red.png")));
    CPhotoItem* green = list.AddPhoto(kImageTypeJpeg, FromUtf8(dir.File("green.jpg")));
    CPhotoItem* broken = list.AddPhoto(kImageTypeJpeg, FromUtf8(dir.File("broken.jpg")));
    CPhotoItem* sub = list.AddPhoto(kPhotoItemFolder, FromUtf8(dir.File("sub")));
    list.LayoutItems(true);
    StartThumbnailLoaders(h.window);

    // The loader threads fill the icons while this thread looks at them, hence the locks for the
    // whole check.
    auto done = [&] {
        ThumbnailLoaderLocks l;
        return red->icon.pixels && green->icon.pixels && broken->icon.pixels && sub->icon.pixels &&
               FirstThumbnailLoader().QueueLength() == 0;
    };
    // Each round needs both calls: Frame draws the items and so queues their requests, and Pump
    // delivers the arrival messages.
    ASSERT_TRUE(testsupport::WaitUntil("every thumbnail loaded", [&] {
        h.Frame(list);
        h.Pump();
        return done();
    }));
    // An icon can be in place before its message has been handled, so the messages are pumped once
    // more before the results are read.
    h.Pump();
    EXPECT_EQ(red->icon.width, 60);
    // Samples are stored blue, green, red, alpha, so index 2 is the red one, written as 200 in the
    // source picture.
    EXPECT_GT(red->icon.At(30, 20)[2], 150);
    EXPECT_EQ(green->icon.height, 50);
    EXPECT_EQ(red->info.width, 60);  // metadata read from the file
    // The unreadable file shows the file placeholder; the folder its picture.
    EXPECT_EQ(broken->icon.width, list.filePlaceholder.width);
    EXPECT_TRUE(std::equal(broken->icon.Bytes(), broken->icon.Bytes() + broken->icon.size,
                           list.filePlaceholder.Bytes()));
    EXPECT_EQ(sub->icon.width, 200);
    h.Frame(list);  // the arrivals made the items scale their new pictures
    EXPECT_EQ(red->scaled.width, 60);
}

TEST_F(PhotoListTest, HandCursorOverTheExposureBadge)
{
    CPhotoItem* item = list.AddPhoto(kImageTypeJpeg, u"/p/a.jpg");
    // An aperture stored as the fraction 28/10, that is f/2.8, gives the badge something to show.
    item->info.fNumber = {28, 10};
    item->icon.Create(100, 100);
    list.LayoutItems(true);
    h.Frame(list);
    // A copy, because tile view empties the item's own rectangle and the old place is tried again
    // below.
    const Rect badge = item->badgeRect;
    ASSERT_GT(badge.Width(), 0);
    EXPECT_EQ(badge.left, 5);  // the picture's corner, centred in the cell
    EXPECT_EQ(badge.top, 10);
    const int before = h.window.handCursors;
    list.OnSetCursor(badge.left + 2, badge.top + 2);
    EXPECT_EQ(h.window.handCursors, before + 1);
    // A point over the picture but outside the badge must leave the count of hand cursors alone.
    list.OnSetCursor(50, 100);
    EXPECT_EQ(h.window.handCursors, before + 1);

    // Tile view has no badge place: never the hand.
    list.SetViewMode(kListViewTiles);
    h.Frame(list);
    EXPECT_EQ(item->badgeRect.Width(), 0);
    list.OnSetCursor(badge.left + 2, badge.top + 2);
    EXPECT_EQ(h.window.handCursors, before + 1);
}

}  // namespace

namespace {

TEST_F(PhotoListTest, SelectedPathsInListOrder)
{
    const std::u16string deep = u"/p/" + std::u16string(3000, u'd') + u"/photo.jpg";
    struct Entry {
        int type;
        std::u16string path;
        bool selected;
    } entries[] = {
        {kPhotoItemFolder, u"/p/..", true},
        {kPhotoItemFolder, u"/p/2019.05", true},
        {kPhotoItemFolder, u"/p/old", false},
        {kImageTypeJpeg, u"/p/a.jpg", true},
        {kImageTypeRaw, u"/p/b.nef", false},
        {kImageTypeUnknown, u"/p/notes.txt", true},
        {kImageTypeJpeg, deep, true},
    };
    for (const Entry& e : entries) list.AddPhoto(e.type, e.path)->selected = e.selected;
    // The flag lets selected folders in, but never the parent entry, even when it is selected. An
    // unknown type counts as a file.
    EXPECT_EQ(list.CollectSelectedPaths(false), (std::vector<std::u16string>{u"/p/a.jpg", u"/p/notes.txt", deep}));
    EXPECT_EQ(list.CollectSelectedPaths(true),
              (std::vector<std::u16string>{u"/p/2019.05", u"/p/a.jpg", u"/p/notes.txt", deep}));
}

TEST_F(PhotoListTest, PressingASelectedPhotoAndMovingDragsTheSelectedFilesOut)
{
    const std::u16string deep = u"/p/" + std::u16string(3000, u'd') + u"/photo.jpg";
    list.AddPhoto(kPhotoItemFolder, u"/p/dir")->selected = 1;
    list.AddPhoto(kImageTypeJpeg, u"/p/a.jpg")->selected = 1;
    list.AddPhoto(kImageTypeJpeg, u"/p/b.jpg");
    list.AddPhoto(kImageTypeJpeg, deep)->selected = 1;
    list.LayoutItems(true);  // 3 columns of 110 x 130
    // x = 150 lies in column 1 (110 to 220) of row 0, so the press lands on a.jpg, which is
    // already selected. Three pixels of movement are enough to start the drag.
    list.OnLButtonDown(150, 50, MK_LBUTTON);
    list.OnMouseMove(153, 50, MK_LBUTTON);
    ASSERT_EQ(h.backend.FileDrags().size(), 1u);
    const FakeWindowBackend::FileDrag& drag = h.backend.FileDrags()[0];
    EXPECT_EQ(drag.paths, (std::vector<std::string>{"/p/a.jpg", ToUtf8(deep)})) << "files in full, no folders";
    EXPECT_EQ(drag.effects, WindowBackend::kFileDragCopy | WindowBackend::kFileDragMove);
    EXPECT_EQ(list.pressState, 0) << "the press ended with the drag";
    list.OnLButtonUp(153, 50, 0);

    // Only a folder selected: nothing to drag, the press stays a scroll.
    for (int i = 0; i < 4; ++i) list.ItemAt(i)->selected = i == 0;
    list.OnLButtonDown(50, 50, MK_LBUTTON);
    list.OnMouseMove(50, 52, MK_LBUTTON);
    // The count still stands at the one drag from before, and pressState 1 shows that the list
    // kept the press for itself.
    EXPECT_EQ(h.backend.FileDrags().size(), 1u);
    EXPECT_EQ(list.pressState, 1);
    list.OnLButtonUp(50, 52, 0);
}

TEST_F(PhotoListTest, AWindowSystemWithoutDragsLeavesThePressToTheList)
{
    list.AddPhoto(kImageTypeJpeg, u"/p/a.jpg")->selected = 1;
    list.LayoutItems(true);
    h.backend.SetDragResult(WindowBackend::kFileDragUnsupported);
    list.OnLButtonDown(50, 50, MK_LBUTTON);
    list.OnMouseMove(50, 60, MK_LBUTTON);
    // The list did try: the attempt is recorded, and only its answer hands the press back.
    EXPECT_EQ(h.backend.FileDrags().size(), 1u);
    EXPECT_EQ(list.pressState, 1);
    // A drag the target refused still ended the press.
    list.OnLButtonUp(50, 60, 0);
    h.backend.SetDragResult(WindowBackend::kFileDragNone);
    list.OnLButtonDown(50, 50, MK_LBUTTON);
    list.OnMouseMove(50, 60, MK_LBUTTON);
    EXPECT_EQ(list.pressState, 0);
}

// A move answered by the target means the target moved the files: the list
// never deletes or changes a dragged file itself.
TEST_F(PhotoListTest, AMoveAnsweredByTheTargetLeavesTheSourceFilesAlone)
{
    ScopedTempDir dir;
    const std::string path = dir.File("kept.jpg");
    ASSERT_TRUE(fsys::WriteFileBytes(path, std::vector<uint8_t>{1, 2, 3}));
    list.AddPhoto(kImageTypeJpeg, FromUtf8(path))->selected = 1;
    list.LayoutItems(true);
    // The backend answers that the files were moved. The list must not act on this, so the three
    // bytes on disk and the item in the list both have to be there afterwards.
    h.backend.SetDragResult(WindowBackend::kFileDragMove);
    list.OnLButtonDown(50, 50, MK_LBUTTON);
    list.OnMouseMove(50, 60, MK_LBUTTON);
    list.OnLButtonUp(50, 60, 0);
    ASSERT_EQ(h.backend.FileDrags().size(), 1u);
    EXPECT_EQ(fsys::FileSize(path), std::optional<uint64_t>(3));
    EXPECT_EQ(list.ItemCount(), 1u);
}

}  // namespace
