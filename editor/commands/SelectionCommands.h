#pragma once
// The editor's selection commands: select all, invert, deselect, and the
// radius commands feather, expand, shrink and border.  Each works on what an
// EditCommandContext names; the page runs them with its own.
struct EditCommandContext;

namespace commands {
// 16001 select all, 16002 invert, 16003 deselect.  The selection they
// replace is kept as "Lastarea".
void ChangeSelection(const EditCommandContext& edit, int command);
// Ask a radius and feather (up to 256), expand, shrink or keep the border
// band (up to 32) of the selection.  An answer without digits, of 0 or
// below does nothing.
void FeatherSelection(const EditCommandContext& edit);
void ExpandSelection(const EditCommandContext& edit);
void ShrinkSelection(const EditCommandContext& edit);
void EdgeSelection(const EditCommandContext& edit);
// Routes a selection command id; 1 when it is one of the above.
int RunSelectionCommand(const EditCommandContext& edit, int command);
// The selection kept as the saved mask "Lastarea".
void StoreLastArea(const EditCommandContext& edit);
}  // namespace commands
