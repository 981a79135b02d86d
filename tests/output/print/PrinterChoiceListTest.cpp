// The printer chooser: its rows and sheets against a made-up list of
// queues, the remembered choice, and the dialog itself (headless) with no
// print service: only "print to file", the PDF's path asked for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/print/CPrintManage.h"
#include "output/print/CSPrinterDialog.h"
#include "output/print/PrinterChoiceList.h"
#include "app/DialogServices.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"
#include "ui/DialogHarness.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/dialogs/FileRequest.h"
#include "ui/views/CSTree.h"

namespace {

printsys::PaperSize Sheet(const char* name, int32_t margin)
{
    printsys::PaperSize p;
    EXPECT_TRUE(printsys::LookupPaper(name, &p)) << name;
    p.left = p.right = margin;
    p.top = p.bottom = 2 * margin;
    return p;
}

// Two queues: "office" with A4, Letter and A5 (A4 its default, 6.35 /
// 12.7 mm margins); "raw" naming no sheets.
PrinterChoice Offer()
{
    PrinterChoice c;
    printsys::PrinterInfo office;
    office.name = "office";
    office.description = "Office laser";
    office.sheets = {Sheet("iso_a4_210x297mm", 635), Sheet("na_letter_8.5x11in", 635), Sheet("iso_a5_148x210mm", 635)};
    office.paper = office.sheets[0];
    printsys::PrinterInfo raw;
    raw.name = "raw";
    raw.description = "raw";
    raw.isDefault = true;
    printsys::LookupPaper("na_letter_8.5x11in", &raw.paper);
    c.printers = {office, raw};
    c.selected = 1;
    c.paper = raw.paper;
    return c;
}

class PrinterChooserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        hadConfig_ = old != nullptr;
        if (old) oldConfig_ = old;
        ::setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
    }
    void TearDown() override
    {
        if (hadConfig_) ::setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
    }
    testsupport::ScopedTempDir dir;

private:
    bool hadConfig_ = false;
    std::string oldConfig_;
};

}  // namespace

TEST_F(PrinterChooserTest, RowsSheetsAndMarginsOfTheQueues)
{
    PrinterChoiceList list(Offer());
    ASSERT_EQ(list.RowCount(), 3u);
    EXPECT_EQ(list.RowLabel(0), u"Office laser");
    EXPECT_TRUE(list.IsFileRow(2));
    // The default queue is preselected; it names no sheets: the common ones,
    // with Letter (its default) chosen.
    EXPECT_EQ(list.row, 1);
    ASSERT_EQ(list.Sheets(1).size(), 7u);
    EXPECT_EQ(list.Sheets(1)[static_cast<size_t>(list.sheet)].name, "na_letter_8.5x11in");
    // The office queue: its own three sheets with their margins.
    list.SelectRow(0);
    ASSERT_EQ(list.Sheets(0).size(), 3u);
    EXPECT_EQ(list.sheet, 0);
    EXPECT_EQ(SheetLabel(list.Sheets(0)[2]), u"A5 (148 x 210 mm)");
    EXPECT_EQ(SheetLabel(list.Sheets(1)[1]), u"Letter (8.5 x 11 in)");
    list.SelectSheet(2);
    list.landscape = true;
    PrinterChoice out = Offer();
    list.FillChoice(out, u"");
    EXPECT_EQ(out.selected, 0);
    EXPECT_TRUE(out.outputFile.empty());
    EXPECT_EQ(out.paper.name, "iso_a5_148x210mm");
    EXPECT_EQ(out.paper.left, 635);
    EXPECT_EQ(out.paper.top, 1270);
    EXPECT_TRUE(out.landscape);
    // A sheet past the list is refused.
    list.SelectSheet(9);
    EXPECT_EQ(list.sheet, 2);
}

TEST_F(PrinterChooserTest, TheChosenSheetAndOrientationReachTheDevice)
{
    // The chooser picks the office queue's A5 landscape: the device's page
    // is A5 turned, its margins turned with it.  (Opening a queue needs no
    // print service; only its delivery would.)
    struct Picker : IPrinterChooser {
        int Choose(PrinterChoice& c) override
        {
            PrinterChoiceList list(c);
            list.SelectRow(0);
            list.SelectSheet(2);
            list.landscape = true;
            list.FillChoice(c, u"");
            return 1;
        }
        void ShowMessage(std::u16string_view) override {}
    } picker;
    PrinterChoice offer = Offer();
    // SelectPrinter asks the service for its queues; here the offer is
    // handed to the device directly as SelectPrinter would.
    picker.Choose(offer);
    printsys::PrintTarget target;
    target.printer = offer.printers[0].name;
    target.paper = offer.paper;
    target.landscape = offer.landscape;
    CPrintManage pm;
    ASSERT_EQ(pm.SelectTarget(target), 1);
    const printsys::PaperSize& page = pm.Device()->Target().paper;
    EXPECT_EQ(page.width, 21000);
    EXPECT_EQ(page.length, 14800);
    EXPECT_EQ(page.left, 1270);   // the portrait top margin
    EXPECT_EQ(page.top, 635);
    EXPECT_EQ(pm.DeviceMode().paperWidth, (21000 - 2540) / 100 * 10);
    EXPECT_EQ(pm.DeviceMode().paperLength, (14800 - 1270) / 100 * 10);
}

