/*
 * Takes a print job from the choice of a printer to pictures drawn on its pages. SelectPrinter
 * offers the queues to the installed chooser and turns the answer into a target; SelectTarget
 * opens that target and copies the device's sizes and resolutions into the fields the layout
 * reads. StartDocument and DrawImage need the device opened this way and return 0 without one. The
 * chooser pointer is shared by all instances, while the device and its settings belong to one
 * object.
 */
#include "core/print/CPrintManage.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/system/WideString.h"

namespace {

// Not owned. Atomic, so one thread may install a chooser while another loads the pointer.
std::atomic<IPrinterChooser*> g_chooser{nullptr};

constexpr size_t kNameUnits = 512;
// The single-precision centimetres an inch the layout code has always used.
constexpr double kCmPerInch = static_cast<double>(2.54f);

}  // namespace

void FreePrintPages(PrintPageRecord* first, PrintPageRecord* end)
{
    for (PrintPageRecord* p = first; p != end; ++p) {
        // Swapping with an empty temporary gives it the heap block, which is freed as the
        // temporary dies; clear() would keep the capacity.
        std::vector<int32_t>().swap(p->copies);
        std::vector<int32_t>().swap(p->placements);
    }
}

void FlipImageVertically(PixelBuffer8& image)
{
    if (!image.HasPixels()) return;
    const size_t rowBytes = static_cast<size_t>(image.width) * PixelBuffer8::kBytesPerPixel;
    std::vector<uint8_t> tmp(rowBytes);
    // The indices close in from both ends, and the middle row of an odd height stays put: height 5
    // swaps 0 with 4 and 1 with 3.
    for (int32_t i = 0, j = image.height - 1; i < j; ++i, --j) {
        uint8_t* a = reinterpret_cast<uint8_t*>(image.Row(i));
        uint8_t* b = reinterpret_cast<uint8_t*>(image.Row(j));
        std::memcpy(tmp.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, tmp.data(), rowBytes);
    }
}

CPrintManage::CPrintManage() = default;

CPrintManage::~CPrintManage()
{
    dc_.reset();
    if (!pages.empty()) FreePrintPages(pages.data(), pages.data() + pages.size());
    pages.clear();
    image.Free();
}

void CPrintManage::SetPrinterChooser(IPrinterChooser* chooser) { g_chooser.store(chooser); }

int CPrintManage::SelectPrinter()
{
    DeleteDevice();

    PrinterChoice choice;
    choice.printers = printsys::ListPrinters();
    for (size_t i = 0; i < choice.printers.size(); ++i) {
        if (choice.printers[i].isDefault) choice.selected = static_cast<int>(i);
    }
    // With no queue marked as default the first one is offered. With no queues at all the
    // selection stays negative, and the chooser can still name an output file.
    if (choice.selected < 0 && !choice.printers.empty()) choice.selected = 0;
    if (choice.selected >= 0) choice.paper = choice.printers[choice.selected].paper;
    choice.copies = copies;

    IPrinterChooser* chooser = g_chooser.load();
    if (!chooser || !chooser->Choose(choice)) return 0;

    printsys::PrintTarget target;
    target.copies = std::max(1, choice.copies);
    target.collate = choice.collate;
    target.landscape = choice.landscape;
    // An output file wins over a selected queue. It takes paper and resolution from the choice,
    // whereas a queue brings its own resolution.
    if (!choice.outputFile.empty()) {
        target.file = ToUtf8(choice.outputFile);
        target.paper = choice.paper;
        target.dpiX = target.dpiY = choice.dpi;
    } else if (choice.selected >= 0 && static_cast<size_t>(choice.selected) < choice.printers.size()) {
        const printsys::PrinterInfo& p = choice.printers[static_cast<size_t>(choice.selected)];
        target.printer = p.name;
        // The sheet the user chose; one the chooser left empty is the queue's default.
        target.paper = choice.paper.width > 0 && choice.paper.length > 0 ? choice.paper : p.paper;
        target.dpiX = p.dpiX;
        target.dpiY = p.dpiY;
    } else {
        chooser->ShowMessage(u"noprinter");
        return 0;
    }
    if (!SelectTarget(target)) {
        chooser->ShowMessage(u"printerunusable");
        return 0;
    }
    return 1;
}

int CPrintManage::SelectTarget(const printsys::PrintTarget& target)
{
    // The old device and sizes go before the new one is opened, so a failed open leaves zero
    // sizes, not those of the last printer.
    DeleteDevice();
    devMode_ = PrintDeviceMode{};
    physicalWidth = physicalHeight = 0;
    dc_ = printsys::PrintDevice::Open(target);
    if (!dc_) return 0;
    // Millimetres become tenths, the unit ToInches expects: 210 mm is stored as 2100.
    devMode_.paperWidth = dc_->PrintableWidthMm() * 10;
    devMode_.paperLength = dc_->PrintableHeightMm() * 10;
    devMode_.printQuality = dc_->DotsPerInchX();
    devMode_.yResolution = dc_->DotsPerInchY();
    devMode_.copies = dc_->Target().copies;
    devMode_.collate = dc_->Target().collate ? 1 : 0;
    physicalWidth = dc_->PhysicalWidth();
    physicalHeight = dc_->PhysicalHeight();
    // Read back from the opened device; the next SelectPrinter offers this count.
    copies = devMode_.copies;
    std::u16string name = FromUtf8(target.printer.empty() ? target.file : target.printer);
    if (name.size() >= kNameUnits) name.resize(kNameUnits - 1);
    printerName = std::move(name);
    return 1;
}

void CPrintManage::GetPaperSizeInches(double* width, double* height) const
{
    if (width) *width = ToInches(devMode_.paperWidth);
    if (height) *height = ToInches(devMode_.paperLength);
}

// 2540 tenths become 25.4 cm and then very nearly 10 inches; the single-precision divisor keeps
// the result from being exactly 10.
double CPrintManage::ToInches(int32_t tenthsOfMm) const
{
    // Tenths of a millimetre: / 100 gives centimetres whatever the printer's
    // scale setting, which only enlarges what is printed.
    return tenthsOfMm / 100.0 / kCmPerInch;
}

int CPrintManage::StartDocument()
{
    if (!dc_) return 0;
    return dc_->StartDoc(ToUtf8(documentName_)) >= 0 ? 1 : 0;
}

int CPrintManage::DrawImage(const PixelBuffer8& picture, int32_t left, int32_t top, int32_t right,
                            int32_t bottom)
{
    if (!dc_ || !picture.HasPixels()) return 0;
    // Subtracted in 64 bits because the difference of two int32 edges may not fit in one:
    // -2000000000 to 2000000000 is 4000000000 wide and is refused below. Reversed edges are
    // refused too, so nothing is drawn mirrored.
    const int64_t w = static_cast<int64_t>(right) - left;
    const int64_t h = static_cast<int64_t>(bottom) - top;
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return 0;
    return dc_->StretchImage(picture.Bytes(), picture.width, picture.height,
                             static_cast<size_t>(picture.width) * PixelBuffer8::kBytesPerPixel, left, top,
                             static_cast<int32_t>(w), static_cast<int32_t>(h));
}
