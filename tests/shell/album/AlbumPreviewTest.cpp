// The album preview in a window without its render thread: fitting,
// zooming, panning limits, pointer zones and cursors, clicks and swipes,
// stepping with its cross-fade, the opening on the fake clock, the keys,
// photos that cannot be loaded or went away, and the decoder thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/codec/ImageFile.h"
#include "core/pixels/PixelBuffer8.h"
#include "platform/window/VirtualKeys.h"
#include "platform/system/WideString.h"
#include "core/edition/Edition.h"
#include "shell/album/CSAlbumPreview.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"
#include "ui/ControlHarness.h"

namespace {

std::pair<int, int> Pt(SPoint p) { return {p.x, p.y}; }

struct AlbumPreviewTest : ::testing::Test {
    void SetUp() override
    {
        h.MakeParent(0, 0, 1000, 800);
        ASSERT_EQ(preview.Create(&h.parent, &h.window, 109, 4, Rect::FromSize(0, 0, 1000, 800)), 1);
        h.parent.AddChild(&preview);
        preview.pause = [this](uint32_t ms) {
            pauses.push_back(ms);
            h.backend.Advance(ms);
            h.Frame(preview);  // the render thread draws while the UI thread waits
            frames.push_back({preview.animated, preview.animationAlpha});
        };
    }
    void TearDown() override
    {
        preview.StopDecoder();
        h.parent.children.clear();
    }
    // A photo in memory (no file) of one colour.
    void SetPhoto(int w, int hgt, uint8_t b = 40, uint8_t g = 80, uint8_t r = 120)
    {
        preview.photo = SolidPicture(w, hgt, b, g, r);
        preview.photoWidth = w;
        preview.photoHeight = hgt;
        preview.visiblePart = Rect(0, 0, w, hgt);
    }
    // Solid-colour PNG files named by their colour, handed to the preview.
    std::string Photo(const std::string& name, uint8_t b, uint8_t g, uint8_t r, int w = 400, int hgt = 300)
    {
        const std::string path = dir.File(name + ".png");
        PixelBuffer8 p = SolidPicture(w, hgt, b, g, r);
        EXPECT_EQ(p.SaveFile(FromUtf8(path), false), 1);
        return path;
    }
    void UsePhotos(const std::vector<std::string>& files, const std::string& shown)
    {
        preview.ClearPaths();
        for (const std::string& f : files) preview.AddPath(FromUtf8(f));
        ASSERT_EQ(preview.ShowPath(FromUtf8(shown)), 1);
        preview.Show(true);
        preview.FitZoom();
        h.Frame(preview);
    }
    // The colour drawn at a point of the preview: B, G, R.
    std::vector<int> At(int x, int y)
    {
        const uint8_t* p = preview.backBuffer.At(x, y);
        return {p[0], p[1], p[2]};
    }
    // Draws frames until a step's cross-fade has ended.
    void FinishFade()
    {
        for (int i = 0; i < 8 && preview.state != CSAlbumPreview::kShown; ++i) h.Frame(preview);
        h.Frame(preview);
    }

