/*
 * Holds the rows, sheets and orientation of the printer chooser and moves a choice between the
 * offer, the settings store and the dialog. The constructor copies the offer's queues and
 * preselects a row, Restore may then replace that with the remembered choice, and FillChoice
 * writes the outcome back. The current sheet is an index into the list Sheets returns for the
 * current row, so row and sheet have to change together.
 */
#include "output/print/PrinterChoiceList.h"

#include <algorithm>
#include <cctype>

#include "platform/files/Registry.h"
#include "platform/system/WideString.h"

namespace {

constexpr char16_t kSection[] = u"Print";
constexpr size_t kNameUnits = 512;

std::string ReadText(std::u16string_view name)
{
    // Zeroed, so it is a terminated empty string even if the read leaves it alone.
    char16_t buffer[kNameUnits] = {};
    ReadRegistryString(kSection, name, u"", buffer, kNameUnits, 1);
    return ToUtf8(std::u16string(buffer));
}

// "148x210mm" -> "148 x 210 mm"; "8.5x11in" -> "8.5 x 11 in".
std::string DimensionsLabel(const std::string& dims)
{
    std::string unit, numbers = dims;
    for (const char* u : {"mm", "in"}) {
        const size_t n = std::char_traits<char>::length(u);
        if (dims.size() > n && dims.compare(dims.size() - n, n, u) == 0) {
            unit = u;
            numbers = dims.substr(0, dims.size() - n);
        }
    }
    const size_t x = numbers.find('x');
    // Text without an "x" or a known unit is shown as it came.
    if (x == std::string::npos || unit.empty()) return dims;
    return numbers.substr(0, x) + " x " + numbers.substr(x + 1) + " " + unit;
}

}  // namespace

RememberedPrinter ReadRememberedPrinter()
{
    RememberedPrinter r;
    r.present = ReadRegistryDword(kSection, u"Chosen", 0, 1) == 1;
    // Without the mark the other values are not read and the defaults stand.
    if (!r.present) return r;
    r.toFile = ReadRegistryDword(kSection, u"ToFile", 0, 1) == 1;
    r.printer = ReadText(u"Printer");
    r.paper = ReadText(u"Paper");
    r.landscape = ReadRegistryDword(kSection, u"Landscape", 0, 1) == 1;
    return r;
}

void StoreRememberedPrinter(const RememberedPrinter& choice)
{
    WriteRegistryDword(kSection, u"ToFile", choice.toFile ? 1 : 0);
    WriteRegistryString(kSection, u"Printer", FromUtf8(choice.printer));
    WriteRegistryString(kSection, u"Paper", FromUtf8(choice.paper));
    WriteRegistryDword(kSection, u"Landscape", choice.landscape ? 1 : 0);
    // Written last, so a first store that is cut short is not taken for a whole choice.
    WriteRegistryDword(kSection, u"Chosen", 1);
}

std::u16string SheetLabel(const printsys::PaperSize& sheet)
{
    // Self-describing names: class_name_dimensions ("iso_a4_210x297mm").
    const std::string& n = sheet.name;
    const size_t a = n.find('_');
    const size_t b = a == std::string::npos ? std::string::npos : n.rfind('_');
    // With fewer than two underscores there is no class and size to split off, so the raw name is
    // the label.
    if (a == std::string::npos || b == a) return FromUtf8(n);
    // "na_index-4x6_4x6in" has its underscores at 2 and 12, giving "index-4x6" and then "Index 4x6
    // (4 x 6 in)".
    std::string name = n.substr(a + 1, b - a - 1);
    std::replace(name.begin(), name.end(), '-', ' ');
    if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return FromUtf8(name + " (" + DimensionsLabel(n.substr(b + 1)) + ")");
}

std::vector<printsys::PaperSize> CommonSheets()
{
    std::vector<printsys::PaperSize> list;
    // The order matters: DefaultSheet falls back to index 0, which is A4 here. A name that
    // LookupPaper does not know is skipped.
    for (const char* name : {"iso_a4_210x297mm", "na_letter_8.5x11in", "iso_a3_297x420mm", "iso_a5_148x210mm",
                             "na_index-4x6_4x6in", "na_5x7_5x7in", "na_govt-letter_8x10in"}) {
        printsys::PaperSize p;
        if (printsys::LookupPaper(name, &p)) list.push_back(p);
    }
    return list;
}

