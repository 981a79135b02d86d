#pragma once
// One photo open in the editor: a tab page that owns the photo's document,
// its metadata and its edit history.  While its tab is hidden the document
// lives in a private swap file and its pixels are freed; it comes back when
// the tab is shown again.  Before the page closes it asks to save unsaved
// steps.  The edit view sits between the 180-px adjust panel on the left and
// the 200-px column of side panes on the right.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/CBVDoc.h"
#include "core/EditHistory.h"
#include "core/PhotoMetadata.h"
#include "core/PixelBuffer16.h"
#include "core/PixelBuffer8.h"
#include "editor/CSEditView.h"
#include "editor/CSToolPage.h"
#include "ui/controls/CSTabPage.h"
#include "ui/views/CSVerticalFrames.h"

class CSEditPage;

// Answers of a yes/no question.
constexpr int kEditAnswerYes = 6;
constexpr int kEditAnswerNo = 7;

// What the page needs of the program around it; every member is optional.
struct EditPageServices {
    // Handed to the page's history (render lock, busy indicator, texts).
    HistoryServices* history = nullptr;
    // A new private, uniquely named temporary file for the page's swap,
    // deleted at the end of the run; "" when none can be had.
    std::function<std::u16string()> makeSwapFile;
    // Asks a yes/no question by its text key: kEditAnswerYes, kEditAnswerNo,
    // or 0 when no question could be asked.
    std::function<int(std::u16string_view key)> ask;
    // Shows a message by its text key.
    std::function<void(std::u16string_view key)> tell;
    // The save dialog; 1 when the document was saved (the page then marks
    // the current step as saved).
    std::function<int(CSEditPage& page)> save;
    // Hands the flattened image back to the host program (plug-in mode)
    // and ends the program; 0 when it could not be written (the program
    // runs on and has said why).
    std::function<int(const PixelBuffer16& image)> writePluginImage;
    // The page the main window shows now, when it is an editor page.
    std::function<CSEditPage*()> shownPage;
};

class CSEditPage : public CSTabPage {
public:
    static constexpr int kViewId = 1;
    static constexpr int kAdjustPageId = 2;
    static constexpr int kRightColumnId = 3;
    static constexpr int kLeftPanelWidth = 180;
    static constexpr int kRightColumnWidth = 200;

    explicit CSEditPage(const char16_t* caption, EditPageServices services = {});
    ~CSEditPage() override;

    int Create(CSprite* parent, CRenderWindow* window, int id, int left, int top, int right, int bottom,
               int z) override;
    int OnCreate() override;
    void SetPosition(int x, int y, int width, int height) override;
    int Draw(uint32_t tick) override;
    void Release(int flag) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    // The editor's Ctrl shortcuts (registered as the window's hot keys).
    int OnKeyDown(uint32_t key, int repeat, uint32_t flags) override;
    // Hot keys reach only pages that could take the focus.
    int CanFocus() override { return 1; }
    int WantsFocusFrame() override { return 0; }
    // Swap out: the document goes to the swap file and its pixels are
    // freed.  When the file cannot be written the document stays in memory.
    void OnDeactivate() override;
    // Swap in; 0 (the tab switch is refused) when the file cannot be read.
    int OnActivate() override;
    const PixelBuffer8* ThumbnailImage() override;

    // 1 when the page may close: nothing is unsaved, the user saved, or the
    // user answered No.  0 keeps the page.  A plug-in page asks
    // "pluginapplyask" instead, and Yes hands the image back.
    int QueryClose();
    // Plug-in mode: hands the whole document, flattened over opaque black,
    // back to the host program, which ends the program.  A flatten or a
    // write that fails says "unexpect" and returns 0; the page stays.
    int ReturnPluginImage();
    // True when the current step is not the one last saved.
    bool HasUnsavedSteps() const;
    // The save dialog stored the current state.
    void MarkSaved();
    // Selects no tool on the page's palette.
    void DeselectTool() { toolPage.SelectTool(nullptr); }
    // The history list follows the history (nothing to do until it exists).
    void RefreshHistoryPanel() {}
    // The editing wizard and the film dialog (nothing until they exist).
    void RunWizard() {}
    void RunFilmDialog() {}
    // Composes the document again into the view and the tab tip.
    void RefreshView();
    // The save dialog; the current step counts as saved when it saved.
    void RunSave();
    // Ctrl+A, D, I, C, V, Z, Y and Ctrl+Shift+F2 with the render window.
    void RegisterHotKeys();
    // A tool is current in the view.
    bool HasTool() const { return view.hasTool != 0; }
    bool SwappedOut() const { return swappedOut_; }

    CBVDoc document;
    PhotoMetadata metadata;
    EditHistory history;
    CSEditView view;
    CSVerticalFrames rightColumn;
    CSTabPage adjustPage;
    CSTabPage historyPage;
    CSTabPage layerPage;
    CSTabPage maskPage;
    CSToolPage toolPage;
    // 1 when the program serves a host program as an image filter.
    int pluginMode = 0;
    // The step last saved; 0 until a save: the opening step counts as saved.
    uint64_t savedStepSerial = 0;
    std::u16string swapFilePath;
    EditPageServices services;

private:
    // Creates a side pane with the text of a key as its caption.
    int AddPane(CSTabPage& pane, const char16_t* captionKey, int priority, int height);
    bool swappedOut_ = false;
};
