/*
 * Prints small red and blue pictures through CPrintManage to PDF files, to a queue with no server
 * behind it and to a private print service, then checks the return values and reads the output
 * back as pixels, tool listings or raw bytes. A job takes one path: SelectTarget or SelectPrinter
 * yields the device, StartDocument opens the job, DrawImage fills a page opened by StartPage, and
 * EndDoc delivers the document. The chooser, CUPS_SERVER and TMPDIR are shared by the whole
 * process, so a test that depends on one of them sets it itself before use.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <csignal>
#include <regex>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sstream>
#include <optional>
#include <thread>

#include "core/print/CPrintManage.h"
#include "platform/files/FileSystem.h"
#include "platform/files/TempFolder.h"
#include "platform/system/WideString.h"
#include "support/Deadline.h"
#include "support/PrivateCupsd.h"
#include "support/TestSupport.h"

namespace cprintmanagetest {

using testsupport::HaveTool;
using testsupport::PrivateCupsd;
using testsupport::RunCommand;
using testsupport::ScopedTempDir;
using testsupport::ShellQuote;
using testsupport::WaitUntil;

namespace {

// Every print-service call in these tests must find no server, whatever
// the machine offers.
void NoPrintServer()
{
    // The value stays in the environment after the test ends, so a test that needs a real server
    // has to set its own.
    setenv("CUPS_SERVER", "/nonexistent/brisvane-test/cups.sock", 1);
    // Must follow setenv: the print code is told to take up the changed variable.
    printsys::ReloadServerSetting();
}

// Leaves the printer name alone, so an empty path gives a target with neither file nor queue. The
// refusal test uses it that way, and the queue test then fills in the printer.
printsys::PrintTarget FileTarget(const std::string& path, int32_t dpi = 300)
{
    printsys::PrintTarget t;
    t.file = path;
    EXPECT_TRUE(printsys::LookupPaper("iso_a4_210x297mm", &t.paper));
    t.dpiX = t.dpiY = dpi;
    return t;
}

// A picture whose top half is red and bottom half blue (B, G, R, A order).
PixelBuffer8 RedOverBlue(int32_t w, int32_t h)
{
    PixelBuffer8 img;
    EXPECT_EQ(img.Create(w, h), 1);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = img.At(x, y);
            // Integer division gives the odd row to blue: with h = 3, h / 2 is 1, so row 0 is red
            // and rows 1 and 2 are blue.
            const bool top = y < h / 2;
            p[0] = top ? 0 : 255;
            p[1] = 0;
            p[2] = top ? 255 : 0;
            p[3] = 255;
        }
    }
    return img;
}

// A rendered page as 3 bytes a pixel in R, G, B order, top row first and without row padding,
// unlike the B, G, R, A pictures that go in. At does no range check, so x and y must lie on the
// page.
struct Raster {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// Renders one page of a PDF with pdftoppm at the given resolution.
bool RenderPage(const std::string& pdf, int page, int dpi, const ScopedTempDir& dir, Raster* out)
{
    const std::string base = dir.File("page" + std::to_string(page));
    // With -singlefile the tool adds no page number to the name, so the result is exactly base +
    // ".ppm", which is read back below.
    const std::string cmd = "pdftoppm -singlefile -r " + std::to_string(dpi) + " -f " + std::to_string(page) +
                            " -l " + std::to_string(page) + " " + ShellQuote(pdf) + " " + ShellQuote(base);
    if (RunCommand(cmd) != 0) return false;
    auto bytes = fsys::ReadFileBytes(base + ".ppm");
    if (!bytes) return false;
    // "P6\n<w> <h>\n255\n" then the pixels
    std::string head(bytes->begin(), bytes->begin() + std::min<size_t>(bytes->size(), 64));
    std::smatch m;
    // Only one whitespace byte is matched after 255, because the next byte is already a pixel and
    // may itself look like a space. The match length is therefore the pixel offset: "P6\n10
    // 20\n255\n" is 13 bytes, and 10 * 20 * 3 = 600 bytes of pixels follow.
    if (!std::regex_search(head, m, std::regex("^P6\\s+(\\d+)\\s+(\\d+)\\s+255\\s"))) return false;
    out->width = std::stoi(m[1]);
    out->height = std::stoi(m[2]);
    const size_t start = static_cast<size_t>(m.length(0));
    const size_t need = static_cast<size_t>(out->width) * out->height * 3;
    // A truncated file is refused here, before the assign below would read past its end.
    if (bytes->size() < start + need) return false;
    out->rgb.assign(bytes->begin() + start, bytes->begin() + start + need);
    return true;
}

// These three take R, G, B order. The ranges leave room for small colour shifts but do not
// overlap, and a blended edge such as 255, 128, 128 is none of them.
bool IsRed(const uint8_t* p) { return p[0] > 200 && p[1] < 60 && p[2] < 60; }
bool IsBlue(const uint8_t* p) { return p[0] < 60 && p[1] < 60 && p[2] > 200; }
bool IsWhite(const uint8_t* p) { return p[0] > 240 && p[1] > 240 && p[2] > 240; }

// Stands in for the print dialog. With `file` set it changes the choice to that file on Letter
// paper at 600 dpi; with `file` empty it returns the choice as offered, which accepts the default
// queue. `answer` is the dialog's result, 0 meaning cancel.
class RecordingChooser : public IPrinterChooser {
public:
    int answer = 1;
    std::u16string file;
    PrinterChoice seen;
    std::vector<std::u16string> messages;
    int Choose(PrinterChoice& c) override
    {
        // Copied before the changes below, so `seen` holds what was offered and not what was
        // picked.
        seen = c;
        if (!file.empty()) {
            c.outputFile = file;
            printsys::LookupPaper("na_letter_8.5x11in", &c.paper);
            c.dpi = 600;
        }
        return answer;
    }
    void ShowMessage(std::u16string_view text) override { messages.emplace_back(text); }
};

// Clears the static chooser on every way out of a test, including a failed ASSERT. Declare it
// after the chooser it points to: locals are destroyed in reverse order, so the pointer is
// withdrawn while the chooser still exists.
struct ChooserScope {
    explicit ChooserScope(IPrinterChooser* c) { CPrintManage::SetPrinterChooser(c); }
    ~ChooserScope() { CPrintManage::SetPrinterChooser(nullptr); }
};

// Counts names beginning with "print" in the current temp folder. A folder that cannot be opened
// also counts as 0, and other programs' files would count too, so the caller first points TMPDIR
// at a folder of its own.
size_t SpoolFilesLeft()
{
    size_t n = 0;
    if (DIR* d = opendir(tempfolder::Path().c_str())) {
        while (dirent* e = readdir(d)) n += std::strncmp(e->d_name, "print", 5) == 0;
        closedir(d);
    }
    return n;
}

}  // namespace

TEST(CPrintManage, NoServerMeansNoPrinterAndAClearFailure)
{
    NoPrintServer();
    EXPECT_TRUE(printsys::ListPrinters().empty());

    CPrintManage pm;
    EXPECT_EQ(pm.SelectPrinter(), 0);  // no chooser, no default queue
    EXPECT_EQ(pm.Device(), nullptr);
    EXPECT_EQ(pm.StartDocument(), 0);  // no printer is no success

    RecordingChooser chooser;
    ChooserScope scope(&chooser);
    // The chooser would answer 1, so this 0 comes from having neither a queue nor a file, not from
    // a cancel.
    EXPECT_EQ(pm.SelectPrinter(), 0);
    EXPECT_TRUE(chooser.seen.printers.empty());
    ASSERT_EQ(chooser.messages.size(), 1u);
    EXPECT_EQ(chooser.messages[0], u"noprinter");  // a key: the chooser shows its text
}

TEST(CPrintManage, ChooserPicksFileAndCancelDropsThePrinter)
{
    NoPrintServer();
    ScopedTempDir dir;
    RecordingChooser chooser;
    chooser.file = FromUtf8(dir.File("out.pdf"));
    ChooserScope scope(&chooser);

    CPrintManage pm;
    ASSERT_EQ(pm.SelectPrinter(), 1);
    ASSERT_NE(pm.Device(), nullptr);
    EXPECT_EQ(pm.Device()->Target().file, dir.File("out.pdf"));
    EXPECT_EQ(pm.printerName, chooser.file);
    EXPECT_EQ(pm.DeviceMode().printQuality, 600);
    EXPECT_EQ(pm.DeviceMode().paperWidth, 2150);  // 215.9 mm, whole millimetres

    // Cancelling does not fall back to the earlier choice: the device picked above is gone too. It
    // is no failure either, so no message is shown.
    chooser.answer = 0;
    EXPECT_EQ(pm.SelectPrinter(), 0);
    EXPECT_EQ(pm.Device(), nullptr);
    EXPECT_TRUE(chooser.messages.empty());
}

TEST(CPrintManage, PaperSizesAndInches)
{
    struct Case {
        const char* media;
        int32_t margin;  // hundredths of a millimetre on every side
        int32_t dpi;
        int32_t paperWidth, paperLength, physW, physH;
    };
    // paperWidth and paperLength are the printable area in tenths of a millimetre, cut to whole
    // millimetres: Letter with margins of 423 gives 21590 - 846 = 20744, so 207 mm and 2070. physW
    // and physH are the full sheet in dots, margins ignored and fractions dropped: A4 at 300 dpi
    // is 29700 / 2540 * 300 = 3507.87, so 3507.
    const Case cases[] = {
        {"iso_a4_210x297mm", 0, 300, 2100, 2970, 2480, 3507},
        {"iso_a4_210x297mm", 500, 600, 2000, 2870, 4960, 7015},
        {"na_letter_8.5x11in", 423, 300, 2070, 2700, 2550, 3300},
    };
    ScopedTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.media);
        printsys::PrintTarget t = FileTarget(dir.File("p.pdf"), c.dpi);
        ASSERT_TRUE(printsys::LookupPaper(c.media, &t.paper));
        t.paper.left = t.paper.right = t.paper.top = t.paper.bottom = c.margin;
        CPrintManage pm;
        ASSERT_EQ(pm.SelectTarget(t), 1);
        EXPECT_EQ(pm.DeviceMode().paperWidth, c.paperWidth);
        EXPECT_EQ(pm.DeviceMode().paperLength, c.paperLength);
        EXPECT_EQ(pm.DeviceMode().printQuality, c.dpi);
        EXPECT_EQ(pm.DeviceMode().yResolution, c.dpi);
        EXPECT_EQ(pm.physicalWidth, c.physW);
        EXPECT_EQ(pm.physicalHeight, c.physH);
        double w = 0, h = 0;
        pm.GetPaperSizeInches(&w, &h);
        // Tenths of a millimetre over 100 are decimetres' tenths, that is centimetres: 2100
        // becomes 21. The divisor is 2.54 as a float holds it; dividing by the double 2.54 would
        // differ by more than EXPECT_DOUBLE_EQ allows.
        EXPECT_DOUBLE_EQ(w, c.paperWidth / 100.0 / 2.5399999618530273);
        EXPECT_DOUBLE_EQ(h, c.paperLength / 100.0 / 2.5399999618530273);
    }
    // The conversion does not depend on a printer (nor on a scale setting).
    CPrintManage none;
    EXPECT_DOUBLE_EQ(none.ToInches(2100), 2100 / 100.0 / 2.5399999618530273);
    EXPECT_NEAR(none.ToInches(2970), 11.69, 0.005);
}

TEST(CPrintManage, RefusesUnusableTargets)
{
    ScopedTempDir dir;
    printsys::PrintTarget both = FileTarget(dir.File("a.pdf"));
    both.printer = "queue";
    printsys::PrintTarget neither = FileTarget("");
    printsys::PrintTarget noDpi = FileTarget(dir.File("a.pdf"), 0);
    printsys::PrintTarget marginsEatSheet = FileTarget(dir.File("a.pdf"));
    // 10500 on each side adds up to 21000, the whole width of A4, leaving a printable width of
    // exactly zero.
    marginsEatSheet.paper.left = marginsEatSheet.paper.right = 10500;
    for (const auto& t : {both, neither, noDpi, marginsEatSheet}) {
        CPrintManage pm;
        EXPECT_EQ(pm.SelectTarget(t), 0);
        EXPECT_EQ(pm.Device(), nullptr);
    }
    printsys::PaperSize p;
    EXPECT_FALSE(printsys::LookupPaper("no_such_sheet", &p));
    // The short name is accepted as well as the long media name. Sizes are in hundredths of a
    // millimetre, so 21590 is 215.9 mm.
    ASSERT_TRUE(printsys::LookupPaper("Letter", &p));
    EXPECT_EQ(p.width, 21590);
    EXPECT_EQ(p.length, 27940);
}

TEST(CPrintManage, TwoPageJobToFile)
{
    ScopedTempDir dir;
    const std::string pdf = dir.File("job.pdf");
    CPrintManage pm;
    ASSERT_EQ(pm.SelectTarget(FileTarget(pdf)), 1);
    pm.SetDocumentName(u"Photo print");
    // 300 x 150 pixels go into a rectangle of 300 x 150 dots, so one pixel is one dot and the
    // listing below must show 300 ppi both ways. DrawImage returns the picture's row count, here
    // 150, not the height on paper.
    const PixelBuffer8 img = RedOverBlue(300, 150);
    std::vector<uint8_t> before(img.Bytes(), img.Bytes() + img.size);

    ASSERT_EQ(pm.StartDocument(), 1);
    for (int page = 0; page < 2; ++page) {
        ASSERT_EQ(pm.Device()->StartPage(), 1);
        // One inch wide at 300 dots an inch, one inch from the printable corner.
        EXPECT_EQ(pm.DrawImage(img, 300, 300 + page * 300, 600, 450 + page * 300), 150);
        ASSERT_EQ(pm.Device()->EndPage(), 1);
        // Never turned over in place: the caller's picture is untouched.
        EXPECT_EQ(0, std::memcmp(before.data(), img.Bytes(), img.size));
    }
    EXPECT_FALSE(fsys::Exists(pdf));  // nothing visible before the job ends
    ASSERT_EQ(pm.Device()->EndDoc(), 1);
    ASSERT_TRUE(fsys::Exists(pdf));

    if (HaveTool("qpdf")) {
        EXPECT_EQ(RunCommand("qpdf --check " + ShellQuote(pdf) + " >/dev/null 2>&1"), 0);
    }
    BV_REQUIRE_TOOLS("pdfinfo", "pdfimages", "pdftoppm");
    std::string info;
    ASSERT_EQ(RunCommand("pdfinfo " + ShellQuote(pdf), &info), 0);
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    // A4 in points: 210 / 25.4 * 72 = 595.276 and 297 / 25.4 * 72 = 841.89.
    EXPECT_NE(info.find("595.276 x 841.89 pts (A4)"), std::string::npos) << info;
    EXPECT_NE(info.find("Photo print"), std::string::npos) << info;

    std::string list;
    ASSERT_EQ(RunCommand("pdfimages -list " + ShellQuote(pdf), &list), 0);
    // page num type width height color comp bpc enc interp object ID x-ppi y-ppi ...
    std::regex row("^\\s*(\\d+)\\s+\\d+\\s+image\\s+(\\d+)\\s+(\\d+)\\s+rgb\\s+3\\s+8\\s+\\S+\\s+\\S+\\s+\\d+\\s+\\d+\\s+(\\d+)\\s+(\\d+)");
    int rows = 0;
    std::istringstream lines(list);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        // Passes over the listing's heading lines, which do not fit the pattern.
        if (!std::regex_search(line, m, row)) continue;
        ++rows;
        // The first column is the page number, so matching it to the row count demands one picture
        // on each page, in page order.
        EXPECT_EQ(m[1], std::to_string(rows));
        EXPECT_EQ(m[2], "300");
        EXPECT_EQ(m[3], "150");
        EXPECT_EQ(m[4], "300");
        EXPECT_EQ(m[5], "300");
    }
    EXPECT_EQ(rows, 2) << list;

    // Rendered at 30 dpi the picture covers x 30..60 and y 30..45 (page 2: 60..75),
    // red on top, blue below, upright on both pages.
    for (int page = 1; page <= 2; ++page) {
        SCOPED_TRACE(page);
        Raster r;
        ASSERT_TRUE(RenderPage(pdf, page, 30, dir, &r));
        // Page 2 is drawn 300 dots lower, which is 30 pixels at 30 dpi. The picture is 15 pixels
        // high, so y0 + 2 is in the red half and y0 + 13 in the blue. The white points lie three
        // pixels or so outside each edge, clear of any blending there.
        const int y0 = 30 + (page - 1) * 30;
        EXPECT_TRUE(IsRed(r.At(45, y0 + 2)));
        EXPECT_TRUE(IsBlue(r.At(45, y0 + 13)));
        EXPECT_TRUE(IsWhite(r.At(27, y0 + 7)));
        EXPECT_TRUE(IsWhite(r.At(63, y0 + 7)));
        EXPECT_TRUE(IsWhite(r.At(45, y0 - 3)));
        EXPECT_TRUE(IsWhite(r.At(45, y0 + 18)));
    }
}

TEST(CPrintManage, MarginsMoveTheOriginAndClip)
{
    BV_REQUIRE_TOOLS("pdftoppm");
    ScopedTempDir dir;
    const std::string pdf = dir.File("margin.pdf");
    printsys::PrintTarget t = FileTarget(pdf);
    // Drawing coordinates start at the printable corner, now 300 dots in from the sheet's. The
    // rectangle -300..300 thus covers sheet dots 0..600, or pixels 0..60 at 30 dpi, with its
    // centre at 30. Only the lower right quarter lies inside the margins, so (45, 45) is blue,
    // while (25, 25) would be red without clipping.
    t.paper.left = t.paper.top = 2540;  // one inch
    CPrintManage pm;
    ASSERT_EQ(pm.SelectTarget(t), 1);
    ASSERT_EQ(pm.StartDocument(), 1);
    ASSERT_EQ(pm.Device()->StartPage(), 1);
    // Reaches past the printable corner: only the part inside is printed.
    EXPECT_EQ(pm.DrawImage(RedOverBlue(4, 4), -300, -300, 300, 300), 4);
    ASSERT_EQ(pm.Device()->EndDoc(), 1);  // ends the open page too
    Raster r;
    ASSERT_TRUE(RenderPage(pdf, 1, 30, dir, &r));
    EXPECT_TRUE(IsWhite(r.At(25, 25)));  // margin stays blank
    EXPECT_TRUE(IsBlue(r.At(45, 45)));   // the lower half lands inside
}

TEST(CPrintManage, FailuresDeliverNothing)
{
    ScopedTempDir dir;
    const std::string pdf = dir.File("keep.pdf");
    // Known old contents show whether a failed or abandoned job has touched the file already
    // there.
    ASSERT_TRUE(fsys::WriteFileBytes(pdf, std::vector<uint8_t>{'o', 'l', 'd'}));
    const PixelBuffer8 img = RedOverBlue(2, 2);
    {
        CPrintManage pm;
        ASSERT_EQ(pm.SelectTarget(FileTarget(pdf)), 1);
        EXPECT_EQ(pm.DrawImage(img, 0, 0, 10, 10), 0);  // no job
        ASSERT_EQ(pm.StartDocument(), 1);
        EXPECT_EQ(pm.StartDocument(), 0);               // one job at a time
        EXPECT_EQ(pm.DrawImage(img, 0, 0, 10, 10), 0);  // no page
        ASSERT_EQ(pm.Device()->StartPage(), 1);
        EXPECT_EQ(pm.DrawImage(img, 10, 10, 10, 20), 0);  // empty rectangle
        EXPECT_EQ(pm.DrawImage(PixelBuffer8(), 0, 0, 10, 10), 0);
        EXPECT_EQ(pm.DrawImage(img, 0, 0, 10, 10), 2);
        // Closed mid-job: the job is dropped, the old file stays.
    }
    EXPECT_EQ(*fsys::ReadFileBytes(pdf), (std::vector<uint8_t>{'o', 'l', 'd'}));

    CPrintManage pm;
    ASSERT_EQ(pm.SelectTarget(FileTarget(pdf)), 1);
    ASSERT_EQ(pm.StartDocument(), 1);
    EXPECT_EQ(pm.Device()->EndDoc(), 0);  // a job without pages
    EXPECT_EQ(*fsys::ReadFileBytes(pdf), (std::vector<uint8_t>{'o', 'l', 'd'}));

    // Selecting a target does not try the path, so a missing folder only shows when StartDocument
    // opens the job. The device survives that failure and still holds the error text.
    ASSERT_EQ(pm.SelectTarget(FileTarget(dir.File("missing/dir/x.pdf"))), 1);
    EXPECT_EQ(pm.StartDocument(), 0);
    EXPECT_FALSE(pm.Device()->LastError().empty());
}

TEST(CPrintManage, QueueWithoutServerFailsAndCleansUp)
{
    NoPrintServer();
    ScopedTempDir tmp;
    // The variable has to change before the reset, so that the temp folder is worked out from the
    // new value. SpoolFilesLeft then counts this test's files alone.
    setenv("TMPDIR", tmp.Path().c_str(), 1);
    tempfolder::ResetForTesting();

    printsys::PrintTarget t = FileTarget("");
    t.printer = "photo-queue";
    CPrintManage pm;
    ASSERT_EQ(pm.SelectTarget(t), 1);
    EXPECT_EQ(pm.printerName, u"photo-queue");
    // The absent server goes unnoticed until EndDoc: pages are gathered in one spool file first,
    // and only the handover fails. That file must be gone afterwards even though the job was
    // refused.
    ASSERT_EQ(pm.StartDocument(), 1);
    ASSERT_EQ(pm.Device()->StartPage(), 1);
    EXPECT_EQ(pm.DrawImage(RedOverBlue(2, 2), 0, 0, 100, 100), 2);
    ASSERT_EQ(pm.Device()->EndPage(), 1);
    EXPECT_EQ(SpoolFilesLeft(), 1u);
    EXPECT_EQ(pm.Device()->EndDoc(), 0);
    EXPECT_NE(pm.Device()->LastError().find("refused"), std::string::npos) << pm.Device()->LastError();
    EXPECT_EQ(SpoolFilesLeft(), 0u);

    // Done while `tmp` still exists, so later tests do not inherit a folder that belongs to this
    // one.
    testsupport::RestoreTestTmpdir();
    tempfolder::ResetForTesting();
}

TEST(CPrintManage, FlipAndPageRecords)
{
    PixelBuffer8 img = RedOverBlue(1, 3);
    // Marks the middle row, which a flip of three rows must leave in its place while rows 0 and 2
    // change over.
    img.At(0, 1)[1] = 77;
    FlipImageVertically(img);
    // Turns B, G, R into the R, G, B order IsBlue expects. The temporary array lives until the end
    // of the whole expression, so the pointer stays good for the call.
    EXPECT_TRUE(IsBlue(std::array<uint8_t, 3>{img.At(0, 0)[2], img.At(0, 0)[1], img.At(0, 0)[0]}.data()));
    EXPECT_EQ(img.At(0, 1)[1], 77);
    EXPECT_EQ(img.At(0, 2)[2], 255);

    std::vector<PrintPageRecord> pages(3);
    for (auto& p : pages) p.copies = {1, 2}, p.placements = {3};
    // The end pointer is exclusive: records 0 and 1 are emptied and record 2 keeps its two copies.
    FreePrintPages(pages.data(), pages.data() + 2);
    EXPECT_TRUE(pages[0].copies.empty() && pages[1].placements.empty());
    EXPECT_EQ(pages[2].copies.size(), 2u);
}

namespace {

// Stops a process for a while (SIGSTOP), as a busy machine may, and lets it
// go on afterwards (SIGCONT).
class Stall {
public:
    Stall(pid_t pid, std::chrono::seconds length) : pid_(pid)
    {
        // Sent before the thread starts, so the process has its stop signal by the time the
        // constructor returns, and the thread's SIGCONT cannot come first.
        kill(pid_, SIGSTOP);
        // The thread holds `this`, so the object must stay where it was built; the caller uses
        // optional::emplace to construct it in place.
        resume_ = std::thread([this, length] {
            std::this_thread::sleep_for(length);
            kill(pid_, SIGCONT);
        });
    }
    // Waits out the rest of the pause, so the process has been sent SIGCONT before the object is
    // gone, even when a test ends early.
    ~Stall() { resume_.join(); }

private:
    pid_t pid_;
    std::thread resume_;
};

// Prints two pages through a private print service and checks what reaches
// the queue's file.  With `stallService` the service is stopped for 15 s
// right after the job is handed over.
void PrintTwoPagesThroughAPrivateService(bool stallService)
{
    ScopedTempDir dir;
    PrivateCupsd cupsd(dir.Path());
    // GTEST_SKIP returns from this function, and does so before the environment is changed.
    if (!cupsd.Started()) GTEST_SKIP() << "no private print service: " << cupsd.Why();
    setenv("CUPS_SERVER", cupsd.Socket().c_str(), 1);
    printsys::ReloadServerSetting();

    const std::vector<printsys::PrinterInfo> printers = printsys::ListPrinters();
    ASSERT_EQ(printers.size(), 1u);
    EXPECT_EQ(printers[0].name, "testpdf");
    EXPECT_EQ(printers[0].description, "Test PDF queue");
    EXPECT_TRUE(printers[0].isDefault);

    CPrintManage pm;
    EXPECT_EQ(pm.SelectPrinter(), 0);  // no chooser: no queue is taken unasked
    EXPECT_EQ(pm.Device(), nullptr);
    RecordingChooser chooser;          // takes what it is offered: the default queue
    ChooserScope scope(&chooser);
    ASSERT_EQ(pm.SelectPrinter(), 1);
    EXPECT_EQ(pm.printerName, u"testpdf");
    pm.SetDocumentName(u"Two photos");
    ASSERT_EQ(pm.StartDocument(), 1);
    for (int page = 0; page < 2; ++page) {
        ASSERT_EQ(pm.Device()->StartPage(), 1);
        EXPECT_EQ(pm.DrawImage(RedOverBlue(60, 40), 0, 0, 300, 200), 40);
        ASSERT_EQ(pm.Device()->EndPage(), 1);
    }
    ASSERT_EQ(pm.Device()->EndDoc(), 1) << pm.Device()->LastError();
    EXPECT_GT(pm.Device()->LastJobId(), 0);
    // Declared after `cupsd` and so destroyed before it: the service is running again by the time
    // its owner shuts it down.
    std::optional<Stall> stall;
    if (stallService) stall.emplace(cupsd.Pid(), std::chrono::seconds(15));

    // The queue copies the document to its file; once the service calls the
    // job completed, the whole of it is there.
    const int job = pm.Device()->LastJobId();
    printsys::JobState state = printsys::JobState::Unknown;
    // Stops at any state that will not lead to completion, not just at success, so a failed job is
    // reported at once with the service's log instead of using up the whole deadline. Unknown and
    // the states in between keep the wait going.
    ASSERT_TRUE(WaitUntil("job " + std::to_string(job) + " to complete", [&] {
        state = printsys::QueryJobState("testpdf", job);
        return state == printsys::JobState::Completed || state == printsys::JobState::Aborted ||
               state == printsys::JobState::Canceled || state == printsys::JobState::Stopped;
    })) << cupsd.Log();
    ASSERT_EQ(state, printsys::JobState::Completed) << cupsd.Log();
    const std::vector<uint8_t> got = fsys::ReadFileBytes(cupsd.Output()).value_or(std::vector<uint8_t>{});
    ASSERT_FALSE(got.empty()) << "no output from the queue; " << cupsd.Log();
    // The end marker is 5 bytes, so the last 8 leave room for a line ending after it. The min
    // keeps the start inside an output shorter than that.
    const std::string tail(got.end() - std::min<size_t>(got.size(), 8), got.end());
    EXPECT_NE(tail.find("%%EOF"), std::string::npos) << "the document is cut short";
    EXPECT_EQ(std::string(got.begin(), got.begin() + 5), "%PDF-");
    if (HaveTool("pdfinfo")) {
        std::string info;
        ASSERT_EQ(RunCommand("pdfinfo " + ShellQuote(cupsd.Output()), &info), 0);
        EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    }
    unsetenv("CUPS_SERVER");
    printsys::ReloadServerSetting();
}

}  // namespace

TEST(CPrintManage, JobThroughAPrivatePrintService) { PrintTwoPagesThroughAPrivateService(false); }

// The 15 s stop falls between handing over the job and its completion, so the wait for the job has
// to last longer than that.
TEST(CPrintManage, JobThroughAPrintServiceThatStallsMeanwhile) { PrintTwoPagesThroughAPrivateService(true); }

}  // namespace cprintmanagetest
