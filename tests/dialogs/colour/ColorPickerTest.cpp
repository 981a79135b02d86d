// The colour picker: the wheel's angles and edge, presses on the wheel and
// the bar, OK and Cancel through PickColor, the swatches and the exact-colour
// dialog's fields; the HSL round trip the picker relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/pixels/ColorTables.h"
#include "dialogs/colour/CColorPickerDlg.h"
#include "dialogs/colour/CExactColourDlg.h"
#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/controls/CSEditSprite.h"
#include "ui/dialogs/DialogControls.h"

namespace {

struct PickerHarness : DialogHarness {
    explicit PickerHarness(int dpi = 96) : DialogHarness(dpi) { RegisterToolkitDialogControls(); }
};

}  // namespace

TEST(ColourWheel, PointToHueSatFollowsTheAnglesAndTheEdge)
{
    const ColourWheel w{100, 100, 80};
    const struct {
        int x, y;
        bool clamp, hit;
        int hue, sat;
    } cases[] = {
        {100, 20, false, true, 16383, 65535},  // straight above: a quarter turn
        {20, 100, false, true, 32767, 65535},  // straight left: half a turn
        {180, 100, false, true, 0, 65535},     // right: hue 0
        {100, 180, false, true, 49153, 65535}, // below: -16383 taken round
        {140, 100, false, true, 0, 32767},     // half way out
        {183, 100, true, true, 0, 65535},      // 3 px outside: the edge
        {183, 100, false, false, 0, 0},        // without clamp: a miss
        {186, 100, true, false, 0, 0},         // 6 px outside: a miss
        {100, 17, true, true, 16383, 65535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        int hue = -1, sat = -1;
        EXPECT_EQ(w.PointToHueSat(c.x, c.y, hue, sat, c.clamp), c.hit);
        if (!c.hit) continue;
        EXPECT_EQ(hue, c.hue);
        EXPECT_EQ(sat, c.sat);
    }
    int hue = 0, sat = 0;
    EXPECT_FALSE((ColourWheel{10, 10, 0}).PointToHueSat(10, 10, hue, sat, true));  // no wheel, no division
}

TEST(ColourWheel, HslRoundTripKeepsTheColour)
{
    const Colour16 colours[] = {{0, 0, 65535, 65535},   {65535, 65535, 65535, 9}, {0, 0, 0, 65535},
                                {1000, 30000, 60000, 1}, {32767, 16384, 65535, 0}, {12345, 54321, 222, 65535}};
    for (const Colour16& c : colours) {
        const Colour16 back = HslToRgb(RgbToHsl(c));
        for (size_t i = 0; i < 3; ++i) EXPECT_LE(std::abs(int(back[i]) - int(c[i])), 8) << i;
        EXPECT_EQ(back[3], c[3]);
    }
    // The wheel's pure hues: red right, green a third of a turn on.
    const Colour16 red = HslToRgb({32768, 65535, 0, 65535});
    EXPECT_GT(red[2], 65000);
    EXPECT_LT(red[1], 500);
    const Colour16 green = HslToRgb({32768, 65535, 21845, 65535});
    EXPECT_GT(green[1], 65000);
    EXPECT_LT(green[2], 500);
}

TEST(ColourWheel, DrawsAnAntialiasedWheelAndFindsTheMarker)
{
    PixelBuffer8 img;
    ASSERT_EQ(img.CreateZeroed(60, 60), 1);
    const ColourWheel w{30, 30, 25};
    int mx = -1, my = -1;
    w.Draw(img, 0, 65535, &mx, &my);  // full red: at the right edge
    EXPECT_GE(mx, 53);
    EXPECT_NEAR(my, 30, 1);
    const uint8_t* right = img.At(52, 30);
    EXPECT_GT(right[2], 200);
    EXPECT_GT(right[2], right[1] + 100);
    EXPECT_EQ(img.At(2, 2)[3], 0);  // outside: untouched
    const uint8_t* centre = img.At(30, 30);
    EXPECT_NEAR(centre[0], centre[2], 3);  // grey in the middle
    // The edge pixel is blended, not painted whole.
    const uint8_t* edge = img.At(30, 5);
    EXPECT_LT(edge[1], 255);
}

// The wheel is drawn at half lightness: every wholly covered pixel, taken
// back to linear light channel by channel, has (max + min) / 2 = 1/2, also
// where the colour is a saturated green or cyan the screen's primaries
// cannot show (a clipped channel there changed the lightness: a lighter
// wedge from the centre to the upper left).
TEST(ColourWheel, EveryPixelOfTheWheelKeepsHalfLightness)
{
    // The linear value (0..1) of each screen byte: the middle of the 16-bit
    // values the encoding table gives that byte.
    std::array<double, 256> linear{};
    {
        std::array<int64_t, 256> sum{}, count{};
        for (int v = 0; v < 65536; ++v) {
            sum[SrgbEncodeTable[v]] += v;
            ++count[SrgbEncodeTable[v]];
        }
        for (int b = 0; b < 256; ++b) linear[size_t(b)] = count[size_t(b)] ? sum[size_t(b)] / double(count[size_t(b)]) / 65535.0 : -1;
    }
    PixelBuffer8 img;
    ASSERT_EQ(img.CreateZeroed(220, 220), 1);
    const ColourWheel w{110, 110, 100};
    w.Draw(img, 0, 0, nullptr, nullptr);
    int checked = 0, off = 0;
    double worst = 0;
    for (int y = 0; y < 220; ++y)
        for (int x = 0; x < 220; ++x) {
            const double dx = x - 110, dy = y - 110;
            if (dx * dx + dy * dy >= 98.0 * 98.0) continue;
            const uint8_t* p = img.At(x, y);
            const double c[3] = {linear[p[0]], linear[p[1]], linear[p[2]]};
            ASSERT_GE(std::min({c[0], c[1], c[2]}), 0.0) << "a byte the encoding never gives";
            const double l = (std::max({c[0], c[1], c[2]}) + std::min({c[0], c[1], c[2]})) / 2;
            worst = std::max(worst, std::abs(l - 0.5));
            off += std::abs(l - 0.5) > 0.02;
            ++checked;
        }
    EXPECT_GT(checked, 29000);
    EXPECT_EQ(off, 0) << "pixels off half lightness; the worst by " << worst;
}

TEST(ColourPicker, WheelPressResetsLightnessAndBarSetsIt)
{
    PickerHarness h;
    CColorPickerDlg d({0, 0, 65535, 65535});
    ASSERT_EQ(d.Create(CColorPickerDlg::kTemplateId), 1);
    h.Script({[&] {
                  // The bar: near the top is dark.
                  const Rect bar = d.lightnessBar;
                  EXPECT_EQ(d.PressAt((bar.left + bar.right) / 2, bar.top + 3), 1);
                  EXPECT_LT(d.hsl[0], 4000);
                  // The wheel, straight above the centre: hue a quarter turn, lightness back.
                  EXPECT_EQ(d.PressAt(d.wheel.centreX, d.wheel.centreY - d.wheel.radius / 2), 1);
                  EXPECT_EQ(d.hsl[0], 32768);
                  EXPECT_EQ(d.hsl[2], 16383);
                  EXPECT_NEAR(d.hsl[1], 32767, 700);
                  // Beside both: nothing.
                  const Colour16 before = d.colour;
                  EXPECT_EQ(d.PressAt(2, d.wheel.centreY), 0);
                  EXPECT_EQ(d.colour, before);
              },
              h.Key(VK_ESCAPE)});
    int s = 0;
    h.script.insert(h.script.begin(), [&] {
        // The layout from the separator.
        s = d.GetDlgItem(CColorPickerDlg::kSeparator)->GetRect().top;
    });
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_EQ(d.wheel.centreY, s / 2 - 10);
    EXPECT_EQ(d.wheel.radius, (d.Width() - 40) / 2 - 20);
    EXPECT_GT(d.wheel.centreY - d.wheel.radius, CDialogSprite::kTitleBarHeight);
    EXPECT_LE(d.wheel.centreY + d.wheel.radius, s - 40);  // above the swatches
}

TEST(ColourPicker, OkGivesFullAlphaAndCancelTheCallersColour)
{
    PickerHarness h;
    h.Script({[&] {}, h.Key(VK_RETURN)});
    const Colour16 ok = PickColor({100, 200, 300, 7});
    EXPECT_EQ(ok[3], 65535);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(ok[i], (Colour16{100, 200, 300, 7})[i], 2);
    h.Script({[&] {}, h.Key(VK_ESCAPE)});
    const Colour16 cancelled = PickColor({100, 200, 300, 7});
    EXPECT_EQ(cancelled, (Colour16{100, 200, 300, 0}));
}

TEST(ColourPicker, SwatchClickTakesTheSwatch)
{
    PickerHarness h;
    CColorPickerDlg d({0, 0, 0, 65535});
    ASSERT_EQ(d.Create(CColorPickerDlg::kTemplateId), 1);
    h.Script({[&] {
                  // Swatch 2 (red): the third item of the top row.
                  const Rect p = d.swatchPanel.GetRect(), dr = d.GetRect();
                  h.Click(dr.left + p.left + 2 * 16 + 8, dr.top + p.top + 8);
              },
              h.Key(VK_RETURN)});
    ASSERT_EQ(d.DoModal(), 1);
    EXPECT_EQ(d.colour, (Colour16{0, 0, 65535, 65535}));
}

TEST(ExactColour, HexAndNumbersStayInStep)
{
    EXPECT_EQ(CExactColourDlg::HexText(255, 128, 0), u"#FF8000");
    EXPECT_EQ(CExactColourDlg::ParseHex(u"#ff8000"), 0xFF8000u);
    EXPECT_EQ(CExactColourDlg::ParseHex(u"00FF00"), 0x00FF00u);
    for (const char16_t* bad : {u"", u"#", u"#FF80", u"#FF80001", u"#GG0000", u"##FF800"})
        EXPECT_FALSE(CExactColourDlg::ParseHex(bad).has_value());

    PickerHarness h;
    CColorPickerDlg picker({0, 0, 0, 65535});
    ASSERT_EQ(picker.Create(CColorPickerDlg::kTemplateId), 1);
    CDialogControl* button = picker.GetDlgItem(CColorPickerDlg::kExactButton);
    ASSERT_NE(button, nullptr);
    // The exact dialog opens nested: the script types into its hex field
    // (the top modal popup's) and confirms both dialogs.
    auto top = [&h]() -> CExactColourDlg* {
        return dynamic_cast<CExactColourDlg*>(h.window.Modals().Top());
    };
    h.Script({h.ClickControl(picker, *button),
              [&] {
                  CExactColourDlg* e = top();
                  ASSERT_NE(e, nullptr);
                  auto* hex = dynamic_cast<CSEditSprite*>(e->GetDlgItem(CExactColourDlg::kHexEdit));
                  ASSERT_NE(hex, nullptr);
                  hex->SetText(u"#FF8000");
                  e->PostSpriteMessage(SPM_EDIT_CHANGED, 7, 0, hex);
              },
              [&] {
                  CExactColourDlg* e = top();
                  ASSERT_NE(e, nullptr);
                  EXPECT_EQ(e->red, 255);
                  EXPECT_EQ(e->green, 128);
                  EXPECT_EQ(e->blue, 0);
                  std::u16string g;
                  e->GetDlgItem(CExactColourDlg::kGreenEdit)->GetValueText(g, 8);
                  EXPECT_EQ(g, u"128");
              },
              h.Key(VK_RETURN), h.Key(VK_RETURN)});
    ASSERT_EQ(picker.DoModal(), 1);
    EXPECT_EQ(picker.colour[2], SrgbDecodeTable[255]);
    EXPECT_EQ(picker.colour[1], SrgbDecodeTable[128]);
    EXPECT_EQ(picker.colour[0], SrgbDecodeTable[0]);
}

TEST(ExactColour, NumberOutOfRangeKeepsTheDialogOpen)
{
    PickerHarness h;
    CExactColourDlg d;
    d.red = 10;
    ASSERT_EQ(d.Create(CExactColourDlg::kTemplateId), 1);
    h.Script({[&] {
                  auto* red = dynamic_cast<CSEditSprite*>(d.GetDlgItem(CExactColourDlg::kRedEdit));
                  ASSERT_NE(red, nullptr);
                  red->maxLength = 8;  // as if pasted past the limit
                  red->SetText(u"300");
                  d.PostSpriteMessage(SPM_EDIT_CHANGED, 3, 0, red);
              },
              [&] {
                  std::u16string hex;
                  d.GetDlgItem(CExactColourDlg::kHexEdit)->GetValueText(hex, 16);
                  EXPECT_EQ(hex, u"#0A0000");  // not followed
                  d.OnOK();
                  EXPECT_EQ(d.result, 0);
              },
              h.Key(VK_RETURN), h.Key(VK_ESCAPE)});
    d.DoModal();
    EXPECT_EQ(d.red, 10);
}

TEST(ColourPicker, AtScaleTwoTheWheelHasDevicePixels)
{
    PickerHarness h(192);
    CColorPickerDlg d({0, 0, 65535, 65535});
    ASSERT_EQ(d.Create(CColorPickerDlg::kTemplateId), 1);
    h.Script({[&] {
                  h.Frame(d);
                  ASSERT_EQ(d.density, 2);
                  ASSERT_EQ(d.backBuffer.width, 2 * d.Width());
                  // The wheel drawn as a wheel of twice the radius: its
                  // leftmost full pixel is cyan (the right edge bears the
                  // marker of the current red).
                  const ColourWheel w = d.wheel.Scaled(2);
                  const uint8_t* left = d.backBuffer.At(w.centreX - w.radius + 3, w.centreY);
                  EXPECT_LT(left[2], 60);
                  EXPECT_GT(left[1], 200);
                  EXPECT_GT(left[0], 200);
                  PixelBuffer8 ref;
                  ASSERT_EQ(ref.CreateZeroed(d.backBuffer.width, d.backBuffer.height), 1);
                  w.Draw(ref, 0, 0, nullptr, nullptr);
                  for (int dy : {-100, -37, 0, 41, 90})
                      for (int dx : {-120, -60, 0, 33, 101}) {
                          const int x = w.centreX + dx, y = w.centreY + dy;
                          if (dx * dx + dy * dy >= (w.radius - 2) * (w.radius - 2)) continue;
                          // Away from the markers the dialog's pixels are the reference's.
                          if (std::abs(x - d.wheelMarkerX) < 14 && std::abs(y - d.wheelMarkerY) < 14) continue;
                          EXPECT_EQ(std::memcmp(d.backBuffer.At(x, y), ref.At(x, y), 3), 0) << dx << "," << dy;
                      }
              },
              h.Key(VK_ESCAPE)});
    d.DoModal();
}
