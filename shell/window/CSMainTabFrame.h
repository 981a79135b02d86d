#pragma once
// The strip of tabs across the top of the main window: the album page first,
// one tab per photo open in the editor after it.  A "Go Album" button shows
// when the album tab is scrolled out of view, a small close button over the
// hovered editor tab, the editor page's thumbnail as a tip, and image files
// dropped on the strip open in the editor.
#include <string>
#include <vector>

#include "ui/controls/CSButton.h"
#include "ui/controls/CSTabFrame.h"

class CBVDoc;

// Page kind bits the strip reads (editor pages: kEditorPageKind).
constexpr int kAlbumPageKind = 0xC000;

// What the strip asks of the main window.
// Posted to the main tab frame from any thread: the owner rewrites the
// crash-recovery file (a page's first step has been written).
constexpr int32_t SPM_STATUS_FILE_DUE = 23101;
// Posted to the main tab frame from the threads decoding the photo named on
// the command line: wParam says what is ready (StartupPhoto::kPreviewReady,
// kDocumentReady) or that no reduced picture comes (kNoPreview); the owner
// shows or opens it.
constexpr int32_t SPM_STARTUP_PHOTO = 23102;

class MainTabOwner {
public:
    virtual ~MainTabOwner() = default;
    // Closes a page (asking to save); 1 when it was closed.
    virtual int ClosePage(CSTabPage* page) = 0;
    // Rewrites the crash-recovery file after a page closed.
    virtual void WriteStatusFile() {}
    // Part of the photo named on the command line is ready (SPM_STARTUP_PHOTO).
    virtual void StartupPhotoReady(int /*what*/) {}
    // Opens a photo in the editor: copy mode 0 loads the file at the path
    // (reusing a page that shows it), 1 copies the document into a new page,
    // 2 does the same for crash recovery.  Start mode 0 lets the film dialog
    // or the wizard follow; 1 and 2 post their start commands to the page.
    virtual int OpenInEditor(const std::u16string& path, int copyMode, const CBVDoc* document, int startMode) = 0;
};

class CSMainTabFrame : public CSTabFrame {
public:
    static constexpr int kGoAlbumId = 10;
    static constexpr int kCloseId = 11;

    CSMainTabFrame() = default;
    ~CSMainTabFrame() override;

    int Create(CSprite* parent, CRenderWindow* window, int id, int left, int top, int right, int bottom,
               int z) override;
    const PixelBuffer8& GetBackgroundImage() override;
    // The background at the frame's density: the strip's own 2x image (the
    // tab frame asks for it when it draws at device pixels).
    const PixelBuffer8& GetDenseBackgroundImage() override;
    void SetPosition(int x, int y, int width, int height) override;
    int OnCreate() override;
    int NeedsCompose(const Rect& r) override;
    void Release(int flag) override;
    int OnMouseMove(int x, int y, uint32_t flags) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    int OnDragQuery(int x, int y) override;
    int OnDropFiles(int x, int y, const std::vector<std::u16string>& files) override;
    int SelectPage(CSTabPage* page, int force) override;
    void GetTabSpan(int index, int* left, int* right) override;
    void UpdateScrollArrows() override;

    void RemovePage(CSTabPage* page);
    void HideGoAlbumButton();

    MainTabOwner* owner = nullptr;
    PixelBuffer8 frameImage;       // a pixel a unit
    PixelBuffer8 denseFrameImage;  // at the frame's density, when above 1
    CSButton goAlbumButton;
    CSButton closeButton;
    int goAlbumEnabled = 1;
};
