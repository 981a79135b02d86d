#pragma once
// Printing through the system's print service.  We draw every page
// ourselves into a PDF document; when the job ends the document goes to a
// print queue, or, for the "print to file" destination, into a file that is
// replaced only once the document is complete.
//
// Device units are dots at the target's resolution, with (0, 0) at the
// top-left corner of the printable area (the sheet less its margins).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace printsys {

// A sheet and its unprintable margins, in hundredths of a millimetre.
struct PaperSize {
    std::string name;  // self-describing media name, e.g. "iso_a4_210x297mm"
    int32_t width = 0;
    int32_t length = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct PrinterInfo {
    std::string name;         // queue name
    std::string description;  // what the queue calls itself, or its name
    bool isDefault = false;
    PaperSize paper;          // the queue's default sheet
    // Every sheet the queue offers, with its margins; empty when the queue
    // names none (a queue without a driver).
    std::vector<PaperSize> sheets;
    int32_t dpiX = 300;
    int32_t dpiY = 300;
};

// Every queue the print service offers; empty when no server is reachable.
std::vector<PrinterInfo> ListPrinters();

// Reads the print server setting ($CUPS_SERVER, the client configuration)
// again; the first use of the print service keeps it otherwise.
void ReloadServerSetting();

// Where a job handed to a queue stands.
enum class JobState { Unknown, Pending, Held, Processing, Stopped, Canceled, Aborted, Completed };

// The state of job `id` on queue `printer`, as the print service reports it
// (finished jobs stay in its history); Unknown when it does not know the job
// or cannot be reached.
JobState QueryJobState(const std::string& printer, int id);

// What the print service keeps of a job: its name and the sheet it was
// asked for ("media").  False when the service cannot say.
struct JobDetails {
    std::string name;
    std::string media;
};
bool QueryJobDetails(int id, JobDetails* out);

// A sheet by name: self-describing ("iso_a4_210x297mm"), short ("a4",
// "na_letter") or driver-style ("A4", "Letter").  No margins.  False when
// the name is unknown.
bool LookupPaper(const std::string& name, PaperSize* out);

// The sheet turned a quarter: width and length swap, and the margins go
// round with it (the portrait top margin becomes the landscape left one).
PaperSize TurnedPaper(const PaperSize& paper);

// Where a job goes and how it is laid out.
struct PrintTarget {
    std::string printer;  // queue name; empty for print to file
    std::string file;     // print to file: the PDF's path
    PaperSize paper;      // an empty sheet means A4; portrait as the queue names it
    bool landscape = false;  // the page is the sheet turned (TurnedPaper)
    int32_t dpiX = 300;
    int32_t dpiY = 300;
    int32_t copies = 1;
    bool collate = true;
};

// One printer (or file) opened for jobs: the role a printer device context
// plays for the printing code.
class PrintDevice {
public:
    // Null when the target names neither a queue nor a file, or has a
    // resolution or sheet that cannot be used.
    static std::unique_ptr<PrintDevice> Open(const PrintTarget& target);
    ~PrintDevice();  // an unfinished job is abandoned
    PrintDevice(const PrintDevice&) = delete;
    PrintDevice& operator=(const PrintDevice&) = delete;

    // The target as opened: for landscape its paper is already turned.
    const PrintTarget& Target() const { return target_; }
    // Printable area in whole millimetres.
    int32_t PrintableWidthMm() const;
    int32_t PrintableHeightMm() const;
    // The whole sheet, and the printable area's corner on it, in dots.
    int32_t PhysicalWidth() const;
    int32_t PhysicalHeight() const;
    int32_t PhysicalOffsetX() const;
    int32_t PhysicalOffsetY() const;
    int32_t DotsPerInchX() const { return target_.dpiX; }
    int32_t DotsPerInchY() const { return target_.dpiY; }

    // Starts a job; a number >= 0 on success, -1 on failure (one job at a time).
    int StartDoc(const std::string& title);
    // 1 or 0 (0 outside a job or inside a page).
    int StartPage();
    // Ends the page; 1 or 0.
    int EndPage();
    // Ends the job and delivers the document (queue or file); 1 or 0.  A job
    // without a single page delivers nothing and fails.
    int EndDoc();
    // Drops the job; nothing is delivered.
    void AbortDoc();
    bool InJob() const;
    bool InPage() const;

    // Draws a top-down picture of 4 bytes a pixel (B, G, R, unused) stretched
    // into the rectangle (device units).  The picture is copied, never
    // changed.  The number of rows drawn, 0 on failure or outside a page.
    int StretchImage(const uint8_t* pixels, int32_t width, int32_t height, size_t stride,
                     int32_t left, int32_t top, int32_t destWidth, int32_t destHeight);

    // Number of the last job handed to a queue (0 for files and before).
    int LastJobId() const { return lastJobId_; }
    // Why the last operation failed ("" when it did not).
    const std::string& LastError() const { return lastError_; }

private:
    explicit PrintDevice(const PrintTarget& target);
    struct Job;
    bool Deliver();
    PrintTarget target_;
    std::unique_ptr<Job> job_;
    int lastJobId_ = 0;
    std::string lastError_;
};

}  // namespace printsys
