/*
 * Shows a grid of photo problems and direct tasks as clickable tiles and returns the id of the one
 * the user settles on. One table of tiles drives everything: the cell geometry, the composed
 * pictures, the icons and the ids. OnInitDialog loads the icon strip, creates the panel in place
 * of a template frame and has BuildTiles fill it; the tiles take their places from the panel's
 * size, so that order matters. A click on a problem only swaps its tile for its remedies, while a
 * click on a remedy or direct task stores the id and ends the dialog with 1.
 */
#include "output/wizard/CWizardDlg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/system/WideString.h"

#include "platform/files/Registry.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/text/DrawTextInRect.h"
#include "ui/window/window/CRenderWindow.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"

namespace {

// The tens from 10 to 60 are problems, which open a group of remedies. So 40 is one, 41 is a
// remedy, and 70, 80 and 90 are direct tasks that count as a final choice.
bool IsProblem(int id) { return id >= 10 && id <= 60 && id % 10 == 0; }

// The symptoms listed on each problem's tile.
std::vector<const char16_t*> Symptoms(int id)
{
    // The keys come back in the order TextLines stacks them, top to bottom. Other ids give an
    // empty list.
    switch (id) {
        case 10: return {u"wzUnderExposure", u"wzNarrowDynamic"};
        case 20: return {u"wzTemp", u"wzColorBias"};
        case 30: return {u"wzSpBlur", u"wzSpFoggy"};
        case 40: return {u"wzDescreen", u"wzHighISO"};
        case 50: return {u"wzBarrel", u"wzPerspective", u"wzPurple", u"wzChromatic"};
        case 60: return {u"wzSkinClean", u"wzRemoveSpot", u"wzRedeye", u"wzShape"};
        default: return {};
    }
}

void TraceMissingPicture(const char16_t* name)
{
    // The name is converted to UTF-8 only while tracing is on.
    if (trace::On()) trace::Write(traceline::WizardMissingPicture(ToUtf8(name)));
}

// Paints a text on one line from (x, y) to the picture's right edge, cut
// there; units in, pixels at `d` a unit in the picture.
void Text(PixelBuffer8& out, const char16_t* key, int size, uint32_t colour, int hAlign, int x, int y, int w, int h,
          int d)
{
    // The box is the text size plus 8 units high, cut at the tile's bottom: size 20 at y 132 ends
    // at 160, or at 150 in a tile 150 high. A line starting at or below the bottom, or right of
    // the edge, is dropped.
    const int bottom = std::min(y + size + 8, h);
    if (bottom <= y || x >= w) return;
    DrawTextInRect(out, UIText(key), size, colour, hAlign, 0, x * d, y * d, w * d, bottom * d, d);
}

// A problem's or task's picture at `d` pixels a unit for a tile of w x h
// units (less the 2-px frame): its photo with the title and the symptoms
// placed as the tile's kind asks, transparent elsewhere.  `photo` is the
// photo at the same density; `pw` x `ph` its size in units.
bool ComposeTile(const WizardTile& t, int w, int h, const PixelBuffer8& photo, int pw, int ph, int d,
                 PixelBuffer8& out)
{
    // The layout is worked out in units and multiplied by d only when painting, so the normal and
    // the dense picture of a tile place everything alike.
    const int cw = w - 2, ch = h - 2;
    if (cw <= 0 || ch <= 0 || !out.CreateZeroed(cw * d, ch * d)) return false;
    const Rect at = CWizardDlg::PhotoPlace(t.id, cw, ch, pw, ph);
    AlphaBlendImage(out, photo, at.left * d, at.top * d, 1, 256);
    for (const WizardTextLine& line : CWizardDlg::TextLines(t, cw, ch, pw, ph))
        Text(out, line.key, line.size, line.colour, line.hAlign, line.x, line.y, cw, ch, d);
    return true;
}

}  // namespace

