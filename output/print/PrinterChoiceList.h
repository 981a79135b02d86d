#pragma once
// What the printer chooser offers, without the dialog: one row per queue and
// a last row for print to file (PDF); for each row its sheets (the queue's
// own, or common ones for a file and for a queue that names none); the
// choice remembered in the settings store ("Print" section) and put back at
// the next opening.
#include <string>
#include <vector>

#include "core/print/CPrintManage.h"

// The last choice, as the settings store keeps it.
struct RememberedPrinter {
    bool present = false;     // a choice was stored
    bool toFile = false;
    std::string printer;      // the queue's name
    std::string paper;        // the sheet's name
    bool landscape = false;
};
RememberedPrinter ReadRememberedPrinter();
void StoreRememberedPrinter(const RememberedPrinter& choice);

// A sheet as the list shows it: "A4 (210 x 297 mm)", "Letter (8.5 x 11 in)".
std::u16string SheetLabel(const printsys::PaperSize& sheet);

// A4, Letter, A3, A5, 4 x 6, 5 x 7 and 8 x 10 in, without margins.
std::vector<printsys::PaperSize> CommonSheets();

class PrinterChoiceList {
public:
    // The resolution a PDF file is drawn at.
    static constexpr int32_t kFileDpi = 300;

    // Rows from the offer: its queues, then the file row.  The offer's
    // selected queue is preselected with its default sheet (A4 portrait for
    // the file row when there is none).
    explicit PrinterChoiceList(const PrinterChoice& offer);

    size_t RowCount() const { return printers_.size() + 1; }
    int FileRow() const { return static_cast<int>(printers_.size()); }
    bool IsFileRow(int row) const { return row == FileRow(); }
    std::u16string RowLabel(int row) const;  // the file row's text comes from the caller
    // The sheets offered for a row.
    const std::vector<printsys::PaperSize>& Sheets(int row) const;
    // The row's default sheet: the queue's default when it offers it, else the first.
    int DefaultSheet(int row) const;

    // Moves to a row and its default sheet (out-of-range rows are ignored).
    void SelectRow(int row);
    void SelectSheet(int sheet);
    // Puts back a remembered choice: its row (a queue by name, or the file),
    // its sheet by name when the row offers it, and the orientation.  A
    // queue that is gone leaves the preselection.
    void Restore(const RememberedPrinter& remembered);
    RememberedPrinter ToRemembered() const;
    // Writes the choice into the offer for CPrintManage: the queue (or the
    // file's path), the sheet and the orientation.
    void FillChoice(PrinterChoice& choice, const std::u16string& file) const;

    int row = 0;
    int sheet = 0;
    bool landscape = false;

private:
    std::vector<printsys::PrinterInfo> printers_;
    std::vector<printsys::PaperSize> common_;
};
