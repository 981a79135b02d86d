// The deblur dialog and its tiled deconvolution: the three kernels, the
// tiles of a region and their borders, small photos left alone, the same
// pixels whatever the number of help threads, a cancel between tiles, and
// the dialog on the editor's document (the region in view, the direction
// slider, OK's plain step).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/algorithm/CAlgorithmThread.h"
#include "core/history/EditHistory.h"
#include "dialogs/FilterDialogSteps.h"
#include "dialogs/enhance/CDeblurDlg.h"
#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/controls/CSSlider.h"
#include "ui/skin/CUIResource.h"

namespace deblurdialogtest {

namespace {

using Kernel = CDeblurDlg::Kernel;

// The kernel is a flat 9 x 9 table laid row after row, so the centre (4, 4) is element 4 * 9 + 4 =
// 40. Neither index is checked.
int32_t At(const Kernel& k, int row, int col) { return k[size_t(row * 9 + col)]; }

// A soft picture with edges, the same for every run.
void Scene(PixelBuffer16& img, int32_t w, int32_t h)
{
    // A failed assertion here leaves only this helper, not the test that called it; the caller
    // would go on with an image that was not created.
    ASSERT_EQ(img.Create(w, h), 1);
    // The fixed seed gives the same sequence on every run, which lets separate runs be compared
    // byte for byte.
    std::mt19937 rng(7);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint16_t* p = img.Row(y) + size_t(x) * 4;
            // Blocks of 23 x 17 pixels alternate between two levels, which gives the deconvolution
            // edges to work on. The largest possible value is 28000 + 14000 + 2 * 3000 + 3999 =
            // 51999, so the cast to 16 bits loses nothing.
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<uint16_t>(((x / 23 + y / 17) % 2) * 28000 + 14000 + c * 3000 + int32_t(rng() % 4000));
            p[3] = 65535;
        }
}

// Parameters for running the algorithm without the dialog: the Gaussian kernel at 2.0 with 30
// iterations, the same block for each of the tile tests that run it.
IterAntiBlurParams GaussBlock()
{
    Kernel k{};
    IterAntiBlurParams p;
    // The builder fills k and returns the sum of its cells, which serves as the divisor. It has to
    // run before the kernel is copied on the next line, or the block would carry zeros.
    p.divisor = CDeblurDlg::BuildGaussKernel(2.0, k);
    p.kernel.assign(k.begin(), k.end());
    p.width = p.height = 9;
    // Cell 4 is the middle of 0..8, so the kernel is centred on the pixel it treats.
    p.anchorX = p.anchorY = 4;
    p.iterations = 30;
    p.banding = 1;
    p.mode = 2;
    return p;
}

// Compares a rectangle whose right and bottom are exclusive; it must lie inside both images, as
// nothing is checked. An empty rectangle counts as the same.
bool SameRect(const PixelBuffer16& a, const PixelBuffer16& b, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // Rows are compared one at a time because only the columns from left to right matter. A pixel
    // is four 16-bit channels, hence 4 elements in the offset and 8 bytes in the length.
    for (int32_t y = top; y < bottom; ++y)
        if (std::memcmp(a.Row(y) + size_t(left) * 4, b.Row(y) + size_t(left) * 4, size_t(right - left) * 8) != 0)
            return false;
    return true;
}

// Raises the cancel once the first tile is done.
class CancelAfterFirstTile : public CDeblurForDlg {
public:
    // The base handler runs first, so the finished tile gets its normal treatment before the
    // cancel is raised.
    void OnBandDone(BandTask* task) override
    {
        CDeblurForDlg::OnBandDone(task);
        GetAlgorithmThread().Cancel();
    }
};

}  // namespace

