#pragma once
// A JPEG photo named on the command line, decoded from the start of main on
// threads of its own while the window system and the window start:
// - a reduced picture for the first paint, decoded with the decoder's DCT
//   scaling at the smallest scale that still covers the photo fitted into a
//   box (the screen), begun once the box is known;
// - the document, exactly as CBVDoc::OpenImage makes it (with the picture
//   it hands over for the history's first step), begun once the reduced
//   picture is decoded or known not to come (a second at most): the two
//   decodes and the window's start do not compete for the processor and
//   the memory the document's 300 MB of fresh pages take.
// The window shows the reduced picture where the editor will show the photo
// until the document is in, then opens the page with the document taken
// from here.  Nothing edits the reduced picture: it is only shown.
//
// Threads: the workers write their results under the object's lock and call
// the notice (set by the window) when one is ready; the UI thread takes them.
// The destructor waits for both workers (a program closed while the photo
// loads waits for the decode; nothing is left running).
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/document/CBVDoc.h"
#include "core/metadata/PhotoMetadata.h"
#include "core/pixels/PixelBuffer8.h"

class StartupPhoto {
public:
    // What the notice says is ready.
    static constexpr int kPreviewReady = 1;
    static constexpr int kDocumentReady = 2;
    // The reduced decode has ended without a picture (none will come).
    static constexpr int kNoPreview = 3;

    // The photo to decode early for these program arguments (after the
    // program's name): the first file they open when it is a regular file of
    // the JPEG type; empty for anything else (no file, a project, a RAW or
    // PNG file, a plug-in mode, an edition that opens no files).
    static std::u16string PhotoToDecode(const std::vector<std::u16string>& commandLine);
    // The reduced picture for the first paint: the photo decoded at the
    // smallest DCT scale whose result still covers it fitted into boxWidth x
    // boxHeight, made opaque, and the photo's own size.  False (nothing
    // changed) when it cannot be decoded, or when that scale would not at
    // least halve both sides (a small photo: its whole decode is as quick).
    static bool DecodePreview(std::u16string_view path, int32_t boxWidth, int32_t boxHeight, PixelBuffer8* picture,
                              int32_t* fullWidth, int32_t* fullHeight);
    // Begins the document's decode of the photo at `path` (absolute).
    explicit StartupPhoto(std::u16string path);
    ~StartupPhoto();
    StartupPhoto(const StartupPhoto&) = delete;
    StartupPhoto& operator=(const StartupPhoto&) = delete;

    const std::u16string& Path() const { return path_; }

    // Begins the reduced decode for a box of boxWidth x boxHeight pixels
    // (the screen); the first call only counts.  A box of zero width or
    // height makes no reduced picture (the document's decode begins then).
    // Call it soon: the document waits for it a second at most.
    void StartPreview(int32_t boxWidth, int32_t boxHeight);

    // Called from a worker with kPreviewReady (or kNoPreview) and
    // kDocumentReady as each is ready; what is ready already is announced at
    // once, on this thread.
    // Null stops the notices (the window is going).
    void SetNotice(std::function<void(int what)> notice);

    // The reduced picture (opaque BGRA) and the photo's own size; false when
    // there is none (not yet, never, or taken already).
    bool TakePreview(PixelBuffer8* picture, int32_t* fullWidth, int32_t* fullHeight);

    // The window shows the reduced picture in its first frame: the
    // document's decode (which takes every processor) begins only once
    // FirstFrameShown says that frame is on the screen (still a second at
    // most after the start).
    void HoldDocumentForFirstFrame();
    void FirstFrameShown();

    // Waits until the reduced picture's decode has ended (or was never
    // begun), `limitMs` at most.
    void WaitForPreview(int limitMs) const;

    // True once the document's decode has ended (well or not).
    bool DocumentDone() const;
    // Waits until it has.
    void WaitForDocument() const;
    // The decoded document moved into `doc` (its own layers go first) and the
    // picture OpenImage handed over moved into `opened`: OpenImage's result
    // (1, or 2 for an uncalibrated colour space), or 0 when the decode failed,
    // has not ended, or was taken already; `doc` is then untouched.
    int TakeDocument(CBVDoc* doc, OpenedPicture* opened, PhotoMetadata* metadata = nullptr);

private:
    void Announce(int what);
    // Under the lock: the reduced picture's decode has ended (or was not
    // asked for); the document's decode may begin.
    void FinishPreview();

    const std::u16string path_;
    mutable std::mutex mutex_;
    mutable std::condition_variable documentEnded_;
    std::function<void(int)> notice_;
    bool previewStarted_ = false;
    bool previewFinished_ = false;
    mutable std::condition_variable previewEnded_;
    bool previewReady_ = false;
    bool previewNone_ = false;  // the reduced decode ended without a picture
    bool holdForFrame_ = false;
    bool frameShown_ = false;
    PixelBuffer8 preview_;
    int32_t fullWidth_ = 0;
    int32_t fullHeight_ = 0;
    bool documentDone_ = false;
    bool documentTaken_ = false;
    int result_ = 0;
    std::unique_ptr<CBVDoc> document_;
    OpenedPicture opened_;
    PhotoMetadata metadata_;  // read with the document, handed over with it
    std::thread documentThread_;
    std::thread previewThread_;
};
