// The lens blur dialog: the depth map of the tunnel and horizon models, the
// aperture weights from the green channel, the editor preview only under a
// visible layer, clicks in the depth preview, OK's plain step, and the
// previews at scale: the blur of a shrunk photo with the radius and the
// depth map shrunk as much is the full blur shrunk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/history/EditHistory.h"
#include "core/kernels/BoxShrink.h"
#include "dialogs/FilterDialogSteps.h"
#include "dialogs/enhance/CLensBlurDlg.h"
#include "dialogs/enhance/LensBlurRun.h"
#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/controls/CSButton.h"
#include "ui/controls/CSSlider.h"

namespace lensblurdialogtest {

namespace {

// A tunnel model with its centre left at the default, which the tests below find in the middle of
// the map. `focus` is the depth that stays sharp, and `radius` is the full-size blur radius.
LensDepthModel Tunnel(int focus, int radius)
{
    LensDepthModel m;
    m.mode = 1;
    m.focus = focus;
    m.radius = radius;
    return m;
}

// A photo-like picture: soft shading, hard-edged patches of other colours,
// a few small highlights and a fine grain.
PixelBuffer16 PhotoLike(int32_t w, int32_t h)
{
    PixelBuffer16 image;
    EXPECT_EQ(image.Create(w, h), 1);
    // A fixed seed, so the picture is the same on every run and the limits below are compared with
    // the same numbers.
    uint32_t grain = 7;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint16_t* p = image.Row(y) + size_t(x) * 4;
            // The waves add at most 0.25 and 0.15 to the middle value, so the shade stays between
            // 0.1 and 0.9.
            const double shade = 0.5 + 0.25 * std::sin(x / 37.0) * std::cos(y / 53.0) + 0.15 * std::sin((x + 2 * y) / 91.0);
            // Cells of 61 x 47 pixels, where every third one along a row or column is a patch.
            // Neither size is a multiple of 2 or 4, so the edges do not line up with the shrink
            // grid.
            const bool patch = ((x / 61) + (y / 47)) % 3 == 0;
            const bool light = (x % 97) < 3 && (y % 83) < 3;
            for (int c = 0; c < 3; ++c) {
                // Unsigned arithmetic wraps at 32 bits by definition, which this generator relies
                // on. It moves on once for each channel, so the grain is coloured.
                grain = grain * 1664525u + 1013904223u;
                double v = shade * (0.7 + 0.15 * c) * 65535.0;
                if (patch) v = v * 0.4 + 9000.0 * c;
                // Set after the patch, so a highlight stays bright even where the two overlap.
                if (light) v = 64000.0;
                // The shift keeps the top ten bits, 0 to 1023, so the grain runs from -512 to 511.
                v += double(grain >> 22) - 512.0;  // about 1 % of the range
                // Clamped before the cast, because converting a double outside the 16-bit range is
                // undefined.
                p[c] = static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
            }
            p[3] = 65535;
        }
    return image;
}

// A 128 x 128 disc of full weight.
MaskBuffer8 DiscAperture()
{
    MaskBuffer8 disc;
    EXPECT_EQ(disc.Create(128, 128), 1);
    // The centre at 63.5 lies between the two middle pixels, which makes the disc symmetric. On
    // the middle rows it covers columns 2 to 125: column 2 is 61.5 from the centre and column 1
    // already 62.5, beyond the radius of 62.
    for (int32_t y = 0; y < 128; ++y)
        for (int32_t x = 0; x < 128; ++x)
            disc.Row(y)[x] = (x - 63.5) * (x - 63.5) + (y - 63.5) * (y - 63.5) < 62.0 * 62.0 ? 255 : 0;
    return disc;
}

}  // namespace

