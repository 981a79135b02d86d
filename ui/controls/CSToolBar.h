#pragma once
// A row (or column) of square icon buttons.  A click on a button goes to the
// bar's input parent as SPM_COMMAND with (bar id << 16) + button id.
#include <vector>

#include "core/pixels/ImageList.h"
#include "ui/sprites/CMessageSprite.h"
#include "ui/controls/CSButton.h"

struct ToolBarItem {
    static constexpr size_t kCaptionUnits = 16;
    static constexpr size_t kTipUnits = 128;
    int iconIndex = 0;  // the button's id is iconIndex + 1
    char16_t caption[kCaptionUnits] = {};  // always empty
    char16_t tip[kTipUnits] = {};
    int gapBefore = 0;
    int toggle = 0;
    CSButton* button = nullptr;  // made by Build, owned as a child of the bar
};

class CSToolBar : public CMessageSprite {
public:
    static constexpr int kMaxItems = 32;
    static constexpr int kIconWidth = 28;
    static constexpr int kGap = 10;

    CSToolBar() { kind = SPK_INPUT | 1; }

    // Appends an item unless the bar is full.  The second and fourth
    // arguments are not used.
    void AddItem(int iconIndex, int unused, const char16_t* tip, int unusedToo, int gapBefore);
    // Loads the icon strip and makes a button for every item without one.
    // 1, or 0 when the icons or a button cannot be made.
    int Build();
    // The length the items want: 30 px a button, 40 with a gap before it.
    int GetPreferredLength() const;
    void SetPosition(int x, int y, int width, int height) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void Release(int flag) override;
    // At display scale 2 the bar and its buttons draw at device pixels: the
    // icons come from the strip of the bar's density (the 2x file, else the
    // 1x cells enlarged).
    bool DrawsAtDeviceDensity() const override { return true; }

    ImageList icons;
    ImageList denseIcons;  // at the bar's density when above 1
    std::vector<ToolBarItem> items;
    int length = 0;
};