TEST_F(PrinterChooserTest, TheLastChoiceIsRestoredAtTheNextOpening)
{
    {
        PrinterChoiceList list(Offer());
        list.SelectRow(0);
        list.SelectSheet(2);
        list.landscape = true;
        StoreRememberedPrinter(list.ToRemembered());
    }
    PrinterChoiceList again(Offer());
    again.Restore(ReadRememberedPrinter());
    EXPECT_EQ(again.row, 0);
    EXPECT_EQ(again.sheet, 2);
    EXPECT_TRUE(again.landscape);
    // The file row is remembered too; a queue that is gone leaves the preselection.
    PrinterChoiceList file(Offer());
    file.SelectRow(file.FileRow());
    file.SelectSheet(3);
    StoreRememberedPrinter(file.ToRemembered());
    PrinterChoiceList restored(Offer());
    restored.Restore(ReadRememberedPrinter());
    EXPECT_EQ(restored.row, restored.FileRow());
    EXPECT_EQ(restored.Sheets(restored.row)[static_cast<size_t>(restored.sheet)].name, "iso_a5_148x210mm");
    RememberedPrinter gone;
    gone.present = true;
    gone.printer = "unplugged";
    PrinterChoiceList kept(Offer());
    kept.Restore(gone);
    EXPECT_EQ(kept.row, 1);
}

TEST_F(PrinterChooserTest, WithoutQueuesTheDialogOffersOnlyAPdfFileAndAsksForItsPath)
{
    InstallDialogServices();
    DialogHarness h;
    PrinterChoice choice;  // no queues: the print service is absent
    CSPrinterDialog dialog(choice);
    ASSERT_EQ(dialog.Create(CSPrinterDialog::kTemplateId), 1);
    const std::string pdf = dir.File("page.pdf");
    ScriptedFileChooser files({ScriptedFileChooser::Cancel(), ScriptedFileChooser::Paths({FromUtf8(pdf)})});
    std::u16string note;
    size_t rows = 0;
    bool stayed = false;
    h.Script({
        [&] {
            auto* list = dynamic_cast<CFlatSimpleList*>(dialog.GetDlgItem(CSPrinterDialog::kPrinterList));
            ASSERT_NE(list, nullptr);
            rows = list->items.children.size();
            std::u16string text;
            dialog.GetDlgItem(CSPrinterDialog::kNote)->GetValueText(text, 256);
            note = text;
            dialog.list.SelectSheet(3);  // A5
        },
        [&] { dialog.OnCommand(1); },  // the file chooser is cancelled: the dialog stays
        [&] {
            stayed = dialog.result == 0;
            dialog.OnCommand(1);
        },
    });
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_EQ(rows, 1u);
    EXPECT_EQ(note, UIText(u"noprinterlisted"));
    EXPECT_TRUE(stayed);
    ASSERT_EQ(files.requests.size(), 2u);
    EXPECT_EQ(files.requests[0].mode, kFileSave);
    EXPECT_EQ(files.requests[0].filter, u"PDF|*.pdf||");
    EXPECT_EQ(files.requests[0].defaultExtension, u"pdf");
    EXPECT_FALSE(files.requests[0].rememberKey.empty());
    EXPECT_EQ(choice.outputFile, FromUtf8(pdf));
    EXPECT_EQ(choice.paper.name, "iso_a5_148x210mm");
    EXPECT_EQ(choice.selected, -1);
}

TEST_F(PrinterChooserTest, NoPrinterIsToldThroughItsTextKey)
{
    InstallDialogServices();
    DialogHarness h;
    std::u16string shown;
    // A chooser that picks nothing: CPrintManage says why through the key.
    struct Nothing : IPrinterChooser {
        int Choose(PrinterChoice& c) override
        {
            c.selected = -1;
            c.outputFile.clear();
            return 1;
        }
        void ShowMessage(std::u16string_view key) override { CSPrinterDialog::Chooser().ShowMessage(key); }
    } nothing;
    CPrintManage::SetPrinterChooser(&nothing);
    h.Script({[&] {
        auto* box = dynamic_cast<CSMessageDlg*>(h.window.Modals().Top());
        ASSERT_NE(box, nullptr);
        shown = box->text;
        box->result = kMessageOK;
    }});
    ::setenv("CUPS_SERVER", dir.File("no-service.sock").c_str(), 1);
    printsys::ReloadServerSetting();
    CPrintManage pm;
    EXPECT_EQ(pm.SelectPrinter(), 0);
    ::unsetenv("CUPS_SERVER");
    printsys::ReloadServerSetting();
    CPrintManage::SetPrinterChooser(&CSPrinterDialog::Chooser());
    EXPECT_EQ(shown, UIText(u"noprinter"));
}