// Compares two routes to a small picture: blur the photo and then shrink it, or shrink it first
// and blur with sizes divided by the same factor. The second route is what a reduced preview does,
// so the two must nearly agree in all three modes.
TEST(LensBlurAtScale, TheShrunkPhotoBlurredWithShrunkSizesIsTheFullBlurShrunk)
{
    struct Case {
        const char* name;
        int mode;  // 0 plain, 1 tunnel, 2 horizon
        int radius;
        int highlight;
    };
    const PixelBuffer16 photo = PhotoLike(768, 512);
    const MaskBuffer8 disc = DiscAperture();
    constexpr double kTurn = 0.3;  // an aperture turned a little
    for (const Case& c : {Case{"plain, radius 12", 0, 12, 0}, Case{"plain, radius 24, highlights", 0, 24, 60},
                          Case{"tunnel, radius 16", 1, 16, 0}, Case{"horizon, radius 20", 2, 20, 0}}) {
        LensDepthModel model;
        model.mode = c.mode;
        model.radius = c.radius;
        // Positions are in thousandths of the picture, so 300 is column 230 of 768 and column 57
        // of 192. The same model therefore fits the full and the shrunk picture with no change.
        model.focusX = 300;
        model.horizon = 400;
        MaskBuffer8 fullDepth;
        // Plain mode has no depth map: BuildDepthMap returns 0 for it, and the blur gets a null
        // pointer instead.
        if (c.mode > 0) {
            ASSERT_EQ(CLensBlurDlg::BuildDepthMap(fullDepth, photo.width, photo.height, model), 1);
        }
        const PixelBuffer16 full = LensBlurOf(photo, disc, c.radius, c.mode > 0 ? &fullDepth : nullptr, kTurn, c.highlight);
        // Both factors divide 768 and 512 exactly, down to 384 x 256 and 192 x 128, so no partial
        // blocks arise at the edges.
        for (const int k : {2, 4}) {
            SCOPED_TRACE(std::string(c.name) + ", shrunk " + std::to_string(k) + " times");
            const PixelBuffer16 small = Shrunk(photo, k);
            MaskBuffer8 depth;
            if (c.mode > 0) {
                // The model keeps its full-size radius and the factor is passed beside it.
                // Dividing the radius here as well would shrink it twice.
                ASSERT_EQ(CLensBlurDlg::BuildDepthMap(depth, small.width, small.height, model, k), 1);
            }
            // The radius becomes 6 and 3 for 12, or 10 and 5 for 20. The turn and the highlight
            // strength are not lengths, so they stay as they are.
            const PixelBuffer16 preview = LensBlurOf(small, disc, CLensBlurDlg::RadiusAtFactor(c.radius, k),
                                                     c.mode > 0 ? &depth : nullptr, kTurn, c.highlight);
            const PixelBuffer16 fullShrunk = Shrunk(full, k);
            // The signal-to-noise ratio in decibels: the higher it is, the closer the two pictures
            // are.
            const double close = Psnr(preview, fullShrunk);
            EXPECT_GE(close, 30.0);
            // A blur of the shrunk photo at the full radius (sizes not
            // scaled, no depth map) is much further off.
            const PixelBuffer16 unscaled = LensBlurOf(small, disc, c.radius, nullptr, kTurn, c.highlight);
            // Three decibels is about half the mean squared error. This shows that the scaling
            // earns the closeness: for radius 12 shrunk four times, the other blur uses 12 where 3
            // is right.
            EXPECT_GT(close, Psnr(unscaled, fullShrunk) + 3.0);
        }
    }
}

TEST(LensBlurAtScale, ShrunkSizesOfRadiusAndDepthMap)
{
    EXPECT_EQ(CLensBlurDlg::RadiusAtFactor(8, 1), 8);
    EXPECT_EQ(CLensBlurDlg::RadiusAtFactor(8, 3), 3) << "8 / 3 to the nearest pixel";
    // 4.5 goes up to 5: an exact half is rounded away from zero.
    EXPECT_EQ(CLensBlurDlg::RadiusAtFactor(9, 2), 5);
    EXPECT_EQ(CLensBlurDlg::RadiusAtFactor(1, 4), 0) << "below half a pixel: no blur";
    // Depth 0 at focus -10 takes twice the radius: 16 at full size, 4 at a
    // quarter; the corner (depth 255) 8 and 2.
    MaskBuffer8 full, quarter;
    // The quarter map is built for a quarter of the width and height, so pixel (32, 24) of the
    // full map and (8, 6) of the small one are the same point, the tunnel's centre.
    ASSERT_EQ(CLensBlurDlg::BuildDepthMap(full, 64, 48, Tunnel(-10, 8)), 1);
    ASSERT_EQ(CLensBlurDlg::BuildDepthMap(quarter, 16, 12, Tunnel(-10, 8), 4), 1);
    EXPECT_EQ(full.Row(24)[32], 16);
    // The radius 8 becomes 2 at factor 4, and depth 0 doubles it to 4.
    EXPECT_EQ(quarter.Row(6)[8], 4);
    EXPECT_EQ(full.Row(0)[0], 8);
    EXPECT_EQ(quarter.Row(0)[0], 2);
    // A factor of 0 cannot divide anything and is refused with 0.
    EXPECT_EQ(CLensBlurDlg::BuildDepthMap(quarter, 16, 12, Tunnel(-10, 8), 0), 0);
}

