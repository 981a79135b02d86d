#pragma once
// The program's own cursors for the editing tools: pictures of the skin
// ("cursor<id>.png") with their hot spots ("cursors.txt", one "id x y" a
// line), shown through the window system as image cursors.
class CRenderWindow;

// Shown while a tool draws its own cursor sprite.
constexpr int kToolDrawsCursor = 138;
// The ids the skin draws.
constexpr int kProgramCursorIds[] = {138, 145, 146, 147, 148, 149, 188, 193, 194, 195};

// Shows the cursor; the arrow when the skin has no such cursor (or the id is
// not one of the program's).  1 when the program's cursor shows.
int ShowProgramCursor(CRenderWindow* window, int id);