PrinterChoiceList::PrinterChoiceList(const PrinterChoice& offer) : printers_(offer.printers), common_(CommonSheets())
{
    landscape = offer.landscape;
    // An offer without a valid selection starts on the first queue, or on the file row when there
    // are no queues.
    if (offer.selected >= 0 && static_cast<size_t>(offer.selected) < printers_.size()) {
        SelectRow(offer.selected);
    } else {
        SelectRow(printers_.empty() ? FileRow() : 0);
    }
}

std::u16string PrinterChoiceList::RowLabel(int r) const
{
    if (r < 0 || static_cast<size_t>(r) >= printers_.size()) return {};
    const printsys::PrinterInfo& p = printers_[static_cast<size_t>(r)];
    return FromUtf8(p.description.empty() ? p.name : p.description);
}

// The reference points into this object, so it must not outlive it.
const std::vector<printsys::PaperSize>& PrinterChoiceList::Sheets(int r) const
{
    if (r >= 0 && static_cast<size_t>(r) < printers_.size() && !printers_[static_cast<size_t>(r)].sheets.empty())
        return printers_[static_cast<size_t>(r)].sheets;
    return common_;
}

int PrinterChoiceList::DefaultSheet(int r) const
{
    const auto& sheets = Sheets(r);
    if (r >= 0 && static_cast<size_t>(r) < printers_.size()) {
        const std::string& name = printers_[static_cast<size_t>(r)].paper.name;
        for (size_t i = 0; i < sheets.size(); ++i)
            if (sheets[i].name == name) return static_cast<int>(i);
    }
    return 0;
}

void PrinterChoiceList::SelectRow(int r)
{
    if (r < 0 || static_cast<size_t>(r) >= RowCount()) return;
    row = r;
    // The old index would mean another paper in the new row's list, so it is replaced together
    // with the row.
    sheet = DefaultSheet(r);
}

void PrinterChoiceList::SelectSheet(int s)
{
    if (s >= 0 && static_cast<size_t>(s) < Sheets(row).size()) sheet = s;
}

void PrinterChoiceList::Restore(const RememberedPrinter& remembered)
{
    if (!remembered.present) return;
    int found = -1;
    if (remembered.toFile) {
        found = FileRow();
    } else {
        for (size_t i = 0; i < printers_.size(); ++i)
            if (printers_[i].name == remembered.printer) found = static_cast<int>(i);
    }
    // Nothing has been changed up to here, so the preselected row, sheet and orientation all stay.
    if (found < 0) return;
    // Has to come before the search for the paper: it sets the default sheet, which remains when
    // the remembered one is not offered.
    SelectRow(found);
    const auto& sheets = Sheets(row);
    for (size_t i = 0; i < sheets.size(); ++i)
        if (sheets[i].name == remembered.paper) sheet = static_cast<int>(i);
    landscape = remembered.landscape;
}

RememberedPrinter PrinterChoiceList::ToRemembered() const
{
    RememberedPrinter r;
    r.present = true;
    r.toFile = IsFileRow(row);
    if (!r.toFile && row >= 0 && static_cast<size_t>(row) < printers_.size())
        r.printer = printers_[static_cast<size_t>(row)].name;
    const auto& sheets = Sheets(row);
    // Kept by name, since an index would depend on what the queue offers at the next opening.
    if (sheet >= 0 && static_cast<size_t>(sheet) < sheets.size()) r.paper = sheets[static_cast<size_t>(sheet)].name;
    r.landscape = landscape;
    return r;
}

void PrinterChoiceList::FillChoice(PrinterChoice& choice, const std::u16string& file) const
{
    const auto& sheets = Sheets(row);
    if (sheet >= 0 && static_cast<size_t>(sheet) < sheets.size()) choice.paper = sheets[static_cast<size_t>(sheet)];
    choice.landscape = landscape;
    if (IsFileRow(row)) {
        choice.selected = -1;
        choice.outputFile = file;
        // Set for a file only; for a queue the dpi stays as the offer had it.
        choice.dpi = kFileDpi;
    } else {
        choice.selected = row;
        // Cleared so that a path from an earlier file choice does not stay beside a queue.
        choice.outputFile.clear();
    }
}
