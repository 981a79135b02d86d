/*
 * Lets the user pick a colour from a wheel, a lightness bar, ready swatches or exact byte values.
 * The state is held twice, as colour in 16-bit blue, green, red, alpha and as hsl in the order
 * lightness, saturation, hue, and each change updates both under the lock. Presses on the wheel or
 * bar work from hsl to colour; swatches and exact values go the other way through SetColour.
 * Setting wholeDirty then makes Draw paint the wheel, bar, sample box and markers afresh from that
 * state. PickColor wraps it all in one modal call.
 */
#include "dialogs/colour/CColorPickerDlg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/pixels/ColorTables.h"
#include "dialogs/colour/CExactColourDlg.h"
#include "ui/skin/CUIPainter.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/sprites/SpriteRegistry.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"

namespace {

constexpr uint16_t kHalf = 32767;
constexpr uint16_t kQuarter = 16384;
constexpr uint16_t kFull = 65535;
constexpr uint32_t kFrameGrey = 0xE6E6E6;
constexpr int kSwatchSide = 12;
constexpr int kBarGrow = 5;

// A swatch icon: a light-grey frame one unit wide around the colour, at d
// pixels a unit.
bool MakeSwatchIcon(const Colour16& c, int d, PixelBuffer8& out)
{
    // At density 2 the icon is 24 pixels wide with a frame of 2, leaving 20 x 20 for the colour.
    const int side = kSwatchSide * d;
    if (!out.Create(side, side)) return false;
    FillRect(out, 0, 0, side, side, kFrameGrey, 255);
    const auto px = ToScreen(c);
    // ToScreen gives bytes in the order blue, green, red, while the fill wants red in the high
    // byte: pure red becomes 0xFF0000.
    FillRect(out, d, d, side - d, side - d, uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0], 255);
    return true;
}

}  // namespace

// Blue, green, red, alpha.
const std::array<Colour16, CColorPickerDlg::kSwatchCount> CColorPickerDlg::kSwatches = {{
    {kFull, kFull, kFull, kFull},     // white
    {0, 0, 0, kFull},                 // black
    {0, 0, kFull, kFull},             // red
    {0, kFull, 0, kFull},             // green
    {kFull, 0, 0, kFull},             // blue
    {kFull, kFull, 0, kFull},         // cyan
    {kFull, 0, kFull, kFull},         // magenta
    {0, kFull, kFull, kFull},         // yellow
    {kHalf, kHalf, kHalf, kFull},     // grey
    {kQuarter, kQuarter, kQuarter, kFull},
    {kHalf, kHalf, kFull, kFull},     // light red
    {kHalf, kFull, kHalf, kFull},     // light green
    {kFull, kHalf, kHalf, kFull},     // light blue
    {kFull, kFull, kHalf, kFull},     // cyan with red
    {kFull, kHalf, kFull, kFull},     // magenta with green
    {kHalf, kFull, kFull, kFull},     // yellow with blue
}};

CColorPickerDlg::CColorPickerDlg(const Colour16& start) : colour(start) { hsl = RgbToHsl(colour); }

void CColorPickerDlg::Release(int flag)
{
    // The panel is a member with resources of its own, released before the dialog's.
    swatchPanel.Release(flag);
    CDialogSprite::Release(flag);
}

