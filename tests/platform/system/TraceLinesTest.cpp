// The trace lines the end-to-end scripts read, byte for byte, and the switch
// that turns them on.  A failure here means a script under tests/app would
// stop finding a control or an event: change the script with the line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"
#include "support/TestSupport.h"

using namespace traceline;

// The expected texts are spelled out in full instead of being built from shared constants, so that
// a change to a builder's wording cannot pass unnoticed. Even spaces at the end count: a sheet
// with an empty name leaves one after its position, as in "sheet 1 at 90 61 ", while a sheet given
// std::nullopt ends right after the number.
TEST(TraceLines, EachLineKeepsTheTextTheScriptsRead)
{
    // Both members are std::string, so the comparison is by content and a failure prints both
    // texts.
    struct Case {
        std::string line, expected;
    };
    // Several rows sit at the edge of a number's range: 4294967295 is the largest 32-bit unsigned
    // value, 4000000000 no longer fits a signed 32-bit one, and 5000000000 and 123456789012 need
    // 64 bits. In message boxes, edit fields and the text tool a line break becomes a space, with
    // CR LF counted as one break: "a\r\nb\rc\n\nd" gives "a b c  d", where the two spaces come
    // from two separate LFs. Sizes drop needless zeros, so 8.27 stays as it is and 4 is written
    // "4".
    const Case cases[] = {
        {DialogPlaced(10, -2, 300, 200, 800, 600), "dialog placed: left=10 top=-2 width=300 height=200 window=800x600"},
        {ModalDialogClosed(2), "modal dialog closed: result=2"},
        {MenuClosed(41), "menu closed: serial=41"},
        {MenuAtRest(41), "menu at rest: serial=41"},
        {InputTaken(7), "input taken: ping=7"},
        {LeftPress(4294967295u, 2, true), "left press: time=4294967295 count=2 double=1"},
        {LeftPress(std::nullopt, 1, false), "left press: time=none count=1 double=0"},
        {KeyBounce(9), "key bounce: key=9"},
        {FocusMoved(57, 3, 1070, 6, 65, 19), "focus moved to: serial=57 id=3 left=1070 top=6 width=65 height=19"},
        {FocusMoved(0, 0, 0, 0, 0, 0), "focus moved to: serial=0 id=0 left=0 top=0 width=0 height=0"},
        {MessageBox(2, 4, "Save the photo?\nIt has changes."),
         "message box: icon=2 buttons=4 text=Save the photo? It has changes."},
        {MessageBox(1, 0, "a\r\nb\rc\n\nd"), "message box: icon=1 buttons=0 text=a b c  d"},
        {Exit("temporary files deleted"), "exit: temporary files deleted"},
        {StartupStep("settings read"), "start-up: settings read"},
        {ClipboardMade("image/png", 7180888), "clipboard: made image/png bytes=7180888"},
        {EditFieldText("/tmp/a b.png"), "edit field: text=/tmp/a b.png"},
        {EditFieldText("two\r\nlines"), "edit field: text=two lines"},
        {EditFieldText(""), "edit field: text="},
        {CatalogueDialogClosed(1), "catalogue dialog closed: result=1"},
        {AlbumListDrawn(4800, 48, 3, 123456789012ull), "album list drawn: top=4800 photos=48 waiting=3 at=123456789012"},
        {FramePresented(123456789012ull, 17), "frame presented: at=123456789012 took=17"},
        {ScopeDialogClosed(2), "scope dialog closed: result=2"},
        {WizardMissingPicture("wizard.png"), "wizard: missing picture wizard.png"},
        {WizardTile(30, 120, 45), "wizard: tile 30 at 120 45"},
        {WizardCheck(16, 300), "wizard: check at 16 300"},
        {WizardClose(500, 310), "wizard: close at 500 310"},
        {WizardOpened(20), "wizard: opened 20"},
        {WizardChose(21), "wizard: chose 21"},
        {WizardClosed(2), "wizard: closed 2"},
        {SaveTile(3, 40, 50), "save dialog: tile 3 at 40 50"},
        {SavePreset(12, 60, 70), "save dialog: preset 12 at 60 70"},
        {JpegControl(1001, 5, 6), "jpeg dialog: control 1001 at 5 6"},
        {JpegKnob(7, 8), "jpeg dialog: knob at 7 8"},
        {JpegInfo(200, 40, 10, 300), "jpeg dialog: info 200x40+10+300"},
        {JpegState("saved", 85, 4000000000u), "jpeg dialog: saved quality 85 size 4000000000"},
        {BatchSchemeUnusable("/tmp/a b.bvscm"), "batch: the scheme /tmp/a b.bvscm cannot be used"},
        {BatchDialogFor(3), "batch: dialog for 3 photos"},
        {BatchDialogFor(2, "a.jpg, b.jpg", "Brighter"), "batch: dialog for 2 photos (a.jpg, b.jpg) scheme Brighter"},
        {BatchDialogEnded(1), "batch: dialog ended 1"},
        {RenameDialogEnded(2), "rename: dialog ended 2"},
        {MakeBatchDialogEnded(0), "make batch: dialog ended 0"},
        {BatchPrint("copies 2"), "batch print: copies 2"},
        {PrinterChooserRow(0, 90, 41), "printer chooser: row 0 at 90 41"},
        {PrinterChooserSheet(1, 90, 61, "A4"), "printer chooser: sheet 1 at 90 61 A4"},
        {PrinterChooserSheet(1, 90, 61, ""), "printer chooser: sheet 1 at 90 61 "},
        {PrinterChooserSheet(4, 90, 121, std::nullopt), "printer chooser: sheet 4 at 90 121"},
        {PrinterChooserControl(2, 300, 280), "printer chooser: control 2 at 300 280"},
        {PrinterChooserOpen(0, 2, "A4"), "printer chooser: open with row 0 sheet 2 A4"},
        {PrinterChooserOpen(1, -1, ""), "printer chooser: open with row 1 sheet -1 "},
        {PrinterChooserChosen(), "printer chooser: chosen"},
        {PrinterChooserChoseRow(3), "printer chooser: chose row 3"},
        {PrinterChooserChoseSheet(5), "printer chooser: chose sheet 5"},
        {PrinterChooserLandscape(true), "printer chooser: landscape 1"},
        {PrinterChooserLandscape(false), "printer chooser: landscape 0"},
        {PrintControl(1, 20, 30), "print dialog: control 1 at 20 30"},
        {PrintMenu(100, 120, 80, 60, 3), "print dialog: menu at 100 120 size 80 60 items 3"},
        {PrintState("open", 8.27, 11.5, 1, 0, 0, 0, 4960, 7016),
         "print dialog: open size 8.27 x 11.5 align 1 0 device 0 0 4960 7016"},
        {PrintState("typed", 4, 6, 0, 2, -1, -2, 3, 4), "print dialog: typed size 4 x 6 align 0 2 device -1 -2 3 4"},
        {InstantFilterItem("Warm tone", 64, 96), "instant filter item: Warm tone at 64 96"},
        {InstantFilterPicturesDone(), "instant filter pictures: done"},
        {InstantFilterStep("Warm tone", true, 1200, 296), "instant filter step: name=Warm tone replayable=1 id=1200 bytes=296"},
        {CanvasAnchor(4, 70, 80), "canvas size: anchor 4 at 70 80"},
        {CanvasSwatch(90, 100), "canvas size: swatch at 90 100"},
        {ContentResizeHandle(1, 2, 3, 4, 640, 480), "content resize handle: x=1 y=2 left=3 top=4 target=640x480"},
        {ContentResizePreview(320, 240), "content resize preview: 320x240"},
        {PreviewPainted(1040, 693), "preview painted: 1040x693"},
        {ColourRangePreviewPainted(1), "colour range: preview painted preset=1"},
        {CurvePointAdded(32767, 40000, 3), "curve point added: x=32767 y=40000 points=3"},
        {FilterSlider(1100, 80, 31), "filter dialog: slider 1100 at 80 31"},
        {FilterPreviewAtScale(3, 80, 54), "filter dialog: preview at scale 1/3, 80x54"},
        {FreeRotateControls(1, 2, 3, 4, 5, 6, 7, 8), "free rotate: slider at 1 2 3 4, check at 5 6 7 8"},
        {FreeRotateGuides(10, 20, 0, 1, 30, 40), "free rotate: guides at 10 20, image 0 1 30 40"},
        {FreeRotateGuide(2, 77), "free rotate: guide 2 at 77"},
        {FreeRotateValue(-45), "free rotate: value -45"},
        {ColourRangePreview(1, 2, 3, 4), "colour range: preview 1 2 3 4"},
        {ColourRangeSelected(1234567890123L, 0, 1, 2, 3), "colour range: selected=1234567890123 box=0,1,2,3"},
        {ColourRangePresetMenu(), "colour range: preset menu open"},
        {BrushDialogValues(20, 0, 100), "brush dialog: size=20 softness=0 opacity=100"},
        {CurvesEyedropper(true), "curves: eyedropper on"},
        {CurvesEyedropper(false), "curves: eyedropper off"},
        {EditViewPanFrom(610, -4), "edit view: pan from 610,-4"},
        {EditViewPanEnded(480, 300), "edit view: pan ended at 480,300"},
        {EditViewWheel(700, 450, 50), "edit view: wheel at 700,450 zoom=50"},
        {EditViewWheel(12, -3, std::nullopt), "edit view: wheel at 12,-3 not taken"},
        {PaintStrokeRecorded(), "paint tool: stroke recorded"},
        {TextToolText("Keep\rme\n"), "text tool: text=Keep me "},
        {ColourPickerSwatch(5, 6, 7), "colour picker: swatch 5 at 6 7"},
        {ColourPickerExact(8, 9), "colour picker: exact at 8 9"},
        {ColourPickerWheel(100, 110, 90), "colour picker: wheel 100 110 90"},
        {ExactColourHex(11, 12), "exact colour: hex at 11 12"},
        {MergeOffset(-3, 4), "3d merge: offset -3 4"},
        {MergeRealign(5000000000LL, -1), "3d merge: realign at 5000000000 -1"},
        {MergeItem(7, 8, 9), "3d merge: item 7 at 8 9"},
        {MergeDisplay(1, 2, 3, 4), "3d merge: display 1 2 3 4"},
        {MergeWrote(true, "/tmp/x.mpo"), "3d merge: wrote \"/tmp/x.mpo\""},
        {MergeWrote(false, "/tmp/x.mpo"), "3d merge: could not write \"/tmp/x.mpo\""},
    };
    // EXPECT lets the loop go on after a mismatch, so one run shows all the lines that changed.
    for (const Case& c : cases) EXPECT_EQ(c.line, c.expected);
}

