#include "output/wizard/CWizardDlg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Registry.h"
#include "ui/skin/CUIResource.h"
#include "ui/text/DrawTextInRect.h"
#include "ui/window/CRenderWindow.h"

namespace {

bool Traced()
{
    const char* t = std::getenv("BRISVANE_TRACE");
    return t && std::strcmp(t, "1") == 0;
}

bool IsProblem(int id) { return id >= 10 && id <= 60 && id % 10 == 0; }

// The symptoms listed on each problem's tile.
std::vector<const char16_t*> Symptoms(int id)
{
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

// A tile's picture at `density` pixels a unit for a tile of w x h units
// (less the 2-px frame): a problem's title with its symptoms below, a
// task's or remedy's name centred.  Transparent where nothing is drawn.
bool ComposeTile(const WizardTile& t, int w, int h, int density, PixelBuffer8& out)
{
    const int d = density > 1 ? density : 1;
    const int pw = w - 2, ph = h - 2;
    if (pw <= 0 || ph <= 0 || !out.CreateZeroed(pw * d, ph * d)) return false;
    const std::u16string title(UIText(t.textKey));
    if (!IsProblem(t.id)) {
        const int size = t.id % 10 == 0 ? 20 : 14;
        return DrawTextInRect(out, title, size, 0xE6E6E6, 1, 1, 0, 0, pw * d, ph * d, d);
    }
    if (!DrawTextInRect(out, title, 20, 0xE6E6E6, 0, 0, 10 * d, 8 * d, pw * d, ph * d, d)) return false;
    int y = 8 + 32;
    for (const char16_t* key : Symptoms(t.id)) {
        if (y + 16 > ph) break;
        DrawTextInRect(out, UIText(key), 14, 0x808080, 0, 0, 15 * d, y * d, pw * d, (y + 18) * d, d);
        y += 20;
    }
    return true;
}

}  // namespace

const std::vector<WizardTile>& CWizardDlg::Tiles()
{
    // Problems first, each followed by its remedies, then the direct tasks:
    // the order the tiles are added in.
    static const std::vector<WizardTile> tiles = {
        {10, 0, 0, 4, 3, u"wzExposure"},      {11, 0, 0, 0, 0, u"wzExClick"},
        {12, 0, 0, 0, 0, u"wzExVisual"},      {13, 0, 0, 0, 0, u"wxExDynamic"},
        {20, 0, 3, 4, 6, u"wzColor"},         {21, 0, 0, 0, 0, u"WhiteBalance"},
        {22, 0, 0, 0, 0, u"VisualChanges"},   {23, 0, 0, 0, 0, u"menuColorAuto"},
        {30, 0, 6, 6, 8, u"wzSharpen"},       {31, 0, 6, 2, 8, u"dlgspSharpenPixel"},
        {32, 2, 6, 4, 8, u"dlgspSharenContrast"}, {33, 4, 6, 6, 8, u"hisDefog"},
        {40, 4, 0, 8, 2, u"wzNoise"},         {41, 4, 0, 6, 2, u"hisNR"},
        {42, 6, 0, 8, 2, u"hisDescreen"},
        {50, 4, 2, 8, 6, u"wzDistort"},       {51, 4, 2, 6, 4, u"Free Rotate"},
        {52, 6, 2, 8, 4, u"Correct Barrel Distort"}, {53, 4, 4, 6, 6, u"menuFreeCrop"},
        {54, 6, 4, 8, 6, u"hisPurpleFringe"},
        {60, 8, 0, 12, 4, u"wzPortrait"},     {61, 8, 0, 10, 2, u"dlgSkin"},
        {62, 10, 0, 12, 2, u"wzEraseSpot"},   {63, 8, 2, 10, 4, u"wzChangeShape"},
        {64, 10, 2, 12, 4, u"wzRemoveRedeye"},
        {70, 6, 6, 8, 8, u"wzVividColor"},    {80, 10, 4, 12, 6, u"wzObject"},
        {90, 10, 6, 12, 8, u"wzInstantFilter"},
    };
    return tiles;
}

Rect CWizardDlg::TileRect(int id, int w, int h)
{
    const int u = w / 12, v = h / 8;
    // The exposure and colour remedies stand in three staggered columns.
    switch (id) {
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
    return Rect();
}

CWizardDlg::CWizardDlg() = default;

CWizardDlg::~CWizardDlg() { CWizardDlg::Release(1); }

void CWizardDlg::Release(int flag)
{
    panel.Release(flag);
    CDialogSprite::Release(flag);
}

int CWizardDlg::OnInitDialog()
{
    CDialogControl* frame = GetDlgItem(kPanelFrame);
    if (!frame || !window) return 0;
    frame->visible = 0;
    if (!panel.Create(this, window, kPanelId, 2, frame->GetRect())) return 0;
    AddChild(&panel);
    if (!BuildTiles()) return 0;
    autoOpen = static_cast<int>(ReadRegistryDword(u"Editor", u"AutoWizard", 1, 1));
    BindValue(kAutoOpenCheck, &autoOpen, DataBinding::kUnsigned, 0, 0);
    UpdateData(0);
    if (Traced()) {
        // For the end-to-end tests: where each shown tile's centre lies in the dialog.
        const Rect p = panel.GetRect();
        for (const auto& item : panel.items)
            std::fprintf(stderr, "wizard: tile %d at %d %d\n", item->id, p.left + (item->rect.left + item->rect.right) / 2,
                         p.top + (item->rect.top + item->rect.bottom) / 2);
        if (CDialogControl* check = GetDlgItem(kAutoOpenCheck)) {
            const Rect r = check->GetRect();
            std::fprintf(stderr, "wizard: check at %d %d\n", r.left + 6, (r.top + r.bottom) / 2);
        }
        if (CDialogControl* close = GetDlgItem(2)) {
            const Rect r = close->GetRect();
            std::fprintf(stderr, "wizard: close at %d %d\n", (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        }
    }
    return 1;
}

bool CWizardDlg::BuildTiles()
{
    const Rect area = panel.GetRect();
    const int w = area.Width(), h = area.Height();
    toggledIds.clear();
    for (const WizardTile& t : Tiles()) {
        const Rect r = TileRect(t.id, w, h);
        const std::u16string text(UIText(t.textKey));
        const bool remedy = t.id % 10 != 0;
        // Each tile is a picture of its texts; remedies also tell their
        // name as a tooltip.
        if (!panel.AddItem(t.id, 1, nullptr, remedy ? text.c_str() : nullptr, nullptr, r.left, r.top, r.right,
                           r.bottom))
            return false;
        const int d = panel.density > 1 ? panel.density : 1;
        PixelBuffer8 picture, dense;
        if (!ComposeTile(t, r.Width(), r.Height(), 1, picture)) return false;
        if (d > 1 && !ComposeTile(t, r.Width(), r.Height(), d, dense)) return false;
        if (!panel.SetLastItemPicture(picture, r, d > 1 ? &dense : nullptr)) return false;
        if (t.id < 70) toggledIds.push_back(t.id);
        // A tile whose dialog is not in this program is greyed and takes no click.
        if (remedy || t.id >= 70)
            if (offered && !offered(t.id)) panel.EnableItem(t.id, false);
    }
    OpenCategory(0);
    return true;
}

void CWizardDlg::OpenCategory(int k)
{
    if (k > 0 && window) {
        if (PanelItem* tile = panel.FindItem(10 * k)) {
            Rect r = tile->rect;
            const Rect p = panel.GetRect();
            r = Rect(r.left + p.left, r.top + p.top, r.right + p.left, r.bottom + p.top);
            window->FadeOutRect(RectToWindow(r));
        }
    }
    for (int d : toggledIds) {
        bool visible = d / 10 == k;
        if (d % 10 == 0) visible = !visible;
        panel.ShowItem(d, visible);
    }
    openCategory = k;
    panel.InvalidateAll();
    if (Traced()) std::fprintf(stderr, "wizard: opened %d\n", k);
}

int CWizardDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_PANEL_CLICK && msg.senderSerial == panel.serial) {
        const int id = static_cast<int>(msg.wParam);
        if (IsProblem(id)) {
            OpenCategory(id / 10);
        } else {
            choice = id;
            UpdateData(1);
            result = 1;
        }
        return 1;
    }
    if (msg.id == SPM_CHECK_TOGGLE) {
        const CDialogControl* check = GetDlgItem(kAutoOpenCheck);
        if (check && msg.senderSerial != 0 && msg.senderSerial == check->serial) {
            UpdateData(1);
            WriteRegistryDword(u"Editor", u"AutoWizard", autoOpen ? 1u : 0u);
            return 1;
        }
    }
    return CDialogSprite::OnSpriteMessage(msg);
}

int RunWizardDialog(int* choice, const std::function<bool(int choice)>& offered)
{
    CWizardDlg dialog;
    dialog.offered = offered;
    if (!dialog.Create(CWizardDlg::kTemplateId)) return 0;
    const int result = dialog.DoModal();
    if (result == 1 && choice) *choice = dialog.choice;
    if (Traced()) {
        if (result == 1) std::fprintf(stderr, "wizard: chose %d\n", dialog.choice);
        else std::fprintf(stderr, "wizard: closed %d\n", result);
    }
    return result;
}
