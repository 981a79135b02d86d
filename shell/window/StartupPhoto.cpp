/*
 * Decodes a photo on two threads: one makes a reduced picture to show first, the other opens the
 * whole document after waiting up to a second for that picture. mutex_ guards the results and
 * flags, while the decoding itself runs outside it. The owner learns of progress through the
 * notice or by waiting, and can then take each result once. The destructor joins both threads,
 * since they work on this object's members.
 */
#include "shell/window/StartupPhoto.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/codec/ImageFile.h"
#include "platform/files/FileSystem.h"
#include "platform/system/StartupTimes.h"
#include "platform/system/WideString.h"
#include "shell/window/StartArguments.h"

std::u16string StartupPhoto::PhotoToDecode(const std::vector<std::u16string>& commandLine)
{
    const StartArguments parsed = StartArguments::Parse(commandLine);
    // A plug-in start also counts as taken but names an exchange file, so the mode is tested too.
    if (!parsed.taken || parsed.pluginMode != 0 || parsed.openAtStart.empty()) return {};
    const std::u16string& path = parsed.openAtStart.front();
    if (GetImageFileType(path) != kImageTypeJpeg || !fsys::IsRegularFile(ToUtf8(path))) return {};
    return path;
}

bool StartupPhoto::DecodePreview(std::u16string_view path, int32_t boxWidth, int32_t boxHeight, PixelBuffer8* picture,
                                 int32_t* fullWidth, int32_t* fullHeight)
{
    if (!picture || boxWidth <= 0 || boxHeight <= 0) return false;
    PixelBuffer8 reduced;
    int32_t w = 0, h = 0;
    if (!LoadImageFileForBox(path, boxWidth, boxHeight, &reduced, &w, &h) || !reduced.HasPixels()) return false;
    // Both sides must be at most half the full ones: for 6000 x 4000, 3000 x 2000 passes and 3001
    // x 2000 does not. Doubling in 64 bits cannot overflow.
    if (int64_t(reduced.width) * 2 > w || int64_t(reduced.height) * 2 > h) return false;
    // The decoder leaves the fourth byte as it comes; the picture is shown opaque.
    for (size_t i = 0; i < reduced.count; ++i) reduced.pixels[i * 4 + 3] = 255;
    picture->Swap(reduced);
    if (fullWidth) *fullWidth = w;
    if (fullHeight) *fullHeight = h;
    return true;
}

StartupPhoto::StartupPhoto(std::u16string path) : path_(std::move(path))
{
    documentThread_ = std::thread([this] {
        {
            // The reduced picture is what shows first: the document's decode
            // (and its 300 MB of fresh memory) waits until that is decoded,
            // or was not asked for, and on the screen when the window says
            // so, a second at most.
            std::unique_lock<std::mutex> hold(mutex_);
            // The second covers both waits together: if the reduced picture ends after 300 ms and
            // its frame is awaited, at most 700 ms remain. After a timeout the decode begins all
            // the same.
            previewEnded_.wait_for(hold, std::chrono::seconds(1), [this] {
                return previewFinished_ && (!holdForFrame_ || frameShown_ || previewNone_);
            });
        }
        auto document = std::make_unique<CBVDoc>();
        OpenedPicture opened;
        PhotoMetadata metadata;
        const int result = document->OpenImage(path_, &opened, {}, &metadata);
        {
            // The results and documentDone_ change under one lock, so whoever sees the flag sees a
            // complete set. It is set whatever OpenImage returned, or WaitForDocument would never
            // end.
            std::lock_guard<std::mutex> hold(mutex_);
            result_ = result;
            document_ = std::move(document);
            opened_.picture.Swap(opened.picture);
            opened_.colorSpace = opened.colorSpace;
            opened_.endedEarly = opened.endedEarly;
            opened_.opaque = opened.opaque;
            metadata_ = std::move(metadata);
            documentDone_ = true;
            Announce(kDocumentReady);
        }
        documentEnded_.notify_all();
        MarkStartup("photo decoded on its thread");
    });
}

StartupPhoto::~StartupPhoto()
{
    // This takes the mutex, so a notice under way has ended and no other follows while the threads
    // are joined.
    SetNotice(nullptr);
    {
        // A reduced picture never asked for (or a frame never shown) holds
        // the document up no longer.
        std::lock_guard<std::mutex> hold(mutex_);
        holdForFrame_ = false;
        FinishPreview();
    }
    if (previewThread_.joinable()) previewThread_.join();
    if (documentThread_.joinable()) documentThread_.join();
}

