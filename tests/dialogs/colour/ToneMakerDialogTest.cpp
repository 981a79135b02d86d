// The tone maker dialog on the editor's document with the real algorithm:
// the stored 48-byte block (alpha words included), the tone strip, a
// cancelled pick keeping the colour with alpha 0, OK toning the layer and
// Cancel bringing it back bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "algorithms/steps/StepIds.h"
#include "core/pixels/ColorTables.h"
#include "dialogs/FilterDialogSteps.h"
#include "dialogs/colour/CColorPickerDlg.h"
#include "dialogs/colour/CToneMakerDlg.h"
#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/controls/CSSlider.h"

namespace tonemakerdialogtest {

namespace {

// Drives the dialog through its modal loop and checks what it leaves behind in the history, the
// layer and its own fields. Each modal test queues a script of steps, then calls DoModal, which
// returns 1 after Return and 2 after Esc. The script therefore has to be in place before the call,
// and its last step waits for the dialog's result. The two writers below build the expected
// parameter block byte by byte, low byte first, while the strip test calls the static drawing
// function without a dialog.
void Put16(std::vector<uint8_t>& v, uint16_t x) { v.push_back(uint8_t(x)), v.push_back(uint8_t(x >> 8)); }
// Shifting the value as unsigned keeps the bytes well defined for negative numbers too; 31 becomes
// 1F 00 00 00.
void Put32(std::vector<uint8_t>& v, int32_t x)
{
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(uint32_t(x) >> (8 * i)));
}

// The active layer in colour: the toning shows on it.
void Colour(AlgorithmDialogHarness& h)
{
    PixelBuffer16& img = h.doc.GetActiveLayer()->image;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            uint16_t* p = img.At(x, y);
            // Channels lie in the order blue, green, red, alpha. The top left pixel gets blue 2000
            // and red 60000, so a grey result there cannot come from the input. The cast wraps at
            // 65536: column 64 would hold 464.
            p[0] = uint16_t(2000 + 1000 * x), p[1] = 30000, p[2] = uint16_t(60000 - 2000 * y), p[3] = 65535;
        }
}

}  // namespace

