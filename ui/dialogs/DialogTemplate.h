#pragma once
// Dialog templates: the layout of every modal dialog, authored as text in
// assets/dialogs/dialogs.dlg and compiled by the build into
// "basic/dialogs.dat" (format in assets/dialogs/make_dialogs.py).  Positions
// and sizes are dialog units: a quarter of the template font's average
// character width across, an eighth of its line height down.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/pixels/Rect.h"

struct DialogTemplateItem {
    int32_t id = 0;
    uint32_t style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::u16string className;
    std::u16string text;
};

struct DialogTemplate {
    int32_t id = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint32_t style = 0;
    int pointSize = 8;
    int weight = 400;
    bool italic = false;
    std::u16string face;
    std::u16string caption;
    std::vector<DialogTemplateItem> items;
};

// Limits the loader enforces (the compiler enforces the same).
constexpr size_t kDialogTextUnits = 255;
constexpr size_t kDialogMaxItems = 512;
constexpr size_t kDialogMaxTemplates = 4096;
constexpr uint64_t kDialogFileMaxBytes = uint64_t(16) << 20;

// Reads a compiled template file's content.  Every count, length and size is
// checked against what is there; 1, or 0 (and `out` empty) on any fault.
int ParseDialogTemplates(std::span<const uint8_t> data, std::vector<DialogTemplate>& out);

// The program's templates, read from "<program folder>basic/dialogs.dat" on
// first use.  Null when there is no template with that id (or no readable
// file).  UI thread.
const DialogTemplate* FindDialogTemplate(int32_t id);
// Replaces the program's templates (tests, and a reload after the program
// folder changed); an empty list makes the next lookup read the file again.
void SetDialogTemplates(std::vector<DialogTemplate> templates);

// Dialog base units of a font: x = (width of the 52 letters a-z, A-Z / 26 +
// 1) / 2, y = the font's line height.  The font is the template's point size
// at 96 dots an inch; its line height is 1.2 times its pixel size.
struct DialogBaseUnits {
    int x = 0;
    int y = 0;
};
DialogBaseUnits MeasureDialogBaseUnits(std::u16string_view face, int pointSize);
// The line height in pixels the template font is measured at.
int DialogFontLineHeight(int pointSize);

// A box in dialog units converted to pixels (each edge rounded half up).
Rect DialogUnitsToPixels(const DialogBaseUnits& units, int x, int y, int cx, int cy);
