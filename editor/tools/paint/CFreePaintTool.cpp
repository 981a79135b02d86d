/*
 * Paints one colour through the brush mask and lets the user choose it. The colour is read on
 * activation and written back on deactivation; in between PickColour may change it and BuildSwatch
 * shows it on the panel's button. During a stroke the base class calls ApplyStroke, which walks
 * the rows back into PaintRow and mixes the colour over layerBackup, so passing again over a spot
 * within one stroke does not add up.
 */
#include "editor/tools/paint/CFreePaintTool.h"

#include <algorithm>
#include <cstring>

#include "core/pixels/ColorTables.h"
#include "editor/page/CSEditPage.h"
#include "editor/page/CSEditView.h"
#include "editor/page/EditorDialogs.h"
#include "platform/files/Registry.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/skin/CUIResource.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

constexpr char16_t kColourSection[] = u"FreePaintTool";
constexpr const char16_t* kChannelNames[3] = {u"B", u"G", u"R"};

}  // namespace

int CFreePaintTool::CreateOptionsPanel(int id, const PixelBuffer8* toolIcon, const char16_t* toolTitle)
{
    if (!CPaintTool::CreateOptionsPanel(id, toolIcon, toolTitle)) return 0;
    const char16_t* tip = UIResource().Table().Lookup(u"toolSetcolor");
    // The base call above must have succeeded: it is what makes the panel this button goes on.
    return panel->AddItem(kColourItem, 1, nullptr, tip ? tip : u"toolSetcolor", nullptr, 120, 2, 155, 38);
}

int CFreePaintTool::Activate()
{
    const int accepted = CPaintTool::Activate();
    if (!accepted) return accepted;
    // The smaller of the stored number and 65535 is kept, so a larger one becomes a full channel
    // instead of being cut to its low 16 bits.
    for (int c = 0; c < 3; ++c)
        paintColour[size_t(c)] = uint16_t(std::min<uint32_t>(65535, ReadRegistryDword(kColourSection, kChannelNames[c], 65535, 1)));
    BuildSwatch();
    return 1;
}

void CFreePaintTool::Deactivate()
{
    CPaintTool::Deactivate();
    for (int c = 0; c < 3; ++c) WriteRegistryDword(kColourSection, kChannelNames[c], paintColour[size_t(c)]);
}

void CFreePaintTool::OnPanelMessage(const SpriteMessage& msg)
{
    if (msg.id == static_cast<int32_t>(SPM_PANEL_CLICK) && msg.wParam == kColourItem) PickColour();
    else CPaintTool::OnPanelMessage(msg);
}

void CFreePaintTool::PickColour()
{
    auto& picker = EditorDialogs().colorPicker;
    if (!picker) {
        if (CSEditPage* page = Page()) page->Log("Free paint: the colour picker is not there yet");
        return;
    }
    // Alpha starts at 65535 and serves as the answer: a picker that leaves 0 there has changed
    // nothing.
    std::array<uint16_t, 4> colour{paintColour[0], paintColour[1], paintColour[2], 65535};
    picker(colour);
    // The picker had the keyboard: the tool's keys come to the view again.
    if (view && view->window) view->window->SetFocusSprite(view, 0);
    if (colour[3] == 0) return;  // cancelled
    paintColour = {colour[0], colour[1], colour[2], 0};
    BuildSwatch();
}

void CFreePaintTool::BuildSwatch()
{
    if (!swatch.Create(kSwatchSide, kSwatchSide)) return;
    const uint16_t px16[4] = {paintColour[0], paintColour[1], paintColour[2], 65535};
    uint8_t px8[4];
    ConvertPixel16To8(px16, px8);
    px8[3] = 255;
    for (int y = 0; y < kSwatchSide; ++y)
        for (int x = 0; x < kSwatchSide; ++x) {
            const bool frame = x == 0 || y == 0 || x == kSwatchSide - 1 || y == kSwatchSide - 1;
            uint8_t* p = swatch.Row(y) + 4 * x;
            if (frame) {
                p[0] = p[1] = p[2] = 0xE6;
                p[3] = 255;
            } else {
                std::memcpy(p, px8, 4);
            }
        }
    // The raw pointer is used here only while optionsPanel still owns that very panel.
    if (panel && optionsPanel.get() == panel) {
        panel->SetItemIcon(kColourItem, swatch);
        panel->wholeDirty = 1;
    }
}

void CFreePaintTool::PaintPixel(const uint16_t* backup, const uint16_t* colour, int t, uint16_t* out)
{
    const uint32_t a = backup[3];
    if (a == 65535) {
        // A plain mix by coverage: t = 51 takes 204 parts backup and 51 parts colour, one fifth.
        for (int c = 0; c < 3; ++c) out[c] = uint16_t((uint32_t(backup[c]) * uint32_t(255 - t) + uint32_t(t) * colour[c]) / 255);
    } else {
        // The backup's colour counts by its own alpha: over a transparent
        // pixel only the paint colour remains.
        const uint64_t wb = uint64_t(255 - t) * a, wp = uint64_t(t) * 65535;
        // Zero only when both t and the backup's alpha are 0. The products below can pass 32 bits,
        // hence the 64-bit weights.
        const uint64_t sum = wb + wp;
        for (int c = 0; c < 3; ++c)
            out[c] = sum ? uint16_t((uint64_t(backup[c]) * wb + uint64_t(colour[c]) * wp) / sum) : backup[c];
    }
    // 257 stretches 0..255 to 0..65535: t = 128 gives 32896. Taking the larger value means
    // painting does not lower the layer's alpha.
    out[3] = uint16_t(std::max<uint32_t>(a, uint32_t(t) * 257));
}

void CFreePaintTool::ApplyStroke() { PaintSegmentRows(); }

void CFreePaintTool::PaintRow(const uint8_t* m, int ly, int x0, int x1, int lx0)
{
    const uint16_t* src = layerBackup.Row(ly);
    uint16_t* dst = targetImage->Row(ly);
    for (int x = x0; x < x1; ++x) {
        const int t = m[x];
        if (t == 0) continue;
        const size_t o = 4 * size_t(x - lx0);
        PaintPixel(src + o, paintColour.data(), t, dst + o);
    }
}

void CFreePaintTool::EndStroke() { RecordStrokeStep(u"hisFreePaint"); }

void CFreePaintTool::RecordLayerStep() { RecordWholeLayerStep(u"hisFreePaint"); }
