#pragma once
// The undo store of one edit page: a list of steps and a swap file holding
// the state after each step.  Going to a step replays the nearest whole-
// document snapshot at or before it and the partial steps after that.
//
// Step data is written in the exact internal form, so undo and redo give
// back the very pixels and layer masks that were recorded.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/pixels/Rect.h"

class ByteReader;
class ByteWriter;
class CBVDoc;
class CBVLayer;
class PixelBuffer16;
struct OpenedPicture;

// Step kinds.
constexpr uint8_t kStepLayer = 12;        // one whole layer
constexpr uint8_t kStepRect = 13;         // a rectangle of one layer
constexpr uint8_t kStepAddedLayer = 14;   // one layer added to the state before it (a paste)
constexpr uint8_t kStepAttributes = 32;   // the attributes of all layers
constexpr uint8_t kStepReplayed = 64;     // done again from its step id and parameters
constexpr uint8_t kStepPicture = 254;     // the whole document as a photo opened: its 8-bit picture
constexpr uint8_t kStepDocument = 255;    // the whole document

// A step a replay can begin at: it holds the whole document by itself.
constexpr bool IsWholeDocumentStep(uint8_t kind) { return kind == kStepDocument || kind == kStepPicture; }

constexpr size_t kHistoryStepBytes = 1116;
// Space a step's write leaves free on the swap file's disk at least, for
// the save of the photo and the rest of the system.
constexpr uint64_t kHistoryReserveBytes = uint64_t(256) << 20;
constexpr size_t kStepInlineParams = 1024;
// Step ids from here up name steps a page does again within its own history
// only (a crop by its rectangle): a batch never runs them on other photos.
constexpr uint16_t kFirstPageStepId = 0x8000;

// One recorded step.  As a file record (the crash-recovery file) it is 1116
// bytes: name (32 UTF-16 units), offset low 32 bits, length low 32 bits,
// kind, layer index, offset bits 32-47 (u16), layer id, has-parameters,
// length bits 32-39, step id, 1024 parameter bytes, parameter length and a
// pointer slot written as 0.
struct HistoryStep {
    char16_t name[32] = {};
    uint64_t offset = 0;        // of the step's data in the swap file
    uint64_t length = 0;        // never 0 for a recorded step
    uint8_t kind = 0;
    int32_t layerIndex = 0;     // when recorded
    uint32_t layerId = UINT32_MAX;  // kinds 12 and 13; all bits set otherwise
    uint8_t hasParameters = 0;
    uint16_t stepId = 0;
    uint8_t params[kStepInlineParams] = {};  // for kind 13 the rectangle first
    uint32_t paramLength = 0;
    std::vector<uint8_t> heapParams;         // a block longer than 1024 bytes
    // Names this step within its history for as long as the history lives
    // (never reused, even after undo and a new step); kept in memory only.
    uint64_t serial = 0;
    // The text key the step was named by, so that its name can follow a
    // change of language; kept in memory only ("" for a step read back from
    // a file, which shows its stored name).
    std::u16string nameKey;
    // The canvas areas the step recorded (a partial or replayed step), which
    // bound the replays from the whole document before it; kept in memory
    // only (0 for a step read back from a file).
    double area = 0.0;

    // The parameter block (inline or heap), paramLength bytes; null without one.
    const uint8_t* Parameters() const;
    // A step a batch can do again on other photos: one with an id below the
    // page's own.
    bool ForOtherPhotos() const { return hasParameters && stepId < kFirstPageStepId; }
    // The rectangle of a kind-13 step (left, top, right, bottom).
    Rect StoredRect() const;

    void Write(ByteWriter& out) const;
    // Reads one record; a parameter block that only lived on the heap of the
    // program that wrote it cannot be had, so the step then carries none.
    bool Read(ByteReader& in);
};