int CColorPickerDlg::OnInitDialog()
{
    CDialogControl* separator = GetDlgItem(kSeparator);
    if (!separator || !window) return 0;
    const int w = Width();
    const int s = separator->GetRect().top;
    // The layout hangs on the dialog's width and the separator's top. With a width of 340 and the
    // separator at 320, the wheel's centre is (150, 150) with radius 130, and the bar spans x 300
    // to 320 and y 40 to 300.
    wheel = {(w - 40) / 2, s / 2 - 10, (w - 40) / 2 - 20};
    lightnessBar = Rect(w - 40, 40, w - 20, s - 20);
    colourBox = Rect(10, s + 8, 40, s + 38);

    // 128 x 32 units, which is exactly two rows of eight cells of 16.
    const Rect panelRect(wheel.centreX - 64, s - 40, wheel.centreX + 64, s - 8);
    if (!swatchPanel.Create(this, window, kSwatchPanelId, 2, panelRect)) return 0;
    AddChild(&swatchPanel);
    const int d = std::max(1, swatchPanel.density);
    for (int i = 0; i < kSwatchCount; ++i) {
        PixelBuffer8 icon, dense;
        if (!MakeSwatchIcon(kSwatches[size_t(i)], 1, icon)) return 0;
        if (d > 1 && !MakeSwatchIcon(kSwatches[size_t(i)], d, dense)) return 0;
        // Swatch 9, for example, lands in the second row, second column, at left 16 and top 16.
        // Its index is also the item's id, which comes back in the click message.
        const int left = (i % 8) * 16, top = (i / 8) * 16;
        if (!swatchPanel.AddItem(i, 1, nullptr, nullptr, &icon, left, top, left + 16, top + 16,
                                 d > 1 ? &dense : nullptr))
            return 0;
    }
    {
        CriticalLock g(lock);
        // Worked out again here, so that a colour assigned between construction and opening is
        // honoured.
        hsl = RgbToHsl(colour);
    }
    wholeDirty = 1;
    TraceLayout();
    return 1;
}