// A map value is the blur radius for that pixel, not its depth. Zero therefore means sharp, and
// values may reach twice the model's radius.
TEST(LensBlurDepthMap, TunnelIsSharpAtTheFocusPointAndBlurredInTheCorners)
{
    MaskBuffer8 map;
    ASSERT_EQ(CLensBlurDlg::BuildDepthMap(map, 200, 100, Tunnel(100, 8)), 1);
    ASSERT_EQ(map.width, 200);
    ASSERT_EQ(map.height, 100);
    EXPECT_EQ(map.Row(50)[100], 0) << "the focus point (depth 0, focus 100)";
    // The top-left corner lies at depth 255: q = 285 / 30 = 9.5, k = 0.85,
    // trunc(8 x 2 x 0.85 + 0.5) = 14.
    EXPECT_EQ(map.Row(0)[0], 14);
    // Both points lie on the centre's row, 20 and 80 pixels to its right, so only the distance
    // differs.
    EXPECT_LT(map.Row(50)[120], map.Row(50)[180]) << "the blur grows towards the edge";
}

// Depths start at 0, so a focus of -10 matches none of them and no pixel may be left sharp.
TEST(LensBlurDepthMap, FocusBelowZeroBlursEverything)
{
    MaskBuffer8 map;
    ASSERT_EQ(CLensBlurDlg::BuildDepthMap(map, 64, 48, Tunnel(-10, 8)), 1);
    // The fatal form of the check stops at the first sharp pixel and names it, where the other
    // form could report thousands.
    for (int32_t y = 0; y < map.height; ++y)
        for (int32_t x = 0; x < map.width; ++x) ASSERT_GT(map.Row(y)[x], 0) << x << "," << y;
    EXPECT_EQ(map.Row(24)[32], 16) << "depth 0: q = 57, k = 1, twice the radius";
    EXPECT_EQ(map.Row(0)[0], 8) << "depth 255: q = 30 / 5 = 6, k = 0.5";
}

TEST(LensBlurDepthMap, HorizonKeepsTheUpperHalfAtDepthZero)
{
    LensDepthModel m;
    m.mode = 2;
    // The horizon is in thousandths of the height: 500 of 1000 puts it at row 50 of these 100,
    // where the loop below stops.
    m.horizon = 500;
    m.focus = 100;  // depth 0 is sharp
    m.radius = 20;
    MaskBuffer8 map;
    ASSERT_EQ(CLensBlurDlg::BuildDepthMap(map, 30, 100, m), 1);
    for (int32_t y = 0; y < 50; ++y)
        for (int32_t x = 0; x < 30; ++x) ASSERT_EQ(map.Row(y)[x], 0) << x << "," << y;
    // More than the model's own radius of 20, which is possible because a pixel far out of focus
    // takes up to twice that.
    EXPECT_GT(map.Row(99)[0], 20) << "the bottom row is far below the horizon";
    // The first and last columns agree because in this mode depth depends on the row alone.
    EXPECT_EQ(map.Row(99)[0], map.Row(99)[29]) << "one radius a row";
}

// A default model is in plain mode. The 0 returned says that there is no map to use, which in this
// mode is the expected answer.
TEST(LensBlurDepthMap, PlainModeBuildsNone)
{
    MaskBuffer8 map;
    LensDepthModel m;
    EXPECT_EQ(CLensBlurDlg::BuildDepthMap(map, 10, 10, m), 0);
}

TEST(LensBlurDialog, ApertureWeightsAreTheGreenChannel)
{
    PixelBuffer8 frame;
    ASSERT_EQ(frame.Create(3, 2), 1);
    // Green runs 0, 40, 80 up to 200 over the six pixels, within a byte, while the other channels
    // are constant. A mask taken from a wrong channel or from a mix would not match.
    for (size_t i = 0; i < frame.count; ++i) {
        frame.pixels[i * 4 + 0] = 11;
        frame.pixels[i * 4 + 1] = static_cast<uint8_t>(40 * i);
        frame.pixels[i * 4 + 2] = 222;
        frame.pixels[i * 4 + 3] = 255;
    }
    MaskBuffer8 mask;
    ASSERT_EQ(CLensBlurDlg::ApertureMaskOf(frame, mask), 1);
    ASSERT_EQ(mask.width, 3);
    ASSERT_EQ(mask.height, 2);
    for (size_t i = 0; i < mask.size; ++i) EXPECT_EQ(mask.pixels[i], 40 * i);
}

