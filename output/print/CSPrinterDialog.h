#pragma once
// The printer chooser (template 250): the queues the print service offers
// and "print to file (PDF)", the sheets of the chosen row and the
// orientation.  OK on the file row asks for the PDF's path first (a
// cancelled file chooser keeps the dialog open).  The choice is remembered
// for the next opening.
//
// CPrintManage asks through IPrinterChooser; CSPrinterDialog::Chooser() is
// the chooser InstallDialogServices installs: every Choose runs a new
// dialog, and ShowMessage shows the text of a key in the message box.
#include "core/print/CPrintManage.h"
#include "output/print/PrinterChoiceList.h"
#include "ui/dialogs/CDialogSprite.h"

class CFlatSimpleList;

class CSPrinterDialog : public CDialogSprite {
public:
    static constexpr int kTemplateId = 250;
    static constexpr int kPrinterList = 1004;
    static constexpr int kSheetList = 1005;
    static constexpr int kNote = 1010;
    static constexpr int kPortrait = 1020;
    static constexpr int kLandscape = 1021;

    explicit CSPrinterDialog(PrinterChoice& choice);

    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void OnOK() override;

    // The chooser of the whole program.
    static IPrinterChooser& Chooser();

    PrinterChoiceList list;

private:
    void FillSheets();
    void ShowOrientation();
    void Trace();
    bool IsFrom(const SpriteMessage& msg, int controlId);

    PrinterChoice& choice_;
    CFlatSimpleList* printers_ = nullptr;
    CFlatSimpleList* sheets_ = nullptr;
};