// The table is built on the first call and shared afterwards. Cells are left, top, right, bottom
// on a grid 12 wide and 8 high. The tens digit of an id ties a remedy to its problem, which
// OpenCategory relies on. A null picture marks a remedy, drawn with the icon frame in the last
// field; picture tiles carry -1 there. Remedies 11 to 13 and 21 to 23 have zero cells because
// TileRect computes theirs.
const std::vector<WizardTile>& CWizardDlg::Tiles()
{
    // Problems first, each followed by its remedies, then the direct tasks:
    // the order the tiles are added in.
    static const std::vector<WizardTile> tiles = {
        {10, 0, 0, 4, 3, u"wzExposure", u"EXPOSURE.png", -1},
        {11, 0, 0, 0, 0, u"wzExClick", nullptr, 0},
        {12, 0, 0, 0, 0, u"wzExVisual", nullptr, 1},
        {13, 0, 0, 0, 0, u"wxExDynamic", nullptr, 2},
        {20, 0, 3, 4, 6, u"wzColor", u"COLOR.png", -1},
        {21, 0, 0, 0, 0, u"WhiteBalance", nullptr, 0},
        {22, 0, 0, 0, 0, u"VisualChanges", nullptr, 1},
        {23, 0, 0, 0, 0, u"menuColorAuto", nullptr, 3},
        {30, 0, 6, 6, 8, u"wzSharpen", u"CONTRASTY.png", -1},
        {31, 0, 6, 2, 8, u"dlgspSharpenPixel", nullptr, 10},
        {32, 2, 6, 4, 8, u"dlgspSharenContrast", nullptr, 11},
        {33, 4, 6, 6, 8, u"hisDefog", nullptr, 12},
        {40, 4, 0, 8, 2, u"wzNoise", u"noise.png", -1},
        {41, 4, 0, 6, 2, u"hisNR", nullptr, 8},
        {42, 6, 0, 8, 2, u"hisDescreen", nullptr, 9},
        {50, 4, 2, 8, 6, u"wzDistort", u"LENSERROR.png", -1},
        {51, 4, 2, 6, 4, u"Free Rotate", nullptr, 4},
        {52, 6, 2, 8, 4, u"Correct Barrel Distort", nullptr, 5},
        {53, 4, 4, 6, 6, u"menuFreeCrop", nullptr, 6},
        {54, 6, 4, 8, 6, u"hisPurpleFringe", nullptr, 7},
        {60, 8, 0, 12, 4, u"wzPortrait", u"PORTRAIT.png", -1},
        {61, 8, 0, 10, 2, u"dlgSkin", nullptr, 16},
        {62, 10, 0, 12, 2, u"wzEraseSpot", nullptr, 15},
        {63, 8, 2, 10, 4, u"wzChangeShape", nullptr, 14},
        {64, 10, 2, 12, 4, u"wzRemoveRedeye", nullptr, 13},
        {70, 6, 6, 8, 8, u"wzVividColor", u"VIVIDCOLOR.png", -1},
        {80, 10, 4, 12, 6, u"wzObject", u"inpaint.png", -1},
        {90, 10, 6, 12, 8, u"wzInstantFilter", u"instantfilter.png", -1},
    };
    return tiles;
}

// Gives a tile's place in the panel's coordinates. The remedies of a problem share the area of its
// tile: 31, 32 and 33 split the six columns of 30 into two each.
Rect CWizardDlg::TileRect(int id, int w, int h)
{
    // Whole units only: a width of 965 gives u = 80 and leaves 5 at the right uncovered.
    const int u = w / 12, v = h / 8;
    // The exposure and colour remedies stand in three staggered columns.
    switch (id) {
        // With u = v = 80, problem 10 covers 320 x 240. Its remedies then span 0 to 106, 106 to
        // 213 and 213 to 320 across, and 0 to 220, 10 to 230 and 20 to 240 down. Multiplying
        // before dividing by 3 keeps neighbouring edges equal.
        case 11: return Rect(0, 0, 4 * u / 3, 3 * v - 20);
        case 12: return Rect(4 * u / 3, 10, 8 * u / 3, 3 * v - 10);
        case 13: return Rect(8 * u / 3, 20, 4 * u, 3 * v);
        case 21: return Rect(0, 3 * v, 4 * u / 3, 6 * v - 20);
        case 22: return Rect(4 * u / 3, 3 * v + 10, 8 * u / 3, 6 * v - 10);
        case 23: return Rect(8 * u / 3, 3 * v + 20, 4 * u, 6 * v);
        default: break;
    }
    for (const WizardTile& t : Tiles())
        if (t.id == id) return Rect(t.left * u, t.top * v, t.right * u, t.bottom * v);
    // An id missing from the table gets a default rectangle.
    return Rect();
}

