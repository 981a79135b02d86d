// Variations on the editor's document: the lattices at rest and at their
// limits, the centred square and the zoom sequence with its items, the
// glide to a picked tile and picks refused meanwhile, a click that moves
// too far, the measured strength, and OK applying the centre's steps to the
// layer as one step that undoes exactly (or, after a failed run, nothing).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "dialogs/exposure/CVisualDlg.h"
#include "ui/AlgorithmDialogTestSupport.h"

namespace {

// The active layer becomes a w x h picture: a ramp of warm greys, so that
// every step changes it.
void Picture(AlgorithmDialogHarness& h, int w, int hgt)
{
    PixelBuffer16* layer = h.doc.GetActiveLayerImage();
    ASSERT_EQ(layer->Create(w, hgt), 1);
    for (int y = 0; y < hgt; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* p = layer->Row(y) + 4 * x;
            // v starts at 8000 and stays below 8000 + 40000 + 6000 = 54000, so it fits 16 bits and
            // leaves room for a brighter step. Blue gets 80 percent, green 90 and red all of it,
            // which gives the warm cast.
            const int v = 8000 + 40000 * x / w + 6000 * y / hgt;
            p[0] = static_cast<uint16_t>(v * 8 / 10), p[1] = static_cast<uint16_t>(v * 9 / 10);
            p[2] = static_cast<uint16_t>(v), p[3] = 65535;
        }
}

// Frames until the dialog has drawn its lattice at rest.
DialogHarness::Step Rest(AlgorithmDialogHarness& h, CVisualDlg& d)
{
    // Each poll draws a frame before it tests, so at least one frame is drawn even if the dialog
    // was already at rest. Both conditions are needed: a lattice can stand still and yet have a
    // redraw pending.
    return WaitFor(h, [&h, &d] {
        h.Frame(d);
        return d.animation == CVisualDlg::kNoAnimation && !d.redrawRequest;
    });
}

// Reduces the hit rectangles to their first two coordinates, contrast and brightness. A set makes
// the comparison independent of the order in which the tiles were drawn.
std::set<std::pair<int, int>> ExposureSteps(CVisualDlg& d)
{
    std::set<std::pair<int, int>> out;
    // hits is read under tileLock, as it is in the other helpers that walk it.
    CriticalLock g(d.tileLock);
    for (const VisualHitRect& r : d.hits) out.insert({r.at[0], r.at[1]});
    return out;
}

// Finds a tile by its absolute position in the lattice, not by its offset from the centre. The
// index fits only the present contents of hits, so callers look it up right before they use it; -1
// means that no such tile is drawn.
int HitOf(CVisualDlg& d, std::array<int, 5> at)
{
    CriticalLock g(d.tileLock);
    for (size_t k = 0; k < d.hits.size(); ++k)
        if (d.hits[k].at == at) return static_cast<int>(k);
    return -1;
}

// The mean green of the back buffer over a unit rect of the dialog.
int MeanGreen(CVisualDlg& d, const Rect& r)
{
    int64_t sum = 0, n = 0;
    // Rects are in dialog units but the back buffer is in device pixels, so the coordinates are
    // scaled by the density.
    const int k = d.density > 1 ? d.density : 1;
    // Ten device pixels are left out on each side to keep the tile's edge out of the mean. A rect
    // 100 units wide at density 2 covers 200 pixels, of which the middle 180 count. If nothing
    // remains, the result is -1.
    for (int y = r.top * k + 10; y < r.bottom * k - 10; ++y)
        for (int x = r.left * k + 10; x < r.right * k - 10; ++x, ++n) sum += d.backBuffer.Row(y)[4 * x + 1];
    return n ? static_cast<int>(sum / n) : -1;
}

// The centre tile has no entry in hits, so its rect is worked out: the size of any neighbour,
// placed around the middle of the lattice area. At least one hit must exist, because front() is
// undefined on an empty vector.
Rect CentreTile(CVisualDlg& d)
{
    CriticalLock g(d.tileLock);
    const Rect& any = d.hits.front().rect;
    const int cx = (d.latticeArea.left + d.latticeArea.right) / 2, cy = (d.latticeArea.top + d.latticeArea.bottom) / 2;
    return Rect(cx - any.Width() / 2, cy - any.Height() / 2, cx - any.Width() / 2 + any.Width(),
                cy - any.Height() / 2 + any.Height());
}

// Replaces the algorithm that OK runs with one that reports failure through a result of 0. It is a
// member, so it lives as long as the dialog and its run count can still be read after DoModal.
class FailingVisualDlg : public CVisualDlg {
public:
    FailingVisualDlg() { failing.runResult = 0; failing.released = true; }
    CAlgorithm* FinalAlgorithm() override { return &failing; }
    GatedAlgorithm failing;
};

}  // namespace

