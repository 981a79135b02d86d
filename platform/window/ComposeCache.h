#pragma once
// The compose table of the X input method, kept between starts.
//
// Opening the window system opens X's input method, which reads and parses
// the locale's compose file (thousands of lines) at every start: most of
// SDL's opening.  libX11 keeps the parsed table in a cache folder when
// one is named in XCOMPOSECACHE and belongs to the user, and reads it back
// at later starts instead.  Called at the start of main, before any thread
// exists (it sets the environment).
#include <string>

// Names <cache folder>/compose (0700, made when missing) in XCOMPOSECACHE
// unless the user named a folder already or there is no display to open.
// The folder named, or "" when nothing was set.
std::string UseComposeCache();
