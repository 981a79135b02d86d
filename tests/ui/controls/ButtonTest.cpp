/*
 * These tests drive a button through its mouse, key and frame calls and then check what reached
 * the harness window and the recording parent. Commands and tip requests pass through the window's
 * queue, so a test calls Pump before it looks for them. Hover levels move only when a frame is
 * rendered. The last test uses a plain window instead, so that its own routing decides which
 * sprite gets the mouse.
 */
#include <gtest/gtest.h>

#include <string>

#include "ui/ControlHarness.h"
#include "ui/controls/CSButton.h"
#include "ui/skin/CUIResource.h"

namespace {

constexpr uint32_t kReturn = 13;

// The harness member is built before SetUp runs and loads the skin images if they are missing;
// SetUp stops the test when there is still no button picture.
struct ButtonTest : ::testing::Test {
    void SetUp() override { ASSERT_NE(UIResource().Painter().buttonImage.pixels, nullptr); }
    // A button at (left, top) of the input parent.
    void MakeButton(CSButton& b, int id, const char16_t* caption, int left = 20, int top = 30, int w = 100,
                    int h = 30, bool withParent = true)
    {
        const Rect r = Rect::FromSize(left, top, w, h);
        ASSERT_EQ(b.Create(withParent ? &h_.parent : nullptr, &h_.window, id, 1, r), 1);
        ASSERT_EQ(b.SetContent(caption, nullptr, 0, r), 1);
        if (withParent) h_.parent.AddChild(&b);
    }
    // The buttons are locals of the test bodies and are gone by now, so the parent's list of
    // pointers to them is emptied before the harness takes the parent down.
    void TearDown() override { h_.parent.children.clear(); }
    void SetUpParent() { h_.MakeParent(100, 50); }
    ControlHarness h_;
};

TEST_F(ButtonTest, ReleaseInsideAfterPressClicksOnceToTheParent)
{
    SetUpParent();
    CSButton b;
    MakeButton(b, 7, u"OK");
    // Mouse points are relative to the button, 100 x 30 by default: (5, 5) is inside, while x =
    // 150 or x = -3 is outside.
    b.OnMouseMove(5, 5, 0);
    b.OnLButtonDown(5, 5, 0);
    b.OnLButtonUp(6, 6, 0);
    h_.Pump();
    ASSERT_EQ(h_.parent.Count(SPM_COMMAND), 1u);
    const SpriteMessage& m = h_.parent.received[0];
    // The command carries the button's id in wParam, which is how a parent tells its buttons
    // apart.
    EXPECT_EQ(m.wParam, 7);
    EXPECT_EQ(m.lParam, 0);
    EXPECT_EQ(m.senderSerial, b.serial);
    EXPECT_EQ(h_.window.clickWaves, 1);
    EXPECT_TRUE(h_.window.commands.empty());
    EXPECT_EQ(h_.window.captured, nullptr);  // the capture is given back on release
}

TEST_F(ButtonTest, PressLeaveReleaseDoesNotClick)
{
    SetUpParent();
    CSButton b;
    MakeButton(b, 7, u"OK");
    b.OnMouseMove(5, 5, 0);
    EXPECT_EQ(h_.window.captured, &b);
    b.OnLButtonDown(5, 5, 0);
    b.OnMouseMove(150, 5, 0);  // off the button: the capture stays while pressed
    EXPECT_EQ(h_.window.captured, &b);
    b.OnLButtonUp(150, 5, 0);
    // Back over the button and released again: the press was forgotten.
    b.OnLButtonUp(5, 5, 0);
    h_.Pump();
    EXPECT_EQ(h_.parent.Count(SPM_COMMAND), 0u);
    EXPECT_EQ(h_.window.clickWaves, 0);
}

TEST_F(ButtonTest, WithoutAnInputParentTheWindowGetsTheCommand)
{
    CSButton top;
    MakeButton(top, 101, u"Help", 10, 10, 80, 24, false);
    top.OnLButtonDown(3, 3, 0);
    top.OnLButtonUp(3, 3, 0);

    // A parent that takes no input counts as none.
    CSprite plain;
    ASSERT_EQ(plain.Create(nullptr, &h_.window, 60, 1, Rect(0, 0, 200, 200)), 1);
    CSButton inner;
    ASSERT_EQ(inner.Create(&plain, &h_.window, 102, 1, Rect(0, 0, 50, 20)), 1);
    ASSERT_EQ(inner.SetContent(u"x", nullptr, 0, Rect(0, 0, 50, 20)), 1);
    inner.Click();
    h_.Pump();
    // The window records the wParam of each command in order of arrival, so this checks both ids
    // and their order.
    EXPECT_EQ(h_.window.commands, (std::vector<int>{101, 102}));
}

TEST_F(ButtonTest, EnterClicksOnlyAnEnabledButton)
{
    SetUpParent();
    CSButton b;
    MakeButton(b, 3, u"Go");
    EXPECT_EQ(b.OnKeyDown(kReturn, 1, 0), 1);
    EXPECT_EQ(b.OnKeyDown('A', 1, 0), 0);
    b.enabled = 0;
    EXPECT_EQ(b.OnKeyDown(kReturn, 1, 0), 0);
    b.OnMouseMove(5, 5, 0);
    b.OnLButtonDown(5, 5, 0);
    b.OnLButtonUp(5, 5, 0);
    EXPECT_EQ(b.OnSetCursor(5, 5), 0);
    h_.Pump();
    // The one command comes from the first Enter; the other key, the Enter while disabled and the
    // disabled mouse click add none.
    EXPECT_EQ(h_.parent.Count(SPM_COMMAND), 1u);
    EXPECT_EQ(h_.window.handCursors, 0);
}

TEST_F(ButtonTest, HoverRisesOneLevelAFrameAndTheTipComesFromTheUiThread)
{
    SetUpParent();
    CSButton b;
    MakeButton(b, 4, u"Save");
    b.SetTipText(u"Save the photo");
    b.OnMouseMove(5, 5, 0);
    std::vector<int> levels;
    for (int i = 0; i < 8; ++i) {
        h_.Frame(b);
        levels.push_back(b.HoverLevel());
    }
    // The level starts at 0, gains one with each frame and stops at 6 while the pointer merely
    // rests on the button.
    EXPECT_EQ(levels, (std::vector<int>{1, 2, 3, 4, 5, 6, 6, 6}));
    // The render thread only asked; the tip shows when the UI thread runs.
    EXPECT_TRUE(h_.window.tips.empty());
    h_.Pump();
    ASSERT_EQ(h_.window.tips.size(), 1u);
    EXPECT_EQ(h_.window.tips[0].text, u"Save the photo");
    // Bottom-right corner in window coordinates: parent (100, 50) + button (20, 30) + size.
    EXPECT_EQ(h_.window.tips[0].x, 100 + 20 + 100);
    EXPECT_EQ(h_.window.tips[0].y, 50 + 30 + 30);

    b.OnLButtonDown(5, 5, 0);
    h_.Frame(b);
    EXPECT_EQ(b.HoverLevel(), CSButton::kMaxHover);
    b.OnLButtonUp(200, 5, 0);
    b.OnMouseMove(200, 5, 0);
    EXPECT_GE(h_.window.tipHides, 1);
    h_.Frame(b);
    // With the press over and the pointer outside, the glow fades by one level a frame instead of
    // going out at once.
    EXPECT_EQ(b.HoverLevel(), CSButton::kMaxHover - 1);
}

TEST_F(ButtonTest, ATipRequestIsDroppedWhenThePointerLeftMeanwhile)
{
    SetUpParent();
    CSButton b;
    MakeButton(b, 4, u"Save");
    b.SetTipText(u"tip");
    b.OnMouseMove(5, 5, 0);
    for (int i = 0; i < 6; ++i) h_.Frame(b);
    // The pointer leaves after the frames but before Pump, so the request has to be checked
    // against the pointer when it is handled, not only when it is made.
    b.OnMouseMove(-3, 5, 0);
    h_.Pump();
    EXPECT_TRUE(h_.window.tips.empty());
}

TEST_F(ButtonTest, ACutCaptionBecomesTheTooltip)
{
    SetUpParent();
    const std::u16string longCaption = u"Apply these settings to every selected photo";
    CSButton b;
    MakeButton(b, 5, longCaption.c_str(), 0, 0, 80, 24);
    EXPECT_EQ(std::u16string(b.TipText()), longCaption);
    // The caption may take at most the button's width less 20, here 60, and this text is far
    // wider.
    EXPECT_LE(b.captionImage.width, 80 - 20);

    CSButton fits;
    MakeButton(fits, 6, u"OK", 0, 30, 80, 24);
    EXPECT_EQ(fits.TipText()[0], u'\0');
}

TEST_F(ButtonTest, BackgroundBrightnessFollowsTheHoverLevel)
{
    SetUpParent();
    CSButton b;
    MakeButton(b, 8, nullptr);
    b.ClearBackground();  // flat: alpha = f / 4 everywhere
    h_.Frame(b);
    // In whole numbers: 200 * 1 / 7 = 28, plus 40 is 68, and 68 / 4 gives alpha 17. The point (50,
    // 15) is the middle of the button, and the null caption leaves no text there.
    EXPECT_EQ(b.backBuffer.At(50, 15)[3], (200 * 1 / 7 + 40) / 4);
    b.OnMouseMove(5, 5, 0);
    b.OnLButtonDown(5, 5, 0);
    h_.Frame(b);
    // Pressed: 200 * 15 / 7 = 428, plus 40 is 468, and 468 / 4 = 117, so the limit of 255 is not
    // reached.
    EXPECT_EQ(b.backBuffer.At(50, 15)[3], std::min(255, (200 * 15 / 7 + 40) / 4));
    EXPECT_EQ(b.backBuffer.At(50, 15)[2], 0xEB);
}

TEST_F(ButtonTest, AToggleButtonFlipsAndKeepsItsGlow)
{
    SetUpParent();
    CSButton b;
    MakeButton(b, 9, u"Grid");
    b.toggle = 1;
    b.Click();
    EXPECT_EQ(b.toggled, 1);
    b.OnMouseMove(5, 5, 0);
    h_.Frame(b);
    // A toggled button is at full glow after a single frame, where a plain hover would be at level
    // 1; the next check shows that it stays there once the pointer has left.
    EXPECT_EQ(b.HoverLevel(), CSButton::kMaxHover);
    b.OnMouseMove(300, 5, 0);
    h_.Frame(b);
    EXPECT_EQ(b.HoverLevel(), CSButton::kMaxHover);
    b.Click();
    EXPECT_EQ(b.toggled, 0);
}

TEST_F(ButtonTest, AMissingIconFailsTheContentAndKeepsTheOldIcon)
{
    CSButton b;
    const Rect r(0, 0, 40, 40);
    ASSERT_EQ(b.Create(nullptr, &h_.window, 1, 1, r), 1);
    EXPECT_EQ(b.SetContent(nullptr, u"no-such-icon.png", 0, r), 0);
    ASSERT_EQ(b.SetContent(nullptr, u"checkbox.png", 0, r), 1);
    const int width = b.icon.width;
    EXPECT_EQ(b.SetIcon(u"no-such-icon.png"), 0);
    // The failed load returns 0 and must leave the earlier picture in place; its unchanged width
    // is the sign of that.
    EXPECT_EQ(b.icon.width, width);
}

}  // namespace

