/*
 * Loads dialog layouts from a binary file and turns their dialog units into pixels. The first
 * lookup parses the whole file into one shared list, and later lookups search that list by id.
 * MeasureDialogBaseUnits yields the units that DialogUnitsToPixels needs, so it has to come first.
 * The list has no lock of its own.
 */
#include "ui/dialogs/DialogTemplate.h"

#include <cmath>
#include <cstring>

#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "ui/skin/CUIResource.h"

namespace {

constexpr char kMagic[4] = {'B', 'V', 'D', 'T'};
constexpr uint16_t kVersion = 1;

bool ReadText(ByteReader& r, std::u16string& out)
{
    const uint16_t units = r.U16();
    // The length is tested against the bytes left before the resize: 3 units need 6 bytes, and a
    // count with fewer behind it fails here.
    if (!r.Ok() || units > kDialogTextUnits || r.Remaining() < size_t(units) * 2) return false;
    out.resize(units);
    for (char16_t& c : out) c = static_cast<char16_t>(r.U16());
    return r.Ok();
}

bool ReadItem(ByteReader& r, DialogTemplateItem& item)
{
    item.id = r.I32();
    item.style = r.U32();
    item.x = r.I16();
    item.y = r.I16();
    item.cx = r.I16();
    item.cy = r.I16();
    return r.Ok() && item.cx >= 0 && item.cy >= 0 && ReadText(r, item.className) && ReadText(r, item.text);
}

bool ReadDialog(ByteReader& r, DialogTemplate& d)
{
    d.id = r.I32();
    d.x = r.I16();
    d.y = r.I16();
    d.cx = r.I16();
    d.cy = r.I16();
    d.style = r.U32();
    // The point size is 16 bits taken as its magnitude.
    const uint16_t size = r.U16();
    // 65528, the 16-bit form of -8, becomes 65536 - 65528 = 8.
    d.pointSize = size > 32767 ? 65536 - size : size;
    d.weight = r.U16();
    d.italic = r.U8() != 0;
    if (!r.Ok() || d.cx <= 0 || d.cy <= 0 || d.pointSize == 0) return false;
    if (!ReadText(r, d.face) || !ReadText(r, d.caption)) return false;
    const uint16_t count = r.U16();
    if (!r.Ok() || count > kDialogMaxItems) return false;
    d.items.resize(count);
    for (DialogTemplateItem& item : d.items)
        if (!ReadItem(r, item)) return false;
    if (d.weight == 0) d.weight = 400;
    return true;
}

std::vector<DialogTemplate>& Templates()
{
    static std::vector<DialogTemplate> templates;
    return templates;
}

}  // namespace

int ParseDialogTemplates(std::span<const uint8_t> data, std::vector<DialogTemplate>& out)
{
    out.clear();
    ByteReader r(data);
    char magic[4] = {};
    if (!r.Bytes(magic, 4) || std::memcmp(magic, kMagic, 4) != 0) return 0;
    const uint16_t version = r.U16();
    const uint16_t count = r.U16();
    if (!r.Ok() || version != kVersion || count > kDialogMaxTemplates) return 0;
    // Parsed into a separate list, so a fault in the last template still leaves `out` empty and
    // not half filled.
    std::vector<DialogTemplate> list(count);
    for (DialogTemplate& d : list)
        if (!ReadDialog(r, d)) return 0;
    if (r.Remaining() != 0) return 0;  // trailing bytes: not a file we wrote
    out = std::move(list);
    return 1;
}

void SetDialogTemplates(std::vector<DialogTemplate> templates) { Templates() = std::move(templates); }

const DialogTemplate* FindDialogTemplate(int32_t id)
{
    // A failed read leaves the list empty, so the next lookup tries the file again. The pointer
    // returned below points into this list and is invalid once SetDialogTemplates replaces it.
    std::vector<DialogTemplate>& list = Templates();
    if (list.empty()) {
        const std::string path = ToUtf8(UIResource().ProgramFolder()) + "basic/dialogs.dat";
        const auto bytes = fsys::ReadFileBytes(path, kDialogFileMaxBytes);
        if (!bytes || !ParseDialogTemplates(*bytes, list)) {
            if (UIResource().LogOn()) WriteLog(("cannot read the dialog templates " + path).c_str());
            return nullptr;
        }
    }
    for (const DialogTemplate& d : list)
        if (d.id == id) return &d;
    return nullptr;
}

int DialogFontLineHeight(int pointSize)
{
    // 8 points are 10.67 pixels, rounded to 11; 11 * 1.2 = 13.2 then gives a line height of 13.
    const int pixels = static_cast<int>(std::abs(pointSize) * 96.0 / 72.0 + 0.5);
    return static_cast<int>(pixels * 1.2 + 0.5);
}

DialogBaseUnits MeasureDialogBaseUnits(std::u16string_view face, int pointSize)
{
    DialogBaseUnits u;
    u.y = DialogFontLineHeight(pointSize);
    const int width = UIResource().Painter().MeasureText(u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                                         face, u.y);
    // Half of the width per letter pair, rounded up: 312 / 26 = 12 gives 6, and 338 / 26 = 13
    // gives 7.
    u.x = (width / 26 + 1) / 2;
    return u;
}

Rect DialogUnitsToPixels(const DialogBaseUnits& units, int x, int y, int cx, int cy)
{
    // floor keeps the rounding right below zero: -1 * 7 / 4 + 0.5 is -1.25 and gives -2, where a
    // plain cast would give -1.
    auto scale = [](int v, int base, int div) { return static_cast<int>(std::floor(v * base / double(div) + 0.5)); };
    const int left = scale(x, units.x, 4), top = scale(y, units.y, 8);
    return Rect::FromSize(left, top, scale(cx, units.x, 4), scale(cy, units.y, 8));
}
