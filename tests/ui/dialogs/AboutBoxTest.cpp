// The about box, headless: its place and version line, the grace time after
// it opens, every kind of input closing it, and a missing picture.
#include <gtest/gtest.h>

#include <string>

#include "ui/DialogHarness.h"
#include "support/TestSupport.h"
#include "ui/dialogs/CAboutSprite.h"

namespace {

// Yields null when the top modal is of another type, as it can be once the box has closed, so a
// step that runs after an input has to check before using it.
CAboutSprite* OpenBox(DialogHarness& h) { return dynamic_cast<CAboutSprite*>(h.window.Modals().Top()); }

TEST(AboutBox, SitsCentredWithItsVersionLine)
{
    DialogHarness h;
    Rect placed;
    int versionPixels = 0;
    PixelBuffer8 picture;
    // ShowAboutBox returns only when the box has closed, so the open box is looked at in script
    // steps that copy what the checks below need into locals.
    h.Script({[&] {
                  CAboutSprite* box = OpenBox(h);
                  ASSERT_NE(box, nullptr);
                  placed = box->GetRect();
                  picture.CopyFrom(box->background);
                  h.Frame(*box);
                  // The version line: pixels of its grey where the picture had none.
                  const int top = box->background.height - CAboutSprite::kVersionBottomMargin;
                  for (int y = top; y < top + box->versionImage.height; ++y)
                      for (int x = 0; x < box->backBuffer.width; ++x) {
                          // The bytes are blue, green and red. All three must lie above 0xB0, so a
                          // strongly coloured pixel of the picture does not count as text.
                          const uint8_t* p = box->backBuffer.At(x, y);
                          if (p[0] > 0xB0 && p[1] > 0xB0 && p[2] > 0xB0) ++versionPixels;
                      }
              },
              [&] { h.Click(placed.left + 5, placed.top + 5); }});
    EXPECT_EQ(ShowAboutBox(&h.window, u"3.1.4"), 1);
    ASSERT_TRUE(picture.pixels);
    // The window is 800 x 600, so a picture of 360 x 220 has to lie at (220, 190).
    EXPECT_EQ(placed, Rect::FromSize((800 - picture.width) / 2, (600 - picture.height) / 2, picture.width,
                                     picture.height));
    EXPECT_GT(versionPixels, 20);
    EXPECT_EQ(h.window.Modals().Count(), 0u);
}

TEST(AboutBox, InputWithinTheGraceTimeIsIgnored)
{
    enum Input { kLeftClick, kRightClick, kKey, kChar };
    // Each kind of input gets a harness and a box of its own, so the grace time starts afresh for
    // it.
    for (const Input input : {kLeftClick, kRightClick, kKey, kChar}) {
        SCOPED_TRACE(input);
        DialogHarness h;
        auto send = [&h, input] {
            switch (input) {
            case kLeftClick: h.Click(400, 300); break;
            case kRightClick:
                h.window.queue.Post(WM_RBUTTONDOWN, MK_RBUTTON, MakePointParam(400, 300));
                h.window.queue.Post(WM_RBUTTONUP, 0, MakePointParam(400, 300));
                break;
            case kKey: h.window.queue.Post(WM_KEYDOWN, 'A', 1); break;
            case kChar: h.window.queue.Post(WM_CHAR, 'a', 1); break;
            }
        };
        // Stays -1 if the box had already gone by the second step, which tells that case from a
        // box that is open and not closing (0).
        int closingEarly = -1;
        bool stillOpen = false;
        // The box closes on the second input, before the last step.
        h.ScriptMayEndEarly({[&] {
                                 // Just opened: the same input 100 ms later changes nothing.
                                 OpenBox(h)->openedTick = h.backend.NowMs() - 100;
                                 send();
                             },
                             [&] {
                                 // Read one step after the first input was sent, so that input has
                                 // been handled by now.
                                 closingEarly = OpenBox(h) ? OpenBox(h)->closing.load() : -1;
                                 send();  // 500 ms on
                             },
                             [&] { stillOpen = true; }});
        EXPECT_EQ(ShowAboutBox(&h.window, u"1.0"), 1);
        EXPECT_EQ(closingEarly, 0);
        // Only the third step sets this, so false means that the second input ended the script.
        EXPECT_FALSE(stillOpen);
        EXPECT_EQ(h.window.Modals().Count(), 0u);
    }
}

TEST(AboutBox, AMissingPictureMeansNoBox)
{
    DialogHarness h;
    testsupport::ScopedTempDir empty;
    UIResource().SetProgramFolder(FromUtf8(empty.Path()));
    EXPECT_EQ(ShowAboutBox(&h.window, u"1.0"), 0);
    // The folder set above stays in UIResource() beyond this test, so it is put back here. The
    // check before it does not stop the test when it fails, so this line is still reached.
    UIResource().SetProgramFolder(FromUtf8(BV_APP_DATA_DIR));
    EXPECT_EQ(h.window.Modals().Count(), 0u);
}

}  // namespace
