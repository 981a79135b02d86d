// The single print to a PDF file, checked with the outside PDF tools: the
// page is the chosen sheet in the chosen orientation, titled by "bvprtfile";
// one image at 300 pixels an inch at the aligned place; a photo already 300
// ppi wide prints from its picture as it is.  The dialog ends with 1 only
// when the page was delivered and stays open with "unexpect" otherwise.
#include <gtest/gtest.h>

#include <string>

#include "core/print/CPrintManage.h"
#include "core/pixels/ColorTables.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "output/print/CSinglePrintDlg.h"
#include "app/DialogServices.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"
#include "ui/DialogHarness.h"
#include "ui/dialogs/CSMessageDlg.h"

using testsupport::CommandOutput;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

// A photo of one colour (B, G, R 8-bit levels), 16-bit and its 8-bit picture.
void Photo(int32_t w, int32_t h, uint8_t b, uint8_t g, uint8_t r, PixelBuffer16& flat, PixelBuffer8& picture)
{
    ASSERT_EQ(picture.Create(w, h), 1);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = picture.At(x, y);
            p[0] = b;
            p[1] = g;
            p[2] = r;
            p[3] = 255;
        }
    }
    ASSERT_EQ(flat.Create(w, h), 1);
    ConvertImage8To16FromSrgb(picture, flat);
}

printsys::PrintTarget FileTarget(const std::string& path, const char* sheet, bool landscape)
{
    printsys::PrintTarget t;
    t.file = path;
    EXPECT_TRUE(printsys::LookupPaper(sheet, &t.paper));
    t.landscape = landscape;
    return t;
}

// Whether the pixel of a rendered page is near the colour "r,g,b".
bool Near(const std::string& png, int x, int y, int r, int g, int b)
{
    const std::string p = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
    return CommandOutput("convert " + ShellQuote(png) + " -format '%[fx:abs(" + p + ".r*255-" + std::to_string(r) + ")<10&&abs(" +
               p + ".g*255-" + std::to_string(g) + ")<10&&abs(" + p + ".b*255-" + std::to_string(b) + ")<10]' info:") ==
           "1";
}

}  // namespace

TEST(SinglePrint, BottomRightOnA5LandscapeAt300PixelsAnInch)
{
    BV_REQUIRE_TOOLS("qpdf", "pdfinfo", "pdfimages", "pdftoppm", "convert");
    testsupport::ScopedTempDir dir;
    PixelBuffer16 flat;
    PixelBuffer8 picture;
    Photo(300, 200, 30, 60, 200, flat, picture);  // red
    const std::string pdf = dir.File("a5.pdf");
    CPrintManage pm;
    ASSERT_EQ(pm.SelectTarget(FileTarget(pdf, "iso_a5_148x210mm", true)), 1);
    double pw = 0, ph = 0;
    pm.GetPaperSizeInches(&pw, &ph);
    PrintSize size;
    size.imageWidth = 300;
    size.imageHeight = 200;
    ASSERT_TRUE(size.Fit(pw, ph));
    ASSERT_EQ(size.TypeWidth(3), 1);  // 3 x 2 inches: 900 x 600 pixels
    const Rect rect = DeviceRectFor(size, pw, ph, kAlignFar, kAlignFar, 300, 300);
    ASSERT_TRUE(PrintSinglePage(pm, flat, picture, size, rect, u"Photo to test", nullptr));
    EXPECT_EQ(pm.Device(), nullptr) << "closed after the page";

    EXPECT_EQ(RunCommand("qpdf --check " + ShellQuote(pdf) + " >/dev/null"), 0);
    const std::string info = CommandOutput("pdfinfo " + ShellQuote(pdf));
    EXPECT_NE(info.find("Page size:       595.276 x 419.528 pts"), std::string::npos) << info;
    EXPECT_NE(info.find("Title:           Photo to test"), std::string::npos) << info;
    const std::string list = "pdfimages -list " + ShellQuote(pdf) + " | tail -n +3";
    EXPECT_EQ(CommandOutput(list + " | wc -l"), "1");
    EXPECT_EQ(CommandOutput(list + " | awk '{print $4, $5, $13, $14}'"), "900 600 300 300") << CommandOutput(list);
    // At 50 dpi (414 x 292): the photo ends on the right and bottom edges
    // and is 150 x 100 px.
    ASSERT_EQ(RunCommand("pdftoppm -r 50 -png -singlefile " + ShellQuote(pdf) + " " + ShellQuote(dir.File("p"))), 0);
    const std::string png = dir.File("p.png");
    EXPECT_TRUE(Near(png, 412, 290, 200, 60, 30));
    EXPECT_TRUE(Near(png, 414 - 148, 292 - 98, 200, 60, 30));
    EXPECT_TRUE(Near(png, 414 - 153, 290, 255, 255, 255));
    EXPECT_TRUE(Near(png, 412, 292 - 103, 255, 255, 255));
}

