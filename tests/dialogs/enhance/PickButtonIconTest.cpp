// The pick buttons of purple fringe and skin smoothing show the eyedropper
// cell, not a caption, with the colour they hold as an 8 x 8 swatch in its
// corner: the start colour at opening (none for a colour of luminance 0),
// then each picked colour.
#include <gtest/gtest.h>

#include <array>

#include "core/pixels/ColorTables.h"
#include "dialogs/enhance/CSliderFilterDlg.h"
#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/views/CSPicView.h"

namespace pickbuttonicontest {

namespace {

SpriteMessage Message(int32_t id, intptr_t wParam, intptr_t lParam, uint32_t sender)
{
    SpriteMessage m{};
    m.id = id;
    m.wParam = wParam;
    m.lParam = lParam;
    m.senderSerial = sender;
    return m;
}

// Whether the icon's top-left 8 x 8 pixels are the colour, opaque.
bool ShowsSwatch(const PixelBuffer8& icon, const std::array<uint16_t, 4>& colour)
{
    uint8_t bgra[4];
    ConvertPixel16To8(colour.data(), bgra);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint8_t* p = icon.At(x, y);
            if (p[0] != bgra[0] || p[1] != bgra[1] || p[2] != bgra[2] || p[3] != 255) return false;
        }
    return true;
}

}  // namespace

TEST(PickButtonIcon, TheEyedropperCellCarriesTheColourItHolds)
{
    struct Case {
        const char* name;
        SliderFilterKind kind;
        int templateId;
    };
    const Case cases[] = {{"purple fringe", SliderFilterKind::kPurpleFringe, 178},
                          {"skin smoothing", SliderFilterKind::kSkinClean, 174}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunningAlgorithmThread thread;
        AlgorithmDialogHarness h;
        h.doc.selection.Free();
        CSliderFilterDlg d(c.kind);
        ASSERT_EQ(d.Create(c.templateId), 1);
        h.Script({[&] {
                      const PanelItem* item = d.pickPanel.FindItem(kPickItem);
                      ASSERT_NE(item, nullptr);
                      EXPECT_EQ(item->caption[0], 0) << "no caption, the eyedropper";
                      ASSERT_NE(item->icon.pixels, nullptr);
                      EXPECT_EQ(item->icon.width, PickButtonIcons::kCell);
                      // At opening: the start colour's swatch, or the plain cell.
                      if (PickButtonIcons::Luminance(d.settings.colour) != 0)
                          EXPECT_TRUE(ShowsSwatch(item->icon, d.settings.colour));
                      else
                          EXPECT_FALSE(ShowsSwatch(item->icon, d.settings.colour));
                      d.OnSpriteMessage(Message(SPM_PANEL_CLICK, kPickItem, 0, d.pickPanel.serial));
                      d.OnSpriteMessage(Message(SPM_VIEW_NOTIFY, kViewPicked, PackPickPoint(10, 5), d.beforeView.serial));
                      EXPECT_EQ(d.settings.colour, (std::array<uint16_t, 4>{40000, 40000, 40000, 65535}));
                      EXPECT_TRUE(ShowsSwatch(d.pickPanel.FindItem(kPickItem)->icon, d.settings.colour));
                      // A pick outside the photo: no colour, the plain cell.
                      d.OnSpriteMessage(Message(SPM_PANEL_CLICK, kPickItem, 0, d.pickPanel.serial));
                      d.OnSpriteMessage(Message(SPM_VIEW_NOTIFY, kViewPicked, PackPickPoint(-50, -50), d.beforeView.serial));
                      const PixelBuffer8& plain = d.pickPanel.FindItem(kPickItem)->icon;
                      EXPECT_EQ(plain.At(3, 3)[3], d.pickIcons.Plain()->At(3, 3)[3]);
                  },
                  WaitFor(h, [] { return !GetAlgorithmThread().IsBusy(); }), h.Key(VK_ESCAPE),
                  WaitFor(h, [&] { return d.result != 0; })});
        d.DoModal();
    }
}

}  // namespace pickbuttonicontest