// The listed cells account for the whole sum: 32 + 4 * 14 + 4 * 6 + 4 * 1 = 116.
TEST(DeblurKernels, GaussianAtTwoPixels)
{
    Kernel k{};
    EXPECT_EQ(CDeblurDlg::BuildGaussKernel(2.0, k), 116);
    EXPECT_EQ(At(k, 4, 4), 32);
    for (auto [r, c] : {std::pair{3, 4}, {5, 4}, {4, 3}, {4, 5}}) EXPECT_EQ(At(k, r, c), 14) << r << "," << c;
    for (auto [r, c] : {std::pair{3, 3}, {3, 5}, {5, 3}, {5, 5}}) EXPECT_EQ(At(k, r, c), 6) << r << "," << c;
    for (auto [r, c] : {std::pair{2, 4}, {6, 4}, {4, 2}, {4, 6}}) EXPECT_EQ(At(k, r, c), 1) << r << "," << c;
}

// The centre and its four direct neighbours already make up the sum, 16 + 4 * 8 = 48, so the other
// cells add nothing to it.
TEST(DeblurKernels, LensAtTwoPixels)
{
    Kernel k{};
    EXPECT_EQ(CDeblurDlg::BuildLensKernel(2.0, k), 48);
    EXPECT_EQ(At(k, 4, 4), 16);
    for (auto [r, c] : {std::pair{3, 4}, {5, 4}, {4, 3}, {4, 5}}) EXPECT_EQ(At(k, r, c), 8) << r << "," << c;
}

TEST(DeblurKernels, ShakeAtNoAngleIsTheMiddleRowOnly)
{
    Kernel k{};
    const int32_t sum = CDeblurDlg::BuildShakeKernel(6.0, 0.0, k);
    EXPECT_GT(sum, 0);
    int32_t middle = 0;
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 9; ++c) {
            if (r == 4) middle += At(k, r, c);
            else EXPECT_EQ(At(k, r, c), 0) << r << "," << c;
        }
    // The returned sum must come from row 4 alone, since every other row was just found to be
    // zero.
    EXPECT_EQ(middle, sum);
    EXPECT_GT(At(k, 4, 2), 0) << "a streak, not a point";
    // Turned by 90 degrees: the middle column.
    EXPECT_EQ(CDeblurDlg::BuildShakeKernel(6.0, 90.0, k), sum);
    EXPECT_GT(At(k, 2, 4), 0);
    // The same array still held the horizontal streak before the second call, so a zero here also
    // shows that the builder does not leave old cells behind.
    EXPECT_EQ(At(k, 4, 2), 0);
}

TEST(DeblurTiles, ARegionIsCutRowByRowWithANarrowLastTile)
{
    const std::vector<BandTask> tiles = CDeblurForDlg::MakeTiles(Rect(10, 20, 1010, 420));
    ASSERT_EQ(tiles.size(), 4u);
    // The region is 1000 wide: three tiles of 333 cover 999 columns, and the one left over becomes
    // a tile from 1009 to 1010. Each right edge is the next left edge, so no column is missed or
    // treated twice.
    const int32_t lefts[] = {10, 343, 676, 1009}, rights[] = {343, 676, 1009, 1010};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(tiles[i].outerFirst, 20) << i;  // top
        EXPECT_EQ(tiles[i].outerEnd, 420) << i;   // bottom
        EXPECT_EQ(tiles[i].innerFirst, lefts[i]) << i;
        EXPECT_EQ(tiles[i].innerEnd, rights[i]) << i;
    }
    // Two rows of two for 800 x 800.
    EXPECT_EQ(CDeblurForDlg::MakeTiles(Rect(0, 0, 800, 800)).size(), 4u);
    // A region with height but no width gives no tiles at all, rather than one empty tile.
    EXPECT_TRUE(CDeblurForDlg::MakeTiles(Rect(5, 5, 5, 9)).empty());
}

