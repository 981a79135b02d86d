/*
 * Runs the printer choice as a modal dialog whose state lives in the list member; the controls
 * only mirror it. OnInitDialog restores the remembered row, sheet and orientation first and then
 * fills the controls from them. OnSpriteMessage writes each user change back into the list, and a
 * new printer row refills the sheets because they depend on it. OnOK is the one place that fills
 * the caller's choice and stores the printer to remember, so a cancelled dialog does neither.
 */
#include "output/print/CSPrinterDialog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/system/WideString.h"
#include "ui/controls/CSCheckBox.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/dialogs/FileRequest.h"
#include "ui/skin/CUIResource.h"
#include "ui/sprites/SpriteRegistry.h"
#include "ui/views/CSTree.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"
#include <optional>

namespace {

// The position of a list's row among its items, or -1.
int SelectedIndex(CFlatSimpleList* list)
{
    // A missing list reads the same as no selection, so callers need to test only for an index of
    // 0 or more.
    return list ? list->SelectedItemIndex() : -1;
}

class DialogChooser : public IPrinterChooser {
public:
    // A dialog that could not be created and one that was cancelled both give 0; the caller cannot
    // tell them apart.
    int Choose(PrinterChoice& choice) override
    {
        CSPrinterDialog dialog(choice);
        if (!dialog.Create(CSPrinterDialog::kTemplateId)) return 0;
        return dialog.DoModal() == 1 ? 1 : 0;
    }
    void ShowMessage(std::u16string_view textKey) override
    {
        // A key that yields no text is shown itself, so the box is never blank for a non-empty
        // key.
        const std::u16string_view text = UIText(textKey);
        ShowMessageBox(std::u16string(text.empty() ? textKey : text).c_str(), kMessageIconError,
                       kMessageButtonsOK);
    }
};

}  // namespace

IPrinterChooser& CSPrinterDialog::Chooser()
{
    // Built on the first call and kept until the program ends, so the returned reference may be
    // stored.
    static DialogChooser chooser;
    return chooser;
}

// The choice is held by reference and written in OnOK, so it must outlive the dialog.
CSPrinterDialog::CSPrinterDialog(PrinterChoice& choice) : list(choice), choice_(choice) {}

// Senders are matched by serial number, not by pointer. A serial of 0 matches nothing, which keeps
// an unset sender from being taken for a control.
bool CSPrinterDialog::IsFrom(const SpriteMessage& msg, int controlId)
{
    const CDialogControl* c = GetDlgItem(controlId);
    return c && msg.senderSerial != 0 && msg.senderSerial == c->serial;
}

int CSPrinterDialog::OnInitDialog()
{
    printers_ = dynamic_cast<CFlatSimpleList*>(GetDlgItem(kPrinterList));
    sheets_ = dynamic_cast<CFlatSimpleList*>(GetDlgItem(kSheetList));
    if (!printers_ || !sheets_) return 0;
    // This must come before the lists are filled: the selected rows, the sheets and the
    // orientation shown below are all read from the restored state.
    list.Restore(ReadRememberedPrinter());
    printers_->DeleteAllItems();
    // Rows are added in list order with none skipped, because OnSpriteMessage passes a control's
    // row index straight to SelectRow.
    for (int r = 0; r < static_cast<int>(list.RowCount()); ++r) {
        printers_->AddItem(list.IsFileRow(r) ? std::u16string(UIText(u"printtofile")) : list.RowLabel(r), nullptr);
    }
    printers_->RebuildRows();
    printers_->SelectRow(list.row, 1, 0);
    if (CDialogControl* note = GetDlgItem(kNote)) {
        // A file row at index 0 means that no printer precedes it; otherwise the note is blanked.
        note->SetValueText(list.FileRow() == 0 ? std::u16string(UIText(u"noprinterlisted")) : std::u16string());
    }
    FillSheets();
    ShowOrientation();
    Trace();
    return 1;
}

// Sheets keep the order of list.Sheets, since the index of the clicked item goes unchanged to
// SelectSheet.
void CSPrinterDialog::FillSheets()
{
    if (!sheets_) return;
    sheets_->DeleteAllItems();
    for (const printsys::PaperSize& p : list.Sheets(list.row)) sheets_->AddItem(SheetLabel(p), nullptr);
    sheets_->RebuildRows();
    sheets_->SelectRow(list.sheet, 1, 0);
}

void CSPrinterDialog::ShowOrientation()
{
    for (int id : {kPortrait, kLandscape}) {
        if (auto* box = dynamic_cast<CSCheckBox*>(GetDlgItem(id))) {
            // Each box is checked when its meaning equals the state. With landscape false,
            // portrait gives false == false, so 1, and landscape gives true == false, so 0.
            box->checked = (id == kLandscape) == list.landscape ? 1 : 0;
            box->wholeDirty = 1;
        }
    }
}

