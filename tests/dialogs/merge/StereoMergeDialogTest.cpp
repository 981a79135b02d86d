// The 3D merge dialog: the block matching finds a known shift exactly, the
// threaded search gives the serial scan's answer, swapping twice restores
// the pair, tiny pictures are refused, the preview's click zone, and OK
// writing the MPO file through the chooser (a path, a cancel, a folder
// that does not exist).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/pixels/PixelBuffer8.h"
#include "dialogs/merge/C3DMergeDlg.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"
#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/dialogs/FileRequest.h"

namespace stereomergedialogtest {

namespace {

using D = C3DMergeDlg;
using testsupport::RunCommand;
using testsupport::ShellQuote;

// A random scene: blobs of colour on noise, so every window is unique.
void Scene(PixelBuffer8& img, int32_t w, int32_t h, uint32_t seed)
{
    // A fatal assertion may stand only in a function returning void. It ends this helper but not
    // the calling test, which goes on to its next line.
    ASSERT_EQ(1, img.Create(w, h));
    // The engine's sequence is fixed by the standard, so a seed gives the same scene on every run
    // and a failure can be repeated.
    std::mt19937 rng(seed);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = img.At(x, y);
            // A diagonal ramp whose low six bits are scrambled by noise: at (10, 4) the ramp is 70
            // + 12 = 82 before the exclusive or.
            p[0] = uint8_t((x * 7 + y * 3) & 255) ^ uint8_t(rng() & 63);
            // Flat blocks 5 wide and 7 high: (10, 14) falls in block (2, 2) and gets 2 * 2 * 13 =
            // 52. The first 5 columns and first 7 rows are 0.
            p[1] = uint8_t(((x / 5) * (y / 7) * 13) & 255);
            p[2] = uint8_t(rng() & 255);
            p[3] = 255;
        }
}

// right(x, y) = left(x - dx, y - dy): the scene moved by (dx, dy), the
// uncovered edge filled with grey.
void Shifted(const PixelBuffer8& src, PixelBuffer8& out, int32_t dx, int32_t dy)
{
    ASSERT_EQ(1, out.Create(src.width, src.height));
    for (int32_t y = 0; y < src.height; ++y)
        for (int32_t x = 0; x < src.width; ++x) {
            // Works backwards from each target pixel, so none is left unwritten. With (dx, dy) =
            // (7, -5), target (10, 0) reads source (3, 5), while target (0, 0) would read (-7, 5)
            // and turns grey.
            const int32_t sx = x - dx, sy = y - dy;
            uint8_t* p = out.At(x, y);
            if (sx < 0 || sy < 0 || sx >= src.width || sy >= src.height) {
                p[0] = p[1] = p[2] = 128;
                p[3] = 255;
            } else {
                const uint8_t* s = src.At(sx, sy);
                for (int c = 0; c < 4; ++c) p[c] = s[c];
            }
        }
}

// SetPair is handed its pictures by move, so a test that needs the scene again gives away a copy.
void Copy(const PixelBuffer8& src, PixelBuffer8& out) { ASSERT_EQ(1, out.CopyFrom(src)); }

TEST(StereoAlignment, AShiftedCopyIsFoundExactly)
{
    PixelBuffer8 left;
    Scene(left, 400, 300, 1);
    // Both signs on both axes, no shift at all, and shifts of 20 px. By the radius rule noted in
    // the flat-view test, 400 / 16 = 25 keeps 20 within reach.
    const struct {
        int32_t dx, dy;
    } cases[] = {{7, -5}, {-12, 3}, {0, 0}, {20, 0}, {-3, -20}};
    for (const auto& c : cases) {
        PixelBuffer8 a, right;
        Copy(left, a);
        Shifted(left, right, c.dx, c.dy);
        D d;
        ASSERT_EQ(1, d.SetPair(std::move(a), std::move(right), u"/x/left.jpg"));
        // The extra parentheses are needed: the preprocessor would otherwise split the macro's
        // arguments at the comma inside the braces.
        EXPECT_EQ((D::Offset{c.dx, c.dy}), d.offset) << c.dx << "," << c.dy;
    }
}

TEST(StereoAlignment, TheThreadedSearchEqualsTheSerialScan)
{
    std::mt19937 rng(7);
    for (int run = 0; run < 12; ++run) {
        // Widths run from 64 to 363 and heights from 64 to 263.
        const int32_t w = 64 + int32_t(rng() % 300), h = 64 + int32_t(rng() % 200);
        PixelBuffer8 left, right;
        Scene(left, w, h, uint32_t(rng()));
        // Runs 0, 3, 6 and 9 have no true shift, so the best candidate is decided by small
        // differences in cost. The other runs shift by -4 to 4 on each axis.
        if (run % 3 == 0) {
            Scene(right, w, h, uint32_t(rng()));  // unrelated views
        } else {
            Shifted(left, right, int32_t(rng() % 9) - 4, int32_t(rng() % 9) - 4);
        }
        // Alpha plays no part in the cost.
        if (run % 2 == 1)
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) right.At(x, y)[3] = uint8_t(rng());
        // Odd margins give windows whose side is no multiple of 4 (columns
        // left over after the 4-pixel groups).
        const int32_t margin = D::MarginOf(w, h) + int32_t(rng() % 20);
        // The centre may be any pixel of the picture, corners included, so some windows have to be
        // pushed back inside. The side is twice the margin: a margin of 5 gives 10 columns, two
        // groups of 4 and 2 left over.
        const D::Window win = D::WindowAround(int32_t(rng() % uint32_t(w)), int32_t(rng() % uint32_t(h)), margin, w, h);
        // The two start values differ, so two searches that both report success without writing an
        // offset would not compare equal.
        D::Offset threaded{99, 99}, serial{98, 98};
        const bool a = D::FindAlignment(left, right, win, margin, &threaded);
        const bool b = D::FindAlignmentSerial(left, right, win, margin, &serial);
        // Both searches may refuse a window. Agreeing on that is enough, and the offsets are
        // compared only after a success.
        ASSERT_EQ(a, b) << run;
        if (a) {
            EXPECT_EQ(serial, threaded) << run;
        }
    }
    // Flat views: every candidate costs the same and the first one wins.
    PixelBuffer8 flat, flat2;
    ASSERT_EQ(1, flat.CreateZeroed(200, 100));
    ASSERT_EQ(1, flat2.CreateZeroed(200, 100));
    // The window is 8 x 8 around (94, 44). Moved by up to 12 px it spans 78 to 110 by 28 to 60,
    // well inside 200 x 100, so the picture's edge rules out no candidate.
    const D::Window win{90, 40, 98, 48};
    D::Offset threaded, serial;
    ASSERT_TRUE(D::FindAlignment(flat, flat2, win, 4, &threaded));
    ASSERT_TRUE(D::FindAlignmentSerial(flat, flat2, win, 4, &serial));
    // The scan starts at minus the radius on both axes, so that corner is the first candidate and
    // keeps the tie.
    EXPECT_EQ((D::Offset{-12, -12}), serial);  // radius 200 / 16 = 12
    // Threads finish in no fixed order, so equal costs have to be settled by scan order and not by
    // which thread reports first.
    EXPECT_EQ(serial, threaded);
}

