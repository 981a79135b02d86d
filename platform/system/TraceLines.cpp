/*
 * Builds the text of each trace line and returns it; nothing here writes or keeps state. Numbers
 * go through Format, a checked printf into a string, while caller text is appended by Text, which
 * copies it as it is, or by OneLine, which turns line breaks into spaces. Caller text is not used
 * as a format, so a percent sign in it is harmless. Scripts read these lines, so wording, field
 * order and spacing are a contract: a change here needs the same change in what reads them.
 */
#include "platform/system/TraceLines.h"

#include <cstdarg>
#include <cstdio>

namespace traceline {
namespace {

// printf into a string; the formats are literals here, checked by the compiler.
__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char small[256];
    // The first vsnprintf uses up args, so a second pass needs a copy taken beforehand.
    va_list again;
    va_copy(again, args);
    // Returns the full length without the terminator, even when the buffer was too small: a text
    // of 300 characters gives 300 and only 255 of them are in small.
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string text;
    // A formatting error gives an empty string; the copy still has to be ended on this path.
    if (n < 0) {
        va_end(again);
        return text;
    }
    // 255 characters fit beside the terminator; 256 do not and take the second pass.
    if (static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else {
        // One more than the text, for the terminator vsnprintf writes; the resize after it takes
        // that off again.
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(n));
    }
    va_end(again);
    return text;
}

// Appends rather than using %s, since a string_view need not end in a null character. Line breaks
// in the text are kept.
std::string Text(std::string_view prefix, std::string_view text)
{
    std::string line(prefix);
    line += text;
    return line;
}

// prefix and text on one line: the text's line breaks as spaces.
std::string OneLine(std::string line, std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The CR is dropped and the LF after it becomes the space, so CR LF between a and b gives
        // "a b". A lone CR, even as the last character, becomes a space of its own.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // CR LF: one space
        line += c == '\n' || c == '\r' ? ' ' : c;
    }
    return line;
}

}  // namespace

std::string DialogPlaced(int left, int top, int width, int height, int windowWidth, int windowHeight)
{
    return Format("dialog placed: left=%d top=%d width=%d height=%d window=%dx%d", left, top, width, height,
                  windowWidth, windowHeight);
}

std::string ModalDialogClosed(int result) { return Format("modal dialog closed: result=%d", result); }

std::string MenuClosed(int serial) { return Format("menu closed: serial=%d", serial); }
std::string MenuAtRest(int serial) { return Format("menu at rest: serial=%d", serial); }

std::string LeftPress(std::optional<uint32_t> timeMs, int count, bool doubleClick)
{
    // "none" keeps a missing time apart from a time of 0.
    const std::string time = timeMs ? std::to_string(*timeMs) : std::string("none");
    return Format("left press: time=%s count=%d double=%d", time.c_str(), count, doubleClick ? 1 : 0);
}

std::string InputTaken(long ping) { return Format("input taken: ping=%ld", ping); }

std::string KeyBounce(uint32_t key) { return Format("key bounce: key=%u", static_cast<unsigned>(key)); }

std::string FocusMoved(int serial, int id, int left, int top, int width, int height)
{
    return Format("focus moved to: serial=%d id=%d left=%d top=%d width=%d height=%d", serial, id, left, top, width,
                  height);
}

std::string MessageBox(int icon, int buttons, std::string_view text)
{
    // The free text comes last, so a reader can take all that follows "text=" even if it holds
    // spaces or equals signs.
    return OneLine(Format("message box: icon=%d buttons=%d text=", icon, buttons), text);
}

// Line breaks in the text stay in the returned string, unlike in the lines built with OneLine.
std::string Exit(std::string_view what) { return Text("exit: ", what); }
std::string StartupStep(std::string_view step) { return Text("start-up: ", step); }
std::string ClipboardMade(std::string_view target, size_t bytes)
{
    // The size follows the target, which may hold spaces, so the last " bytes=" is the one that
    // counts. Both pass through OneLine, which leaves the digits alone.
    return OneLine("clipboard: made ", std::string(target) + Format(" bytes=%zu", bytes));
}
std::string EditFieldText(std::string_view text) { return OneLine("edit field: text=", text); }

