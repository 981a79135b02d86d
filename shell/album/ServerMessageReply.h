#pragma once
// The update server's news as the album page's tool bar shows it: the
// server thread decodes it (shell/window/CServerThread.h, DecodeMessageReply)
// and the album page keeps the last one for its message item.
#include <string>

struct ServerMessageReply {
    std::u16string shortText;  // the item's tip: at most 63 units
    std::u16string message;    // at most 511 units
    std::u16string link;       // at most 255 units
    bool Empty() const { return shortText.empty() && message.empty() && link.empty(); }
};
