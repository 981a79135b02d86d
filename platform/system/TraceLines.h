#pragma once
// Every trace line the end-to-end scripts read (tests/app), built in one
// place.  The scripts find controls and wait for events by these texts, so
// each function's output is fixed byte for byte by
// tests/platform/system/TraceLinesTest.cpp; a change here is a change to
// those scripts.  Positions are window pixels unless a line says otherwise.
// Write them with trace::Write (platform/system/Trace.h), which adds the
// newline.  Free-form lines (the main window's start-up log, the batch
// dialogs' logs, the update server's lines) go through it too.  Either
// kind may carry a name or path from outside: Write turns a CR, LF or
// backslash inside a line into "\r", "\n" or "\\", so one event is one line.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace traceline {

// Any window -----------------------------------------------------------------
// "dialog placed: left=L top=T width=W height=H window=WWxWH"
std::string DialogPlaced(int left, int top, int width, int height, int windowWidth, int windowHeight);
// Any modal dialog as it closes; scripts wait on it before the next key.
std::string ModalDialogClosed(int result);
// "message box: icon=I buttons=B text=TEXT" (each line break of TEXT, LF,
// CR or CR LF, as one space)
std::string MessageBox(int icon, int buttons, std::string_view text);
// "menu closed: serial=S": a popup menu has left the modal stack (its fade
// is over, or a key ended it); keys go to the window below from here on
std::string MenuClosed(int serial);
// "menu at rest: serial=S": a popup menu has ended its opening (its items
// at their places, fully opaque) in the frame about to be presented
std::string MenuAtRest(int serial);
// "focus moved to: serial=S id=I left=L top=T width=W height=H": the keyboard
// focus is on that control now (window units); serial 0 for none
std::string FocusMoved(int serial, int id, int left, int top, int width, int height);
// "key bounce: key=K": a press of virtual key K that came too soon after the
// last press of it and was dropped
std::string KeyBounce(uint32_t key);
// "left press: time=T count=C double=D": a left press as the window system
// handed it over, with the time the X server stamped on it (ms, wrapping;
// "none" for a press another program sent), the count of quick presses
// close together it makes, and 1 when it completes a double click
std::string LeftPress(std::optional<uint32_t> timeMs, int count, bool doubleClick);
// "input taken: ping=N": the window has dispatched every message queued
// ahead of a script's ping N (sent to the window after its input), so a
// script repeats input only once the program has taken what it sent
std::string InputTaken(long ping);
// "exit: WHAT" (the main window's exit log)
std::string Exit(std::string_view what);
// "start-up: STEP" as each start-up step is done, from main on
std::string StartupStep(std::string_view step);
// "clipboard: made TARGET bytes=N" when the clipboard has made the bytes of
// a type another program asked for (0: they could not be made)
std::string ClipboardMade(std::string_view target, size_t bytes);
// "edit field: text=TEXT" whenever input changes a text field (line breaks
// of TEXT as spaces): scripts that type wait for the whole text
std::string EditFieldText(std::string_view text);

// Album ----------------------------------------------------------------------
// "catalogue dialog closed: result=R", "scope dialog closed: result=R"
std::string CatalogueDialogClosed(int result);
std::string ScopeDialogClosed(int result);
// "album list drawn: top=N photos=P waiting=K at=MS": a frame that changed the
// album's photo list (scroll position, photos in view, those still without
// their thumbnails, the monotonic clock in ms); the probes read it
std::string AlbumListDrawn(int top, int photos, int waiting, uint64_t atMs);
// "frame presented: at=MS took=MS": a frame put on the screen (monotonic ms)
// and the render thread's time over it
std::string FramePresented(uint64_t atMs, uint64_t tookMs);