namespace {

// Through the window's own input routing and capture list.
TEST(ButtonInWindow, CaptureFollowsThePointerAndAPressDraggedOffDoesNotClick)
{
    FakeWindowBackend backend(800, 600, 96);
    // The harness window keeps captures to itself unless told otherwise, so the real class is used
    // here to test its capture list.
    CRenderWindow window(&backend);
    ASSERT_EQ(window.OnCreate(), 1);
    ASSERT_EQ(window.OnInitDialog(false), 1);
    window.ready = true;
    window.OnActivate(true);
    if (!UIResource().Painter().buttonImage.pixels) {
        ASSERT_EQ(UIResource().Painter().LoadSkinImages(), 1);
    }
    MessageRecorder dialog;
    ASSERT_EQ(dialog.Create(nullptr, &window, 1, 10, Rect(100, 100, 400, 300)), 1);
    window.AddLayer(&dialog);
    CSButton b;
    const Rect r(20, 20, 120, 50);
    ASSERT_EQ(b.Create(&dialog, &window, 42, 1, r), 1);
    ASSERT_EQ(b.SetContent(u"OK", nullptr, 0, r), 1);
    dialog.AddChild(&b);

    // The dialog's corner (100, 100) plus the button's (20, 20) puts the button at (120, 120) to
    // (220, 150) in the window, so this point is inside it.
    window.OnMouseMove(0, 150, 130);
    EXPECT_TRUE(window.Captures().Has(&b));
    window.OnLButtonDown(1, 150, 130);
    window.OnMouseMove(1, 600, 500);  // far outside the dialog
    EXPECT_TRUE(window.Captures().Has(&b));
    window.OnLButtonUp(0, 600, 500);
    window.PumpMessages();
    EXPECT_EQ(dialog.Count(SPM_COMMAND), 0u);
    EXPECT_FALSE(window.Captures().Has(&b));

    // A full click after the abandoned one shows that the button can take the capture again and
    // that no press was left over.
    window.OnMouseMove(0, 150, 130);
    window.OnLButtonDown(1, 150, 130);
    window.OnLButtonUp(0, 150, 130);
    window.PumpMessages();
    EXPECT_EQ(dialog.Count(SPM_COMMAND), 1u);

    // The button is destroyed before the dialog, so it leaves the child list first; the layer then
    // comes off while the window still exists.
    dialog.children.clear();
    window.RemoveLayer(&dialog);
    window.OnDestroy();
}

}  // namespace