// Brings a document from the state before a step of kind kStepReplayed to
// the state after it, from the step's id and parameter block, exactly as
// the command did (a turn of the whole document, say): its layers and
// canvas, never its saved masks or selection, which no step holds.  false
// when it cannot (an id it does not know, no memory).  The editor sets the
// one replayer at start; without one such steps are recorded as whole
// documents.
using StepReplayer = std::function<bool(uint16_t stepId, const uint8_t* parameters, size_t length, CBVDoc& doc)>;
void SetStepReplayer(StepReplayer replayer);
bool HasStepReplayer();

// The services of the window and the shell that recording and replaying
// use.  Every one is optional: the defaults do nothing, use the text key as
// the shown name and create the swap file in the private temporary folder.
class HistoryServices {
public:
    virtual ~HistoryServices() = default;
    // The render window's lock, held while a replay changes the document.
    virtual void LockRender() {}
    virtual void UnlockRender() {}
    // The window's busy indicator while a step is written.
    virtual void ShowBusy() {}
    virtual void HideBusy() {}
    // Rewrites the crash-recovery file after a step was recorded and after
    // the history went to another step.
    virtual void WriteStatusFile() {}
    // Called on the thread that wrote a freshly opened document's first
    // step, or a whole-document step written behind the page, once it is
    // written (or failed): the program asks its UI thread to rewrite the
    // crash-recovery file, which then holds the step's final state.
    virtual void OpeningStepWritten() {}
    // Called on that thread before it writes anything.  A seam for tests,
    // which hold the write here to see what waits for it (the thread that
    // waits for the step takes parts of a picture step's write, then waits
    // for this one to return).
    virtual void StepWriteBegins() {}
    // Refreshes the page's history list after the steps or current changed.
    virtual void RefreshPanel() {}
    // A jump to another step (an undo, a redo, a click in the history list)
    // gave the canvas another size: the page fits its view to it again.
    virtual void CanvasResizedByJump() {}
    // The shown name for a text key.
    virtual std::u16string LookupText(std::u16string_view key);
    // Free bytes on the disk of a folder (the swap file's); none when
    // unknown.
    virtual std::optional<uint64_t> FreeSpace(const std::string& folder);
    // A step of `bytes` was not recorded: its data would leave the swap
    // file's disk with less than kHistoryReserveBytes free, or could not be
    // written.  The change stays in the document; the page says so and
    // keeps its work counted as unsaved.
    virtual void StepNotRecorded(uint64_t bytes) { (void)bytes; }
    // Creates the swap file exclusively under a unique name; returns its path
    // and an open read-write descriptor, or "" on failure.
    virtual std::string CreateSwapFile(int* fd);
};

// The services a history uses when it was given none: the program's (the
// main window's, set at start and cleared at exit), else the plain base.
void SetDefaultHistoryServices(HistoryServices* services);
HistoryServices& DefaultHistoryServices();

class EditHistory {
public:
    EditHistory();
    explicit EditHistory(HistoryServices* services);
    ~EditHistory();
    EditHistory(const EditHistory&) = delete;
    EditHistory& operator=(const EditHistory&) = delete;

    void SetServices(HistoryServices* services) { services_ = services; }

    // Keeps the document and creates a new, empty swap file.  1 or 0.
    int Open(CBVDoc* doc);
    // Rebuilding after a crash: keeps the document, the given steps and an
    // existing swap file (opened for reading and writing, never removed by
    // this history).  1 or 0.
    int Attach(CBVDoc* doc, const std::string& swapPath, std::vector<HistoryStep> recorded);

