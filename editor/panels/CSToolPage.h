#pragma once
// The tool palette in the edit page's right column: a button for every
// editing tool (three rows of five; the crop row is left out for a host
// program's image) and the no-tool button below them.  Selecting a tool
// asks the current one whether it is busy, finishes it and attaches the new
// one to the page's edit view.
#include <cstdint>
#include <functional>
#include <string_view>

#include "core/pixels/ImageList.h"
#include "core/pixels/PixelBuffer8.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/controls/CSTabPage.h"

class CSEditView;
class CTool;

class CSToolPage : public CSTabPage {
public:
    static constexpr int kPaletteId = 1;
    static constexpr int kPaletteWidth = 150;
    static constexpr int kPaletteHeight = 120;
    static constexpr int kButtonSide = 30;
    // Every so many drawn frames the page checks its buttons' states.
    static constexpr int kTimerFrames = 30;

    explicit CSToolPage(const char16_t* caption = nullptr) : CSTabPage(caption) {}

    // The view the palette's tools are attached to and the page's mode; set
    // before Create.
    void Attach(CSEditView* editView, int plugin)
    {
        view = editView;
        pluginMode = plugin;
    }

    int OnCreate() override;
    void SetPosition(int x, int y, int width, int height) override;
    // 0, or the busy value of the current tool that refused to be replaced.
    int SelectTool(CTool* tool);
    int OnSpriteMessage(const SpriteMessage& msg) override;
    int Draw(uint32_t tick) override;
    int AddToolButton(CTool* tool, int column, int row, int iconFrame = -1);
    // Free crop with exactly one layer; move and transform with a movable
    // active layer.
    void UpdateToolButtons();

    CPanelSprite palette;
    PixelBuffer8 noToolIcon;
    // The palette's icons at its density when it draws at device pixels: the
    // tool strip's frames in table order, then the no-tool icon (empty at one
    // pixel a unit).
    ImageList denseIcons;
    int frameCounter = 0;
    CSEditView* view = nullptr;
    int pluginMode = 0;
    // Asks a yes/no question by its text key (kEditAnswerYes, 6, for Yes):
    // an edition whose palette selects no tool asks "bvneed" on a click and
    // Yes opens the "productpage" link.  Unset: the click asks nothing.
    std::function<int(std::u16string_view key)> ask;
};
