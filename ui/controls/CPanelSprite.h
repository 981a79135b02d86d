#pragma once
// A flat panel of clickable items, each an icon and/or a caption in its own
// rectangle, with a hover glow, a checked state and a tooltip.  Presses,
// clicks and double-clicks are posted to the parent.
#include <memory>
#include <string_view>
#include <vector>

#include "core/pixels/PixelBuffer8.h"
#include "ui/sprites/CMessageSprite.h"

struct PanelItem {
    static constexpr size_t kCaptionUnits = 32;
    static constexpr size_t kTipUnits = 256;
    Rect rect;
    uint8_t kind = 1;  // 1 and 2 buttons, 3 a label
    char16_t caption[kCaptionUnits] = {};
    PixelBuffer8 icon;
    PixelBuffer8 captionImage;
    // What a panel drawing at a density above 1 shows: the owner's dense
    // icon (else `icon` enlarged) and the caption rasterised at the density.
    // `icon` and `captionImage` keep the layout in units.
    PixelBuffer8 denseIcon;
    PixelBuffer8 denseCaption;
    uint8_t wrapped = 0;  // the caption did not fit on one line
    char16_t tooltip[kTipUnits] = {};
    int32_t id = 0;
    uint8_t hoverLevel = 0;  // 0..128
    uint8_t enabled = 1;
    uint8_t checked = 0;
    uint8_t visible = 1;
};

// Where an item's icon and caption go inside its rectangle.
struct PanelPlacement {
    bool drawIcon = false, drawCaption = false;
    int iconX = 0, iconY = 0, captionX = 0, captionY = 0;
};
// layout: 0 automatic, 1 side by side only, 2 stacked only.  Pictures that do
// not fit the item are left out; a caption and icon that cannot be placed
// together lose the icon.
PanelPlacement PlacePanelItem(const Rect& item, int layout, int iconW, int iconH, int captionW, int captionH);

class CPanelSprite : public CMessageSprite {
public:
    static constexpr int kNoItemHovered = 1000;
    static constexpr int kHoverStep = 32;
    static constexpr int kFullHover = 128;

    CPanelSprite() { kind = SPK_INPUT | 1; }
    ~CPanelSprite() override;

    // 1 when added; 0 when the caption cannot be rendered or the icon not
    // copied (nothing is added).  `denseIcon`, when given, is what a panel
    // drawing at device pixels shows for the icon (density times its size).
    int AddItem(int id, int kind, const char16_t* caption, const char16_t* tooltip, const PixelBuffer8* icon,
                int left, int top, int right, int bottom, const PixelBuffer8* denseIcon = nullptr);
    // The first item with the id (and its index; the item count when none).
    PanelItem* FindItem(int id, int* index = nullptr);
    int SetItemIcon(int id, const PixelBuffer8& icon, const PixelBuffer8* denseIcon = nullptr);
    // A new caption for an item: its picture is rasterised again, at the
    // panel's density too, as AddItem does.  0 when there is no such item or
    // the caption cannot be rendered (the item then keeps its old one).
    int SetItemCaption(int id, std::u16string_view caption);
    void EnableItem(int id, bool enable);
    void CheckItem(int id, bool check);
    void ShowItem(int id, bool show);
    void UncheckAll();
    // Gives the most recently added item an icon of the rect's size less 2
    // px each way: the panel-item background with the picture centred on
    // it.  0 when there is no item or the icon cannot be made.
    // `densePicture`, when given, is the same picture drawn at the panel's
    // density (density times its size), shown at device pixels instead of
    // the picture enlarged.
    int SetLastItemPicture(const PixelBuffer8& picture, const Rect& rect, const PixelBuffer8* densePicture = nullptr);
    size_t ItemCount() const { return items.size(); }

    virtual void DrawItem(int index);
    int Draw(uint32_t tick) override;
    // At display scale 2 the panel draws at device pixels: captions
    // rasterised at twice the size, dense icons.  Item rects, hit tests and
    // the placement stay in units.
    bool DrawsAtDeviceDensity() const override { return true; }
    // Items added before the panel knew its window get their dense images.
    int OnCreate() override;
    void Release(int flag) override;
    int OnMouseMove(int x, int y, uint32_t flags) override;
    int OnLButtonDown(int x, int y, uint32_t flags) override;
    int OnLButtonUp(int x, int y, uint32_t flags) override;
    int OnLButtonDblClk(int x, int y, uint32_t flags) override;
    void OnCaptureReleased() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;

    std::vector<std::unique_ptr<PanelItem>> items;
    std::atomic<int> hovered{-1};
    std::atomic<int> pressed{-1};
    int lastPressed = -1;
    int gradient = 1;
    int layout = 0;

private:
    bool IsItem(int index) const { return index >= 0 && static_cast<size_t>(index) < items.size(); }
    // The item's dense caption and icon at the panel's density (nothing at
    // density 1); `givenIcon` replaces the enlarged icon.  1 or 0.
    int MakeDenseImages(PanelItem& item, const PixelBuffer8* givenIcon);
    void HideTip();
};

// The same panel under its own name: the large buttons of some dialogs.
class CMetroPanel : public CPanelSprite {};