// Works in units inside the tile's frame. ComposeTile paints the photo here and TextLines hangs
// the texts on the same rectangle, so moving a photo moves the texts that depend on it.
Rect CWizardDlg::PhotoPlace(int id, int cw, int ch, int pw, int ph)
{
    int x = (cw - pw) / 2, y = 4;  // centred at the top
    switch (id) {
        case 30: x = 4, y = (ch - ph) / 2; break;  // at the left, the texts beside it
        case 40: x = 115, y = 4; break;
        case 70:
        case 80:
        case 90: y = 8; break;
        default: break;
    }
    return Rect(x, y, x + pw, y + ph);
}

// Lists the title first, then the symptoms downwards. For tile 10 with a photo 120 high, the photo
// ends at 124, the title starts at 132 and the two symptoms at 164 and 180.
std::vector<WizardTextLine> CWizardDlg::TextLines(const WizardTile& t, int cw, int ch, int pw, int ph)
{
    constexpr uint32_t kTitle = 0xE6E6E6, kSymptom = 0x808080;
    const Rect photo = PhotoPlace(t.id, cw, ch, pw, ph);
    std::vector<WizardTextLine> lines;
    int sx = 0, sy = 0, step = 20;  // where the symptoms start, and their spacing
    switch (t.id) {
        case 10:
        case 20:
            lines.push_back({t.textKey, 20, kTitle, 0, 10, photo.bottom + 8});
            sx = 15, sy = photo.bottom + 8 + 32, step = 16;
            break;
        case 30:
            lines.push_back({t.textKey, 20, kTitle, 0, pw + 10, 4});
            sx = pw + 14, sy = 4 + 32;
            break;
        case 40:
            // The texts of this tile stand at fixed places, to the left of the photo that
            // PhotoPlace starts at 115.
            lines.push_back({t.textKey, 20, kTitle, 0, 15, 32});
            sx = 21, sy = 64;
            break;
        case 50:
        case 60:
            lines.push_back({t.textKey, 20, kTitle, 0, 15, photo.bottom + 10});
            sx = 21, sy = photo.bottom + 10 + 32;
            break;
        // Starting at x 0 makes the text box as wide as the tile, so the centring is over the
        // whole tile. These tiles have no symptoms, hence the early return.
        default:
            // A direct task: the title centred below the photo.
            lines.push_back({t.textKey, 20, kTitle, 1, 0, photo.bottom + 10});
            return lines;
    }
    for (const char16_t* key : Symptoms(t.id)) {
        lines.push_back({key, 14, kSymptom, 0, sx, sy});
        sy += step;
    }
    return lines;
}

CWizardDlg::CWizardDlg() = default;

// The call is qualified because virtual dispatch in a destructor stops at this class anyway.
CWizardDlg::~CWizardDlg() { CWizardDlg::Release(1); }

void CWizardDlg::Release(int flag)
{
    icons.Free();
    denseIcons.Free();
    CDialogSprite::Release(flag);
}

