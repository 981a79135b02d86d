#pragma once
// The printer of a print job: lets the user choose a printer, keeps the
// opened printer device and the sizes the page layout needs, converts paper
// lengths to inches, starts the job and draws 8-bit pictures on its pages.
// The printing code starts and ends pages and the job on Device() itself
// and fills the page records.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/pixels/PixelBuffer8.h"
#include "platform/print/PrintSystem.h"

// The chosen printer's settings the layout reads.  Paper sizes are the
// printable area in tenths of a millimetre; resolutions in dots an inch.
struct PrintDeviceMode {
    int32_t paperWidth = 0;
    int32_t paperLength = 0;
    int32_t printQuality = 0;  // horizontal resolution
    int32_t yResolution = 0;
    int32_t scale = 100;       // percent
    int32_t copies = 1;
    int32_t collate = 1;
};

// What the printer choice is offered and hands back.
struct PrinterChoice {
    std::vector<printsys::PrinterInfo> printers;  // in: every queue
    int selected = -1;            // in: the default queue; out: the chosen one
    std::u16string outputFile;    // out: print to this file instead of a queue
    // in: the default queue's default sheet; out: the chosen sheet, as the
    // queue names it (portrait), for a queue and a file alike.
    printsys::PaperSize paper;
    bool landscape = false;       // in/out: the sheet turned a quarter
    int32_t dpi = 300;            // in/out: resolution of a file
    int32_t copies = 1;
    bool collate = true;
};

// The user side of choosing a printer, put in by the toolkit.  Without one
// nothing is chosen: printing never goes to a queue the user did not pick.
class IPrinterChooser {
public:
    virtual ~IPrinterChooser() = default;
    // Shows the choice; 1 when the user confirmed, 0 when cancelled.
    virtual int Choose(PrinterChoice& choice) = 0;
    // Tells the user why printing cannot go on: a key of the text table
    // ("noprinter", "printerunusable"), since the core reads no texts.
    virtual void ShowMessage(std::u16string_view textKey) = 0;
};

// One page of a print job, filled by the printing code.
struct PrintPageRecord {
    std::u16string name;              // at most 511 units
    std::vector<int32_t> copies;      // the copies placed on the page
    std::vector<int32_t> placements;  // their places
};

// Frees the two arrays of every page record in [first, end).
void FreePrintPages(PrintPageRecord* first, PrintPageRecord* end);

// Turns a picture upside down in place (row i swaps with row height - 1 - i).
void FlipImageVertically(PixelBuffer8& image);

class CPrintManage {
public:
    CPrintManage();
    virtual ~CPrintManage();
    CPrintManage(const CPrintManage&) = delete;
    CPrintManage& operator=(const CPrintManage&) = delete;

    // The chooser used by every SelectPrinter (null: nothing can be chosen);
    // the caller keeps it alive while it is installed.
    static void SetPrinterChooser(IPrinterChooser* chooser);

    // Lets the user choose a printer; 1 with the printer opened, 0 when
    // cancelled, when there is no chooser or printer or when it cannot be
    // opened.  The printer chosen before is closed first in every case.
    int SelectPrinter();
    // Opens a printer or file directly (batch use and tests); 1 or 0.
    int SelectTarget(const printsys::PrintTarget& target);

    // The printable area in inches (0 x 0 without a printer).
    void GetPaperSizeInches(double* width, double* height) const;
    // A length in tenths of a millimetre in inches.
    double ToInches(int32_t tenthsOfMm) const;

    // Starts the print job under the document name; 1, or 0 when there is
    // no printer or the job cannot be started.
    int StartDocument();
    // Draws the picture stretched into the rectangle (device units) of the
    // current page; the number of rows drawn, 0 on failure.  The picture is
    // left as it is.
    int DrawImage(const PixelBuffer8& image, int32_t left, int32_t top, int32_t right, int32_t bottom);

    // The opened printer (null until one is chosen) and closing it.
    printsys::PrintDevice* Device() const { return dc_.get(); }
    void DeleteDevice() { dc_.reset(); }

    const PrintDeviceMode& DeviceMode() const { return devMode_; }
    // The job's name as the print queue shows it.
    void SetDocumentName(std::u16string_view name) { documentName_ = std::u16string(name); }
    const std::u16string& DocumentName() const { return documentName_; }

    std::u16string printerName;   // at most 511 units
    PixelBuffer8 image;           // kept for the job by the printing code
    int32_t physicalWidth = 0;    // the whole sheet in device units
    int32_t physicalHeight = 0;
    int32_t copies = 1;
    std::vector<PrintPageRecord> pages;

private:
    std::unique_ptr<printsys::PrintDevice> dc_;
    PrintDeviceMode devMode_;
    std::u16string documentName_;
};