TEST(SinglePrint, APhotoAlready300PpiWidePrintsFromItsPicture)
{
    BV_REQUIRE_TOOLS("pdfimages", "pdftoppm", "convert");
    testsupport::ScopedTempDir dir;
    PixelBuffer16 flat;
    PixelBuffer8 picture, blue;
    Photo(600, 400, 30, 60, 200, flat, picture);
    PixelBuffer16 unused;
    Photo(600, 400, 200, 60, 30, unused, blue);  // the "dithered" picture differs: blue
    const std::string pdf = dir.File("same.pdf");
    CPrintManage pm;
    ASSERT_EQ(pm.SelectTarget(FileTarget(pdf, "iso_a4_210x297mm", false)), 1);
    PrintSize size;
    size.imageWidth = 600;
    size.imageHeight = 400;
    size.width = 2;   // 600 pixels at 300 ppi
    size.height = 1.33;
    const Rect rect = DeviceRectFor(size, 8.26, 11.69, kAlignNear, kAlignNear, 300, 300);
    ASSERT_TRUE(PrintSinglePage(pm, flat, blue, size, rect, u"x", nullptr));
    EXPECT_EQ(CommandOutput("pdfimages -list " + ShellQuote(pdf) + " | tail -n +3 | awk '{print $4, $5}'"), "600 400");
    ASSERT_EQ(RunCommand("pdftoppm -r 50 -png -singlefile " + ShellQuote(pdf) + " " + ShellQuote(dir.File("p"))), 0);
    EXPECT_TRUE(Near(dir.File("p.png"), 20, 20, 30, 60, 200));  // the picture's blue, not resampled red
}

TEST(SinglePrint, TheDialogEndsOnlyWhenThePageWasDeliveredAndSaysWhenItWasNot)
{
    InstallDialogServices();
    testsupport::ScopedTempDir dir;
    PixelBuffer16 flat;
    PixelBuffer8 picture;
    Photo(90, 60, 30, 60, 200, flat, picture);
    for (const bool failing : {true, false}) {
        SCOPED_TRACE(failing ? "unwritable folder" : "written");
        DialogHarness h;
        CSinglePrintDlg dialog;
        const std::string pdf = failing ? dir.File("missing/folder/page.pdf") : dir.File("page.pdf");
        ASSERT_EQ(dialog.printer.SelectTarget(FileTarget(pdf, "iso_a4_210x297mm", false)), 1);
        dialog.flattened = &flat;
        ASSERT_EQ(dialog.printImage.CopyFrom(picture), 1);
        ASSERT_EQ(dialog.Create(CSinglePrintDlg::kTemplateId), 1);
        std::u16string told;
        int resultAfterFailure = -1;
        std::vector<DialogHarness::Step> steps = {
            [&] {
                // Fitted: a landscape photo takes the printable width.
                EXPECT_DOUBLE_EQ(dialog.size.width, 8.26);
                dialog.hAlign = kAlignFar;
                dialog.OnCommand(1);
            },
        };
        if (failing) {
            steps.push_back([&] {
                auto* box = dynamic_cast<CSMessageDlg*>(h.window.Modals().Top());
                ASSERT_NE(box, nullptr);
                told = box->text;
                box->result = kMessageOK;
            });
            steps.push_back([&] {
                resultAfterFailure = dialog.result;
                dialog.OnCommand(2);
            });
        }
        h.Script(steps);
        const int result = dialog.DoModal();
        if (failing) {
            EXPECT_EQ(told, UIText(u"unexpect"));
            EXPECT_EQ(resultAfterFailure, 0) << "the dialog stays open";
            EXPECT_EQ(result, 2);
            EXPECT_FALSE(fsys::Exists(pdf));
        } else {
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(fsys::Exists(pdf));
            if (testsupport::HaveTool("pdfinfo")) {
                EXPECT_NE(CommandOutput("pdfinfo " + ShellQuote(pdf)).find("Title:           " + ToUtf8(std::u16string(UIText(u"bvprtfile")))),
                          std::string::npos);
            }
        }
    }
}