void CColorPickerDlg::TraceLayout()
{
    // For the end-to-end tests: where the swatches and the exact-colour
    // button lie inside the dialog (their centres).
    if (!trace::On()) return;
    const Rect p = swatchPanel.GetRect();
    for (const auto& item : swatchPanel.items)
        trace::Write(traceline::ColourPickerSwatch(item->id, p.left + (item->rect.left + item->rect.right) / 2,
                                                   p.top + (item->rect.top + item->rect.bottom) / 2));
    if (CDialogControl* exact = GetDlgItem(kExactButton)) {
        const Rect r = exact->GetRect();
        trace::Write(traceline::ColourPickerExact((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    }
    trace::Write(traceline::ColourPickerWheel(wheel.centreX, wheel.centreY, wheel.radius));
}

void CColorPickerDlg::SetColour(const Colour16& c)
{
    {
        CriticalLock g(lock);
        // The alpha of the present colour is kept; the one passed in is ignored.
        colour = {c[0], c[1], c[2], colour[3]};
        hsl = RgbToHsl(colour);
    }
    wholeDirty = 1;
}

// Returns 1 if the point hit the wheel or the bar and the colour was changed, 0 if the press is
// for someone else. The wheel is tried first.
int CColorPickerDlg::PressAt(int x, int y)
{
    int hue = 0, sat = 0;
    // Presses a little beside the bar still count: a bar from x 300 to 320 answers from 295 to
    // 325.
    Rect grown(lightnessBar.left - kBarGrow, lightnessBar.top - kBarGrow, lightnessBar.right + kBarGrow,
               lightnessBar.bottom + kBarGrow);
    CriticalLock g(lock);
    if (wheel.PointToHueSat(x, y, hue, sat, true)) {
        // A pick on the wheel puts lightness back to the middle, so the colour appears at its full
        // strength even if the bar stood at black or white.
        hsl[0] = 32768;
        hsl[1] = uint16_t(sat);
        hsl[2] = uint16_t(hue);
    } else if (grown.Contains(x, y) && lightnessBar.Height() > 2) {
        hsl[0] = uint16_t(BarLightnessAt(lightnessBar, y));
    } else {
        return 0;
    }
    // colour is derived from hsl and not converted back. At black or white the RGB value holds no
    // hue, so a round trip would lose the hue and saturation to return to when the bar is moved
    // again.
    const Colour16 rgb = HslToRgb(hsl);
    colour = {rgb[0], rgb[1], rgb[2], colour[3]};
    wholeDirty = 1;
    return 1;
}

int CColorPickerDlg::OnLButtonDown(int x, int y, uint32_t flags)
{
    if (PressAt(x, y)) return 1;
    return CDialogSprite::OnLButtonDown(x, y, flags);
}

void CColorPickerDlg::PickExactColour()
{
    const auto bytes = ToScreen(colour);
    CExactColourDlg dialog;
    dialog.red = bytes[2];
    dialog.green = bytes[1];
    dialog.blue = bytes[0];
    // The dialog's own serial is noted before the nested modal loop, since this object may be gone
    // when the loop ends. The check after DoModal must come before any member is touched.
    const int self = serial;
    if (!dialog.Create(CExactColourDlg::kTemplateId)) return;
    if (dialog.DoModal() != 1 || !IsSerialAlive(self)) return;
    // The mask keeps the table index within 0 to 255; a value of 256 would wrap to 0.
    SetColour({SrgbDecodeTable[dialog.blue & 255], SrgbDecodeTable[dialog.green & 255],
               SrgbDecodeTable[dialog.red & 255], colour[3]});
}

int CColorPickerDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_COMMAND) {
        const CDialogControl* exact = GetDlgItem(kExactButton);
        // A sender serial of 0 is refused, so a message without a sender cannot match a button
        // whose serial is 0.
        if (exact && msg.senderSerial != 0 && msg.senderSerial == exact->serial) {
            PickExactColour();
            return 1;
        }
    } else if (msg.id == SPM_PANEL_CLICK && msg.senderSerial == swatchPanel.serial) {
        if (msg.wParam >= 0 && msg.wParam < kSwatchCount) SetColour(kSwatches[size_t(msg.wParam)]);
        // Swatch clicks go straight to CMessageSprite, passing over the dialog's own handler.
        return CMessageSprite::OnSpriteMessage(msg);
    }
    return CDialogSprite::OnSpriteMessage(msg);
}

int CColorPickerDlg::Draw(uint32_t tick)
{
    const int drew = CDialogSprite::Draw(tick);
    // When the base painted nothing, the back buffer is left as it was, markers included.
    if (!drew) return drew;
    // Positions are kept in layout units and multiplied by the density only here, so hit testing
    // in PressAt stays in units.
    const int d = density > 1 ? density : 1;
    const ColourWheel dense = wheel.Scaled(d);
    int mx = dense.centreX, my = dense.centreY;
    dense.Draw(backBuffer, hsl[2], hsl[1], &mx, &my);
    // These marker positions are in device pixels, not layout units.
    wheelMarkerX = mx;
    wheelMarkerY = my;
    const Rect bar(lightnessBar.left * d, lightnessBar.top * d, lightnessBar.right * d, lightnessBar.bottom * d);
    int by = bar.top;
    DrawLightnessBar(backBuffer, bar, hsl[2], hsl[1], hsl[0], &by);
    barMarkerY = by;
    const Rect box(colourBox.left * d, colourBox.top * d, colourBox.right * d, colourBox.bottom * d);
    // The frame lies one device pixel outside the box, so the colour fill does not cover it.
    DrawFrameRect(backBuffer, kFrameGrey, 255, box.left - 1, box.top - 1, box.right + 1, box.bottom + 1);
    const auto px = ToScreen(colour);
    FillRect(backBuffer, box.left, box.top, box.right, box.bottom, uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0],
             255);
    if (const PixelBuffer8* marker = UIResource().Painter().Shared(d).controlStrip.Get(kMarkerCell)) {
        // The cell is drawn 5 units left of and above the spot, which is 10 pixels at density 2.
        AlphaBlendImage(backBuffer, *marker, mx - 5 * d, my - 5 * d, 0, 256);
        AlphaBlendImage(backBuffer, *marker, (bar.left + bar.right) / 2 - 5 * d, by - 5 * d, 0, 256);
    }
    InvalidateAll();
    return drew;
}

// Alpha carries the outcome: 0 means cancelled or not opened, with the given colour channels
// unchanged, and 65535 means a colour was chosen. Callers must therefore test element 3 before
// using the result.
Colour16 PickColor(const Colour16& given)
{
    Colour16 cancelled = given;
    cancelled[3] = 0;
    CColorPickerDlg dialog(given);
    if (!dialog.Create(CColorPickerDlg::kTemplateId)) return cancelled;
    if (dialog.DoModal() != 1) return cancelled;
    Colour16 chosen = dialog.colour;
    chosen[3] = 65535;
    return chosen;
}