    ControlHarness h{1000, 800};
    CSAlbumPreview preview;
    testsupport::ScopedTempDir dir;
    std::vector<uint32_t> pauses;
    struct Step {
        Rect rect;
        int alpha;
    };
    std::vector<Step> frames;
};

TEST_F(AlbumPreviewTest, FitToViewShowsSmallPhotosAtTheirSizeAndScalesWideAndTallOnes)
{
    Rect r;
    preview.FitToView(r, 0, 0, 1000, 800);
    EXPECT_EQ(r, Rect(1, 1, 999, 799)) << "without a photo the inner rectangle";
    struct Case {
        int w, h;
        Rect fitted;
    };
    const Case cases[] = {
        {100, 100, Rect::FromSize(450, 350, 100, 100)},   // own size, centred
        {2000, 500, Rect::FromSize(1, 275, 998, 249)},    // wide: the full inner width
        {500, 2000, Rect::FromSize(400, 1, 199, 798)},    // tall: the full inner height
        {998, 798, Rect::FromSize(1, 1, 998, 798)},       // exactly the inner size
    };
    for (const Case& c : cases) {
        SetPhoto(c.w, c.h);
        preview.FitToView(r, 0, 0, 1000, 800);
        EXPECT_EQ(r, c.fitted) << c.w << "x" << c.h;
    }
}

TEST_F(AlbumPreviewTest, ZoomFollowsTheTableCentresThePointAndKeepsTheFitOfACollapsedView)
{
    SetPhoto(4000, 3000);
    preview.FitZoom();
    EXPECT_DOUBLE_EQ(preview.zoom, 0.25);
    EXPECT_EQ(preview.visiblePart, Rect(0, 0, 4000, 3000));
    // Out of a fitted photo: nothing.
    preview.SetZoom(false, 2000, 1500);
    EXPECT_DOUBLE_EQ(preview.zoom, 0.25);
    struct Case {
        double from;
        bool in;
        double to;
    };
    const Case cases[] = {{0.4, true, 0.5}, {20, true, 20}, {0.05, true, 0.1}, {25, false, 20},
                          {1, false, 0.66666666666}, {0.1, false, 0.1}, {0.333333333, true, 0.5}};
    for (const Case& c : cases) {
        preview.zoom = c.from;
        preview.visiblePart = Rect(100, 100, 200, 200);  // zoomed in: zooming out may act
        preview.SetZoom(c.in, 2000, 1500);
        EXPECT_DOUBLE_EQ(preview.zoom, c.to) << c.from << (c.in ? " in" : " out");
    }
    // Zooming in brings the point to the middle.
    preview.zoom = 0.66666666666;
    preview.SetZoom(true, 2000, 1500);
    EXPECT_DOUBLE_EQ(preview.zoom, 1.0);
    EXPECT_EQ(preview.visiblePart, Rect(1500, 1100, 2500, 1900));
    // A view of no width keeps the zoom (no division by zero).
    preview.SetPosition(0, 0, 0, 800);
    preview.FitZoom();
    EXPECT_DOUBLE_EQ(preview.zoom, 1.0);
    preview.SetPosition(0, 0, 1000, 0);
    preview.FitZoom();
    EXPECT_DOUBLE_EQ(preview.zoom, 1.0);
}

TEST_F(AlbumPreviewTest, TheVisiblePartStaysInsideThePhoto)
{
    SetPhoto(4000, 3000);
    preview.zoom = 1;
    struct Case {
        int x, y;
        Rect part;
    };
    const Case cases[] = {
        {-50, -20, Rect(0, 0, 1000, 800)},
        {3500, 2900, Rect(3000, 2200, 4000, 3000)},
        {1234, 567, Rect(1234, 567, 2234, 1367)},
    };
    for (const Case& c : cases) {
        preview.SetViewOrigin(c.x, c.y);
        EXPECT_EQ(preview.visiblePart, c.part) << c.x << "," << c.y;
    }
    // A photo smaller than the view shows whole.
    SetPhoto(300, 200);
    preview.SetViewOrigin(50, 50);
    EXPECT_EQ(preview.visiblePart, Rect(0, 0, 300, 200));
}

TEST_F(AlbumPreviewTest, ViewToImageMapsScreenPointsIntoTheVisiblePart)
{
    SetPhoto(4000, 3000);
    preview.Show(true);
    preview.FitZoom();
    h.Frame(preview);
    EXPECT_EQ(preview.photoRect, Rect::FromSize(0, 25, 1000, 750));
    EXPECT_EQ(Pt(preview.ViewToImage(500, 400)), Pt(SPoint{2000, 1500}));
    EXPECT_EQ(Pt(preview.ViewToImage(999, 774)), Pt(SPoint{3996, 2996}));
    EXPECT_EQ(Pt(preview.ViewToImage(500, 10)), Pt(SPoint{0, 0})) << "outside the photo";
    preview.zoom = 1;
    preview.SetViewOrigin(1000, 1000);
    h.Frame(preview);
    EXPECT_EQ(preview.photoRect, Rect::FromSize(0, 0, 1000, 800));
    EXPECT_EQ(Pt(preview.ViewToImage(10, 20)), Pt(SPoint{1010, 1020}));
    EXPECT_EQ(Pt(preview.ViewToImage(999, 799)), Pt(SPoint{1999, 1799}));
}

TEST_F(AlbumPreviewTest, ZonesAndCursorsFollowThePointer)
{
    const std::string a = Photo("a", 0, 0, 255, 800, 600), b = Photo("b", 255, 0, 0, 800, 600);
    // One photo: no previous or next zones.
    UsePhotos({a}, a);
    EXPECT_EQ(preview.photoRect, Rect::FromSize(100, 100, 800, 600));
    preview.OnMouseMove(110, 400, 0);
    EXPECT_EQ(preview.zone, CSAlbumPreview::kZoneFitted);
    preview.OnKeyDown(VK_RIGHT, 0, 0);
    EXPECT_EQ(preview.current, 0) << "the arrow keys do nothing with one photo";
    // Two photos.
    UsePhotos({a, b}, a);
    struct Case {
        int x, y, zone;
        bool imageCursor;
        CursorKind cursor;
    };
    const Case cases[] = {
        {110, 400, CSAlbumPreview::kZonePrevious, true, CursorKind::Arrow},
        {259, 400, CSAlbumPreview::kZonePrevious, true, CursorKind::Arrow},
        {260, 400, CSAlbumPreview::kZoneFitted, false, CursorKind::Arrow},
        {500, 400, CSAlbumPreview::kZoneFitted, false, CursorKind::Arrow},
        {740, 400, CSAlbumPreview::kZoneNext, true, CursorKind::Arrow},
        {899, 699, CSAlbumPreview::kZoneNext, true, CursorKind::Arrow},
        {50, 400, CSAlbumPreview::kZoneNone, false, CursorKind::Arrow},
        {500, 750, CSAlbumPreview::kZoneNone, false, CursorKind::Arrow},
    };
    for (const Case& c : cases) {
        preview.OnMouseMove(c.x, c.y, 0);
        EXPECT_EQ(preview.zone, c.zone) << c.x << "," << c.y;
        EXPECT_EQ(h.backend.ImageCursorShown(), c.imageCursor) << c.x << "," << c.y;
        if (!c.imageCursor) {
            EXPECT_EQ(h.backend.Cursor(), c.cursor) << c.x << "," << c.y;
        }
    }
    // Zoomed in, the middle pans: the picture view's hand.
    preview.SetZoom(true, 400, 300);
    h.Frame(preview);
    preview.OnMouseMove(500, 400, 0);
    EXPECT_EQ(preview.zone, CSAlbumPreview::kZonePannable);
    EXPECT_TRUE(h.backend.ImageCursorShown() || h.backend.Cursor() == CursorKind::Hand);
}

TEST_F(AlbumPreviewTest, ShortPressesAreClicksLongOnesSwipesAndTheRestNothing)
{
    const std::string r = Photo("red", 0, 0, 255), g = Photo("green", 0, 255, 0), b = Photo("blue", 255, 0, 0);
    struct Case {
        int pressX, moveBy;  // a press in the preview, released moveBy px to the right
        int index;           // the photo shown afterwards (green was shown)
    };
    // green is shown 400 x 300 at (300, 250): the previous zone is x < 380,
    // the next zone x >= 620.
    const Case cases[] = {
        {650, -4, 2},  {650, 4, 2},   // a click in the next zone
        {320, 4, 0},                  // a click in the previous zone
        {650, -5, 1},  {650, 5, 1},   // neither a click nor a swipe
        {500, -80, 1}, {500, 80, 1},  // exactly 80: nothing
        {500, -81, 2},                // a swipe to the left: the next photo
        {500, 81, 0},                 // to the right: the previous one
        {500, 0, 1},                  // a click in the middle: nothing
    };
    for (const Case& c : cases) {
        UsePhotos({r, g, b}, g);
        ASSERT_EQ(preview.photoRect, Rect::FromSize(300, 250, 400, 300));
        preview.OnMouseMove(c.pressX, 400, 0);
        preview.OnLButtonDown(c.pressX, 400, 0);
        preview.OnMouseMove(c.pressX + c.moveBy, 400, 0);
        preview.OnLButtonUp(c.pressX + c.moveBy, 400, 0);
        EXPECT_EQ(preview.current, c.index) << c.pressX << " moved by " << c.moveBy;
        EXPECT_FALSE(h.window.Captures().Has(&preview));
        FinishFade();
    }
}

// Where the edition steps on the press: a press in the next zone, a move of
// 100 px to the right and a release step once forward; otherwise that is a
// swipe to the right (the previous photo).  A press in the image zone of a
// photo larger than the view pans in both.
class StepsOnPressEdition : public Edition {
public:
    bool PreviewStepsOnPress() const override { return true; }
};

TEST_F(AlbumPreviewTest, APressInTheNextZoneStepsAtOnceWhereTheEditionSaysSo)
{
    const std::string r = Photo("red", 0, 0, 255), g = Photo("green", 0, 255, 0), b = Photo("blue", 255, 0, 0);
    struct Case {
        bool stepsOnPress;
        int afterPress, afterRelease;  // the photo shown (green, 1, was shown)
    };
    const Case cases[] = {{false, 1, 0}, {true, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stepsOnPress ? "steps on press" : "click or swipe");
        InstallEdition(c.stepsOnPress ? std::make_unique<StepsOnPressEdition>() : nullptr);
        UsePhotos({r, g, b}, g);
        preview.OnMouseMove(650, 400, 0);
        preview.OnLButtonDown(650, 400, 0);
        EXPECT_EQ(preview.current, c.afterPress);
        for (int x = 660; x <= 750; x += 10) preview.OnMouseMove(x, 400, 0);
        preview.OnLButtonUp(750, 400, 0);
        EXPECT_EQ(preview.current, c.afterRelease);
        EXPECT_FALSE(h.window.Captures().Has(&preview));
        FinishFade();
        // A photo larger than the view: the image zone pans.
        SetPhoto(4000, 3000);
        preview.FitZoom();
        preview.SetZoom(true, 2000, 1500);
        preview.SetZoom(true, 2000, 1500);
        h.Frame(preview);
        preview.OnMouseMove(500, 400, 0);
        preview.OnLButtonDown(500, 400, 0);
        EXPECT_TRUE(preview.panning);
        EXPECT_TRUE(h.window.Captures().Has(&preview));
        preview.OnLButtonUp(500, 400, 0);
        EXPECT_FALSE(preview.panning);
        InstallEdition(nullptr);
    }
}

TEST_F(AlbumPreviewTest, SteppingWrapsAroundBothWaysAndAPhotoThatFailsKeepsTheOldOne)
{
    const std::string r = Photo("red", 0, 0, 255), g = Photo("green", 0, 255, 0), b = Photo("blue", 255, 0, 0);
    UsePhotos({r, g, b}, b);
    EXPECT_EQ(preview.current, 2);
    EXPECT_EQ(preview.StepPhoto(true), 1);
    EXPECT_EQ(preview.CurrentPath(), FromUtf8(r)) << "after the last the first";
    FinishFade();
    EXPECT_EQ(At(500, 400), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(preview.StepPhoto(false), 1);
    EXPECT_EQ(preview.CurrentPath(), FromUtf8(b)) << "before the first the last";
    FinishFade();
    EXPECT_EQ(At(500, 400), (std::vector<int>{255, 0, 0}));

    // A file that is not a photo between two that are.
    const std::string broken = dir.File("broken.png");
    std::FILE* f = std::fopen(broken.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a picture", f);
    std::fclose(f);
    UsePhotos({r, broken, g}, r);
    EXPECT_EQ(preview.StepPhoto(true), 0);
    EXPECT_EQ(preview.current, 0);
    EXPECT_EQ(preview.photo.At(10, 10)[2], 255) << "the red photo stays";
    h.Frame(preview);
    EXPECT_EQ(At(500, 400), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(preview.StepPhoto(false), 1) << "the other way is fine";
    EXPECT_EQ(preview.CurrentPath(), FromUtf8(g));
    // A path that differs only by case is another file.
    EXPECT_EQ(preview.ShowPath(FromUtf8(dir.File("RED.png"))), 1) << "no match: the current entry";
    EXPECT_EQ(preview.CurrentPath(), FromUtf8(g));
}

TEST_F(AlbumPreviewTest, TheCrossFadeMixesTheFramesInFourStepsThenShowsTheNewPhoto)
{
    const std::string r = Photo("red", 0, 0, 255), b = Photo("blue", 255, 0, 0);
    UsePhotos({r, b}, r);
    EXPECT_EQ(At(500, 400), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(At(10, 10)[0], 0) << "the backdrop is black";
    EXPECT_EQ(preview.backBuffer.At(10, 10)[3], 192);
    ASSERT_EQ(preview.StepPhoto(true), 1);
    EXPECT_EQ(preview.state, CSAlbumPreview::kCrossFading);
    for (int k = 0; k < 4; ++k) {
        h.Frame(preview);
        EXPECT_EQ(At(500, 400), (std::vector<int>{255 * k / 4, 0, 255 * (4 - k) / 4})) << "step " << k;
    }
    EXPECT_EQ(preview.state, CSAlbumPreview::kFadeFinished);
    EXPECT_FALSE(preview.previousFrame.pixels) << "the frames are freed";
    h.Frame(preview);
    EXPECT_EQ(preview.state, CSAlbumPreview::kShown);
    EXPECT_EQ(At(500, 400), (std::vector<int>{255, 0, 0}));
}

TEST_F(AlbumPreviewTest, TheOpeningGrowsOnTheWindowClockThenTakesThePointerAndTheKeys)
{
    const std::string r = Photo("red", 0, 0, 255), g = Photo("green", 0, 255, 0);
    preview.AddPath(FromUtf8(r));
    preview.AddPath(FromUtf8(g));
    ASSERT_EQ(preview.ShowPath(FromUtf8(r)), 1);
    preview.Show(false);
    const Rect from = Rect::FromSize(400, 100, 100, 75), to = Rect(299, 249, 701, 551);
    preview.AnimateOpen(from, to, Rect(0, 0, 1000, 800));
    ASSERT_EQ(pauses, std::vector<uint32_t>(9, 50));
    ASSERT_EQ(frames.size(), 9u);
    EXPECT_EQ(frames.front().rect, from);
    EXPECT_EQ(frames.front().alpha, 0);
    EXPECT_EQ(frames.back().rect, to);
    EXPECT_EQ(frames.back().alpha, 255);
    // t = (i / 8)^3 x 256: 4 at the second step, 108 at the sixth.
    EXPECT_EQ(frames[1].alpha, 0);
    EXPECT_EQ(frames[6].alpha, 108);
    EXPECT_EQ(frames[6].rect.left, ((256 - 108) * 400 + 108 * 299) >> 8);
    EXPECT_EQ(preview.state, CSAlbumPreview::kShown);
    EXPECT_DOUBLE_EQ(preview.zoom, 1.0);
    EXPECT_TRUE(h.window.Captures().Has(&preview));
    EXPECT_EQ(h.window.GetFocusSprite(), &preview);
    // The keys: Right the next photo, Left back, Esc closes.
    EXPECT_EQ(preview.OnKeyDown(VK_RIGHT, 0, 0), 1);
    EXPECT_EQ(preview.CurrentPath(), FromUtf8(g));
    EXPECT_EQ(preview.OnKeyDown(VK_LEFT, 0, 0), 1);
    EXPECT_EQ(preview.CurrentPath(), FromUtf8(r));
    int closed = 0;
    preview.onClosed = [&] { ++closed; };
    EXPECT_EQ(preview.OnKeyDown(VK_ESCAPE, 0, 0), 1);
    EXPECT_FALSE(preview.IsVisible());
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(h.window.Captures().Has(&preview));
    EXPECT_EQ(pauses.back(), 30u);
}

TEST_F(AlbumPreviewTest, PhotosThatWentAreSkippedAndThePreviewClosesWhenNoneIsLeft)
{
    const std::string r = Photo("red", 0, 0, 255), g = Photo("green", 0, 255, 0), b = Photo("blue", 255, 0, 0);
    UsePhotos({r, g, b}, r);
    // The green one goes: stepping passes over it.
    ASSERT_EQ(std::remove(g.c_str()), 0);
    preview.OnFilesChanged();
    EXPECT_EQ(preview.Paths().size(), 2u);
    EXPECT_EQ(preview.StepPhoto(true), 1);
    EXPECT_EQ(preview.CurrentPath(), FromUtf8(b));
    // The shown one goes: it stays on screen, and is gone after a step.
    ASSERT_EQ(std::remove(b.c_str()), 0);
    preview.OnFilesChanged();
    EXPECT_TRUE(preview.IsVisible());
    EXPECT_EQ(preview.StepPhoto(true), 1);
    EXPECT_EQ(preview.CurrentPath(), FromUtf8(r));
    EXPECT_EQ(preview.Paths(), std::vector<std::u16string>{FromUtf8(r)});
    // The last one goes: the preview closes.
    ASSERT_EQ(std::remove(r.c_str()), 0);
    preview.OnFilesChanged();
    EXPECT_FALSE(preview.IsVisible());
}

TEST_F(AlbumPreviewTest, TheNeighboursAreDecodedAheadAndTheDecoderIsJoinedWhileItDecodes)
{
    const std::string r = Photo("red", 0, 0, 255), g = Photo("green", 0, 255, 0), b = Photo("blue", 255, 0, 0);
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> decoded;
    auto preview2 = std::make_unique<CSAlbumPreview>();
    preview2->decode = [&](const std::u16string& path, int32_t, int32_t, CSAlbumPreview::DecodedPhoto* dest,
                           const std::atomic<bool>&) {
        std::lock_guard<std::mutex> g2(m);
        decoded.push_back(ToUtf8(path));
        cv.notify_all();
        return dest->picture.LoadFile(path);
    };
    for (const std::string& p : {r, g, b}) preview2->AddPath(FromUtf8(p));
    ASSERT_EQ(preview2->ShowPath(FromUtf8(r)), 1);
    {
        std::unique_lock<std::mutex> l(m);
        ASSERT_TRUE(cv.wait_until(l, testsupport::Deadline().When(), [&] { return decoded.size() >= 3; }))
            << "both neighbours decoded ahead";
    }
    // The next photo comes from the decoder: no decode of its own.
    ASSERT_EQ(preview2->StepPhoto(true), 1);
    {
        std::lock_guard<std::mutex> l(m);
        EXPECT_EQ(std::count(decoded.begin(), decoded.end(), g), 1) << "green decoded once";
    }
    preview2.reset();

    // A decoder busy with a photo when the preview goes ends and is joined.
    std::atomic<int> started{0}, sawStop{0};
    auto preview3 = std::make_unique<CSAlbumPreview>();
    preview3->decode = [&](const std::u16string& path, int32_t, int32_t, CSAlbumPreview::DecodedPhoto* dest,
                           const std::atomic<bool>& stop) {
        if (path == FromUtf8(r)) return dest->picture.LoadFile(path);
        started = 1;
        cv.notify_all();
        // Decodes until told to stop.
        while (!stop) std::this_thread::yield();
        sawStop = 1;
        return 0;
    };
    for (const std::string& p : {r, g, b}) preview3->AddPath(FromUtf8(p));
    ASSERT_EQ(preview3->ShowPath(FromUtf8(r)), 1);
    ASSERT_TRUE(testsupport::WaitUntil("the decoder to start", [&] { return started.load() == 1; }));
    preview3.reset();
    EXPECT_EQ(sawStop.load(), 1);
}

// A photo-like JPEG: smooth gradients and a soft diagonal wave, saved at
// the codec's default quality.
std::string PhotoJpeg(testsupport::ScopedTempDir& dir, const std::string& name, int w, int h, int shift = 0)
{
    PixelBuffer8 p;
    EXPECT_EQ(p.Create(w, h), 1);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = p.Row(y);
        for (int x = 0; x < w; ++x, row += 4) {
            row[0] = static_cast<uint8_t>((x * 255 / w + shift) & 255);
            row[1] = static_cast<uint8_t>(y * 255 / h);
            row[2] = static_cast<uint8_t>(128 + 100 * std::sin((x + y) / 60.0));
            row[3] = 255;
        }
    }
    const std::string path = dir.File(name + ".jpg");
    EXPECT_EQ(p.SaveFile(FromUtf8(path), false), 1);
    return path;
}

// How far two pictures of one size differ in B, G and R: the largest
// difference and the share of values more than one level apart.
struct Difference {
    int largest = 0;
    double overOne = 0;
};
Difference Compare(const PixelBuffer8& a, const PixelBuffer8& b)
{
    Difference d;
    size_t over = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int v = std::abs(a.At(x, y)[c] - b.At(x, y)[c]);
                d.largest = std::max(d.largest, v);
                over += v > 1;
            }
    d.overOne = static_cast<double>(over) / (3.0 * a.width * a.height);
    return d;
}

TEST_F(AlbumPreviewTest, AJpegIsHeldReducedForItsFitAndDrawnWithinOneLevelOfTheWholeDecode)
{
    // Fits of a third (the 3/8 decode), a quarter (exactly 2/8) and a
    // wide photo in a short view.
    struct Case {
        int w, h, viewW, viewH;
    };
    for (const Case& c : {Case{3000, 2000, 1000, 800}, Case{4000, 2400, 1000, 600}, Case{2600, 900, 1000, 800}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " in " + std::to_string(c.viewW) + "x" +
                     std::to_string(c.viewH));
        const std::string file = PhotoJpeg(dir, "fit" + std::to_string(c.w), c.w, c.h);
        preview.SetPosition(0, 0, c.viewW, c.viewH);
        preview.ClearPaths();
        preview.AddPath(FromUtf8(file));
        ASSERT_EQ(preview.ShowPath(FromUtf8(file)), 1);
        preview.FitZoom();
        EXPECT_EQ(preview.photoWidth, c.w) << "addressed in the photo's own pixels";
        EXPECT_EQ(preview.photoHeight, c.h);
        EXPECT_LT(preview.photo.width, c.w) << "held reduced";
        EXPECT_GE(preview.photo.width, static_cast<int>(c.w * preview.zoom + 0.5));
        EXPECT_GE(preview.photo.height, static_cast<int>(c.h * preview.zoom + 0.5));
        EXPECT_TRUE(preview.PixelsServeZoom());
        PixelBuffer8 drawn;
        ASSERT_EQ(drawn.Create(c.viewW, c.viewH), 1);
        ASSERT_EQ(preview.DrawImage(drawn), 1);

        // The same view drawn from the whole decode.
        CSAlbumPreview whole;
        whole.SetPosition(0, 0, c.viewW, c.viewH);
        ASSERT_EQ(LoadImageFile(FromUtf8(file), &whole.photo), 1);
        whole.photoWidth = c.w;
        whole.photoHeight = c.h;
        whole.FitZoom();
        EXPECT_DOUBLE_EQ(whole.zoom, preview.zoom);
        PixelBuffer8 reference;
        ASSERT_EQ(reference.Create(c.viewW, c.viewH), 1);
        ASSERT_EQ(whole.DrawImage(reference), 1);
        EXPECT_EQ(whole.photoRect, preview.photoRect);
        // The DCT-scaled decode filters a little differently from the area
        // mean of the whole decode: within one level but for a few values
        // of strong colour slopes, which are two apart.
        const Difference d = Compare(drawn, reference);
        EXPECT_LE(d.largest, 2);
        EXPECT_LT(d.overOne, 0.005);
    }
    // Other types are held whole.
    const std::string png = Photo("whole", 10, 20, 30, 1600, 1200);
    preview.ClearPaths();
    preview.AddPath(FromUtf8(png));
    ASSERT_EQ(preview.ShowPath(FromUtf8(png)), 1);
    EXPECT_EQ(preview.photo.width, 1600);
    EXPECT_EQ(preview.photo.height, 1200);
}

TEST_F(AlbumPreviewTest, ZoomingPastTheReducedCopyDecodesTheWholePhoto)
{
    const std::string file = PhotoJpeg(dir, "zoom", 3000, 2000);
    UsePhotos({file}, file);
    const int reducedWidth = preview.photo.width;
    ASSERT_LT(reducedWidth, 3000);
    PixelBuffer8 whole;
    ASSERT_EQ(LoadImageFile(FromUtf8(file), &whole), 1);
    // Up the zoom table at the photo's centre: the copy serves until a zoom
    // needs more than it holds, then the whole photo is decoded.
    while (preview.zoom < 1.0) {
        preview.SetZoom(true, 1500, 1000);
        EXPECT_TRUE(preview.PixelsServeZoom()) << "zoom " << preview.zoom;
        if (preview.zoom * 3000 <= reducedWidth) {
            EXPECT_EQ(preview.photo.width, reducedWidth) << preview.zoom;
        }
    }
    EXPECT_DOUBLE_EQ(preview.zoom, 1.0);
    EXPECT_EQ(preview.photo.width, 3000);
    EXPECT_EQ(preview.photo.height, 2000);
    h.Frame(preview);
    // At zoom 1 the screen shows the photo's own pixels.
    const Rect part = preview.visiblePart;
    ASSERT_EQ(part.Width(), 1000);
    for (int y = 0; y < part.Height(); y += 7)
        for (int x = 0; x < part.Width(); x += 5) {
            const uint8_t* want = whole.At(part.left + x, part.top + y);
            ASSERT_EQ(At(preview.photoRect.left + x, preview.photoRect.top + y),
                      (std::vector<int>{want[0], want[1], want[2]}))
                << x << "," << y;
        }
    // Stepping to the photo again holds it reduced once more.
    EXPECT_EQ(preview.ShowPath(FromUtf8(file)), 1);
    EXPECT_EQ(preview.photo.width, reducedWidth);
}

TEST_F(AlbumPreviewTest, TheNeighboursAreDecodedAheadAtTheirFittedSizeAndOneThatWentIsSkipped)
{
    const std::string a = PhotoJpeg(dir, "a", 2400, 1600, 0), b = PhotoJpeg(dir, "b", 2400, 1600, 60),
                      c = PhotoJpeg(dir, "c", 2400, 1600, 120), d = PhotoJpeg(dir, "d", 2400, 1600, 180);
    std::mutex m;
    std::condition_variable cv;
    struct Ahead {
        std::string path;
        int width, height;
    };
    std::vector<Ahead> ahead;
    // The decoder calls the hook below with these locals; it must stop
    // before they go, on every way out of the test (TearDown is too late).
    struct StopDecoderFirst {
        CSAlbumPreview& p;
        ~StopDecoderFirst() { p.StopDecoder(); }
    } stopDecoderFirst{preview};
    preview.onDecodedAhead = [&](const std::u16string& path, int32_t w, int32_t hgt) {
        std::lock_guard<std::mutex> l(m);
        ahead.push_back({ToUtf8(path), w, hgt});
        cv.notify_all();
    };
    const auto waitFor = [&](const std::string& path) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_until(l, testsupport::Deadline().When(), [&] {
            return std::any_of(ahead.begin(), ahead.end(), [&](const Ahead& x) { return x.path == path; });
        });
    };
    UsePhotos({a, b, c, d}, a);
    ASSERT_TRUE(waitFor(b)) << "the next photo decoded ahead";
    ASSERT_TRUE(waitFor(d)) << "the previous photo decoded ahead";
    {
        // 2400 x 1600 fitted into 1000 x 800 needs 1000 x 667: the 4/8 decode.
        std::lock_guard<std::mutex> l(m);
        for (const Ahead& x : ahead) {
            EXPECT_EQ(x.width, 1200) << x.path;
            EXPECT_EQ(x.height, 800) << x.path;
        }
    }
    // The next photo went meanwhile: the step passes over it to the one
    // after, decoded for the view.
    ASSERT_EQ(std::remove(b.c_str()), 0);
    preview.OnFilesChanged();
    ASSERT_EQ(preview.StepPhoto(true), 1);
    EXPECT_EQ(preview.CurrentPath(), FromUtf8(c));
    EXPECT_EQ(preview.photoWidth, 2400);
    EXPECT_EQ(preview.photo.width, 1200);
    FinishFade();
    // The step back finds the first photo decoded ahead.
    ASSERT_TRUE(waitFor(a));
    ASSERT_EQ(preview.StepPhoto(false), 1);
    EXPECT_EQ(preview.CurrentPath(), FromUtf8(a));
    EXPECT_EQ(preview.photo.width, 1200);
}

}  // namespace
