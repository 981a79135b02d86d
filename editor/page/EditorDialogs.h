#pragma once
// The dialogs the editor opens but does not own: the adjustment and filter
// dialogs behind the launchers, the colour picker, save, single print, the
// editing wizard, the batch of the history and the photo information.
// They live in folders the editor does not include (dialogs/, output/,
// shell/), so app/ registers an opener for each here at start, the way it
// fills the page's host services.  A command whose opener is not registered
// is greyed in the menus, the bars and the wizard, and does nothing when
// something sends it anyway (CommandHasItsDialog).
//
// UI thread only: openers run their dialog as a local object, modally.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/history/EditHistory.h"

class CBVDoc;
class CSMenu;
class EditHistory;
class PhotoMetadata;
class PixelBuffer16;
class PixelBuffer8;
struct HistoryBatchRequest;

// A change of the document a dialog leaves to be made after it closes: the
// work (any thread; it only reads the document, and a risen `stop` gives up)
// hands back the place (UI thread), which puts the change in with its step
// (false: nothing went in).  A work that made nothing hands back none.
using DialogWork = std::function<std::function<bool()>(const std::atomic<bool>& stop)>;

// What a launcher hands its dialog; the dialog finds its target document
// through the algorithm dialog hooks itself.
struct DialogLaunch {
    int command = 0;
    // The variations dialog's variant (0 exposure, 1 colour), set before
    // Create; the sharpen dialog's mode (0 menu, 1 wizard), set after it.
    int value = 0;
    // The canvas-size dialog's document (its width and height are the
    // canvas size), handed over after Create.
    CBVDoc* document = nullptr;
    // Where the canvas-size dialog's OK leaves its change, which the page
    // makes on its runner (null: the dialog makes it itself).
    DialogWork* work = nullptr;
};
// Runs the dialog; returns what DoModal returned, or -1 when the dialog
// could not be created (it is then not run; its objects are gone anyway).
using DialogOpener = std::function<int(const DialogLaunch&)>;

// A selection a dialog leaves to be made after it closes.
using SelectionWork = DialogWork;

// The save dialog's request: the document with its pathFromProject mark
// (a path read from a project file is not written over without asking)
// and the photo's metadata.  1 when saved.
struct SaveDialogRequest {
    CBVDoc* document = nullptr;
    PhotoMetadata* metadata = nullptr;
    int pathFromProject = 0;
};

struct EditorDialogRegistry {
    // By command id (EditorLauncherTable).
    std::map<int, DialogOpener> launchers;
    // Opens with the colour (B, G, R, A words) and leaves the chosen one in
    // it; a cancelled picker leaves alpha 0.
    std::function<void(std::array<uint16_t, 4>& colour)> colorPicker;
    std::function<int(const SaveDialogRequest& request)> save;
    // The save dialog for one layer: its image and name; 1 when saved.
    std::function<int(const PixelBuffer16& image, std::u16string_view name)> saveLayer;
    // The single-print dialog with the flattened 16-bit image and its
    // dithered 8-bit picture.
    std::function<int(const PixelBuffer16& image, const PixelBuffer8& picture)> print;
    // The editing wizard: its result (1 when a choice was made) and the
    // choice number in *choice; only the choices `offered` answers true for
    // are shown.
    std::function<int(int* choice, const std::function<bool(int choice)>& offered)> wizard;
    // The photo information dialog with a metadata record and the file's path.
    std::function<int(PhotoMetadata& record, std::u16string_view path)> photoInformation;
    // The menu catalogue: fills `menu` with menu `number`, its sub-menus
    // taken from subMenus in order, enabled by the document's state.
    std::function<void(CSMenu** subMenus, CBVDoc* document, CSMenu& menu, int number)> menuCatalogue;
    // The batch made from the history pane, in three steps.  The resize
    // question on a copy of a resize step: the way its size applies to other
    // photos goes into the copy's parameter bytes; 1 when the user confirmed.
    std::function<int(HistoryStep& resizeStep)> askImageSizeType;
    // The make-batch dialog with copies of the replayable steps, in history
    // order; the steps the user leaves are left in the vector.  What DoModal
    // returned (1 OK), or -1 when the dialog could not be created.
    std::function<int(std::vector<HistoryStep>& steps)> makeBatch;
    // The batch dialog on the current photo with a scheme of those steps.
    std::function<int(const HistoryBatchRequest& request)> historyBatch;
    // The colour range selection dialog on the document.  On OK it leaves
    // in `work` the making of the selection (keeping the old one as
    // "Lastarea"): the work runs on any thread and only reads the document;
    // the place it hands back puts the selection in on the UI thread (false:
    // nothing went in).  What DoModal returned, or -1 when the dialog could
    // not be created.
    std::function<int(CBVDoc& document, SelectionWork* work)> colorRange;
};

// What the history pane hands the batch dialog: the scheme's steps, the
// output folder (the photo's own folder with its separator; "" for a photo
// without a file, such as a pasted one) and the current photo as the only
// file, flattened over opaque black and marked as already processed.
struct HistoryBatchRequest {
    const std::vector<HistoryStep>* steps = nullptr;
    std::u16string outputFolder;
    std::u16string photoName;  // the text of "CurrentPhoto"
    std::u16string photoPath;
    const PixelBuffer16* image = nullptr;
    // The photo's metadata set, which the written photo carries (never
    // read again from the file).
    const PhotoMetadata* metadata = nullptr;
};

// The program's registry (filled by app/ at start).
EditorDialogRegistry& EditorDialogs();

// The opener registered for a launcher command, or null.
const DialogOpener* RegisteredLauncher(int command);
// Whether a command does something here: false only for a command whose
// dialog this program has not registered (a launcher's, the wizard, the
// photo information, save, single print, the colour picker of delete and
// the three of the batch from the history).
// Its menu item, bar button and wizard tile are greyed, and the page does
// nothing when it is sent anyway.
bool CommandHasItsDialog(int command);

// Tests: a registry of their own for the length of a scope.
class ScopedEditorDialogs {
public:
    ScopedEditorDialogs();
    ~ScopedEditorDialogs();
    ScopedEditorDialogs(const ScopedEditorDialogs&) = delete;
    ScopedEditorDialogs& operator=(const ScopedEditorDialogs&) = delete;
    EditorDialogRegistry& operator*() { return EditorDialogs(); }
    EditorDialogRegistry* operator->() { return &EditorDialogs(); }

private:
    EditorDialogRegistry saved_;
};