std::string CatalogueDialogClosed(int result) { return Format("catalogue dialog closed: result=%d", result); }
std::string AlbumListDrawn(int top, int photos, int waiting, uint64_t atMs)
{
    // to_string suits uint64_t whichever integer type the platform uses for it; a printf
    // conversion would have to match that type.
    return "album list drawn: top=" + std::to_string(top) + " photos=" + std::to_string(photos) +
           " waiting=" + std::to_string(waiting) + " at=" + std::to_string(atMs);
}
std::string FramePresented(uint64_t atMs, uint64_t tookMs)
{
    return "frame presented: at=" + std::to_string(atMs) + " took=" + std::to_string(tookMs);
}
std::string ScopeDialogClosed(int result) { return Format("scope dialog closed: result=%d", result); }

std::string WizardMissingPicture(std::string_view name) { return Text("wizard: missing picture ", name); }
std::string WizardTile(int id, int x, int y) { return Format("wizard: tile %d at %d %d", id, x, y); }
std::string WizardCheck(int x, int y) { return Format("wizard: check at %d %d", x, y); }
std::string WizardClose(int x, int y) { return Format("wizard: close at %d %d", x, y); }
std::string WizardOpened(int id) { return Format("wizard: opened %d", id); }
std::string WizardChose(int id) { return Format("wizard: chose %d", id); }
std::string WizardClosed(int result) { return Format("wizard: closed %d", result); }

std::string SaveTile(int id, int x, int y) { return Format("save dialog: tile %d at %d %d", id, x, y); }
std::string SavePreset(size_t index, int x, int y) { return Format("save dialog: preset %zu at %d %d", index, x, y); }
std::string JpegControl(int id, int x, int y) { return Format("jpeg dialog: control %d at %d %d", id, x, y); }
std::string JpegKnob(int x, int y) { return Format("jpeg dialog: knob at %d %d", x, y); }
std::string JpegInfo(int width, int height, int left, int top)
{
    // Size first, then position: 640, 480, 10, 20 gives "640x480+10+20". The plus signs are fixed
    // text, so a left of -5 gives "+-5".
    return Format("jpeg dialog: info %dx%d+%d+%d", width, height, left, top);
}
std::string JpegState(std::string_view what, int quality, uint32_t bytes)
{
    // The caller's word stands between prefix and numbers: "saved", 80 and 1200 give "jpeg dialog:
    // saved quality 80 size 1200".
    return Text("jpeg dialog: ", what) + Format(" quality %d size %u", quality, static_cast<unsigned>(bytes));
}

std::string BatchSchemeUnusable(std::string_view path) { return Text("batch: the scheme ", path) + " cannot be used"; }
std::string BatchDialogFor(size_t photos) { return Format("batch: dialog for %zu photos", photos); }
// Extends the shorter line, so both overloads begin alike: 3 photos, names "a b" and scheme "c"
// give "batch: dialog for 3 photos (a b) scheme c". Empty names still leave the brackets.
std::string BatchDialogFor(size_t photos, std::string_view names, std::string_view scheme)
{
    return BatchDialogFor(photos) + Text(" (", names) + Text(") scheme ", scheme);
}
std::string BatchDialogEnded(int result) { return Format("batch: dialog ended %d", result); }
std::string RenameDialogEnded(int result) { return Format("rename: dialog ended %d", result); }
std::string MakeBatchDialogEnded(int result) { return Format("make batch: dialog ended %d", result); }