// A builder that formatted into a buffer of fixed size could cut a long name or lose the text
// after it. The first check has " at 1 2" behind the 1000 letters, so a cut anywhere in the line
// shows; the second covers the builder that also replaces line breaks.
TEST(TraceLines, LongTextIsKeptWhole)
{
    const std::string name(1000, 'n');
    EXPECT_EQ(InstantFilterItem(name, 1, 2), "instant filter item: " + name + " at 1 2");
    EXPECT_EQ(MessageBox(0, 0, name), "message box: icon=0 buttons=0 text=" + name);
}

namespace {

// Standard error of this process, sent to a file while it lives.
class CapturedStderr {
public:
    // Redirects descriptor 2 itself rather than the stderr stream, so text is caught whether it is
    // written through stdio or straight to the descriptor. The flush comes first so that anything
    // still buffered goes to the old target and not into the file.
    explicit CapturedStderr(const std::string& path)
    {
        std::fflush(stderr);
        // The duplicate keeps the old target open while descriptor 2 points to the file; without
        // it there would be nothing to return to.
        saved_ = ::dup(2);
        // O_TRUNC empties the file for each capture, so a test can use one path again and again
        // without reading lines from the case before.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    // Flushes while descriptor 2 still leads to the file, so buffered text ends up there. Once the
    // object has gone the file is complete, and later failure messages reach the real standard
    // error.
    ~CapturedStderr()
    {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
    }

private:
    // Holds the duplicate of the old descriptor 2, owned by this object and closed in the
    // destructor.
    int saved_ = -1;
};

// Reads in binary mode, so the bytes are compared just as they were written. A file that cannot be
// opened gives the same empty string as an empty one.
std::string ReadAll(const std::string& path)
{
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

}  // namespace

// Runs each value of the variable through the same three steps: set it, reload the switch, then
// write two lines into a captured file. On() and the file's content are checked separately, so a
// switch that reads correctly but is ignored by Write would still fail.
TEST(Trace, WritesWholeLinesOnlyWhenTheSwitchIsOne)
{
    testsupport::ScopedTempDir dir;
    const std::string file = dir.File("stderr.txt");
    const char* before = std::getenv("BRISVANE_TRACE");
    // Copied because setenv may invalidate the text that getenv points to. Afterwards the old
    // pointer only tells whether the variable was set, which an empty copy could not.
    const std::string saved = before ? before : "";
    struct Case {
        const char* value;  // nullptr: unset
        bool on;
    };
    // Only the exact text "1" turns the trace on: "10" begins with it and still counts as off. An
    // unset variable and one set to nothing are separate cases with the same result.
    const Case cases[] = {{"1", true}, {nullptr, false}, {"0", false}, {"", false}, {"10", false}, {"yes", false}};
    for (const Case& c : cases) {
        if (c.value) ::setenv("BRISVANE_TRACE", c.value, 1);
        else ::unsetenv("BRISVANE_TRACE");
        // Needed after each change of the variable, so that the value just set decides what On()
        // and Write() do in this round.
        trace::ReloadForTesting();
        EXPECT_EQ(trace::On(), c.on) << (c.value ? c.value : "(unset)");
        {
            // The capture lives in its own block so that its destructor has flushed and restored
            // standard error before the file is read.
            CapturedStderr capture(file);
            trace::Write(WizardOpened(10));
            trace::Write("free line");
        }
        EXPECT_EQ(ReadAll(file), c.on ? "wizard: opened 10\nfree line\n" : "") << (c.value ? c.value : "(unset)");
    }
    // Unsets the variable if it was not set before, rather than leaving it empty, and reloads so
    // that later tests start from the original switch.
    if (before) ::setenv("BRISVANE_TRACE", saved.c_str(), 1);
    else ::unsetenv("BRISVANE_TRACE");
    trace::ReloadForTesting();
}

// A name or path from outside may hold a line break: each event stays one
// line as written, and a path without CR, LF or backslash reads as before.
TEST(Trace, EachEventIsOneLineWhateverTheNamesHold)
{
    struct Case {
        std::string line, written;
    };
    // CR and LF become the two-character escapes \r and \n, and a backslash is doubled. The
    // doubling keeps the two apart: a path that really holds a backslash followed by n is written
    // \\n, while a line break in a path is written \n. CR LF gives both escapes, \r\n, not one.
    // Letters outside ASCII pass through as their UTF-8 bytes.
    const Case cases[] = {
        {MergeWrote(true, "/tmp/a\nb.mpo"), "3d merge: wrote \"/tmp/a\\nb.mpo\""},
        {MergeWrote(false, "/tmp/a\r\nb.mpo"), "3d merge: could not write \"/tmp/a\\r\\nb.mpo\""},
        {BatchSchemeUnusable("/tmp/x\\n.bvscm"), "batch: the scheme /tmp/x\\\\n.bvscm cannot be used"},
        {InstantFilterItem("Warm\rtone", 1, 2), "instant filter item: Warm\\rtone at 1 2"},
        {PrinterChooserSheet(1, 2, 3, "A4\n"), "printer chooser: sheet 1 at 2 3 A4\\n"},
        {BatchDialogFor(1, "l\u00e4nge\n.jpg", "S"), "batch: dialog for 1 photos (l\u00e4nge\\n.jpg) scheme S"},
        {"close page: Pasted\nlayer.jpg", "close page: Pasted\\nlayer.jpg"},
        {MergeWrote(true, "/tmp/a b/\u65e5\u672c.mpo"), "3d merge: wrote \"/tmp/a b/\u65e5\u672c.mpo\""},
    };
    // OneLine is checked by itself first; the second half then shows that Write applies it too.
    for (const Case& c : cases) EXPECT_EQ(trace::OneLine(c.line), c.written) << c.line;

    testsupport::ScopedTempDir dir;
    const std::string file = dir.File("stderr.txt");
    const char* before = std::getenv("BRISVANE_TRACE");
    const std::string saved = before ? before : "";
    ::setenv("BRISVANE_TRACE", "1", 1);
    trace::ReloadForTesting();
    std::string expected;
    {
        CapturedStderr capture(file);
        for (const Case& c : cases) {
            trace::Write(c.line);
            // The newline added here is the one that ends the event. Since the whole file is
            // compared, an unescaped break or a second newline in one case would shift everything
            // after it.
            expected += c.written + "\n";
        }
    }
    EXPECT_EQ(ReadAll(file), expected);
    // The same restore as in the switch test: without it the trace would stay on for the tests
    // that follow.
    if (before) ::setenv("BRISVANE_TRACE", saved.c_str(), 1);
    else ::unsetenv("BRISVANE_TRACE");
    trace::ReloadForTesting();
}