// Editing wizard -------------------------------------------------------------
// "wizard: missing picture NAME"
std::string WizardMissingPicture(std::string_view name);
// "wizard: tile ID at X Y", "wizard: check at X Y", "wizard: close at X Y" (dialog coordinates)
std::string WizardTile(int id, int x, int y);
std::string WizardCheck(int x, int y);
std::string WizardClose(int x, int y);
// "wizard: opened ID", "wizard: chose ID", "wizard: closed RESULT"
std::string WizardOpened(int id);
std::string WizardChose(int id);
std::string WizardClosed(int result);

// Save dialogs ---------------------------------------------------------------
// "save dialog: tile ID at X Y", "save dialog: preset I at X Y"
std::string SaveTile(int id, int x, int y);
std::string SavePreset(size_t index, int x, int y);
// "jpeg dialog: control ID at X Y", "jpeg dialog: knob at X Y", "jpeg dialog: info WxH+L+T"
std::string JpegControl(int id, int x, int y);
std::string JpegKnob(int x, int y);
std::string JpegInfo(int width, int height, int left, int top);
// "jpeg dialog: WHAT quality Q size BYTES" (WHAT: open, preview, saved)
std::string JpegState(std::string_view what, int quality, uint32_t bytes);

// Batch ----------------------------------------------------------------------
// "batch: the scheme PATH cannot be used"
std::string BatchSchemeUnusable(std::string_view path);
// "batch: dialog for N photos", and for a history's scheme
// "batch: dialog for N photos (NAME, NAME) scheme SCHEME"
std::string BatchDialogFor(size_t photos);
std::string BatchDialogFor(size_t photos, std::string_view names, std::string_view scheme);
// "batch: dialog ended R", "rename: dialog ended R", "make batch: dialog ended R"
std::string BatchDialogEnded(int result);
std::string RenameDialogEnded(int result);
std::string MakeBatchDialogEnded(int result);

// Printing -------------------------------------------------------------------
// "batch print: WHAT"
std::string BatchPrint(std::string_view what);
// "printer chooser: row R at X Y", "printer chooser: sheet R at X Y NAME" (dialog coordinates)
std::string PrinterChooserRow(int row, int x, int y);
std::string PrinterChooserSheet(int row, int x, int y, std::optional<std::string_view> name);
// "printer chooser: control ID at X Y"
std::string PrinterChooserControl(int id, int x, int y);
// "printer chooser: open with row R sheet S NAME" (NAME: the chosen sheet's, or empty)
std::string PrinterChooserOpen(int row, int sheet, std::string_view sheetName);
// "printer chooser: chosen"
std::string PrinterChooserChosen();
// "printer chooser: chose row R", "printer chooser: chose sheet S", "printer chooser: landscape 0|1"
std::string PrinterChooserChoseRow(int row);
std::string PrinterChooserChoseSheet(int sheet);
std::string PrinterChooserLandscape(bool landscape);
// "print dialog: control ID at X Y" (dialog coordinates)
std::string PrintControl(int id, int x, int y);
// "print dialog: menu at L T size W H items N"
std::string PrintMenu(int left, int top, int width, int height, int items);
// "print dialog: WHAT size W x H align HA VA device L T R B" (W, H as %g)
std::string PrintState(std::string_view what, double width, double height, int hAlign, int vAlign, int left, int top,
                       int right, int bottom);

// Editor dialogs -------------------------------------------------------------
// "instant filter item: NAME at X Y", "instant filter pictures: done"
std::string InstantFilterItem(std::string_view name, int x, int y);
std::string InstantFilterPicturesDone();
// "instant filter step: name=NAME replayable=0|1 id=ID bytes=N"
std::string InstantFilterStep(std::string_view name, bool replayable, int id, uint32_t bytes);
// "canvas size: anchor ID at X Y", "canvas size: swatch at X Y"
std::string CanvasAnchor(int id, int x, int y);
std::string CanvasSwatch(int x, int y);
// "content resize handle: x=X y=Y left=L top=T target=WxH", "content resize preview: WxH"
std::string ContentResizeHandle(int x, int y, int left, int top, int targetWidth, int targetHeight);
std::string ContentResizePreview(int width, int height);
// "free rotate: slider at L T W H, check at L T W H"
std::string FreeRotateControls(int sliderLeft, int sliderTop, int sliderWidth, int sliderHeight, int checkLeft,
                               int checkTop, int checkWidth, int checkHeight);