    // Records the state after a change.  kind 12, 13, 14, 32, 64 or 255;
    // layerIndex -1 means the active layer; for kind 13 the first 16
    // parameter bytes are the rectangle (left, top, right, bottom, i32, layer
    // coordinates).  Kind 14 records a layer just added at layerIndex (the
    // active one for -1) and nothing else: the layer with its place, the
    // layer count and the active layer after it; its replay puts that layer
    // back into the state before it.  A layer whose pixels take at least
    // `backgroundStepBytes` is copied and written behind the calling thread
    // (as a whole-document step can be).  It is stored as kind 255 when it
    // would be the first step, the layer holds text, or more than three
    // canvas areas were recorded since the last whole document.  Kind 64 (a step with parameters whose replayer redoes it
    // on the state before it) keeps only the canvas and layer count it left,
    // a few bytes instead of the document; it is stored as kind 255 when it
    // would be the first step, has no replayer, or more than three canvas
    // areas were recorded since the last whole document.
    // 1 or 0; on 0 the list, including the steps after the current one, is
    // as it was.
    int AddStep(uint8_t kind, int layerIndex, std::u16string_view nameKey, int hasParameters, uint16_t stepId,
                const void* parameters, size_t parameterLength);
    // AddStep(kStepAddedLayer, ...) for a layer whose pixels are, byte for
    // byte, `samePixels` (a block nobody changes while it is held, such as
    // the picture a paste copied them from): a large layer is then written
    // behind from that block, without a copy of its pixels.
    int AddAddedLayerStep(int layerIndex, std::u16string_view nameKey,
                          std::shared_ptr<const PixelBuffer16> samePixels);
    // Records the first step of a freshly opened document (the whole
    // document) without keeping the calling thread: a thread of the
    // history's own writes the step.  With `source`, what CBVDoc::OpenImage
    // handed over for this document as it is still (one layer, as opened),
    // the step is of kind kStepPicture: the document's head and the 8-bit
    // picture the layer was made from (3 bytes a pixel when every pixel is
    // opaque), which a replay turns into the very same layer again; else the
    // document is copied at once and the step is the one AddStep writes.  The step is listed at once; everything
    // that reads or writes step data (a new step, undo, redo, a jump, Clear,
    // closing) first waits for the write, and a write that failed takes the
    // step out again, as if it had never been added.  Only while the list is
    // empty; otherwise (and when no copy can be made) as AddStep.  1 or 0.
    int AddOpeningStep(std::u16string_view nameKey, OpenedPicture* source = nullptr);
    // True while a step's data is still being written (the opening step, or
    // a whole-document step written behind the calling thread).
    bool StepPending() const { return writer_ != nullptr; }
    // Waits for the pending step's write, if any.  1 when the list is sound
    // (the step written, or nothing pending), 0 when the write failed and the
    // step was taken out: the list is then as it was before the step came
    // (the steps to redo included) and a later step's failure reaches
    // HistoryServices::StepNotRecorded.
    int FinishPendingStep();
    // As FinishPendingStep when the write has ended; otherwise does nothing.
    // True when no step is pending afterwards.
    bool FinishPendingStepIfWritten();
    // Brings the document to the state of step n.  1 or 0.
    int GoToStep(int n, int skipIfCurrent);
    int Undo() { return current > 0 ? GoToStep(current - 1, 1) : 0; }
    int Redo() { return current + 1 < static_cast<int>(steps.size()) ? GoToStep(current + 1, 1) : 0; }
    // Reads one step's data back into the document and makes it current.
    int ReplayStep(int i);
    // Reads whole-document step i (kStepDocument or kStepPicture) into
    // `into`, a document no other thread sees, leaving this history and its
    // own document as they are: a page brings its document back this way on
    // a thread of its own.  Nothing may add, drop or write steps meanwhile;
    // with a step still being written it reads nothing.  1 or 0 (`into` is
    // then empty or partly read: the caller throws it away).
    int ReadWholeStep(int i, CBVDoc* into) const;
    // True when the current step is a whole document whose bytes in the
    // swap file are those of the document now (a pending write finished
    // first): ReplayStep(current) then brings back the layers, size, path
    // and active layer as they are; the selection and saved masks, which a
    // step does not keep, are the caller's to mind.
    bool CurrentStepHoldsDocument();
    // Empties the list; current becomes -1.
    void Clear();
    // The swap file outlives this history (a crash-recovery file names it
    // for the next start).
    void KeepSwapFile() { ownsSwap_ = false; }
    // The attached swap file is this history's from now on: it goes when the
    // history closes (a page rebuilt after a crash took it over).
    void AdoptSwapFile() { ownsSwap_ = !swapPath_.empty(); }

