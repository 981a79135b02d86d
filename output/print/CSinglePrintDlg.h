#pragma once
// The single print (template 184): the current photo on one sheet.  The
// printer is chosen first (CPrintManage::SelectPrinter, the printer
// chooser); the dialog then shows the printable area with the photo on it
// and sets the print size in inches (the photo's aspect kept, never beyond
// the printable area) and the alignment.  OK resamples the photo to 300
// pixels an inch and prints it; the dialog ends with 1 only when the page
// went to the queue or the file, and stays open with "unexpect" otherwise.
//
// Opened by RunSinglePrintDialog, which app/ registers as the editor's print
// dialog.
#include <atomic>

#include "core/print/CPrintManage.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "output/print/PrintLayout.h"
#include "ui/controls/COwnedMenu.h"
#include "ui/controls/CSMenu.h"
#include "ui/dialogs/CDialogSprite.h"

class CSEditSprite;
class ProgressOwner;

class CSinglePrintDlg : public CDialogSprite {
public:
    static constexpr int kTemplateId = 184;
    static constexpr int kWidthEdit = 1001;
    static constexpr int kHeightEdit = 1002;
    static constexpr int kPreview = 1099;
    static constexpr int kHorizontalButton = 1192;
    static constexpr int kVerticalButton = 1193;
    static constexpr int kMenuId = 9990;
    static constexpr int kMenuLeft = 200;    // 200..202 left, centre, right
    static constexpr int kMenuTop = 300;     // 300..302 top, centre, bottom

    CSinglePrintDlg();
    ~CSinglePrintDlg() override;

    // 0 without a flattened image or an opened printer.
    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void OnOK() override;
    void SetInitialFocus() override;
    int Draw(uint32_t tick) override;
    void Release(int flag) override;

    // changed: 0 height, 1 width, 2 both (see PrintSize::Apply); the edits
    // other than the changed one show the new values.
    void ApplySize(int changed);
    void UpdateAlignCaptions();
    void ShowHorizontalMenu();
    void ShowVerticalMenu();
    // Where the photo goes on the printed page (dots), from the size and alignment.
    Rect DeviceRect() const;
    // Prints the page; true when it reached the queue or the file.
    bool Print();

    PixelBuffer8 printImage;                 // the flattened photo, 8 bits
    const PixelBuffer16* flattened = nullptr;  // the flattened photo, 16 bits
    CPrintManage printer;
    PrintSize size;
    double pageWidth = 0, pageHeight = 0;    // the printable area in inches
    int hAlign = kAlignCentre;
    int vAlign = kAlignCentre;
    COwnedMenu menu;
    ProgressOwner* progress = nullptr;       // shown while resampling

private:
    void EditChanged(int controlId);
    void RebuildPreview();
    bool IsFrom(const SpriteMessage& msg, int controlId);
    void Trace(const char* what);

    CSEditSprite* widthEdit_ = nullptr;
    CSEditSprite* heightEdit_ = nullptr;
    Rect previewArea_;                       // dialog units
    PreviewLayout preview_;
    PixelBuffer8 previewPhoto_;              // at the dialog's density
    int previewDensity_ = 1;
    bool settingText_ = false;
};

// The print of one photo as the dialog makes it: the photo resampled to 300
// pixels an inch (or the picture itself when it is already that wide),
// drawn into `rect` on one page under the document name.  The printer must
// be open; it is closed after a delivered page.  True when the page was
// delivered.
bool PrintSinglePage(CPrintManage& printer, const PixelBuffer16& flattened, const PixelBuffer8& picture,
                     const PrintSize& size, const Rect& rect, std::u16string_view documentName,
                     ProgressOwner* progress);

// The editor's print: chooses the printer, then runs the dialog.  What
// DoModal returned (1 printed), 0 when no printer was chosen, -1 when the
// dialog could not be made.
int RunSinglePrintDialog(const PixelBuffer16& flattened, const PixelBuffer8& picture);
