#pragma once
// The batch print (template 185): copies of many photos on as few pages as
// the layout allows.  The printer is chosen before the dialog is made; each
// photo then gets copies of a named size (papersize.set) or of a custom
// size in inches, "dlgAutoArrange" lays them out on pages (BatchPageLayout),
// the preview glides along the pages, and "dlgPrint" prepares every copy at
// 300 pixels an inch on the algorithm thread (CPrintPrepare) and prints the
// pages.  The dialog ends with 1 only when every page went out.
//
// Copies are named by photo and copy index.  Any change of photos or
// copies clears the layout under the dialog's lock (the render thread draws
// it), so printing waits for a new arrangement.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/print/CPrintManage.h"
#include "core/pixels/ImageList.h"
#include "core/pixels/PixelBuffer8.h"
#include "output/print/BatchPageLayout.h"
#include "output/print/CPrintPrepare.h"
#include "output/print/PaperSizeList.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/controls/CSMenu.h"
#include "ui/dialogs/CAlgorithmDialog.h"

class CFlatSimpleList;
class CSEditSprite;
class CSprite;

struct PrintCopy {
    int32_t presetIndex = -1;  // -1: a custom size
    double width = 0;          // inches
    double height = 0;
};

struct BatchPrintPhoto {
    static constexpr size_t kNameUnits = 256;
    std::u16string path;
    std::u16string name;  // the base name without extension
    std::vector<PrintCopy> copies;
    PixelBuffer8 preview;
    std::unique_ptr<PixelBuffer8> icon;  // 22 x 22
};

struct PhotoListRow {
    int kind = 1;          // 1 photo, 0 copies
    int presetIndex = -1;  // -1 for a custom copy row and photo rows
    int photo = 0;
    double width = 0, height = 0;
};

class CBatchPrintDlg : public CAlgorithmDialog {
public:
    static constexpr int kTemplateId = 185;
    static constexpr int kWidthEdit = 1001;
    static constexpr int kHeightEdit = 1002;
    static constexpr int kSizeList = 1004;
    static constexpr int kPreview = 1099;
    static constexpr int kPanelPlace = 1121;
    static constexpr int kArrange = 1193;
    static constexpr int kCropButton = 1194;
    static constexpr int kPhotoList = 1195;
    static constexpr int kPreviousPage = 1196;
    static constexpr int kNextPage = 1197;
    static constexpr int kPageRange = 1198;
    static constexpr int kPanelId = 9990;
    static constexpr int kMenuId = 201;
    enum PanelItemId { kAddPhoto = 201, kRemoveRow, kAddCopy, kAddCopyAll, kSaveSize, kDeleteSize, kAddFullCopy };
    // Per photo, copies of at most this many different presets are counted.
    static constexpr int kMaxCountedPresets = 512;

    CBatchPrintDlg();
    ~CBatchPrintDlg() override;

    // Refuses RAW and unknown files and photos without a preview; 1 added.
    int AddPhoto(const std::u16string& path, int previewSize = 120);

    int OnInitDialog() override;
    void SetInitialFocus() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void OnOK() override;
    void OnCancel() override;
    void OnAlgorithmDone(int code, intptr_t result) override;
    int Draw(uint32_t tick) override;
    void Release(int flag) override;

    void FillSizeList();
    void FillPhotoList();
    void UpdateControls();
    // all: every photo; otherwise the selected row's photo.
    void AddCopies(bool all);
    void RemoveRow();
    void AddPhotos();
    void SaveSizePreset();
    void DeleteSizePreset();
    // Writes the paper sizes; a failed write is told with the file and reason.
    void SaveSizes();
    void AddFullCopy();
    void ShowCropMenu();
    void AutoArrange();
    void ShowPage(int first);
    // Empties the layout (photos or copies changed).
    void ClearLayout();
    // Prints the arranged pages; true when every page went out.
    bool PrintPages();

    std::vector<std::unique_ptr<BatchPrintPhoto>> photos;
    std::vector<PhotoListRow> rows;
    PaperSizeList sizes;
    std::vector<int> sizeRows;  // preset index of each size-list row (-1: custom)
    int cropMethod = kFitSmart;
    int copyCount = 0;
    CPrintManage printer;
    double pageInchesW = 0, pageInchesH = 0;
    int32_t pageUnitsW = 0, pageUnitsH = 0;
    int pagesPerView = 1;
    // Read by the render thread's drawing.
    std::atomic<int> firstPage{0};
    std::atomic<int> state{0};  // 0 editing, 1 preparing, 2 printing
    CPrintPrepare prepare;

private:
    struct PreviewCopy {
        int page = 0;
        Rect box;  // pixels from the page's corner, at the dialog's density
        PixelBuffer8 image;
    };
    bool IsFrom(const SpriteMessage& msg, int controlId);
    void EnableControl(int id, bool enable);
    int SelectedSizeRow();
    int SelectedPhotoRow();
    bool CustomSize(double* w, double* h);
    bool FitsPage(double w, double h) const;
    void BuildPreviewCopies();
    void DrawPages();
    void Trace(const std::string& line);
    void TraceControls();

    CPanelSprite panel_;
    CSMenu menu_;
    ImageList icons_;
    CFlatSimpleList* sizeList_ = nullptr;
    CFlatSimpleList* photoList_ = nullptr;
    CSEditSprite* widthEdit_ = nullptr;
    CSEditSprite* heightEdit_ = nullptr;
    Rect previewRect_;
    int pageWidthPx_ = 0, pageHeightPx_ = 0;  // units of the dialog
    double scale_ = 0;                        // dialog units a tenth of a millimetre
    // Guarded by the dialog's lock (drawn by the render thread).
    PageLayout layout_;
    std::vector<PreviewCopy> previewCopies_;
    int pageCount_ = 0;
    double shownPage_ = 0;
    int printingPage_ = -1;
    int previewDensity_ = 1;
    // Row icons the tree may still draw: kept until the dialog ends.
    std::vector<std::unique_ptr<PixelBuffer8>> retiredIcons_;
};

// The album's batch print: the printer is chosen, the photos added (RAW and
// unreadable ones left out), then the dialog runs.  What DoModal returned
// (1 printed), 0 when no photo could be added or no printer was chosen, -1
// when the dialog could not be made.
int RunBatchPrintDialog(CSprite* parent, std::vector<std::u16string>& paths);
