#pragma once
// The program's own cursors: pictures of the skin ("cursor<id>.png") with
// their hot spots ("cursors.txt", one "id x y" a line), shown through the
// window system as image cursors.  The editing tools and the dialogs share
// them.
class CRenderWindow;

// The ids the skin draws: the tools' (138 .. 195), the dialogs' pick cursor
// (156), the curve editor's add-point cursor (163) and the eyedropper (164).
constexpr int kProgramCursorIds[] = {138, 145, 146, 147, 148, 149, 156, 163, 164, 188, 193, 194, 195};
// The pick cursor of the click-to-measure dialogs' before view.
constexpr int kPickCursor = 156;
// Where a click on the curve editor adds a point.
constexpr int kAddPointCursor = 163;
// The eyedropper of the curve and slider dialogs' pick buttons.
constexpr int kEyedropperCursor = 164;

// Shows the cursor; the arrow when the skin has no such cursor (or the id is
// not one of the program's).  1 when the program's cursor shows.
int ShowProgramCursor(CRenderWindow* window, int id);