int CWizardDlg::OnInitDialog()
{
    CDialogControl* frame = GetDlgItem(kPanelFrame);
    if (!frame || !window) return 0;
    // Without its pictures the wizard does not open (and nothing is chosen).
    const CUIPainter& painter = UIResource().Painter();
    // The remedies index this strip by frame, up to 16 in the table, so a strip with too few icons
    // counts as missing.
    if (!painter.LoadSkinStrip(icons, u"wizard.png", kIconWidth) || icons.Count() < kIconCount) {
        TraceMissingPicture(u"wizard.png");
        return 0;
    }
    // The dense strip is optional: if it fails to load or is too short it is emptied and the
    // wizard still opens, unlike the dense photos, which BuildTiles requires.
    if (density > 1 && (!painter.LoadSkinStrip(denseIcons, u"wizard.png", kIconWidth, density) ||
                        denseIcons.Count() < kIconCount))
        denseIcons.Free();
    // The frame only marks where the panel goes; it is hidden and the panel takes over its
    // rectangle.
    frame->visible = 0;
    if (!panel.Create(this, window, kPanelId, 2, frame->GetRect())) return 0;
    AddChild(&panel);
    if (!BuildTiles()) return 0;
    autoOpen = static_cast<int>(ReadRegistryDword(u"Editor", u"AutoWizard", 1, 1));
    BindValue(kAutoOpenCheck, &autoOpen, DataBinding::kUnsigned, 0, 0);
    // Puts the stored setting into the check box, so it has to follow both the read and the
    // binding.
    UpdateData(0);
    if (trace::On()) {
        // For the end-to-end tests: where each shown tile's centre lies in the dialog.
        const Rect p = panel.GetRect();
        // Item rectangles are relative to the panel, so its origin is added to get dialog
        // coordinates.
        for (const auto& item : panel.items)
            trace::Write(traceline::WizardTile(item->id, p.left + (item->rect.left + item->rect.right) / 2,
                                               p.top + (item->rect.top + item->rect.bottom) / 2));
        if (CDialogControl* check = GetDlgItem(kAutoOpenCheck)) {
            const Rect r = check->GetRect();
            trace::Write(traceline::WizardCheck(r.left + 6, (r.top + r.bottom) / 2));
        }
        if (CDialogControl* close = GetDlgItem(2)) {
            const Rect r = close->GetRect();
            trace::Write(traceline::WizardClose((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        }
    }
    return 1;
}

// Adds the tiles in table order and shows the opening view. Any picture or icon that cannot be
// had, or any item the panel refuses, makes it return false, and OnInitDialog then returns 0.
bool CWizardDlg::BuildTiles()
{
    const CUIPainter& painter = UIResource().Painter();
    PixelBuffer8 itemBackground;
    if (!painter.LoadBasicImage(itemBackground, u"mpanel.png", 1)) {
        TraceMissingPicture(u"mpanel.png");
        return false;
    }
    const Rect area = panel.GetRect();
    const int w = area.Width(), h = area.Height();
    const int d = panel.density > 1 ? panel.density : 1;
    toggledIds.clear();
    for (const WizardTile& t : Tiles()) {
        const Rect r = TileRect(t.id, w, h);
        if (t.picture) {
            // A problem or task: its photo with its texts, no tooltip.
            PixelBuffer8 photo, densePhoto, picture, dense;
            if (!painter.LoadSkinImage(photo, t.picture) || (d > 1 && !painter.LoadSkinImage(densePhoto, t.picture, d))) {
                TraceMissingPicture(t.picture);
                return false;
            }
            // The size at normal density serves both pictures, since ComposeTile expects it in
            // units.
            const int pw = photo.width, ph = photo.height;
            if (!ComposeTile(t, r.Width(), r.Height(), photo, pw, ph, 1, picture)) return false;
            if (d > 1 && !ComposeTile(t, r.Width(), r.Height(), densePhoto, pw, ph, d, dense)) return false;
            // SetLastItemPicture applies to the item added last, so it must directly follow this
            // call.
            if (!panel.AddItem(t.id, 1, nullptr, nullptr, nullptr, r.left, r.top, r.right, r.bottom)) return false;
            if (!panel.SetLastItemPicture(picture, r, d > 1 ? &dense : nullptr)) return false;
        } else {
            // A remedy: its icon, its name as the tooltip.
            const PixelBuffer8* icon = icons.Get(t.iconFrame);
            const PixelBuffer8* denseIcon = d > 1 ? denseIcons.Get(t.iconFrame) : nullptr;
            // The local string keeps the pointer handed to AddItem valid during the call.
            const std::u16string tip(UIText(t.textKey));
            if (!icon || !panel.AddItem(t.id, 1, nullptr, tip.c_str(), icon, r.left, r.top, r.right, r.bottom, denseIcon))
                return false;
        }
        // Direct tasks stay out of this list, so they remain visible whichever problem is open.
        if (t.id < 70) toggledIds.push_back(t.id);
        // A tile whose dialog is not in this program is greyed and takes no click.
        if (t.id % 10 != 0 || t.id >= 70)
            if (offered && !offered(t.id)) panel.EnableItem(t.id, false);
    }
    // Must come after the loop, since it shows and hides by the finished list; 0 shows the
    // problems and hides the remedies.
    OpenCategory(0);
    return true;
}

void CWizardDlg::OpenCategory(int k)
{
    // The fade comes before the tiles are switched, while the clicked problem's tile is still
    // shown. Its rectangle goes from panel to dialog to window coordinates.
    if (k > 0 && window) {
        if (PanelItem* tile = panel.FindItem(10 * k)) {
            Rect r = tile->rect;
            const Rect p = panel.GetRect();
            r = Rect(r.left + p.left, r.top + p.top, r.right + p.left, r.bottom + p.top);
            window->FadeOutRect(RectToWindow(r));
        }
    }
    for (int d : toggledIds) {
        // A remedy shows when its tens digit is k, a problem when it is not. With k = 2, tiles 21
        // to 23 show and 20 hides, 10 shows and 11 hides; opening another problem thus brings the
        // previous one back.
        bool visible = d / 10 == k;
        if (d % 10 == 0) visible = !visible;
        panel.ShowItem(d, visible);
    }
    openCategory = k;
    panel.InvalidateAll();
    if (trace::On()) trace::Write(traceline::WizardOpened(k));
}

int CWizardDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    // The serial check keeps clicks from any other panel from being taken as a tile id.
    if (msg.id == SPM_PANEL_CLICK && msg.senderSerial == panel.serial) {
        const int id = static_cast<int>(msg.wParam);
        if (IsProblem(id)) {
            OpenCategory(id / 10);
        } else {
            choice = id;
            // Reads the check box back into autoOpen before the dialog ends.
            UpdateData(1);
            result = 1;
        }
        return 1;
    }
    if (msg.id == SPM_CHECK_TOGGLE) {
        const CDialogControl* check = GetDlgItem(kAutoOpenCheck);
        // A zero serial is refused so that it cannot match a control whose own serial is zero.
        if (check && msg.senderSerial != 0 && msg.senderSerial == check->serial) {
            UpdateData(1);
            // Stored at the moment of the toggle, so the setting is kept even if the wizard is
            // closed without a choice.
            WriteRegistryDword(u"Editor", u"AutoWizard", autoOpen ? 1u : 0u);
            return 1;
        }
    }
    return CDialogSprite::OnSpriteMessage(msg);
}

int RunWizardDialog(int* choice, const std::function<bool(int choice)>& offered)
{
    CWizardDlg dialog;
    // Set before Create so that it is in place when BuildTiles asks it which tiles to grey.
    dialog.offered = offered;
    if (!dialog.Create(CWizardDlg::kTemplateId)) return 0;
    const int result = dialog.DoModal();
    // The caller's value is written only on a result of 1; after a close or a failed Create it
    // keeps what it held.
    if (result == 1 && choice) *choice = dialog.choice;
    if (trace::On()) trace::Write(result == 1 ? traceline::WizardChose(dialog.choice) : traceline::WizardClosed(result));
    return result;
}