// "free rotate: guides at X Y, image L T R B"
std::string FreeRotateGuides(int x, int y, int left, int top, int right, int bottom);
// "free rotate: guide WHICH at POS", "free rotate: value V"
std::string FreeRotateGuide(int which, int position);
std::string FreeRotateValue(int value);
// "filter dialog: slider ID at X Y" (its knob, dialog coordinates)
std::string FilterSlider(int id, int x, int y);
// "filter dialog: preview at scale 1/K, WxH" (a preview run on the layer
// shrunk K times, W x H pixels, finished)
std::string FilterPreviewAtScale(int factor, int width, int height);
// "preview painted: WxH" (a filter dialog's after view drew a new result,
// W x H buffer pixels of it)
std::string PreviewPainted(int width, int height);
// "curve point added: x=X y=Y points=N" (a curve box's new point in curve
// values 0..65535, and how many points the curve then has)
std::string CurvePointAdded(int x, int y, size_t points);
// "colour range: preview L T R B", "colour range: selected=N box=L,T,R,B"
std::string ColourRangePreview(int left, int top, int right, int bottom);
std::string ColourRangeSelected(long covered, int left, int top, int right, int bottom);
// "colour range: preset menu open"
std::string ColourRangePresetMenu();
// "colour range: preview painted preset=N" (the first frame that drew a new
// preview; N the preset whose settings made it, 0 when a setting changed
// since the last preset was chosen)
std::string ColourRangePreviewPainted(int preset);
// "brush dialog: size=S softness=F opacity=O" (the sliders' values taken)
std::string BrushDialogValues(int size, int softness, int opacity);
// "curves: eyedropper on" / "curves: eyedropper off"
std::string CurvesEyedropper(bool on);

// Editor ---------------------------------------------------------------------
// "edit view: pan from X,Y" as a pan starts, "edit view: pan ended at X,Y"
// as its release ends it (window points)
std::string EditViewPanFrom(int x, int y);
std::string EditViewPanEnded(int x, int y);
// "edit view: wheel at X,Y zoom=PERCENT" for a wheel step the view took
// (the zoom after it, in per cent), "edit view: wheel at X,Y not taken"
// for one over a child or outside the photo
std::string EditViewWheel(int x, int y, std::optional<int> zoomPercent);
// "paint tool: stroke recorded" once a stroke's step is recorded and its
// area is to be drawn again
std::string PaintStrokeRecorded();
// "text tool: text=TEXT" after each edit of the text (line breaks as spaces)
std::string TextToolText(std::string_view text);
// "colour picker: swatch ID at X Y", "colour picker: exact at X Y", "colour picker: wheel X Y R"
std::string ColourPickerSwatch(int id, int x, int y);
std::string ColourPickerExact(int x, int y);
std::string ColourPickerWheel(int x, int y, int radius);
// "exact colour: hex at X Y"
std::string ExactColourHex(int x, int y);
// "3d merge: offset DX DY", "3d merge: realign at X Y", "3d merge: item ID at X Y",
// "3d merge: display L T R B", "3d merge: wrote \"PATH\"" / "3d merge: could not write \"PATH\""
std::string MergeOffset(int dx, int dy);
std::string MergeRealign(long long x, long long y);
std::string MergeItem(int id, int x, int y);
std::string MergeDisplay(int left, int top, int right, int bottom);
std::string MergeWrote(bool written, std::string_view path);
// "tab close button: tab=N at X Y" (the close button over a hovered editor
// tab, its middle in window units)
std::string TabCloseButton(int tab, int x, int y);

}  // namespace traceline