TEST(DeblurTiles, TheBorderRepeatsTheImageEdge)
{
    PixelBuffer16 img;
    Scene(img, 40, 30);
    BandTask t;
    t.outerFirst = 0;   // top
    t.outerEnd = 10;    // bottom
    t.innerFirst = 30;  // left
    t.innerEnd = 40;    // right
    PixelBuffer16 out;
    // With a border of 18 on each side, the 10 x 10 tile at (30, 0) asks for columns 12 to 57 and
    // rows -18 to 27 of a 40 x 30 image. It therefore runs over the top and the right edge, but
    // not over the left or the bottom.
    ASSERT_EQ(CDeblurForDlg::LoadTile(img, t, 18, 18, out), 1);
    ASSERT_EQ(out.width, 10 + 36);
    ASSERT_EQ(out.height, 10 + 36);
    auto same = [](const uint16_t* a, const uint16_t* b) { return std::memcmp(a, b, 8) == 0; };
    // Above the image: row 0 repeated; right of it: column 39 repeated.
    EXPECT_TRUE(same(out.Row(0) + 0, img.Row(0) + size_t(30 - 18) * 4));
    // Output column 45 stands for source column 30 - 18 + 45 = 57, which is held at the last
    // column, 39.
    EXPECT_TRUE(same(out.Row(0) + size_t(45) * 4, img.Row(0) + size_t(39) * 4));
    EXPECT_TRUE(same(out.Row(18) + size_t(18) * 4, img.Row(0) + size_t(30) * 4)) << "the tile's first pixel";
    // Output (40, 45) stands for source (52, 27): the column is held at 39, while row 27 exists in
    // the image and is taken as it is.
    EXPECT_TRUE(same(out.Row(45) + size_t(40) * 4, img.Row(27) + size_t(39) * 4)) << "below: rows inside the image";
}

TEST(DeblurTiles, APhotoUnderAHundredPixelsIsLeftAlone)
{
    PixelBuffer16 img, out;
    // One short side is enough: 99 columns keep the photo out of treatment although it has 300
    // rows.
    Scene(img, 99, 300);
    IterAntiBlurParams p = GaussBlock();
    CDeblurForDlg a;
    a.SetImages(&img, &out, &p);
    // Leaving the photo alone still counts as a successful run, and the output must be a full copy
    // of the input.
    ASSERT_EQ(a.Run(), 1);
    ASSERT_EQ(out.width, img.width);
    EXPECT_EQ(std::memcmp(out.pixels, img.pixels, img.size), 0);
}

TEST(DeblurTiles, OneOrEightHelpThreadsGiveTheSamePixels)
{
    PixelBuffer16 img;
    Scene(img, 820, 120);
    IterAntiBlurParams p = GaussBlock();
    PixelBuffer16 first;
    for (int helpers : {1, 8}) {
        SCOPED_TRACE(helpers);
        // The algorithm thread is shared by the whole program, so it is stopped before being
        // started again with another number of helpers.
        GetAlgorithmThread().Stop();
        ASSERT_EQ(GetAlgorithmThread().Start(helpers), 1);
        CDeblurForDlg a;
        a.region = Rect(10, 0, 820, 110);  // three tiles of 270 x 110
        PixelBuffer16 out;
        a.SetImages(&img, &out, &p);
        // The result is kept and the thread stopped before the assertion, so a failed run does not
        // leave the helpers running for later tests.
        const int ok = a.Run();
        GetAlgorithmThread().Stop();
        ASSERT_EQ(ok, 1);
        EXPECT_TRUE(SameRect(out, img, 0, 0, 10, 120)) << "left of the region";
        EXPECT_TRUE(SameRect(out, img, 0, 110, 820, 120)) << "below the region";
        EXPECT_FALSE(SameRect(out, img, 10, 0, 820, 110)) << "the region deconvolved";
        // The first pass, with one helper, stores its output; the pass with eight is compared with
        // it byte for byte.
        if (!first.HasPixels()) {
            ASSERT_TRUE(first.CopyFrom(out));
        }
        else EXPECT_EQ(std::memcmp(first.pixels, out.pixels, out.size), 0);
    }
}