std::string BatchPrint(std::string_view what) { return Text("batch print: ", what); }
std::string PrinterChooserRow(int row, int x, int y) { return Format("printer chooser: row %d at %d %d", row, x, y); }
// Without a name the line ends after y; an empty name is still a name and leaves a trailing space.
std::string PrinterChooserSheet(int row, int x, int y, std::optional<std::string_view> name)
{
    std::string line = Format("printer chooser: sheet %d at %d %d", row, x, y);
    if (name) line += Text(" ", *name);
    return line;
}
std::string PrinterChooserControl(int id, int x, int y)
{
    return Format("printer chooser: control %d at %d %d", id, x, y);
}
// The sheet's name comes last, after a fixed space, so an empty name leaves the line ending in a
// space.
std::string PrinterChooserOpen(int row, int sheet, std::string_view sheetName)
{
    return Format("printer chooser: open with row %d sheet %d ", row, sheet) + std::string(sheetName);
}
std::string PrinterChooserChosen() { return "printer chooser: chosen"; }
std::string PrinterChooserChoseRow(int row) { return Format("printer chooser: chose row %d", row); }
std::string PrinterChooserChoseSheet(int sheet) { return Format("printer chooser: chose sheet %d", sheet); }
// Flags are written as 1 or 0, here as in the other lines that carry a bool in a number field.
std::string PrinterChooserLandscape(bool landscape) { return Format("printer chooser: landscape %d", landscape ? 1 : 0); }
std::string PrintControl(int id, int x, int y) { return Format("print dialog: control %d at %d %d", id, x, y); }
std::string PrintMenu(int left, int top, int width, int height, int items)
{
    return Format("print dialog: menu at %d %d size %d %d items %d", left, top, width, height, items);
}
// %g drops trailing zeros and keeps six significant digits: 210.0 is written "210", 8.25 stays
// "8.25" and 1234.567 becomes "1234.57". A reader must not expect a fixed number of decimals.
std::string PrintState(std::string_view what, double width, double height, int hAlign, int vAlign, int left, int top,
                       int right, int bottom)
{
    return Text("print dialog: ", what) + Format(" size %g x %g align %d %d device %d %d %d %d", width, height, hAlign,
                                                 vAlign, left, top, right, bottom);
}

