#pragma once
// Hands a web address or a file to the desktop's preferred program
// ("xdg-open"), started directly with the target as its one argument: no
// shell ever sees the text.
#include <string>

namespace desktop {

// 1 when the opener was started, 0 when it could not be.
int OpenWithDesktop(const std::string& target);

}  // namespace desktop
