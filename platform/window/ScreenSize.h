#pragma once
// The size of the X screen, asked before the window system is opened (a
// connection of its own, closed again): for work that wants to know how much
// of a picture can show before any window exists.

// Width and height in pixels of the default screen of $DISPLAY; false (and
// both 0) when there is no display.  Call it from the main thread only, before
// other threads use the window system.
bool ScreenSizeBeforeWindow(int* width, int* height);
