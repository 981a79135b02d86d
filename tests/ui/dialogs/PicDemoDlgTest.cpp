// The picture demonstration dialog, headless: its size follows the picture,
// the picture is drawn, OK and the close button end it, and a picture that
// cannot be read shows nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/DialogHarness.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"
#include "ui/dialogs/CPicDemoDlg.h"

namespace picdemodlgtest {

using namespace testsupport;

namespace {

// A w x h picture of one opaque colour (B, G, R) saved as PNG.
std::u16string SavePicture(const ScopedTempDir& dir, int w, int h)
{
    PixelBuffer8 image;
    EXPECT_TRUE(image.Create(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = image.At(x, y);
            // Three different colour values, so that swapped channels would show up in the
            // comparison of the drawn pixel.
            p[0] = 40, p[1] = 200, p[2] = 90, p[3] = 255;
        }
    // The name is fixed, so a second call with the same folder overwrites the first picture.
    const std::u16string path = FromUtf8(dir.File("demo.png"));
    EXPECT_EQ(image.SaveFile(path, false), 1);
    return path;
}

CPicDemoDlg* Open(DialogHarness& h) { return dynamic_cast<CPicDemoDlg*>(h.window.Modals().Top()); }

}  // namespace

TEST(PicDemoDlg, SizedToThePictureAndEndedByOkOrClose)
{
    ScopedTempDir dir;
    for (const bool viaClose : {false, true}) {
        SCOPED_TRACE(viaClose);
        DialogHarness h;
        const std::u16string path = SavePicture(dir, 400, 300);
        Rect before, shown, ok, close;
        std::u16string title;
        uint8_t drawn[4] = {};
        {
            // In a block of its own so that it is gone before the real dialog opens.
            CPicDemoDlg probe;  // where the template puts the dialog
            ASSERT_EQ(probe.Create(CPicDemoDlg::kTemplateId), 1);
            before = probe.GetRect();
        }
        h.Script({[&] {
                      CPicDemoDlg* d = Open(h);
                      ASSERT_NE(d, nullptr);
                      shown = d->GetRect();
                      ok = d->GetDlgItem(1)->GetRect();
                      close = d->closeButton.GetRect();
                      title = d->title;
                      h.Frame(*d);
                      // The picture starts at (10, 40) in the dialog, so this is the middle of its
                      // 400 x 300 pixels.
                      const uint8_t* p = d->backBuffer.At(10 + 200, 40 + 150);
                      // Copied out because the dialog, and its buffer with it, is gone when the
                      // checks run.
                      std::copy(p, p + 4, drawn);
                  },
                  [&] {
                      CPicDemoDlg* d = Open(h);
                      ASSERT_NE(d, nullptr);
                      h.ClickControl(*d, viaClose ? static_cast<CSprite&>(d->closeButton) : *d->GetDlgItem(1))();
                  }});
        EXPECT_EQ(ShowDemoPicture(path, u"How it is done"), viaClose ? 2 : 1);
        // 400 + 2 * 10 = 420 across, and 40 above + 300 + 40 below = 380 down.
        EXPECT_EQ(shown.Width(), 420);
        EXPECT_EQ(shown.Height(), 380);
        // The resize keeps the template's centre; one unit is allowed for rounding.
        EXPECT_NEAR((shown.left + shown.right) / 2.0, (before.left + before.right) / 2.0, 1.0);
        EXPECT_NEAR((shown.top + shown.bottom) / 2.0, (before.top + before.bottom) / 2.0, 1.0);
        // OK is centred, (420 - 100) / 2 = 160, and starts 10 below the picture: 40 + 300 + 10 =
        // 350. The close button keeps 7 from the top and the right edge, 420 - 20 - 7 = 393.
        EXPECT_EQ(ok, Rect::FromSize(160, 350, 100, 20));
        EXPECT_EQ(close, Rect::FromSize(393, 7, 20, 20));
        EXPECT_EQ(title, u"How it is done");
        EXPECT_EQ(drawn[0], 40);
        EXPECT_EQ(drawn[1], 200);
        EXPECT_EQ(drawn[2], 90);
        EXPECT_EQ(h.window.Modals().Count(), 0u);
    }
}

TEST(PicDemoDlg, ANoteLineMakesRoomBelowThePicture)
{
    ScopedTempDir dir;
    DialogHarness h;
    CPicDemoDlg d;
    // The path and the note are set before Create, because the layout depends on both.
    // ShowDemoPicture is given no note, so this test drives the dialog itself.
    d.picturePath = SavePicture(dir, 200, 100);
    d.noteText = u"Drag the corners.";
    ASSERT_EQ(d.Create(CPicDemoDlg::kTemplateId), 1);
    Rect shown, note, ok;
    h.Script({[&] {
                  shown = d.GetRect();
                  note = d.noteLine.GetRect();
                  ok = d.GetDlgItem(1)->GetRect();
              },
              h.Key(VK_RETURN)});
    EXPECT_EQ(d.DoModal(), 1);
    EXPECT_EQ(shown.Width(), 220);
    // 100 + 80 as without a note, and 20 more for the note line. The note starts at 40 + 100 + 10
    // = 150 and pushes OK down to 170.
    EXPECT_EQ(shown.Height(), 200);
    EXPECT_EQ(note, Rect::FromSize(10, 150, 200, 20));
    EXPECT_EQ(ok, Rect::FromSize(60, 170, 100, 20));
}

TEST(PicDemoDlg, APictureThatCannotBeShownOpensNothing)
{
    ScopedTempDir dir;
    DialogHarness h;
    const std::string junk = dir.File("junk.png");
    // The file exists but its three bytes are no image, so it is the decoding that fails and not
    // the opening.
    ASSERT_TRUE(fsys::WriteFileBytes(junk, std::vector<uint8_t>{'n', 'o', 't'}));
    const std::u16string longPath = FromUtf8(dir.Path()) + u"/" + std::u16string(1100, u'a') + u".png";
    // Missing, unreadable, overlong and empty paths must all give 0 without a dialog; no script is
    // set to answer one.
    for (const std::u16string& path : {FromUtf8(dir.File("missing.png")), FromUtf8(junk), longPath, std::u16string()}) {
        EXPECT_EQ(ShowDemoPicture(path, u"t"), 0);
        EXPECT_EQ(h.window.Modals().Count(), 0u);
    }
}

}  // namespace picdemodlgtest