TEST(StereoAlignment, SwappingTwiceGivesBackThePairAndOffset)
{
    PixelBuffer8 left, right;
    Scene(left, 300, 200, 3);
    Shifted(left, right, 6, 2);
    D d;
    ASSERT_EQ(1, d.SetPair(std::move(left), std::move(right), u"/x/l.jpg"));
    const D::Offset first = d.offset;
    // The address is kept to tell a swap of buffers from a copy of pixels: it must differ after
    // one swap and be back after two.
    const uint8_t* leftPixels = d.LeftView().pixels;
    d.SwapViews();
    // The same shift seen from the other view has the opposite sign: (6, 2) becomes (-6, -2).
    EXPECT_EQ((D::Offset{-first.dx, -first.dy}), d.offset);
    EXPECT_NE(leftPixels, d.LeftView().pixels);
    d.SwapViews();
    EXPECT_EQ(first, d.offset);
    EXPECT_EQ(leftPixels, d.LeftView().pixels);
}

TEST(StereoAlignment, PicturesTooSmallOrOfDifferentSizesAreRefused)
{
    // Width and height are each tried at 31, one short of the accepted 32 x 32. The 41 x 40
    // picture is large enough and is refused only because its partner is 40 x 40.
    const struct {
        int32_t w1, h1, w2, h2;
        int expected;
    } cases[] = {{31, 40, 31, 40, 0}, {40, 31, 40, 31, 0}, {7, 7, 7, 7, 0}, {40, 40, 41, 40, 0}, {32, 32, 32, 32, 1}};
    for (const auto& c : cases) {
        PixelBuffer8 a, b;
        Scene(a, c.w1, c.h1, 1);
        Scene(b, c.w2, c.h2, 2);
        D d;
        EXPECT_EQ(c.expected, d.SetPair(std::move(a), std::move(b), u"/x/l.jpg")) << c.w1 << "x" << c.h1;
    }
    D d;
    // Files that cannot be read give the same 0 as unsuitable pictures.
    EXPECT_EQ(0, d.LoadPair(u"/no/such/left.jpg", u"/no/such/right.jpg"));
    // A window beyond the picture is never searched.
    PixelBuffer8 a, b;
    Scene(a, 64, 64, 1);
    Scene(b, 64, 64, 2);
    D::Offset o;
    // The right and bottom sides at 68 lie 4 px past the 64 px picture.
    EXPECT_FALSE(D::FindAlignment(a, b, D::Window{60, 60, 68, 68}, 4, &o));
    // Here the left side is the one outside, at -2. The serial search has to make the check too,
    // as it is called directly.
    EXPECT_FALSE(D::FindAlignmentSerial(a, b, D::Window{-2, 0, 6, 8}, 4, &o));
    // Windows around points at the edges stay inside.
    const D::Window w = D::WindowAround(1000, -5, 4, 64, 40);
    // With a margin of 4 the centre is held between 4 and size - 4: x 1000 becomes 60, giving 56
    // to 64, and y -5 becomes 4, giving 0 to 8.
    EXPECT_EQ(56, w.left);
    EXPECT_EQ(0, w.top);
    EXPECT_EQ(64, w.right);
    EXPECT_EQ(8, w.bottom);
}

