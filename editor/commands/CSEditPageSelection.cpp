// The edit page's selection commands: select all, invert, deselect, and the
// radius commands feather, expand, shrink and border.  Every command that
// replaces the selection keeps the old one as the saved mask "Lastarea"
// first.  Selection changes are no history steps.
#include <cstring>
#include <optional>
#include <string>

#include "algorithms/base/MaskOperations.h"
#include "core/document/SavedMask.h"
#include "editor/page/CSEditPage.h"
#include "editor/commands/EditorCommandIds.h"
#include "ui/dialogs/TextPrompt.h"
#include "ui/skin/CUIResource.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/window/layers/WindowProgressRing.h"

namespace {

std::u16string TextOfKey(std::u16string_view key)
{
    const std::u16string_view text = UIText(key);
    return std::u16string(text.empty() ? key : text);
}

// The leading decimal digits of an answer (after an optional sign); 0 for
// text without digits.  Large values stop growing past the limits.
long LeadingNumber(const std::u16string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    long n = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) n = std::min(n * 10 + (text[i] - u'0'), 1000000L);
    return negative ? -n : n;
}

enum class RadiusOp { Feather, Expand, Shrink, Edge };

struct RadiusCommand {
    const char16_t* title;
    const char16_t* prompt;
    int limit;
};

RadiusCommand CommandOf(RadiusOp op)
{
    switch (op) {
    case RadiusOp::Feather: return {u"selfeather", u"radiusinpixel", 256};
    case RadiusOp::Expand: return {u"menuSelExpand", u"radiusinpixel32", 32};
    case RadiusOp::Shrink: return {u"menuSelShrink", u"radiusinpixel32", 32};
    case RadiusOp::Edge: break;
    }
    return {u"menuSelEdge", u"radiusinpixel32", 32};
}

}  // namespace

void CSEditPage::StoreLastArea()
{
    // Into the page's own document, whether or not the masks pane is made
    // yet; the pane then shows it.
    ::StoreSelectionAsMask(document, TextOfKey(u"Lastarea"));
    maskPage.RefreshList();
    maskPage.UpdateButtons();
}

void CSEditPage::ChangeSelection(int command)
{
    if (document.GetSelectionMask()) StoreLastArea();
    switch (command) {
    case CMD_SELECT_ALL: {
        CriticalLock hold(document.lock);
        if (document.selection.Create(document.width, document.height))
            std::memset(document.selection.pixels, 255, document.selection.size);
        break;
    }
    case CMD_SELECT_INVERT: {
        CriticalLock hold(document.lock);
        MaskBuffer8* mask = document.GetSelectionMask();
        if (!mask) return;  // nothing to invert: nothing changed
        for (size_t i = 0; i < mask->size; ++i) mask->pixels[i] = uint8_t(255 - mask->pixels[i]);
        break;
    }
    case CMD_SELECT_NONE: {
        CriticalLock hold(document.lock);
        document.selection.Free();
        break;
    }
    default: return;
    }
    document.changed = 1;
    maskPage.UpdateButtons();
}

namespace {

void RunRadiusCommand(CSEditPage& page, RadiusOp op)
{
    const RadiusCommand c = CommandOf(op);
    std::u16string answer;
    if (!PromptForText(answer, 4, TextOfKey(c.title), TextOfKey(c.prompt), -1, -1)) return;
    const long asked = LeadingNumber(answer);
    if (asked <= 0) return;  // no digits, 0, or a negative radius
    const int radius = static_cast<int>(std::min<long>(asked, c.limit));
    std::optional<WindowProgressRing> ring;
    if (page.window) {
        ring.emplace(*page.window);
        ring->BeginProgress();
    }
    MaskBuffer8 made;
    int ok;
    {
        CriticalLock hold(page.document.lock);
        const MaskBuffer8* selection = page.document.GetSelectionMask();
        switch (op) {
        case RadiusOp::Feather: ok = FeatherMask(radius * 0.5, selection, &made); break;
        case RadiusOp::Expand: ok = ExpandMask(selection, &made, radius); break;
        case RadiusOp::Shrink: ok = ShrinkMask(selection, &made, radius, true); break;
        case RadiusOp::Edge: ok = EdgeMask(selection, &made, radius); break;
        }
    }
    if (ok) {
        page.StoreLastArea();
        {
            CriticalLock hold(page.document.lock);
            if (made.HasPixels()) page.document.selection.CopyFrom(made);
            else page.document.selection.Free();  // nothing left selected
        }
        page.document.changed = 1;
        page.maskPage.UpdateButtons();
    }
    if (ring) ring->EndProgress();
}

}  // namespace

void CSEditPage::FeatherSelection() { RunRadiusCommand(*this, RadiusOp::Feather); }
void CSEditPage::ExpandSelection() { RunRadiusCommand(*this, RadiusOp::Expand); }
void CSEditPage::ShrinkSelection() { RunRadiusCommand(*this, RadiusOp::Shrink); }
void CSEditPage::EdgeSelection() { RunRadiusCommand(*this, RadiusOp::Edge); }

int CSEditPage::RunSelectionCommand(int command)
{
    switch (command) {
    case CMD_SELECT_ALL:
    case CMD_SELECT_INVERT:
    case CMD_SELECT_NONE: ChangeSelection(command); return 1;
    case CMD_SELECT_FEATHER: FeatherSelection(); return 1;
    case CMD_SELECT_EXPAND: ExpandSelection(); return 1;
    case CMD_SELECT_SHRINK: ShrinkSelection(); return 1;
    case CMD_SELECT_EDGE: EdgeSelection(); return 1;
    case CMD_SELECTION_TO_MASK: maskPage.AskAndStoreSelection(); return 1;
    default: return 0;
    }
}