TEST(DeblurTiles, ACancelBetweenTilesStopsTheRun)
{
    GetAlgorithmThread().Stop();
    ASSERT_EQ(GetAlgorithmThread().Start(1), 1);
    PixelBuffer16 img, out;
    Scene(img, 1200, 120);
    IterAntiBlurParams p = GaussBlock();
    CancelAfterFirstTile a;  // tiles of 400 x 120
    ASSERT_EQ(StartAlgorithm(&a, &img, &out, &p, 0), 1);
    // The run works on the local objects a, img, out and p, so it must be over before any of them
    // is read or destroyed.
    GetAlgorithmThread().WaitWhileBusy();
    const int cancelled = a.WasCancelled();
    GetAlgorithmThread().Stop();
    SetAlgorithmListener(nullptr);
    EXPECT_EQ(cancelled, 1) << "the run ends as stopped";
    ASSERT_EQ(out.width, img.width);
    // Nothing is asserted about the middle tile, columns 400 to 800. The last tile equals the
    // source because the output holds the source's pixels wherever no tile has been written.
    EXPECT_FALSE(SameRect(out, img, 0, 0, 400, 120)) << "the first tile was deconvolved";
    EXPECT_TRUE(SameRect(out, img, 800, 0, 1200, 120)) << "the last tile was never started";
}