// The position follows the name, so in a name that itself holds " at " the last one starts the
// numbers.
std::string InstantFilterItem(std::string_view name, int x, int y)
{
    return Text("instant filter item: ", name) + Format(" at %d %d", x, y);
}
std::string InstantFilterPicturesDone() { return "instant filter pictures: done"; }
// The name is the first field and is not quoted, so it runs up to " replayable=", spaces included.
std::string InstantFilterStep(std::string_view name, bool replayable, int id, uint32_t bytes)
{
    return Text("instant filter step: name=", name) +
           Format(" replayable=%d id=%d bytes=%u", replayable ? 1 : 0, id, static_cast<unsigned>(bytes));
}
std::string CanvasAnchor(int id, int x, int y) { return Format("canvas size: anchor %d at %d %d", id, x, y); }
std::string CanvasSwatch(int x, int y) { return Format("canvas size: swatch at %d %d", x, y); }
// The handle's point and the left and top are single fields; the target size is one field joined
// by an x, as in "target=640x480".
std::string ContentResizeHandle(int x, int y, int left, int top, int targetWidth, int targetHeight)
{
    return Format("content resize handle: x=%d y=%d left=%d top=%d target=%dx%d", x, y, left, top, targetWidth,
                  targetHeight);
}
std::string ContentResizePreview(int width, int height)
{
    return Format("content resize preview: %dx%d", width, height);
}
// Two rectangles in one line, each as left, top, width and height; the comma ends the slider's and
// "check at" starts the other.
std::string FreeRotateControls(int sliderLeft, int sliderTop, int sliderWidth, int sliderHeight, int checkLeft,
                               int checkTop, int checkWidth, int checkHeight)
{
    return Format("free rotate: slider at %d %d %d %d, check at %d %d %d %d", sliderLeft, sliderTop, sliderWidth,
                  sliderHeight, checkLeft, checkTop, checkWidth, checkHeight);
}
// Unlike the sizes in the line above, the image is given by its edges: left, top, right, bottom.
std::string FreeRotateGuides(int x, int y, int left, int top, int right, int bottom)
{
    return Format("free rotate: guides at %d %d, image %d %d %d %d", x, y, left, top, right, bottom);
}
std::string FreeRotateGuide(int which, int position) { return Format("free rotate: guide %d at %d", which, position); }
std::string FreeRotateValue(int value) { return Format("free rotate: value %d", value); }
std::string FilterSlider(int id, int x, int y) { return Format("filter dialog: slider %d at %d %d", id, x, y); }
// The factor is the divisor of the scale: 4 is written "1/4".
std::string FilterPreviewAtScale(int factor, int width, int height)
{
    return Format("filter dialog: preview at scale 1/%d, %dx%d", factor, width, height);
}
std::string PreviewPainted(int width, int height) { return Format("preview painted: %dx%d", width, height); }
std::string CurvePointAdded(int x, int y, size_t points)
{
    return Format("curve point added: x=%d y=%d points=%zu", x, y, points);
}
std::string ColourRangePreview(int left, int top, int right, int bottom)
{
    return Format("colour range: preview %d %d %d %d", left, top, right, bottom);
}
// The box is one field, its four edges joined by commas without spaces, so splitting the line at
// spaces keeps it whole.
std::string ColourRangeSelected(long covered, int left, int top, int right, int bottom)
{
    return Format("colour range: selected=%ld box=%d,%d,%d,%d", covered, left, top, right, bottom);
}
std::string ColourRangePresetMenu() { return "colour range: preset menu open"; }
std::string ColourRangePreviewPainted(int preset)
{
    return Format("colour range: preview painted preset=%d", preset);
}
std::string BrushDialogValues(int size, int softness, int opacity)
{
    return Format("brush dialog: size=%d softness=%d opacity=%d", size, softness, opacity);
}
std::string CurvesEyedropper(bool on) { return on ? "curves: eyedropper on" : "curves: eyedropper off"; }
std::string EditViewPanFrom(int x, int y) { return Format("edit view: pan from %d,%d", x, y); }
std::string EditViewPanEnded(int x, int y) { return Format("edit view: pan ended at %d,%d", x, y); }
// Without a zoom value the line says "not taken" and has no zoom field; a value of 0 would still
// be written as "zoom=0".
std::string EditViewWheel(int x, int y, std::optional<int> zoomPercent)
{
    return zoomPercent ? Format("edit view: wheel at %d,%d zoom=%d", x, y, *zoomPercent)
                       : Format("edit view: wheel at %d,%d not taken", x, y);
}
std::string PaintStrokeRecorded() { return "paint tool: stroke recorded"; }
// Text of several lines arrives as one, with a space for each break, so the breaks cannot be told
// from typed spaces.
std::string TextToolText(std::string_view text) { return OneLine("text tool: text=", text); }
std::string ColourPickerSwatch(int id, int x, int y) { return Format("colour picker: swatch %d at %d %d", id, x, y); }
std::string ColourPickerExact(int x, int y) { return Format("colour picker: exact at %d %d", x, y); }
std::string ColourPickerWheel(int x, int y, int radius)
{
    return Format("colour picker: wheel %d %d %d", x, y, radius);
}
std::string ExactColourHex(int x, int y) { return Format("exact colour: hex at %d %d", x, y); }
std::string MergeOffset(int dx, int dy) { return Format("3d merge: offset %d %d", dx, dy); }
// The coordinates are long long here, so they need %lld where the neighbouring lines use %d.
std::string MergeRealign(long long x, long long y) { return Format("3d merge: realign at %lld %lld", x, y); }
std::string MergeItem(int id, int x, int y) { return Format("3d merge: item %d at %d %d", id, x, y); }
std::string MergeDisplay(int left, int top, int right, int bottom)
{
    return Format("3d merge: display %d %d %d %d", left, top, right, bottom);
}
// Success and failure differ in the words before the path; the quotes mark both ends of a path
// that holds spaces.
std::string MergeWrote(bool written, std::string_view path)
{
    return Text(written ? "3d merge: wrote \"" : "3d merge: could not write \"", path) + "\"";
}
std::string TabCloseButton(int tab, int x, int y) { return Format("tab close button: tab=%d at %d %d", tab, x, y); }

}  // namespace traceline