// The caller holds mutex_. Waiters on previewEnded_ therefore check their conditions only after it
// is released, when previewNone_ or previewReady_ is set as well.
void StartupPhoto::FinishPreview()
{
    previewFinished_ = true;
    previewEnded_.notify_all();
}

// Has an effect only while the document thread is still waiting; a decode already begun is not
// stopped.
void StartupPhoto::HoldDocumentForFirstFrame()
{
    std::lock_guard<std::mutex> hold(mutex_);
    holdForFrame_ = true;
}

void StartupPhoto::FirstFrameShown()
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        frameShown_ = true;
    }
    previewEnded_.notify_all();
}

void StartupPhoto::StartPreview(int32_t boxWidth, int32_t boxHeight)
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (previewStarted_) return;
        previewStarted_ = true;
        if (boxWidth <= 0 || boxHeight <= 0) {
            FinishPreview();
            previewNone_ = true;
            Announce(kNoPreview);
            return;
        }
    }
    previewThread_ = std::thread([this, boxWidth, boxHeight] {
        PixelBuffer8 picture;
        int32_t w = 0, h = 0;
        const bool made = DecodePreview(path_, boxWidth, boxHeight, &picture, &w, &h);
        std::lock_guard<std::mutex> hold(mutex_);
        FinishPreview();
        // A document already decoded shows itself: the reduced picture is not wanted.
        if (!made || documentDone_) {
            previewNone_ = true;
            Announce(kNoPreview);
            return;
        }
        preview_.Swap(picture);
        fullWidth_ = w;
        fullHeight_ = h;
        previewReady_ = true;
        MarkStartup("photo's reduced picture decoded");
        Announce(kPreviewReady);
    });
}

// The caller holds mutex_, and the notice runs on the caller's thread. It must not call a member
// that locks mutex_, such as TakePreview, or it would deadlock.
void StartupPhoto::Announce(int what)
{
    if (notice_) notice_(what);
}

void StartupPhoto::SetNotice(std::function<void(int what)> notice)
{
    std::lock_guard<std::mutex> hold(mutex_);
    notice_ = std::move(notice);
    if (!notice_) return;
    // What has already happened is announced at once on the calling thread, so a notice set late
    // still hears of it. A reduced picture already taken is not announced again.
    if (previewReady_) Announce(kPreviewReady);
    if (previewNone_) Announce(kNoPreview);
    if (documentDone_) Announce(kDocumentReady);
}

bool StartupPhoto::TakePreview(PixelBuffer8* picture, int32_t* fullWidth, int32_t* fullHeight)
{
    std::lock_guard<std::mutex> hold(mutex_);
    if (!previewReady_ || !picture) return false;
    picture->Swap(preview_);
    // After the swap preview_ holds the caller's former pixels, which are freed here.
    preview_.Free();
    previewReady_ = false;
    if (fullWidth) *fullWidth = fullWidth_;
    if (fullHeight) *fullHeight = fullHeight_;
    return true;
}

void StartupPhoto::WaitForPreview(int limitMs) const
{
    std::unique_lock<std::mutex> hold(mutex_);
    if (!previewStarted_) return;
    previewEnded_.wait_for(hold, std::chrono::milliseconds(std::max(0, limitMs)), [this] { return previewFinished_; });
}

bool StartupPhoto::DocumentDone() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return documentDone_;
}

void StartupPhoto::WaitForDocument() const
{
    std::unique_lock<std::mutex> hold(mutex_);
    documentEnded_.wait(hold, [this] { return documentDone_; });
}

int StartupPhoto::TakeDocument(CBVDoc* doc, OpenedPicture* opened, PhotoMetadata* metadata)
{
    std::lock_guard<std::mutex> hold(mutex_);
    // The result is 0 while the decode runs, after one that gave 0, and on a second call; doc is
    // then left untouched.
    if (!doc || !documentDone_ || documentTaken_ || !result_ || !document_) return 0;
    documentTaken_ = true;
    doc->TakeLayersOf(*document_);
    document_.reset();
    if (opened) {
        opened->picture.Swap(opened_.picture);
        opened->colorSpace = opened_.colorSpace;
        opened->endedEarly = opened_.endedEarly;
        opened->opaque = opened_.opaque;
    }
    if (metadata) *metadata = std::move(metadata_);
    opened_.picture.Free();
    // Nothing else wants the reduced picture now.
    preview_.Free();
    previewReady_ = false;
    return result_;
}
