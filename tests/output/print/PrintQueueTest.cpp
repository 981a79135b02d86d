// One photo through a real print queue: a private print service whose queue
// has a small PPD (A4, Letter, A5 with margins, PDF passed through).  The
// queue's sheets reach the chooser's list with their margins; a page on A5
// landscape completes, the queue's PDF is A5 turned with the photo at the
// printable area's right edge, and the job's media and name read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/print/CPrintManage.h"
#include "core/pixels/ColorTables.h"
#include "output/print/CSinglePrintDlg.h"
#include "output/print/PrinterChoiceList.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "support/Deadline.h"
#include "support/PrivateCupsd.h"
#include "support/TestSupport.h"

namespace printqueuetest {

using testsupport::PrivateCupsd;
using testsupport::CommandOutput;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

struct ServerScope {
    explicit ServerScope(const std::string& socket)
    {
        setenv("CUPS_SERVER", socket.c_str(), 1);
        printsys::ReloadServerSetting();
    }
    ~ServerScope()
    {
        unsetenv("CUPS_SERVER");
        printsys::ReloadServerSetting();
    }
};

}  // namespace

// With no choice stored the chooser preselects the queue's own default
// sheet, whatever the print library would take as its own default (Letter).
TEST(PrintQueue, TheChooserPreselectsTheQueuesOwnDefaultSheet)
{
    auto withDefault = [](const std::string& sheet) {
        std::string ppd = PrivateCupsd::kSheetsPpd;
        for (const char* key : {"*DefaultPageSize: A4", "*DefaultPageRegion: A4", "*DefaultImageableArea: A4",
                                "*DefaultPaperDimension: A4"}) {
            const size_t at = ppd.find(key);
            if (at != std::string::npos) ppd.replace(at + std::string(key).size() - 2, 2, sheet);
        }
        return ppd;
    };
    struct Case {
        const char* sheet;
        const char* media;
    };
    const Case cases[] = {{"A4", "iso_a4_210x297mm"}, {"A5", "iso_a5_148x210mm"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        testsupport::ScopedTempDir dir;
        PrivateCupsd cupsd(dir.Path(), withDefault(c.sheet));
        if (!cupsd.Started()) {
            if (geteuid() == 0) FAIL() << "no private print service: " << cupsd.Why();
            GTEST_SKIP() << "no private print service: " << cupsd.Why();
        }
        ServerScope server(cupsd.Socket());
        const std::vector<printsys::PrinterInfo> printers = printsys::ListPrinters();
        ASSERT_EQ(printers.size(), 1u) << cupsd.Log();
        EXPECT_EQ(printers[0].paper.name, c.media);
        PrinterChoice offer;
        offer.printers = printers;
        offer.selected = 0;
        PrinterChoiceList list(offer);
        list.Restore(RememberedPrinter{});  // nothing stored
        ASSERT_EQ(list.row, 0);
        ASSERT_GE(list.sheet, 0);
        ASSERT_LT(static_cast<size_t>(list.sheet), list.Sheets(0).size());
        EXPECT_EQ(list.Sheets(0)[static_cast<size_t>(list.sheet)].name, c.media);
        EXPECT_EQ(ToUtf8(SheetLabel(list.Sheets(0)[static_cast<size_t>(list.sheet)])).substr(0, 2), c.sheet);
    }
}

TEST(PrintQueue, TheQueuesSheetsAndAnA5LandscapePageThroughIt)
{
    BV_REQUIRE_TOOLS("qpdf", "pdfinfo", "pdfimages", "pdftoppm", "convert");
    testsupport::ScopedTempDir dir;
    PrivateCupsd cupsd(dir.Path(), PrivateCupsd::kSheetsPpd);
    // CI runs as root: there the service must come up.
    if (!cupsd.Started()) {
        if (geteuid() == 0) FAIL() << "no private print service: " << cupsd.Why();
        GTEST_SKIP() << "no private print service: " << cupsd.Why();
    }
    ServerScope server(cupsd.Socket());

    const std::vector<printsys::PrinterInfo> printers = printsys::ListPrinters();
    ASSERT_EQ(printers.size(), 1u) << cupsd.Log();
    ASSERT_EQ(printers[0].sheets.size(), 3u) << cupsd.Log();
    PrinterChoice offer;
    offer.printers = printers;
    offer.selected = 0;
    PrinterChoiceList list(offer);
    int a5 = -1;
    for (size_t i = 0; i < printers[0].sheets.size(); ++i) {
        const printsys::PaperSize& p = printers[0].sheets[i];
        EXPECT_EQ(p.left, 635) << p.name;
        EXPECT_EQ(p.right, 635) << p.name;
        EXPECT_EQ(p.top, 1270) << p.name;
        EXPECT_EQ(p.bottom, 1270) << p.name;
        if (p.name == "iso_a5_148x210mm") a5 = static_cast<int>(i);
    }
    ASSERT_GE(a5, 0);
    // The queue's default sheet (as the service reports it) is preselected.
    EXPECT_EQ(printers[0].sheets[static_cast<size_t>(list.sheet)].name, printers[0].paper.name);

    // The chooser's answer: this queue, A5, landscape.
    struct Picker : IPrinterChooser {
        int sheet = 0;
        int Choose(PrinterChoice& c) override
        {
            PrinterChoiceList l(c);
            l.SelectRow(0);
            l.SelectSheet(sheet);
            l.landscape = true;
            l.FillChoice(c, u"");
            return 1;
        }
        void ShowMessage(std::u16string_view) override {}
    } picker;
    picker.sheet = a5;
    IPrinterChooser* installed = &picker;
    CPrintManage::SetPrinterChooser(installed);
    CPrintManage pm;
    const int selected = pm.SelectPrinter();
    CPrintManage::SetPrinterChooser(nullptr);
    ASSERT_EQ(selected, 1);
    // The printable area: A5 turned less its margins, whole millimetres.
    EXPECT_EQ(pm.DeviceMode().paperWidth, (21000 - 2540) / 100 * 10);
    EXPECT_EQ(pm.DeviceMode().paperLength, (14800 - 1270) / 100 * 10);

    PixelBuffer8 picture;
    ASSERT_EQ(picture.Create(300, 200), 1);
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 300; ++x) {
            uint8_t* p = picture.At(x, y);
            p[0] = 30, p[1] = 60, p[2] = 200, p[3] = 255;
        }
    PixelBuffer16 flat;
    ASSERT_EQ(flat.Create(300, 200), 1);
    ConvertImage8To16FromSrgb(picture, flat);
    double pw = 0, ph = 0;
    pm.GetPaperSizeInches(&pw, &ph);
    PrintSize size;
    size.imageWidth = 300;
    size.imageHeight = 200;
    ASSERT_TRUE(size.Fit(pw, ph));
    ASSERT_EQ(size.TypeWidth(3), 1);
    const Rect rect = DeviceRectFor(size, pw, ph, kAlignFar, kAlignCentre, pm.DeviceMode().printQuality,
                                    pm.DeviceMode().yResolution);
    ASSERT_NE(pm.Device(), nullptr);
    ASSERT_TRUE(PrintSinglePage(pm, flat, picture, size, rect, u"Photo from the test", nullptr));
    // The device is closed after the page: the job is the service's first.
    const int job = 1;  // the first job of a fresh service
    ASSERT_TRUE(testsupport::WaitUntil("the job to complete", [&] {
        const printsys::JobState s = printsys::QueryJobState("testpdf", job);
        return s == printsys::JobState::Completed || s == printsys::JobState::Aborted ||
               s == printsys::JobState::Canceled || s == printsys::JobState::Stopped;
    })) << cupsd.Log();
    ASSERT_EQ(printsys::QueryJobState("testpdf", job), printsys::JobState::Completed) << cupsd.Log();
    printsys::JobDetails details;
    ASSERT_TRUE(printsys::QueryJobDetails(job, &details));
    EXPECT_EQ(details.media, "iso_a5_148x210mm");
    EXPECT_EQ(details.name, "Photo from the test");

    const std::string pdf = cupsd.Output();
    ASSERT_TRUE(fsys::Exists(pdf)) << cupsd.Log();
    EXPECT_EQ(RunCommand("qpdf --check " + ShellQuote(pdf) + " >/dev/null"), 0);
    // The queue's own A5 (420 x 595 pt in its PPD), turned.
    EXPECT_NE(CommandOutput("pdfinfo " + ShellQuote(pdf)).find("Page size:       594.992 x 420.009 pts (A5)"), std::string::npos)
        << CommandOutput("pdfinfo " + ShellQuote(pdf));
    EXPECT_EQ(CommandOutput("pdfimages -list " + ShellQuote(pdf) + " | tail -n +3 | awk '{print $4, $5, $13, $14}'"),
              "900 600 300 300");
    // At 50 dpi (414 x 292): the printable area's right edge lies 12.7 mm
    // (the portrait top margin, 25 px) inside the page's: red up to there,
    // white after it and left of the 3 inches (150 px).
    ASSERT_EQ(RunCommand("pdftoppm -r 50 -png -singlefile " + ShellQuote(pdf) + " " + ShellQuote(dir.File("p"))), 0);
    const std::string png = ShellQuote(dir.File("p.png"));
    if (const char* keep = std::getenv("BV_KEEP_SHOTS")) RunCommand("cp " + ShellQuote(pdf) + " " + png + " " + keep);
    auto colour = [&](int x, int y) {
        return CommandOutput("convert " + png + " -format '%[pixel:p{" + std::to_string(x) + "," + std::to_string(y) + "}]' info:");
    };
    EXPECT_EQ(colour(386, 146), "srgb(199,59,29)");
    EXPECT_EQ(colour(391, 146), "srgb(255,255,255)");
    EXPECT_EQ(colour(240, 146), "srgb(199,59,29)");
    EXPECT_EQ(colour(234, 146), "srgb(255,255,255)");
}

}  // namespace printqueuetest