TEST(ToneMakerDialog, OkStoresTheFortyEightBytesAndTonesTheLayer)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    Colour(h);
    const PixelBuffer16& img = h.doc.GetActiveLayer()->image;
    // A copy, four words per pixel, because img refers to the live layer that the dialog changes.
    const std::vector<uint16_t> before(img.pixels, img.pixels + 4 * img.count);
    CToneMakerDlg d;
    ASSERT_EQ(d.Create(CToneMakerDlg::kTemplateId), 1);
    h.Script({Settled(h, d), h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    const HistoryStep& step = h.history.steps.back();
    EXPECT_EQ(step.stepId, STEP_TONE_MAKER);
    std::vector<uint8_t> golden;
    Put16(golden, 48);
    Put16(golden, 0);
    // The first three are the red, green and blue shares, which add up to 100. With the two 16-bit
    // words before them, these five values fill bytes 0 to 23.
    for (int32_t v : {31, 60, 9, 100, 20}) Put32(golden, v);
    for (uint16_t grey : {15000, 32768, 50000}) {
        for (int c = 0; c < 3; ++c) Put16(golden, grey);
        // An untouched reference carries full alpha. Three references of 8 bytes fill bytes 24 to
        // 47, which completes the 48.
        Put16(golden, 65535);
    }
    ASSERT_EQ(step.paramLength, 48u);
    EXPECT_EQ(std::vector<uint8_t>(step.params, step.params + step.paramLength), golden);
    // Black and white: every pixel's channels alike (grey references).
    const std::vector<uint16_t> after(img.pixels, img.pixels + 4 * img.count);
    EXPECT_NE(after, before);
    // Blue is compared with red, the pair set apart by Colour; a difference of 2 is allowed.
    for (size_t i = 0; i < img.count; ++i) EXPECT_NEAR(after[4 * i], after[4 * i + 2], 2) << i;
}

TEST(ToneMakerDialog, CancelBringsTheLayerBack)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    Colour(h);
    const PixelBuffer16& img = h.doc.GetActiveLayer()->image;
    const std::vector<uint16_t> before(img.pixels, img.pixels + 4 * img.count);
    const size_t steps = h.history.steps.size();
    CToneMakerDlg d;
    ASSERT_EQ(d.Create(CToneMakerDlg::kTemplateId), 1);
    bool previewed = false;
    // The flag is sampled while the dialog is still open. Without it, the comparison with the old
    // pixels would also pass if the layer had never been toned.
    h.Script({Settled(h, d), [&] { previewed = d.layerChanged; }, h.Key(VK_ESCAPE),
              WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_TRUE(previewed) << "the preview runs at opening";
    EXPECT_EQ(std::vector<uint16_t>(img.pixels, img.pixels + 4 * img.count), before);
    EXPECT_EQ(h.history.steps.size(), steps);
}

TEST(ToneMakerDialog, CancelledPickKeepsTheColourWithAlphaZeroAndRunsAgain)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    CToneMakerDlg d;
    ASSERT_EQ(d.Create(CToneMakerDlg::kTemplateId), 1);
    // The midtone swatch's picker, opened nested and cancelled with Esc.
    bool pickerShown = false;
    // The first Esc goes to the nested picker and leaves the tone maker open. The dialog must
    // settle again before Return accepts it.
    h.Script({Settled(h, d), [&] { d.PickReference(1); },
              [&] { pickerShown = dynamic_cast<CColorPickerDlg*>(h.window.Modals().Top()) != nullptr; },
              h.Key(VK_ESCAPE), Settled(h, d), h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    EXPECT_TRUE(pickerShown);
    EXPECT_EQ(d.references[1], (Colour16{32768, 32768, 32768, 0}));
    const HistoryStep& step = h.history.steps.back();
    ASSERT_EQ(step.paramLength, 48u);
    // The midtone: 32768 three times, then its alpha word 0.
    uint16_t mid[4];
    // The midtone starts at 32: 4 bytes of header words, 20 of integers and 8 for the first
    // reference.
    std::memcpy(mid, step.params + 32, 8);
    EXPECT_EQ(mid[0], 32768);
    EXPECT_EQ(mid[2], 32768);
    EXPECT_EQ(mid[3], 0);
}

TEST(ToneMakerDialog, ToneStripShowsTheTonesFromBlackToWhite)
{
    const std::array<Colour16, 3> greys = {{{15000, 15000, 15000, 65535},
                                            {32768, 32768, 32768, 65535},
                                            {50000, 50000, 50000, 65535}}};
    PixelBuffer8 strip;
    ASSERT_TRUE(CToneMakerDlg::DrawToneStrip(greys, 256, 2, strip));
    // Grey references tint nothing: column i is the grey i x 255 / 256.
    for (int i : {0, 1, 64, 128, 200, 255}) {
        const uint8_t* p = strip.At(i, 1);
        // Integer division rounds down, so column 1 gives 0, column 128 gives 127 and the last
        // column 254, not 255.
        const int g = i * 255 / 256;
        EXPECT_EQ(p[0], g) << i;
        EXPECT_EQ(p[1], g) << i;
        EXPECT_EQ(p[2], g) << i;
        EXPECT_EQ(p[3], 255);
    }
    // A red midtone warms the middle of the strip.
    std::array<Colour16, 3> warm = greys;
    // Blue and green are low and red is high, in the same channel order as the strip's bytes.
    warm[1] = {5000, 5000, 60000, 65535};
    ASSERT_TRUE(CToneMakerDlg::DrawToneStrip(warm, 256, 1, strip));
    const uint8_t* mid = strip.At(128, 0);
    EXPECT_GT(mid[2], mid[0] + 20);
    // A strip without width is refused.
    EXPECT_FALSE(CToneMakerDlg::DrawToneStrip(greys, 0, 5, strip));
}

TEST(ToneMakerDialog, BlenderDragAndTheTipButton)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    CToneMakerDlg d;
    ASSERT_EQ(d.Create(CToneMakerDlg::kTemplateId), 1);
    bool tipShown = false;
    // Two Returns are needed at the end: the first closes the tip box, the second accepts the
    // dialog.
    h.Script({Settled(h, d),
              [&] {
                  // Divider 1 dragged to the left end with real mouse messages
                  // (window coordinates): red 0.
                  h.Frame(d);
                  const Rect b = d.blender.RectToWindow(Rect(0, 0, d.blender.Width(), d.blender.Height()));
                  const int y = (b.top + b.bottom) / 2, x = b.left + d.blender.divider1X;
                  // The move without a button comes first, so that the divider is hovered when the
                  // press arrives and the drag can take hold.
                  h.window.queue.Post(WM_MOUSEMOVE, 0, MakePointParam(x, y));
                  h.window.queue.Post(WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(x, y));
                  // The target lies 5 units outside the bar, so the share has to stop at 0 instead
                  // of going negative.
                  h.window.queue.Post(WM_MOUSEMOVE, MK_LBUTTON, MakePointParam(b.left - 5, y));
                  h.window.queue.Post(WM_LBUTTONUP, 0, MakePointParam(b.left - 5, y));
              },
              Settled(h, d), h.ClickControl(d, *d.GetDlgItem(CToneMakerDlg::kTipButton)),
              [&] { tipShown = h.window.Modals().Top() != &d && h.window.Modals().Top() != nullptr; }, h.Key(VK_RETURN),
              h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    EXPECT_TRUE(tipShown) << "the ? button shows the tip box";
    const HistoryStep& step = h.history.steps.back();
    ASSERT_EQ(step.paramLength, 48u);
    int32_t shares[3];
    // The three shares follow the two 16-bit header words, hence offset 4 and 12 bytes.
    std::memcpy(shares, step.params + 4, 12);
    EXPECT_EQ(shares[0], 0);
    // Divider 1 separates red from green, so green takes over red's 31: 60 + 31 = 91. Blue lies
    // beyond divider 2 and keeps its 9, and the sum stays 100.
    EXPECT_EQ(shares[1], 91);
    EXPECT_EQ(shares[2], 9);
}

}  // namespace tonemakerdialogtest
