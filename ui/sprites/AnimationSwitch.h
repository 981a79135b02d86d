#pragma once
// The toolkit's animation switch: every fade, slide and turn plays only while
// it is 1 (the main window sets it from the user's settings).
#include <atomic>

inline std::atomic<int> g_animationOn{1};
