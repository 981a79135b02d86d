#pragma once
// Dragging files out of our window to other programs on X11 (the XDND
// protocol, version 5).  The window is the drag source: while the button is
// held the pointer is grabbed, the XDND-aware window under it is told where
// the files are, and on release it fetches them through the XdndSelection
// selection as "text/uri-list" (file:// URIs) or "text/plain" (paths).
//
// Whatever the target does with the files is its own business: a move means
// the target moved them; the source never deletes or changes a file.
#include <string>
#include <vector>

namespace xdnd {

// The paths themselves, one a line ("\n" between them).
std::string PlainPathList(const std::vector<std::string>& paths);

// The types offered, best first.
const std::vector<std::string>& OfferedTypes();
// The bytes served for a requested type ("text/uri-list" is the clipboard's
// EncodeUriList); false for a type not offered.
bool DataForType(const std::string& type, const std::vector<std::string>& paths, std::string* out);

// Action names of the protocol.
inline constexpr const char* kActionCopy = "XdndActionCopy";
inline constexpr const char* kActionMove = "XdndActionMove";

// The action asked of the target: copy when allowed (move with Shift held,
// when allowed), else move; empty when `effects` allows neither.
std::string RequestedAction(int effects, bool shiftHeld);
// The FileDragEffect::k* effect of the action a target took;
// kNone for an action that was not allowed or is unknown.
int EffectOfAction(const std::string& action, int effects);

// Runs the drag from `window` on the X display `display` (an Xlib Display*)
// until the button is released, Esc is pressed or a time limit passes.
// Returns the effect the target took (FileDragEffect::k*), or
// kUnsupported when the drag could not start (no pointer grab).
// Events of other kinds are left in the display's queue for their owner; the
// button release that ends the drag is put back so the owner sees it too.
int RunDrag(void* display, unsigned long window, const std::vector<std::string>& paths, int effects);

}  // namespace xdnd