TEST(StereoAlignment, ImageMagickRolledPhotosAreAlignedFromFiles)
{
    BV_REQUIRE_TOOLS("convert");
    testsupport::ScopedTempDir dir;
    const std::string left = dir.File("left.png"), right = dir.File("right.png");
    ASSERT_EQ(0, RunCommand("convert -size 320x240 plasma:fractal -seed 5 -blur 0x1 " + ShellQuote(left)));
    // A roll moves the picture 9 px right and 4 px up, and what leaves one edge comes back at the
    // opposite one. The uncovered strip thus holds real picture content, not the grey that Shifted
    // leaves.
    ASSERT_EQ(0, RunCommand("convert " + ShellQuote(left) + " -roll +9-4 " + ShellQuote(right)));
    D d;
    ASSERT_EQ(1, d.LoadPair(FromUtf8(left), FromUtf8(right)));
    EXPECT_EQ((D::Offset{9, -4}), d.offset);
    // The proposed output stays in the left picture's folder and keeps its name, with only the
    // extension changed.
    EXPECT_EQ(FromUtf8(dir.File("left.mpo")), d.defaultOutput);
}

// Members are destroyed in reverse order, so the dialog goes before the temporary folder and the
// harness it was created under.
class StereoDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PixelBuffer8 left, right;
        Scene(left, 320, 240, 11);
        Shifted(left, right, 8, 3);
        // No pair.jpg is written here: the pixels come from memory, and the path serves to derive
        // the proposed output name.
        ASSERT_EQ(1, d.SetPair(std::move(left), std::move(right), FromUtf8(dir.File("pair.jpg"))));
        // Message keys are collected for the tests to check. Each is stored as a string of its
        // own, so the pointer need not outlive the call.
        d.tell = [this](const char16_t* key) { told.push_back(key); };
        ASSERT_EQ(1, d.Create(D::kTemplateId));
    }
    AlgorithmDialogHarness h;
    testsupport::ScopedTempDir dir;
    D d;
    std::vector<std::u16string> told;
};