// The preview goes into the editor only if something visible lies above the active layer. The
// three cases change one condition at a time: nothing above, a visible layer above, the same layer
// hidden.
TEST(LensBlurDialog, EditorPreviewOnlyUnderAVisibleLayer)
{
    struct Case {
        const char* name;
        int active;
        uint8_t topVisible;
        bool inEditor;
    };
    for (const Case& c : {Case{"the top layer active", 1, 1, false}, Case{"a visible layer above", 0, 1, true},
                          Case{"a hidden layer above", 0, 0, false}}) {
        RunningAlgorithmThread thread;
        AlgorithmDialogHarness h;
        h.doc.selection.Free();
        // The active layer and the visibility are set before the dialog is created, so they are in
        // place whenever it decides on its view mode.
        h.doc.activeLayer = c.active;
        h.doc.GetLayer(1)->visible = c.topVisible;
        CLensBlurDlg d;
        ASSERT_EQ(d.Create(CLensBlurDlg::kTemplateId), 1);
        int mode = -1;
        // The mode is read after the first run has settled and while the dialog is still open.
        h.Script({Settled(h, d), [&] { mode = d.viewMode; }, h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
        d.DoModal();
        // Two truth values are compared, so a case that expects no editor view accepts any other
        // mode.
        EXPECT_EQ(mode == CFilterDialog::kViewInEditor, c.inEditor) << c.name << ": view mode " << mode;
    }
}

// Clicks the same point of the depth preview twice, first in plain mode and then in tunnel mode.
// The first click must be ignored; the second must move the focus point and lead to a new run.
TEST(LensBlurDialog, PreviewClicksMoveTheFocusOnlyWithADepthModel)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    CLensBlurDlg d;
    ASSERT_EQ(d.Create(CLensBlurDlg::kTemplateId), 1);
    int runsBefore = -1, runsAfterPlain = -1, runsAfterTunnel = -1;
    // The flags start at the opposite of what is expected, so a script step that never ran makes
    // the checks fail.
    bool plainTaken = true, tunnelTaken = false, focusEnabledPlain = true, focusEnabledTunnel = false;
    int fx = -1, fy = -1, hy = -1;
    const std::u16string tunnelCaption = std::u16string(UIText(u"depthTunnel"));
    std::u16string caption;
    h.Script({Settled(h, d),
              [&] {
                  runsBefore = d.runsStarted;
                  focusEnabledPlain = d.GetDlgItem(CLensBlurDlg::kFocusSlider)->enabled != 0;
                  const Rect& r = d.previewRect;
                  // A quarter of the way across and halfway down, which should come out as 250 and
                  // 500 in thousandths.
                  plainTaken = d.ClickDepthPreview(r.left + r.Width() / 4, r.top + r.Height() / 2);
                  runsAfterPlain = d.runsStarted;
              },
              [&] {
                  SpriteMessage m{};
                  m.id = SPM_MENU_COMMAND;
                  // The depth commands follow each other in mode order, so plain + 1 is the
                  // tunnel, mode 1. The message goes straight to the dialog and no menu has to be
                  // opened.
                  m.wParam = CLensBlurDlg::kDepthPlainCommand + 1;
                  d.OnSpriteMessage(m);
                  focusEnabledTunnel = d.GetDlgItem(CLensBlurDlg::kFocusSlider)->enabled != 0;
                  caption = dynamic_cast<CSButton*>(d.GetDlgItem(CLensBlurDlg::kDepthButton))->Caption();
              },
              Settled(h, d),
              [&] {
                  const Rect& r = d.previewRect;
                  tunnelTaken = d.ClickDepthPreview(r.left + r.Width() / 4, r.top + r.Height() / 2);
                  fx = d.focusX;
                  fy = d.focusY;
                  hy = d.horizon;
              },
              Settled(h, d), [&] { runsAfterTunnel = d.runsStarted; }, h.Key(VK_RETURN),
              WaitFor(h, [&] { return d.result != 0; })});
    // Fatal, because the history checks at the end need the step that OK adds.
    ASSERT_EQ(d.DoModal(), 1);
    EXPECT_FALSE(plainTaken);
    EXPECT_EQ(runsAfterPlain, runsBefore) << "a click in plain mode starts nothing";
    EXPECT_FALSE(focusEnabledPlain);
    EXPECT_TRUE(focusEnabledTunnel);
    EXPECT_EQ(caption, tunnelCaption);
    EXPECT_TRUE(tunnelTaken);
    EXPECT_EQ(fx, 250);
    EXPECT_EQ(fy, 500);
    EXPECT_EQ(hy, 500) << "the horizon stays in tunnel mode";
    EXPECT_GT(runsAfterTunnel, runsAfterPlain);
    // OK: a plain step that cannot be replayed.
    const HistoryStep& step = h.history.steps.back();
    EXPECT_EQ(step.nameKey, u"hisLensBlur");
    EXPECT_EQ(step.kind, kStepLayer);
    EXPECT_EQ(step.hasParameters, 0);
}

// A dark half meets a bright half, so any blur changes the pixels along the line between them.
TEST(LensBlurDialog, OkKeepsTheBlurAndCancelRestores)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    // A sharp edge the blur softens.
    PixelBuffer16* layer = h.doc.GetActiveLayerImage();
    ASSERT_NE(layer, nullptr);
    for (int32_t y = 0; y < layer->height; ++y)
        for (int32_t x = 0; x < layer->width; ++x) {
            uint16_t* p = layer->Row(y) + size_t(x) * 4;
            p[0] = p[1] = p[2] = x < layer->width / 2 ? 0 : 60000;
        }
    // A copy of the values, because the dialog writes to the layer that the pointer leads to.
    const std::vector<uint16_t> opening(layer->pixels, layer->pixels + layer->count * 4);
    // Cancel goes first. It must restore the layer exactly, so the OK round starts from the same
    // pixels and `opening` serves both; the other order would start the second round on a blurred
    // layer.
    for (const bool ok : {false, true}) {
        CLensBlurDlg d;
        ASSERT_EQ(d.Create(CLensBlurDlg::kTemplateId), 1);
        // The radius is changed after the first run has settled, and the wait that follows lets
        // the run at radius 4 finish before the key is sent.
        h.Script({Settled(h, d), [&] { dynamic_cast<CSSlider*>(d.GetDlgItem(CLensBlurDlg::kRadiusSlider))->SetValue(4, 1); },
                  Settled(h, d), h.Key(ok ? VK_RETURN : VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
        d.DoModal();
        // Fetched again, so the comparison uses the image the document holds now and not a pointer
        // from before the dialog ran.
        layer = h.doc.GetActiveLayerImage();
        const std::vector<uint16_t> now(layer->pixels, layer->pixels + layer->count * 4);
        if (ok) {
            EXPECT_NE(now, opening) << "OK keeps the blur";
            // The last column of the dark half, which was 0 before. Green above 0 there can only
            // have come across the edge.
            const uint16_t* edge = layer->Row(5) + size_t(layer->width / 2 - 1) * 4;
            EXPECT_GT(edge[1], 0) << "light spread over the edge";
        } else {
            EXPECT_EQ(now, opening) << "Cancel restores exactly";
        }
    }
}

// At 192 dots per inch, twice the usual 96, the dialog keeps its layout sizes but needs icons and
// a preview with two pixels for each layout pixel in both directions.
TEST(LensBlurDialog, AtDisplayScaleTwoTheIconsAndPreviewHaveDevicePixels)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h(192);
    h.doc.selection.Free();
    CLensBlurDlg d;
    ASSERT_EQ(d.Create(CLensBlurDlg::kTemplateId), 1);
    int iconSide = 0, denseSide = 0, previewW = 0, rectW = 0, count = 0;
    h.Script({Settled(h, d),
              [&] {
                  count = d.denseIcons.Count();
                  // An absent icon is recorded as 0 and fails the size checks below, where reading
                  // its width would crash the test.
                  iconSide = d.apertureIcons.Get(0) ? d.apertureIcons.Get(0)->width : 0;
                  denseSide = d.denseIcons.Get(0) ? d.denseIcons.Get(0)->width : 0;
                  previewW = d.preview.width;
                  rectW = d.previewRect.Width();
              },
              h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    d.DoModal();
    EXPECT_EQ(count, CLensBlurDlg::kApertureCount);
    // The ordinary icon leaves four pixels of its cell free. It keeps its size at scale two; the
    // dense copy beside it is the one that doubles.
    EXPECT_EQ(iconSide, d.cellSize - 4);
    EXPECT_EQ(denseSide, 2 * iconSide);
    // `previewRect` is in layout pixels and the buffer in device pixels, hence the factor of two.
    EXPECT_EQ(previewW, 2 * rectW);
}

}  // namespace lensblurdialogtest
