// The editor's selection commands: select all, invert, deselect, and the
// radius commands feather, expand, shrink and border.  Every command that
// replaces the selection keeps the old one as the saved mask "Lastarea"
// first.  Selection changes are no history steps.
#include "editor/commands/SelectionCommands.h"

#include <cstring>
#include <optional>
#include <string>

#include "algorithms/base/MaskOperations.h"
#include "core/document/CBVDoc.h"
#include "core/document/SavedMask.h"
#include "editor/commands/EditCommandContext.h"
#include "editor/commands/EditorCommandIds.h"
#include "ui/dialogs/TextPrompt.h"
#include "ui/skin/CUIResource.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/window/layers/WindowProgressRing.h"

namespace {

// Falls back to the key when the table has no text, so a prompt still gets a title and the saved
// mask still gets a name.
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
    // The index moves past either sign, but a minus alone sets the flag: "-5" gives -5 and "+5"
    // gives 5. A space after the sign ends the number, so "- 5" gives 0.
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    long n = 0;
    // Clamping at each digit keeps the product at 10000009 or less, which fits a 32-bit long
    // however many digits follow.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) n = std::min(n * 10 + (text[i] - u'0'), 1000000L);
    return negative ? -n : n;
}

// Selects both the prompt row in CommandOf and the mask function in RunRadiusCommand, so a new
// value needs a case in each.
enum class RadiusOp { Feather, Expand, Shrink, Edge };

struct RadiusCommand {
    const char16_t* title;
    const char16_t* prompt;
    // The largest radius used; a bigger answer is lowered to it, not refused, so 300 for feather
    // becomes 256.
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

void commands::StoreLastArea(const EditCommandContext& edit)
{
    // Into the page's own document, whether or not the masks pane is made
    // yet; the pane then shows it.
    StoreSelectionAsMask(edit.document, TextOfKey(u"Lastarea"));
    // Called after the mask is stored, so a pane that rereads the document finds it.
    if (edit.masksChanged) edit.masksChanged();
}

void commands::ChangeSelection(const EditCommandContext& edit, int command)
{
    CBVDoc& document = edit.document;
    // Has to come before the switch, because the cases overwrite or free the mask being kept.
    if (document.GetSelectionMask()) StoreLastArea(edit);
    switch (command) {
    case CMD_SELECT_ALL: {
        // The lock ends with the case's scope, so the selectionChanged callback below runs without
        // it.
        CriticalLock hold(document.lock);
        if (document.selection.Create(document.width, document.height))
            std::memset(document.selection.pixels, 255, document.selection.size);
        break;
    }
    case CMD_SELECT_INVERT: {
        CriticalLock hold(document.lock);
        MaskBuffer8* mask = document.GetSelectionMask();
        if (!mask) return;  // nothing to invert: nothing changed
        // Partial coverage is mirrored too: 200 becomes 55 and 0 becomes 255, so inverting twice
        // restores the mask.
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
    if (edit.selectionChanged) edit.selectionChanged();
}

namespace {

// Asks for the radius, builds the new mask in a separate buffer, then saves the old selection and
// swaps in the result. A cancelled prompt or a radius of 0 or below returns before the document is
// touched.
void RunRadiusCommand(const EditCommandContext& edit, RadiusOp op)
{
    const RadiusCommand c = CommandOf(op);
    std::u16string answer;
    if (!PromptForText(answer, 4, TextOfKey(c.title), TextOfKey(c.prompt), -1, -1)) return;
    const long asked = LeadingNumber(answer);
    if (asked <= 0) return;  // no digits, 0, or a negative radius
    // The limit is applied while the value is still a long; an answer of 1000000 for expand
    // becomes 32.
    const int radius = static_cast<int>(std::min<long>(asked, c.limit));
    std::optional<WindowProgressRing> ring;
    if (edit.window) {
        // From here to EndProgress there is no return, which keeps the begin and end calls paired;
        // a new early exit would have to end the ring as well.
        ring.emplace(*edit.window);
        ring->BeginProgress();
    }
    // Kept apart from the document's selection so that the old mask is still intact for
    // StoreLastArea, and remains in place if the operation fails.
    MaskBuffer8 made;
    int ok;
    {
        CriticalLock hold(edit.document.lock);
        const MaskBuffer8* selection = edit.document.GetSelectionMask();
        switch (op) {
        // Feather passes half the radius as a double, so 5 becomes 2.5; the other operations take
        // the whole number.
        case RadiusOp::Feather: ok = FeatherMask(radius * 0.5, selection, &made); break;
        case RadiusOp::Expand: ok = ExpandMask(selection, &made, radius); break;
        case RadiusOp::Shrink: ok = ShrinkMask(selection, &made, radius, true); break;
        case RadiusOp::Edge: ok = EdgeMask(selection, &made, radius); break;
        }
    }
    // On failure the selection, the saved mask and the changed flag all stay as they were.
    if (ok) {
        commands::StoreLastArea(edit);
        {
            CriticalLock hold(edit.document.lock);
            if (made.HasPixels()) edit.document.selection.CopyFrom(made);
            else edit.document.selection.Free();  // nothing left selected
        }
        edit.document.changed = 1;
        if (edit.selectionChanged) edit.selectionChanged();
    }
    if (ring) ring->EndProgress();
}

}  // namespace

void commands::FeatherSelection(const EditCommandContext& edit) { RunRadiusCommand(edit, RadiusOp::Feather); }
void commands::ExpandSelection(const EditCommandContext& edit) { RunRadiusCommand(edit, RadiusOp::Expand); }
void commands::ShrinkSelection(const EditCommandContext& edit) { RunRadiusCommand(edit, RadiusOp::Shrink); }
void commands::EdgeSelection(const EditCommandContext& edit) { RunRadiusCommand(edit, RadiusOp::Edge); }

// The result tells whether the id was recognised, not whether the selection changed: a cancelled
// radius prompt still gives 1.
int commands::RunSelectionCommand(const EditCommandContext& edit, int command)
{
    switch (command) {
    case CMD_SELECT_ALL:
    case CMD_SELECT_INVERT:
    case CMD_SELECT_NONE: ChangeSelection(edit, command); return 1;
    case CMD_SELECT_FEATHER: FeatherSelection(edit); return 1;
    case CMD_SELECT_EXPAND: ExpandSelection(edit); return 1;
    case CMD_SELECT_SHRINK: ShrinkSelection(edit); return 1;
    case CMD_SELECT_EDGE: EdgeSelection(edit); return 1;
    default: return 0;
    }
}