// Reads positions and brightness from the drawn back buffer, first for the exposure lattice, then
// for the colour lattice. The dialog is cancelled, so this test needs no algorithm thread; the
// tests that press OK start one.
TEST(VisualDialog, TheLatticesAtRestShowTheirNeighboursBrighterUpAndRedderUpRight)
{
    AlgorithmDialogHarness h;
    Picture(h, 300, 200);
    CVisualDlg d(CVisualDlg::kModeExposure);
    ASSERT_EQ(d.Create(CVisualDlg::kTemplateId), 1);
    std::set<std::pair<int, int>> exposure;
    size_t exposureTiles = 0, colourTiles = 0, colourHits = 0;
    int brighterGreen = -1, centreGreen = -1, darkerGreen = -1;
    Rect up, right;
    std::set<std::array<int, 3>> colours;
    h.Script({Rest(h, d),
              [&] {
                  exposure = ExposureSteps(d);
                  exposureTiles = d.exposureTiles.size();
                  // The lock is still held when CentreTile takes it again further down on the same
                  // thread, so tileLock has to allow recursive locking.
                  CriticalLock g(d.tileLock);
                  for (const VisualHitRect& r : d.hits) {
                      if (r.at[1] == 1) up = r.rect, brighterGreen = MeanGreen(d, r.rect);
                      if (r.at[1] == -1) darkerGreen = MeanGreen(d, r.rect);
                  }
                  centreGreen = MeanGreen(d, CentreTile(d));
              },
              // The colour lattice straight away (no animation needed).
              [&] {
                  // Mode, tiles and redraw request change together under d.lock, so that drawing
                  // does not combine the new mode with the old tiles. The request also keeps the
                  // following Rest waiting until the new lattice is drawn.
                  CriticalLock g(d.lock);
                  d.mode = CVisualDlg::kModeColour;
                  d.ClearTiles();
                  d.redrawRequest = 1;
              },
              Rest(h, d),
              [&] {
                  colourTiles = d.colourTiles.size();
                  CriticalLock g(d.tileLock);
                  colourHits = d.hits.size();
                  for (const VisualHitRect& r : d.hits) {
                      colours.insert({r.at[2], r.at[3], r.at[4]});
                      if (r.at[2] == 1) right = r.rect;
                  }
              },
              h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    // 2 is the Cancel result that Escape gives; OK gives 1.
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_EQ(exposure, (std::set<std::pair<int, int>>{{0, 1}, {0, -1}, {1, 0}, {-1, 0}}));
    // Four neighbours and the centre. The centre is drawn as a tile but cannot be picked, so there
    // are five tiles and four hits; the colour lattice has seven and six in the same way.
    EXPECT_EQ(exposureTiles, 5u);
    EXPECT_LT(up.bottom, (d.latticeArea.top + d.latticeArea.bottom) / 2) << "brighter is up";
    EXPECT_GT(brighterGreen, centreGreen + 10);
    EXPECT_LT(darkerGreen, centreGreen - 10);
    EXPECT_EQ(colourTiles, 7u);
    EXPECT_EQ(colourHits, 6u);
    EXPECT_EQ(colours, (std::set<std::array<int, 3>>{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}));
    const int cx = (d.latticeArea.left + d.latticeArea.right) / 2, cy = (d.latticeArea.top + d.latticeArea.bottom) / 2;
    EXPECT_GT(right.left, cx - 10) << "red lies to the right";
    EXPECT_LT(right.bottom, cy + 10) << "and up";
    EXPECT_EQ(h.history.steps.size(), 1u) << "Cancel writes nothing";
}

// The centre is put straight onto a corner of the allowed range, where neighbours one step further
// out must be left out and not drawn as clamped duplicates.
TEST(VisualDialog, NoTileIsDrawnBeyondTheLimits)
{
    AlgorithmDialogHarness h;
    Picture(h, 120, 120);
    CVisualDlg d(CVisualDlg::kModeExposure);
    ASSERT_EQ(d.Create(CVisualDlg::kTemplateId), 1);
    std::set<std::pair<int, int>> atTop;
    std::set<std::array<int, 3>> atRed;
    h.Script({Rest(h, d),
              [&] {
                  CriticalLock g(d.lock);
                  // centre and glideTarget are set to the same point so that the lattice is at
                  // rest there; a difference between them would mean a glide.
                  d.centre = d.glideTarget = {-4, 4, 0, 0, 0};
                  d.ClearTiles();
                  d.redrawRequest = 1;
              },
              Rest(h, d), [&] { atTop = ExposureSteps(d); },
              [&] {
                  CriticalLock g(d.lock);
                  d.mode = CVisualDlg::kModeColour;
                  d.centre = d.glideTarget = {0, 0, 7, -7, 0};
                  d.ClearTiles();
                  d.redrawRequest = 1;
              },
              Rest(h, d),
              [&] {
                  CriticalLock g(d.tileLock);
                  for (const VisualHitRect& r : d.hits) atRed.insert({r.at[2], r.at[3], r.at[4]});
              },
              h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(d.DoModal(), 2);
    // Contrast and brightness end at 4 either way. From (-4, 4) the neighbours (-5, 4) and (-4, 5)
    // fall outside, which leaves two.
    EXPECT_EQ(atTop, (std::set<std::pair<int, int>>{{-4, 3}, {-3, 4}}));
    // The colour axes end at 7 either way. From (7, -7, 0) the steps to 8 and -8 drop out, and
    // four of the six neighbours remain.
    EXPECT_EQ(atRed, (std::set<std::array<int, 3>>{{6, -7, 0}, {7, -6, 0}, {7, -7, 1}, {7, -7, -1}}));
}

TEST(VisualDialog, ZoomStartsOnTheCentredSquareAndStepsByAThird)
{
    AlgorithmDialogHarness h;
    Picture(h, 600, 400);
    CVisualDlg d;
    ASSERT_EQ(d.Create(CVisualDlg::kTemplateId), 1);
    std::vector<Rect> regions;
    std::vector<std::pair<int, int>> enabled;  // zoom in, zoom out
    int spacing = 0, tileWidth = 0;
    // Records the region together with both zoom buttons, so regions[i] and enabled[i] describe
    // the same moment: 0 at opening, 1 and 2 after zooming in, 3 to 5 after zooming out, 6 after
    // the wheel.
    auto note = [&] {
        regions.push_back(d.sourceRegion);
        enabled.push_back({d.panel.FindItem(CVisualDlg::kZoomInItem)->enabled, d.panel.FindItem(CVisualDlg::kZoomOutItem)->enabled});
    };
    h.Script({Rest(h, d),
              [&] {
                  spacing = d.spacing;
                  tileWidth = d.sourceTile.width;
                  note();
              },
              [&] { d.ZoomIn(); note(); }, [&] { d.ZoomIn(); note(); }, [&] { d.ZoomOut(); note(); },
              [&] { d.ZoomOut(); note(); }, [&] { d.ZoomOut(); note(); },
              // The wheel over the lattice zooms too.
              [&] {
                  const Rect r = d.GetRect();
                  // The lattice area is relative to the dialog, while messages posted to the
                  // window need window coordinates, hence the dialog's own left and top.
                  const int x = r.left + (d.latticeArea.left + d.latticeArea.right) / 2, y = r.top + d.latticeArea.top + 10;
                  d.window->queue.Post(WM_MOUSEMOVE, 0, MakePointParam(x, y));
                  // The high word carries the wheel's movement, and 120 is one notch forward. The
                  // region is noted in a separate step, so that the window can handle the posted
                  // messages first.
                  d.window->queue.Post(WM_MOUSEWHEEL, static_cast<uintptr_t>(120) << 16, MakePointParam(x, y));
              },
              [&] { note(); }, h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(d.DoModal(), 2);
    ASSERT_EQ(spacing, 550 / 3) << "an 800 x 560 dialog: the lattice area is 550 wide";
    EXPECT_EQ(tileWidth, spacing - 20);
    ASSERT_EQ(regions.size(), 7u);
    // The layer is 600 x 400, so the square has side 400 and starts at (600 - 400) / 2 = 100.
    EXPECT_EQ(regions[0], Rect(100, 0, 500, 400)) << "the centred square";
    EXPECT_EQ(enabled[0], std::make_pair(1, 1));
    // Two thirds of 400 is 266, and 100 + (400 - 266) / 2 = 167 across, 67 down.
    EXPECT_EQ(regions[1], Rect(167, 67, 433, 333)) << "two thirds, centred in the region";
    // 1.5 x 183 is about 274, more than the new width of 266, so another step in is refused and
    // its button goes off.
    EXPECT_EQ(enabled[1], std::make_pair(0, 1)) << "1.5 x spacing reaches the new width";
    // Another third off would give 177, below the spacing of 183, so the call changes nothing.
    EXPECT_EQ(regions[2], regions[1]) << "two thirds would be narrower than the spacing";
    // 266 x 3 / 2 = 399, and (600 - 399) / 2 rounds down to 100.
    EXPECT_EQ(regions[3], Rect(100, 0, 499, 399)) << "half as large again, centred in the layer";
    EXPECT_EQ(enabled[3], std::make_pair(1, 1));
    // Half as large again would be 598, taller than the 400 of the layer, so the square gives way
    // to the full 600 x 400 and zooming out is disabled.
    EXPECT_EQ(regions[4], Rect(0, 0, 600, 400)) << "then the whole layer";
    EXPECT_EQ(enabled[4], std::make_pair(1, 0));
    EXPECT_EQ(regions[5], regions[4]);
    // Zooming in from the whole layer returns to the largest square and does not take two thirds
    // of each side.
    EXPECT_EQ(regions[6], Rect(100, 0, 500, 400)) << "the wheel goes back to the centred square";
}

// Covers a click from press to the end of the glide: movement between press and release decides
// whether it counts, and while the lattice moves, its target stays fixed.
TEST(VisualDialog, APickGlidesToTheTileAndRefusesPicksMeanwhile)
{
    AlgorithmDialogHarness h;
    Picture(h, 200, 300);
    CVisualDlg d;
    ASSERT_EQ(d.Create(CVisualDlg::kTemplateId), 1);
    Rect portrait;
    int glideFrames = 0, targetDuringGlide = 0, okStepsDuringGlide = 0;
    bool farClickPicked = true;
    std::array<double, 5> centre{};
    h.Script({Rest(h, d), [&] { portrait = d.sourceRegion; },
              // A press and a release 5 px apart pick nothing.
              [&] {
                  const Rect r = d.hits[size_t(HitOf(d, {0, 1, 0, 0, 0}))].rect;
                  const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
                  // The handlers are called directly here and take dialog coordinates, unlike the
                  // messages posted to the window in the next step.
                  d.OnMouseMove(x, y, 0);
                  d.OnLButtonDown(x, y, 0);
                  d.OnLButtonUp(x + 5, y, 0);
                  farClickPicked = d.animation != CVisualDlg::kNoAnimation;
              },
              // A real click on the brighter tile (4 px of play).
              [&] {
                  const Rect dr = d.GetRect();
                  const Rect r = d.hits[size_t(HitOf(d, {0, 1, 0, 0, 0}))].rect;
                  const int x = dr.left + (r.left + r.right) / 2, y = dr.top + (r.top + r.bottom) / 2;
                  d.window->queue.Post(WM_MOUSEMOVE, 0, MakePointParam(x, y));
                  d.window->queue.Post(WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(x, y));
                  // Four pixels on both axes still count as a click, whereas the five above did
                  // not.
                  d.window->queue.Post(WM_LBUTTONUP, 0, MakePointParam(x + 4, y - 4));
              },
              [&] {
                  h.Frame(d);
                  ++glideFrames;
                  // Another pick while gliding is refused.
                  const int right = HitOf(d, {1, 0, 0, 0, 0});
                  // The wanted tile may not be in hits while the lattice moves. Index 0 does as
                  // well then, since any pick has to be refused.
                  d.PickTile(right >= 0 ? right : 0);
                  // Still 1, the brightness of the first pick: an accepted second pick would have
                  // replaced the target.
                  targetDuringGlide = static_cast<int>(d.glideTarget[1]);
                  okStepsDuringGlide = d.CentreParams().brightness;
              },
              WaitFor(h, [&] {
                  // Tests for rest before drawing, so that only frames drawn while the glide was
                  // still running are counted.
                  if (d.animation == CVisualDlg::kNoAnimation) return true;
                  h.Frame(d);
                  ++glideFrames;
                  return false;
              }),
              [&] { centre = d.centre; }, h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(d.DoModal(), 2);
    // In a portrait layer of 200 x 300 the square has side 200 and is centred vertically, from 50
    // to 250.
    EXPECT_EQ(portrait, Rect(0, 50, 200, 250));
    EXPECT_FALSE(farClickPicked);
    EXPECT_EQ(targetDuringGlide, 1);
    EXPECT_EQ(okStepsDuringGlide, 1) << "OK while gliding takes the tile the lattice glides to";
    EXPECT_EQ(centre, (std::array<double, 5>{0, 1, 0, 0, 0}));
    // One whole step at 0.15 a frame takes 1 / 0.15 = 6.7, so 7 frames. The bounds leave room for
    // a frame more or less at either end.
    EXPECT_GE(glideFrames, 6) << "steps of 0.15";
    EXPECT_LE(glideFrames, 9);
}

// Grey gives the base strength of 50 and saturated red reaches 100. The mild cast lies just above
// grey, which would show a change in the weighting that the two extremes could hide.
TEST(VisualDialog, StrengthFollowsTheColourfulnessOfTheSource)
{
    PixelBuffer16 grey, vivid, dense;
    ASSERT_EQ(grey.Create(100, 100), 1);
    AlgorithmDialogHarness::Fill(grey, 30000);
    EXPECT_EQ(CVisualDlg::MeasureChroma(grey, 1), 50);
    ASSERT_EQ(vivid.Create(200, 200), 1);
    for (size_t i = 0; i < vivid.count; ++i) {
        uint16_t* p = vivid.pixels + 4 * i;
        p[0] = 0, p[1] = 0, p[2] = 65535, p[3] = 65535;
    }
    EXPECT_EQ(CVisualDlg::MeasureChroma(vivid, 1), 100);
    // A mild cast: Y = 29400, per pixel (5400 + 600 + 600) / 3000 = 2, over
    // 10,000 pixels: 20,000, a strength of 52.
    ASSERT_EQ(vivid.Create(100, 100), 1);
    for (size_t i = 0; i < vivid.count; ++i) {
        uint16_t* p = vivid.pixels + 4 * i;
        p[0] = 24000, p[1] = 30000, p[2] = 30000, p[3] = 65535;
    }
    EXPECT_EQ(CVisualDlg::MeasureChroma(vivid, 1), 52);
    // The same picture at twice the density measures the same.
    ASSERT_EQ(dense.Create(200, 200), 1);
    // Copies the first pixel of the mild cast, four 16-bit channels or 8 bytes, to each pixel of
    // the larger image.
    for (size_t i = 0; i < dense.count; ++i) std::memcpy(dense.pixels + 4 * i, vivid.pixels, 8);
    // The image has four times the pixels, so the sum has to be brought back to unit size by the
    // density; otherwise the strength would grow with the display scale.
    EXPECT_EQ(CVisualDlg::MeasureChroma(dense, 2), 52);
    // An empty image has nothing to measure and gets the same strength as grey.
    EXPECT_EQ(CVisualDlg::MeasureChroma(PixelBuffer16{}, 1), 50);
}

TEST(VisualDialog, OKAppliesTheCentreToTheLayerAsOneStepThatUndoesExactly)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    Picture(h, 300, 200);
    // Picture changed the layer without the history knowing, so this state is recorded here for
    // Undo to return to.
    ASSERT_EQ(h.history.AddStep(kStepDocument, -1, u"picture", 0, 0, nullptr, 0), 1);  // the state to undo to
    PixelBuffer16 before;
    ASSERT_EQ(before.CopyFrom(*h.doc.GetActiveLayerImage()), 1);
    CVisualDlg d;
    ASSERT_EQ(d.Create(CVisualDlg::kTemplateId), 1);
    const size_t steps = h.history.steps.size();
    // Lattice positions are absolute: after the pick of (0, 1) the tile with more contrast is (1,
    // 1), not (1, 0). Rest between the picks is required, because a pick during a glide is
    // refused.
    h.Script({Rest(h, d), [&] { d.PickTile(HitOf(d, {0, 1, 0, 0, 0})); }, Rest(h, d),
              [&] { d.PickTile(HitOf(d, {1, 1, 0, 0, 0})); }, Rest(h, d), h.Key(VK_RETURN),
              WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    VisualParams p;
    p.contrast = 1;
    p.brightness = 1;
    // The strength is measured from the picture, so it is taken from the dialog; a fixed number
    // would give different tables.
    p.strength = d.strength;
    CVisual expected(p);
    PixelBuffer16 want;
    // The expected pixels are computed separately from the untouched copy and compared byte for
    // byte, which shows that OK works on the full layer and not on the reduced tile.
    ASSERT_EQ(expected.ApplyTables(before, want), 1);
    const PixelBuffer16& layer = *h.doc.GetActiveLayerImage();
    ASSERT_EQ(layer.width, 300);
    EXPECT_EQ(std::memcmp(layer.pixels, want.pixels, want.size), 0);
    ASSERT_EQ(h.history.steps.size(), steps + 1);
    const HistoryStep& step = h.history.steps.back();
    EXPECT_EQ(std::u16string(step.name), u"VisualChanges");
    EXPECT_EQ(step.kind, kStepDocument);
    EXPECT_EQ(step.hasParameters, 0);
    EXPECT_EQ(h.modifiedMarks, 1);
    ASSERT_EQ(h.history.Undo(), 1);
    const PixelBuffer16& undone = *h.doc.GetActiveLayerImage();
    // Sizes must agree before memcmp, which would otherwise read past the shorter buffer.
    ASSERT_EQ(undone.size, before.size);
    EXPECT_EQ(std::memcmp(undone.pixels, before.pixels, before.size), 0);
}

// With nothing picked the adjustment is neutral, so the pixels must come back unchanged to the
// last bit, yet OK still counts as an action and adds its step.
TEST(VisualDialog, OKAtTheCentreKeepsThePixelsButWritesTheStep)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    Picture(h, 90, 70);
    PixelBuffer16 before;
    ASSERT_EQ(before.CopyFrom(*h.doc.GetActiveLayerImage()), 1);
    CVisualDlg d(CVisualDlg::kModeColour);
    ASSERT_EQ(d.Create(CVisualDlg::kTemplateId), 1);
    const size_t steps = h.history.steps.size();
    h.Script({Rest(h, d), h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    EXPECT_EQ(std::memcmp(h.doc.GetActiveLayerImage()->pixels, before.pixels, before.size), 0);
    EXPECT_EQ(h.history.steps.size(), steps + 1);
}

TEST(VisualDialog, AFailedRunLeavesTheLayerWritesNothingAndKeepsTheDialogOpen)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    Picture(h, 90, 70);
    PixelBuffer16 before;
    ASSERT_EQ(before.CopyFrom(*h.doc.GetActiveLayerImage()), 1);
    FailingVisualDlg d;
    ASSERT_EQ(d.Create(CVisualDlg::kTemplateId), 1);
    const size_t steps = h.history.steps.size();
    int resultAfterFailure = -1, okEnabled = -1;
    // The same waiting step is used twice, after the run that fails and after the message has been
    // answered.
    const auto idle = WaitFor(h, [] { return !GetAlgorithmThread().IsBusy(); });
    h.Script({Rest(h, d), [&] { d.PickTile(HitOf(d, {0, -1, 0, 0, 0})); }, Rest(h, d), h.Key(VK_RETURN), idle,
              h.Key(VK_RETURN),  // the "algorithmerror" message
              idle,
              [&] {
                  // Read while the dialog is still running; after DoModal, result would hold only
                  // the 2 from Escape.
                  resultAfterFailure = d.result;
                  okEnabled = d.GetDlgItem(1)->enabled;
              },
              h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_EQ(resultAfterFailure, 0) << "still open";
    EXPECT_EQ(okEnabled, 1);
    // A single run also shows that the second Return closed the message and did not press OK
    // again.
    EXPECT_EQ(d.failing.runs, 1);
    EXPECT_EQ(h.history.steps.size(), steps);
    EXPECT_EQ(std::memcmp(h.doc.GetActiveLayerImage()->pixels, before.pixels, before.size), 0);
}

TEST(VisualDialog, AtDisplayScaleTwoTheTilesAreMadeAtDevicePixels)
{
    // 192 dpi is twice the standard 96, which gives a density of 2.
    AlgorithmDialogHarness h(192);
    Picture(h, 300, 200);
    CVisualDlg d;
    ASSERT_EQ(d.Create(CVisualDlg::kTemplateId), 1);
    size_t hits = 0;
    int tileWidth = 0, spacing = 0, density = 0, brighterGreen = -1, centreGreen = -1;
    h.Script({Rest(h, d),
              [&] {
                  density = d.density;
                  spacing = d.spacing;
                  tileWidth = d.exposureTiles.empty() ? 0 : d.exposureTiles.front()->image.width;
                  CriticalLock g(d.tileLock);
                  hits = d.hits.size();
                  for (const VisualHitRect& r : d.hits)
                      if (r.at[1] == 1) brighterGreen = MeanGreen(d, r.rect);
                  centreGreen = MeanGreen(d, CentreTile(d));
              },
              h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(d.DoModal(), 2);
    ASSERT_EQ(density, 2);
    EXPECT_EQ(hits, 4u);
    // Tiles are made in device pixels: 163 units at density 2 are 326 pixels, not a small picture
    // stretched when drawn.
    EXPECT_EQ(tileWidth, 2 * (spacing - 20));
    EXPECT_GT(brighterGreen, centreGreen + 10);
}

// The region moves against the mouse, as if the picture were pulled along: dragging left and up
// takes it right and down, from 167 to 210 and from 67 to 96. ZoomIn comes first because the
// opening square fills the layer's height and could not move vertically.
TEST(VisualDialog, DraggingTheEmptyLatticeMovesTheSourceRegionInsideTheLayer)
{
    AlgorithmDialogHarness h;
    Picture(h, 600, 400);
    CVisualDlg d;
    ASSERT_EQ(d.Create(CVisualDlg::kTemplateId), 1);
    Rect zoomed, dragged, pushedBack;
    int hoveredBefore = 0, tilesAfter = -1;
    uint16_t firstBefore = 0, firstAfter = 0;
    // Takes dialog coordinates and posts a complete gesture: a move to set the hover state, the
    // press, a halfway move, the end point and the release.
    auto drag = [&](int fromX, int fromY, int toX, int toY) {
        const Rect r = d.GetRect();
        d.window->queue.Post(WM_MOUSEMOVE, 0, MakePointParam(r.left + fromX, r.top + fromY));
        d.window->queue.Post(WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(r.left + fromX, r.top + fromY));
        d.window->queue.Post(WM_MOUSEMOVE, MK_LBUTTON, MakePointParam(r.left + (fromX + toX) / 2, r.top + (fromY + toY) / 2));
        d.window->queue.Post(WM_MOUSEMOVE, MK_LBUTTON, MakePointParam(r.left + toX, r.top + toY));
        d.window->queue.Post(WM_LBUTTONUP, 0, MakePointParam(r.left + toX, r.top + toY));
    };
    h.Script({Rest(h, d), [&] { d.ZoomIn(); }, Rest(h, d),
              [&] {
                  zoomed = d.sourceRegion;
                  // The red value of the tile's first pixel. Picture's ramp differs from place to
                  // place, so it changes when the region does.
                  firstBefore = d.sourceTile.pixels[2];
                  d.OnMouseMove(140, 60, 0);  // an empty corner of the lattice area
                  hoveredBefore = d.hovered;
              },
              [&] { drag(140, 60, 110, 40); }, Rest(h, d),
              [&] {
                  dragged = d.sourceRegion;
                  firstAfter = d.sourceTile.pixels[2];
                  tilesAfter = static_cast<int>(d.exposureTiles.size());
              },
              // Far to the right and down: the region stops at the layer's top left.
              [&] { drag(140, 60, 600, 500); }, Rest(h, d), [&] { pushedBack = d.sourceRegion; },
              h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_EQ(zoomed, Rect(167, 67, 433, 333));
    EXPECT_EQ(hoveredBefore, CVisualDlg::kHoverDrag);
    // Scale 266 / 183: 30 and 20 px move the region 43 and 29 layer pixels.
    EXPECT_EQ(dragged, Rect(210, 96, 476, 362));
    EXPECT_NE(firstAfter, firstBefore) << "the source tile shows the new region";
    EXPECT_EQ(tilesAfter, 5) << "the lattice made again";
    // The drag of 460 and 440 px would take the region far past the top left. It stops at 0 and
    // keeps its size of 266.
    EXPECT_EQ(pushedBack, Rect(0, 0, 266, 266));
}

TEST(VisualDialog, ThePanelChangesTheLatticeAndTicksTheMode)
{
    AlgorithmDialogHarness h;
    Picture(h, 300, 200);
    CVisualDlg d(CVisualDlg::kModeExposure);
    ASSERT_EQ(d.Create(CVisualDlg::kTemplateId), 1);
    int modeAfter = -1, exposureTicked = -1, colourTicked = -1, frames = 0, backMode = -1;
    size_t hitsAfter = 0;
    // Builds a step that sends the panel's click message. item is copied because the parameter is
    // gone when the step runs, while the panel's serial is read only at that moment.
    auto click = [&](int item) {
        return [&d, item] {
            SpriteMessage m;
            m.id = SPM_PANEL_CLICK;
            m.wParam = item;
            m.senderSerial = d.panel.serial;
            d.OnSpriteMessage(m);
        };
    };
    // Counts the frames of the change and, unlike Rest, ignores pending redraws. The script sets
    // frames to 0 just before its first use, so earlier frames are not counted.
    auto settle = WaitFor(h, [&] {
        ++frames;
        h.Frame(d);
        return d.animation == CVisualDlg::kNoAnimation;
    });
    h.Script({Rest(h, d), click(CVisualDlg::kColourItem), [&] { frames = 0; }, settle,
              WaitFor(h, [&] { return d.panel.FindItem(CVisualDlg::kColourItem)->checked == 1; }), Rest(h, d),
              [&] {
                  modeAfter = d.mode;
                  exposureTicked = d.panel.FindItem(CVisualDlg::kExposureItem)->checked;
                  colourTicked = d.panel.FindItem(CVisualDlg::kColourItem)->checked;
                  CriticalLock g(d.tileLock);
                  hitsAfter = d.hits.size();
              },
              click(CVisualDlg::kExposureItem), settle,
              WaitFor(h, [&] { return d.panel.FindItem(CVisualDlg::kExposureItem)->checked == 1; }),
              [&] { backMode = d.mode; }, h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_EQ(modeAfter, CVisualDlg::kModeColour);
    EXPECT_EQ(exposureTicked, 0);
    EXPECT_EQ(colourTicked, 1);
    EXPECT_EQ(hitsAfter, 6u);
    // Checked as a minimum only, because the second change, back to exposure, adds its frames to
    // the same counter.
    EXPECT_GE(frames, 5) << "the change is animated";
    EXPECT_EQ(backMode, CVisualDlg::kModeExposure);
}