    // The data of each kind, as written to the swap file.
    static size_t WriteLayerRegion(ByteWriter& out, CBVLayer& layer, Rect rect);
    size_t WriteDocument(ByteWriter& out);
    size_t WriteLayerProperties(ByteWriter& out);
    int ReadLayerProperties(ByteReader& in);
    int RestoreLayerPixels(ByteReader& in, uint32_t layerId, Rect rect);

    // The serial of the current step; 0 when there is none.
    uint64_t CurrentSerial() const
    {
        return current >= 0 && current < static_cast<int>(steps.size()) ? steps[size_t(current)].serial : 0;
    }

    const std::string& SwapPath() const { return swapPath_; }
    CBVDoc* Document() const { return doc_; }

    std::vector<HistoryStep> steps;
    int current = -1;
    double areaSinceSnapshot = 0.0;
    // A whole-document step (kind 255, not the first) of a document whose
    // pixels take at least this many bytes is written by a thread of the
    // history's own: AddStep copies the document, lists the step with its
    // length and returns; the thread writes the copy into the swap file.
    size_t backgroundStepBytes = size_t(16) << 20;

private:
    struct PendingWrite;
    static void WritePictureParts(PendingWrite& w, int fd);
    void CloseSwap();
    // AddStep's whole-document step written behind the calling thread: 1
    // listed, 0 refused (too little disk), -1 not started (no copy or no
    // thread; the caller writes the step itself).
    int AddDocumentStepBehind(HistoryStep& step, bool haveCurrent);
    // AddStep's added-layer step of a large layer written behind the
    // calling thread from a copy of the layer: 1, 0 or -1 as above.
    int AddLayerStepBehind(HistoryStep& step, bool haveCurrent, int index);
    // Lists a step whose write (`pending`, its thread not started yet) goes
    // on behind the calling thread and starts the thread: 1, or -1 when no
    // thread could be had (nothing listed).
    int ListStepWrittenBehind(std::unique_ptr<PendingWrite> pending, HistoryStep& step, bool haveCurrent,
                              double area, uint64_t counted);
    // Puts back the layer an added-layer step recorded, from its data.
    int RestoreAddedLayer(ByteReader& in, uint32_t layerId);
    // AddStep's whole-document step copied straight into the swap file
    // through a mapping of its room (reserved on disk first), the pixels in
    // parts on several threads, before it returns: 1 listed, 0 refused (too
    // little disk), -1 not started (no room could be reserved or mapped;
    // nothing listed, the caller goes on another way).
    int AddDocumentStepMapped(HistoryStep& step, bool haveCurrent);
    // Whether `bytes` written at `offset` leave the reserve free on the
    // swap file's disk: 1 yes, 0 no (the page is told the step was not
    // recorded), -1 the file cannot be looked at.
    int RoomForStep(uint64_t offset, uint64_t bytes);
    // The document from a kStepPicture step (1 or 0), and whether the
    // document is that step's, byte for byte.
    int ReplayPictureStep(const HistoryStep& step);
    // The same into any document; `lockRender` is held while it is changed
    // (null: the document is nobody else's).
    int ReadPictureStepInto(const HistoryStep& step, CBVDoc& into, HistoryServices* lockRender) const;
    // A step's stored bytes, checked against the swap file's length.
    bool ReadStepData(const HistoryStep& step, std::vector<uint8_t>& data) const;
    bool PictureStepHoldsDocument(const HistoryStep& step);
    // Lists a whole-document step whose data is in the swap file.
    void ListWrittenStep(HistoryStep& step, bool haveCurrent, double area);
    HistoryServices& Services();

    CBVDoc* doc_ = nullptr;
    HistoryServices* services_ = nullptr;
    std::string swapPath_;
    int fd_ = -1;
    bool ownsSwap_ = false;
    uint64_t nextSerial_ = 1;
    std::unique_ptr<PendingWrite> writer_;
    // What AddAddedLayerStep hands to the step it records.
    std::shared_ptr<const PixelBuffer16> samePixels_;
};