TEST(DeblurDialog, RunsOnTheViewedPartAndOkRecordsAPlainStep)
{
    // Declared first and so destroyed last: the thread outlives the harness and the dialog that
    // use it.
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    // A layer large enough to be treated.
    PixelBuffer16* layer = h.doc.GetActiveLayerImage();
    ASSERT_NE(layer, nullptr);
    // Both sides are at least 100 pixels; a smaller layer would come back unchanged and the check
    // that OK keeps a result would fail.
    Scene(*layer, 160, 120);
    const std::vector<uint16_t> opening(layer->pixels, layer->pixels + layer->count * 4);
    CDeblurDlg d;
    ASSERT_EQ(d.Create(CDeblurDlg::kTemplateId), 1);
    Rect region, visible;
    // Each flag starts as the opposite of what is expected below, so a script step that never runs
    // makes the test fail.
    bool directionGauss = true, directionShake = false, directionLens = true;
    bool shakeTicked = false, zoomFixed = false;
    double zoom = 0;
    auto toggle = [&](int id) {
        SpriteMessage m{};
        m.id = SPM_CHECK_TOGGLE;
        m.wParam = id;
        d.OnSpriteMessage(m);
    };
    // The steps run while DoModal is active, so they only copy values out to locals, which are
    // checked after it returns. The second settling lets the run for the lens kernel finish before
    // Return is pressed.
    h.Script({Settled(h, d),
              [&] {
                  region = d.algorithm.region;
                  visible = d.beforeView.visiblePart;
                  zoom = d.beforeView.zoom;
                  zoomFixed = d.beforeView.fixedZoom != 0 && d.afterView.fixedZoom != 0;
                  directionGauss = d.GetDlgItem(CDeblurDlg::kDirectionSlider)->enabled != 0;
                  toggle(CDeblurDlg::kShakeRadio);
                  directionShake = d.GetDlgItem(CDeblurDlg::kDirectionSlider)->enabled != 0;
                  shakeTicked = d.blurType == CDeblurDlg::kShake;
                  toggle(CDeblurDlg::kLensRadio);
                  directionLens = d.GetDlgItem(CDeblurDlg::kDirectionSlider)->enabled != 0;
              },
              Settled(h, d), h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    EXPECT_EQ(zoom, 1.0);
    EXPECT_TRUE(zoomFixed);
    EXPECT_FALSE(visible.IsEmpty());
    EXPECT_EQ(region.left, visible.left);
    EXPECT_EQ(region.top, visible.top);
    EXPECT_EQ(region.right, visible.right);
    EXPECT_EQ(region.bottom, visible.bottom);
    EXPECT_FALSE(directionGauss);
    EXPECT_TRUE(directionShake);
    EXPECT_TRUE(shakeTicked);
    EXPECT_FALSE(directionLens);
    // The layer is fetched again because the pointer taken before the dialog may no longer be the
    // active image once the step is recorded.
    layer = h.doc.GetActiveLayerImage();
    EXPECT_NE(std::vector<uint16_t>(layer->pixels, layer->pixels + layer->count * 4), opening) << "OK keeps the result";
    const HistoryStep& step = h.history.steps.back();
    EXPECT_EQ(step.nameKey, u"hisDeblur");
    EXPECT_EQ(step.kind, kStepLayer);
    EXPECT_EQ(step.hasParameters, 0);
    EXPECT_EQ(h.history.steps.size(), 2u) << "one step after the opening one";
}

TEST(DeblurDialog, AtDisplayScaleTwoTheSampleHasDevicePixels)
{
    PixelBuffer8 unitSample;
    int sampleW = 0, blurredW = 0;
    {
        RunningAlgorithmThread thread;
        // 192 dots per inch is twice the usual 96, which is display scale 2.
        AlgorithmDialogHarness h(192);
        h.doc.selection.Free();
        ASSERT_EQ(UIResource().Painter().LoadSkinImage(unitSample, u"blurtest.png", 1), 1);
        CDeblurDlg d;
        ASSERT_EQ(d.Create(CDeblurDlg::kTemplateId), 1);
        h.Script({Settled(h, d),
                  [&] {
                      // The widths are copied out while the dialog is open; the dialog itself is
                      // gone at the end of this block, before the checks.
                      sampleW = d.sample.width;
                      blurredW = d.blurred.width;
                  },
                  h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
        d.DoModal();
    }
    EXPECT_EQ(sampleW, 2 * unitSample.width);
    EXPECT_EQ(blurredW, sampleW);
}

TEST(DeblurDialog, APanRunsAgainOnTheNewlyVisiblePart)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    PixelBuffer16* layer = h.doc.GetActiveLayerImage();
    ASSERT_NE(layer, nullptr);
    // The layer is larger than the view at 100 %, which leaves room for moving the view by 300 and
    // 200 pixels.
    Scene(*layer, 1500, 1200);
    CDeblurDlg d;
    ASSERT_EQ(d.Create(CDeblurDlg::kTemplateId), 1);
    Rect first, second, visible;
    h.Script({Settled(h, d),
              [&] {
                  first = d.algorithm.region;
                  d.beforeView.SetViewOrigin(first.left + 300, first.top + 200);
                  // The visible part is read back from the view after the move, so the test
                  // compares with what the view really shows and not with the origin it was asked
                  // for.
                  visible = d.beforeView.visiblePart;
                  SpriteMessage m{};
                  m.id = SPM_VIEW_NOTIFY;
                  m.wParam = kViewPanEnded;
                  // The notice is delivered by hand and carries the serial of the before view, so
                  // that it names that view as its sender.
                  m.senderSerial = d.beforeView.serial;
                  d.OnSpriteMessage(m);
              },
              Settled(h, d), [&] { second = d.algorithm.region; }, h.Key(VK_ESCAPE),
              WaitFor(h, [&] { return d.result != 0; })});
    d.DoModal();
    EXPECT_FALSE(first.IsEmpty());
    EXPECT_LT(first.Width(), 1500) << "only a part is in view at 100 %";
    EXPECT_EQ(second.left, visible.left);
    EXPECT_EQ(second.top, visible.top);
    EXPECT_EQ(second.right, visible.right);
    EXPECT_EQ(second.bottom, visible.bottom);
    // Guards against a pan that moved nothing, in which case the four comparisons above would hold
    // without a second run.
    EXPECT_NE(second.left, first.left);
}

}  // namespace deblurdialogtest