// Positions are relative to the dialog's top left corner. A list row is represented by a point a
// third across and half a row down: with a row height of 20, row 2 lies at 2 * 20 + 10 = 50 below
// the list's top.
void CSPrinterDialog::Trace()
{
    if (!trace::On()) return;
    auto place = [this](CDialogControl* c, int x, int y) {
        const Rect me = RectToWindow(Rect(0, 0, Width(), Height()));
        const Rect r = c->RectToWindow(Rect(0, 0, c->Width(), c->Height()));
        return std::pair<int, int>{r.left - me.left + x, r.top - me.top + y};
    };
    for (int id : {kPrinterList, kSheetList}) {
        auto* l = dynamic_cast<CFlatSimpleList*>(GetDlgItem(id));
        if (!l) continue;
        const int n = static_cast<int>(l->items.children.size());
        const auto& sheets = list.Sheets(list.row);
        for (int r = 0; r < n; ++r) {
            const auto [x, y] = place(l, l->Width() / 3, r * l->rowHeight + l->rowHeight / 2);
            if (id == kPrinterList) {
                trace::Write(traceline::PrinterChooserRow(r, x, y));
                continue;
            }
            std::optional<std::string_view> name;
            if (static_cast<size_t>(r) < sheets.size()) name = sheets[static_cast<size_t>(r)].name;
            trace::Write(traceline::PrinterChooserSheet(r, x, y, name));
        }
    }
    for (int id : {kPortrait, kLandscape, 1, 2}) {
        if (CDialogControl* c = GetDlgItem(id)) {
            const auto [x, y] = place(c, c->Width() / 2, c->Height() / 2);
            trace::Write(traceline::PrinterChooserControl(id, x, y));
        }
    }
    const auto& shown = list.Sheets(list.row);
    const std::string chosen =
        list.sheet >= 0 && static_cast<size_t>(list.sheet) < shown.size() ? shown[static_cast<size_t>(list.sheet)].name : "";
    trace::Write(traceline::PrinterChooserOpen(list.row, list.sheet, chosen));
}

int CSPrinterDialog::OnSpriteMessage(const SpriteMessage& msg)
{
    switch (msg.id) {
    case SPM_TREE_SELCHANGE:
        if (IsFrom(msg, kPrinterList)) {
            const int r = SelectedIndex(printers_);
            // Selecting the current row again is ignored, so the sheet list is not rebuilt for
            // nothing.
            if (r >= 0 && r != list.row) {
                list.SelectRow(r);
                FillSheets();
                if (trace::On()) {
                    Trace();
                    trace::Write(traceline::PrinterChooserChoseRow(r));
                }
            }
        } else if (IsFrom(msg, kSheetList)) {
            const int s = SelectedIndex(sheets_);
            if (s >= 0) list.SelectSheet(s);
            if (trace::On()) trace::Write(traceline::PrinterChooserChoseSheet(list.sheet));
        }
        break;
    case SPM_CHECK_TOGGLE:
        if (msg.wParam == kPortrait || msg.wParam == kLandscape) {
            // The state is set from the box that was clicked, not toggled. Clicking the box
            // already checked therefore checks it again through ShowOrientation, and exactly one
            // orientation stays marked.
            list.landscape = msg.wParam == kLandscape;
            ShowOrientation();
            if (trace::On()) trace::Write(traceline::PrinterChooserLandscape(list.landscape));
        }
        break;
    default:
        break;
    }
    return CDialogSprite::OnSpriteMessage(msg);
}

void CSPrinterDialog::OnOK()
{
    std::u16string file;
    if (list.IsFileRow(list.row)) {
        FileRequest request;
        request.mode = kFileSave;
        request.title = u"printpdftitle";
        request.filter = u"PDF|*.pdf||";
        request.defaultExtension = u"pdf";
        request.rememberKey = u"PrintPdf";
        // The serial is copied to a local because the dialog may be gone when the file chooser
        // returns; no member may be read before the check that it is still alive.
        const int self = serial;
        const FileAnswer answer = ChooseFiles(request);
        if (!IsSerialAlive(self)) return;
        if (!answer.Chosen()) return;  // the dialog stays for another choice
        file = answer.paths.front();
    }
    // For a printer row the path is still empty here.
    list.FillChoice(choice_, file);
    StoreRememberedPrinter(list.ToRemembered());
    if (trace::On()) trace::Write(traceline::PrinterChooserChosen());
    // Choose reports success only for a result of 1, so every early return above leaves the dialog
    // without an answer.
    result = 1;
}
