#pragma once
// What an edit history needs of the program's window: the render lock while
// a step is replayed (the render thread never composes a half-restored
// document), the busy indicator while a step is written or several are
// replayed, and step names looked up in the current language's text table.
#include "core/history/EditHistory.h"

class CRenderWindow;

class WindowHistoryServices : public HistoryServices {
public:
    explicit WindowHistoryServices(CRenderWindow& window) : window_(window) {}
    void LockRender() override;
    void UnlockRender() override;
    void ShowBusy() override;
    void HideBusy() override;
    // The key's text in the current text table; the key itself when the
    // table has none.
    std::u16string LookupText(std::u16string_view key) override;

private:
    CRenderWindow& window_;
};