TEST_F(StereoDialogTest, OkWritesTheChosenFileAndExiftoolReadsBothImages)
{
    BV_REQUIRE_TOOLS("exiftool");
    const std::string path = dir.File("chosen.mpo");
    // The chooser must live through DoModal, since OK asks it for the path, and its recorded
    // requests are read afterwards.
    ScriptedFileChooser chooser({ScriptedFileChooser::Paths({FromUtf8(path)})});
    bool checked = false;
    // The steps run while DoModal is running, not here, so whatever they capture by reference has
    // to outlive that call.
    h.Script({[&] {
                  // The anaglyph preview fills the area's width; clicks at its
                  // border do nothing, clicks inside realign.
                  EXPECT_TRUE(d.anaglyph);
                  // The picture is fitted into the area: one side fills it and the other may be
                  // shorter.
                  EXPECT_TRUE(d.display.Width() == d.previewArea.Width() || d.display.Height() == d.previewArea.Height());
                  EXPECT_LE(d.display.Width(), d.previewArea.Width());
                  EXPECT_LE(d.display.Height(), d.previewArea.Height());
                  // One pixel from the left side is still on the picture but in its border, so the
                  // click is turned down.
                  EXPECT_EQ(0, d.PickPoint(d.display.left + 1, d.display.top + d.display.Height() / 2));
                  EXPECT_EQ(1, d.PickPoint((d.display.left + d.display.right) / 2, (d.display.top + d.display.bottom) / 2));
                  // The whole scene moved as one, so realigning around the middle finds the same
                  // shift again.
                  EXPECT_EQ((D::Offset{8, 3}), d.offset);
                  checked = true;
              },
              h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(1, d.DoModal());
    // Guards against a script that ended without running the checks above.
    EXPECT_TRUE(checked);
    ASSERT_EQ(1u, chooser.requests.size());
    EXPECT_EQ(kFileSave, chooser.requests[0].mode);
    EXPECT_EQ(u"mpo", chooser.requests[0].defaultExtension);
    EXPECT_EQ(FromUtf8(dir.File("pair.mpo")), chooser.requests[0].initialPath);
    EXPECT_FALSE(chooser.requests[0].rememberKey.empty());
    EXPECT_TRUE(told.empty());
    std::string out;
    // The -s3 option prints bare values without tag names, so the output is just the number and a
    // line end.
    ASSERT_EQ(0, RunCommand("exiftool -s3 -MPF:NumberOfImages " + ShellQuote(path), &out));
    EXPECT_EQ("2\n", out);
    // Both views cropped to the overlap: 320 - 8 by 240 - 3.
    out.clear();
    // The second image is extracted as raw bytes and piped into another exiftool, where the lone
    // dash means standard input.
    ASSERT_EQ(0, RunCommand("exiftool -b -MPImage2 " + ShellQuote(path) + " | exiftool -s3 -ImageSize -", &out));
    EXPECT_EQ("312x237\n", out);
}

TEST_F(StereoDialogTest, SideBySideTakesClicksInTheLeftHalfOnly)
{
    h.Script({[&] {
                  d.SetAnaglyph(false);
                  d.BuildPreview();
                  const int cy = (d.display.top + d.display.bottom) / 2;
                  // The display rectangle covers the left view only, so half a width past its
                  // right side is the middle of the right view.
                  EXPECT_EQ(0, d.PickPoint(d.display.right + d.display.Width() / 2, cy));  // the right half
                  EXPECT_EQ(1, d.PickPoint((d.display.left + d.display.right) / 2, cy));
              },
              h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(2, d.DoModal());
}

TEST_F(StereoDialogTest, ACancelledChooserClosesWithoutSuccess)
{
    ScriptedFileChooser chooser({ScriptedFileChooser::Cancel()});
    // No Escape follows the Enter, so it has to be the cancelled chooser that ends the dialog.
    h.Script({h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(2, d.DoModal());
    EXPECT_EQ(1u, chooser.requests.size());
    EXPECT_TRUE(told.empty());
}

TEST_F(StereoDialogTest, AFailedWriteSaysSoAndKeepsTheDialogOpen)
{
    // The temporary folder is new and these subfolders are not created, so the file cannot be
    // opened for writing.
    const std::string missing = dir.File("no/such/folder/pair.mpo");
    ScriptedFileChooser chooser({ScriptedFileChooser::Paths({FromUtf8(missing)})});
    bool stillOpen = false;
    // Waits for the message and not for a result, because a failed write leaves the result at 0.
    // Escape then ends the dialog so that DoModal can return.
    h.Script({h.Key(VK_RETURN), WaitFor(h, [&] { return !told.empty(); }),
              [&] { stillOpen = d.result == 0; }, h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(2, d.DoModal());
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(1u, told.size());
    EXPECT_EQ(u"ErrorSave", told[0]);
    EXPECT_FALSE(fsys::Exists(missing));
}

TEST(StereoDialogDensity, AtScaleTwoThePreviewAndTheBarAreDrawnAtDevicePixels)
{
    // 192 dots per inch is twice the usual 96. The fixture's harness has the default scale, so
    // this test builds its own.
    AlgorithmDialogHarness h(192);
    PixelBuffer8 left, right;
    Scene(left, 320, 240, 5);
    Shifted(left, right, 4, 0);
    D d;
    ASSERT_EQ(1, d.SetPair(std::move(left), std::move(right), u"/x/l.jpg"));
    ASSERT_EQ(1, d.Create(D::kTemplateId));
    h.Script({[&] {
                  EXPECT_EQ(2, d.density);
                  // The display rectangle is in logical units while the preview holds device
                  // pixels, hence the factor of 2.
                  EXPECT_EQ(2 * d.display.Width(), d.preview.width);
                  EXPECT_EQ(2 * d.display.Height(), d.preview.height);
                  const PanelItem* swap = d.bar.FindItem(D::kSwapItem);
                  ASSERT_NE(nullptr, swap);
                  EXPECT_EQ(2 * D::kIconSize, swap->denseIcon.width);
                  d.SetAnaglyph(false);
                  d.BuildPreview();
                  // One factor of 2 is the scale and the other the two views side by side: a
                  // display 100 wide needs a preview 400 wide.
                  EXPECT_EQ(2 * 2 * d.display.Width(), d.preview.width);
              },
              h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(2, d.DoModal());
}

TEST_F(StereoDialogTest, TheCrossShowsOverTheInnerPartOfThePreviewOnly)
{
    // Each start value is the opposite of what is expected, so a step that did not run fails the
    // test.
    CursorKind inside = CursorKind::Arrow, border = CursorKind::Cross;
    const auto move = [this](int x, int y) {
        const Rect r = d.GetRect();
        // The points are relative to the dialog and are moved by its corner to window coordinates.
        // The message is only queued here, so the cursor is read in a later step.
        h.window.queue.Post(WM_MOUSEMOVE, 0, MakePointParam(r.left + x, r.top + y));
    };
    h.Script({[&] { move((d.display.left + d.display.right) / 2, (d.display.top + d.display.bottom) / 2); },
              [&] { inside = h.backend.Cursor(); },
              [&] { move(d.display.left + 2, (d.display.top + d.display.bottom) / 2); },
              [&] { border = h.backend.Cursor(); }, h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(2, d.DoModal());
    EXPECT_EQ(CursorKind::Cross, inside);
    EXPECT_NE(CursorKind::Cross, border);
}

}  // namespace

}  // namespace stereomergedialogtest
