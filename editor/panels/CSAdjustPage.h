#pragma once
// The 180-px panel on the left of every edit page: a column of large
// category buttons ("menu", "transform", "exposure", "color", "enhancement")
// on a film-strip background.  A click on a category pops up that category's
// menu from the catalogue (editor/page/EditorMenus.h); the "menu" button pops up
// the editor's main menu, with the file, edit and help menus and every
// category as a sub-menu.  A chosen item reaches the edit page as
// SPM_MENU_COMMAND.  In plug-in mode only exposure, color and enhancement
// are offered.
#include <array>

#include "core/pixels/ImageList.h"
#include "core/pixels/PixelBuffer8.h"
#include "editor/page/EditorMenus.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/controls/COwnedMenu.h"
#include "ui/controls/CSMenu.h"
#include "ui/controls/CSTabPage.h"

class CSEditPage;

// The category buttons: a panel that lets the film show through around its
// buttons and lays each button on the film it covers, so icons and captions
// are blended over the picture the user sees.
class CCategoryPanel : public CPanelSprite {
public:
    // The film, nine-patched with these corners over the parent's size.
    void SetFilm(const PixelBuffer8* image, int cornerWidth, int cornerHeight);
    int Draw(uint32_t tick) override;
    void DrawItem(int index) override;
    void Release(int flag) override;
    // Copies the film by unit rects: stays at one pixel a unit.
    bool DrawsAtDeviceDensity() const override { return false; }

private:
    const PixelBuffer8* film_ = nullptr;
    int cornerWidth_ = 0, cornerHeight_ = 0;
    PixelBuffer8 under_;  // the film as the parent shows it
};

class CSAdjustPage : public CSTabPage {
public:
    static constexpr int kPanelId = 1;
    static constexpr int kMenuButtonId = 1001;
    static constexpr int kFilmCornerWidth = 80;
    static constexpr int kFilmCornerHeight = 68;
    static constexpr int kCategoryIconWidth = 80;
    static constexpr int kMenuIdBase = 100;
    // Rows left free under the buttons.
    static constexpr int kBottomMargin = 30;


    // Set by the edit page before Create.
    void Attach(CSEditPage* page) { owner = page; }

    void SetPosition(int x, int y, int width, int height) override;
    int OnCreate() override;
    int Draw(uint32_t tick) override;
    void Release(int flag) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;

    // Fills menu 0 with the main menu and pops it up at the menu button.
    void BuildEditorMainMenu();
    // Fills menu 0 with a category's menu and pops it up at its button.
    void ShowCategoryMenu(int category);
    // What the menus' rules read: the owner's document history, the
    // clipboard, the icons and the help menu of the main window.
    EditorMenuState MenuState() const;

    CCategoryPanel categoryPanel;
    PixelBuffer8 filmImage;
    ImageList categoryIcons;
    std::array<COwnedMenu, kEditorMenuPool> menus;
    CSEditPage* owner = nullptr;

private:
    int CreateCategoryButtons();
    // Pops menu 0 up at the top-right corner of a panel button.
    void PopupAtButton(int buttonId);
};
