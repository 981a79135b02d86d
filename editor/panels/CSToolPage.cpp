#include "editor/panels/CSToolPage.h"

#include "core/document/CBVDoc.h"
#include "core/edition/Edition.h"
#include "core/pixels/ImageList.h"
#include "editor/page/CSEditView.h"
#include "editor/page/EditorDialogs.h"
#include "editor/tools/base/CTool.h"
#include "platform/system/ExternalLink.h"
#include "ui/skin/CUIResource.h"

int CSToolPage::OnCreate()
{
    const CUIPainter& painter = UIResource().Painter();
    ImageList loaded;
    if (!loaded.AppendFile(painter.GetSkinPath(u"no.png"))) return 0;
    // A high-density skin comes down to the palette's logical pixels.
    if (painter.SkinScale() != 1 && !loaded.ResizeRange(loaded.Get(0)->width / painter.SkinScale(), 0, 1)) return 0;
    noToolIcon = std::move(*loaded.Get(0));
    if (!palette.Create(this, window, kPaletteId, 3, Rect(0, 0, kPaletteWidth, kPaletteHeight))) return 0;
    AddChild(&palette);
    denseIcons.Clear();
    if (palette.density > 1) {
        PixelBuffer8 denseNoTool;
        if (!painter.LoadSkinStrip(denseIcons, u"toolbar.png", kToolIconFrame, palette.density) ||
            !painter.LoadSkinImage(denseNoTool, u"no.png", palette.density) ||
            denseNoTool.width != noToolIcon.width * palette.density || !denseIcons.AppendCopy(denseNoTool))
            denseIcons.Clear();  // the palette enlarges the unit icons instead
    }
    const PixelBuffer8* denseNoToolIcon = denseIcons.Count() ? denseIcons.Get(denseIcons.Count() - 1) : nullptr;
    // An edition whose palette only points at the full program gives the
    // no-tool button no tip and keeps the whole third row but its crops in
    // plug-in mode.
    const bool selects = CurrentEdition().PaletteSelectsTools();
    const char16_t* tip = UIResource().Table().Lookup(u"notool");
    const char16_t* noToolTip = !selects ? nullptr : tip ? tip : u"notool";
    if (!palette.AddItem(kNoToolId, 1, nullptr, noToolTip, &noToolIcon, 0, 90, 30, 120, denseNoToolIcon)) return 0;
    palette.EnableItem(kNoToolId, false);
    // The program built the tools at its start; a page made without that
    // (a test's) gets them now, without icons until CreateTools.
    ConstructToolObjects();
    for (const ToolEntry& e : kToolTable) {
        // The crop row needs the whole document: not for a host program's image.
        if (e.row == 2 && pluginMode && (selects || e.id == kToolCrop || e.id == kToolFreeCrop)) continue;
        if (!AddToolButton(ToolById(e.id), e.column, e.row, e.iconFrame)) return 0;
    }
    // The colour range is only its dialog.
    if (!EditorDialogs().colorRange) palette.EnableItem(kToolColorRange, false);
    frameCounter = 0;
    return 1;
}

int CSToolPage::AddToolButton(CTool* tool, int column, int row, int iconFrame)
{
    if (!tool) return 0;
    // The no-tool icon is the dense list's last entry, never a tool's.
    const PixelBuffer8* dense =
        iconFrame >= 0 && iconFrame < denseIcons.Count() - 1 ? denseIcons.Get(iconFrame) : nullptr;
    return palette.AddItem(tool->toolId, 2, nullptr, tool->title, tool->icon, column * kButtonSide,
                           row * kButtonSide, column * kButtonSide + kButtonSide, row * kButtonSide + kButtonSide,
                           dense);
}

void CSToolPage::SetPosition(int x, int y, int width, int height)
{
    CSTabPage::SetPosition(x, y, width, height);
    if (palette.window) palette.SetPosition(0, 0, kPaletteWidth, kPaletteHeight);
}

int CSToolPage::SelectTool(CTool* tool)
{
    if (!view) return 0;
    for (;;) {
        if (CTool* current = view->CurrentTool()) {
            if (const int refused = current->IsBusy()) return refused;
            if (current->GetKind() > 9999) current->Deactivate();
        }
        view->SetTool(tool);
        palette.UncheckAll();
        if (!tool) break;
        if (tool->Activate()) {
            palette.CheckItem(tool->toolId, true);
            palette.EnableItem(kNoToolId, true);
            palette.wholeDirty = 1;
            view->PlaceSelectionToolbar();
            return 0;
        }
        tool = nullptr;  // refused: no tool, the refusing one finished first
    }
    PanelItem* none = palette.FindItem(kNoToolId);
    if (none && none->enabled) {
        palette.EnableItem(kNoToolId, false);
        palette.wholeDirty = 1;
    }
    view->PlaceSelectionToolbar();
    return 0;
}

int CSToolPage::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_PANEL_CLICK && msg.sender == &palette && !CurrentEdition().PaletteSelectsTools()) {
        // The reduced edition's palette selects nothing: it points at the
        // full program.  The tool and the document stay as they were.
        if (ask && ask(u"bvneed") == 6) {
            const std::u16string_view link = UIText(u"productpage");
            if (!link.empty()) desktop::OpenExternalLink(link, desktop::LinkKind::Web);
        }
    } else if (msg.id == SPM_DIALOG_TIMER && !CurrentEdition().PaletteSelectsTools()) {
        // Its buttons keep the states they were created with.
        return 1;
    } else if (msg.id == SPM_PANEL_CLICK && msg.sender == &palette) {
        const int id = static_cast<int>(msg.wParam);
        if (id == kNoToolId) {
            SelectTool(nullptr);
            return 1;
        }
        if (id == kToolColorRange) {
            // The colour range opens its dialog and is never left selected.
            if (CTool* range = ToolById(kToolColorRange)) {
                range->view = view;
                range->Activate();
            }
            SelectTool(nullptr);
            return 1;
        }
        if (CTool* tool = ToolById(id)) {
            SelectTool(tool);
            return 1;
        }
    } else if (msg.id == SPM_DIALOG_TIMER) {
        UpdateToolButtons();
        return 1;
    }
    return CSTabPage::OnSpriteMessage(msg);
}

void CSToolPage::UpdateToolButtons()
{
    CBVDoc* doc = view ? view->Document() : nullptr;
    if (!doc) return;
    bool oneLayer, movable;
    {
        CriticalLock d(doc->lock);
        oneLayer = doc->LayerCount() == 1;
        const CBVLayer* active = doc->GetActiveLayer();
        movable = active && active->movable;
    }
    bool changed = false;
    auto set = [&](int id, bool enable) {
        PanelItem* item = palette.FindItem(id);
        if (!item || (item->enabled != 0) == enable) return;
        palette.EnableItem(id, enable);
        changed = true;
    };
    set(kToolFreeCrop, oneLayer);
    set(kToolMove, movable);
    set(kToolTrans, movable);
    set(kToolColorRange, static_cast<bool>(EditorDialogs().colorRange));
    if (changed) palette.wholeDirty = 1;
}

int CSToolPage::Draw(uint32_t)
{
    if (++frameCounter % kTimerFrames == 0) PostSpriteMessage(SPM_DIALOG_TIMER, kTimerFrames, 0, this);
    return 0;
}
