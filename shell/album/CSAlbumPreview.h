#pragma once
// The album's large view of one photo, laid over the whole album page: it
// grows out of the photo's thumbnail, shows the photo fitted to the page on
// a dark translucent backdrop, steps to the previous or next photo of the
// list (a click on the left or right fifth, a horizontal swipe, the arrow
// keys) with a short cross-fade, zooms with the wheel through a fixed table
// of factors, pans a zoomed photo by dragging and closes on Esc, the right
// button or a click beside the photo.
//
// The photo is read by Draw on the render thread and replaced on the UI
// thread, both under the sprite's lock.  It is addressed in its own pixels
// (zoom, panning, ViewToImage) but held only as large as the view needs: a
// JPEG is decoded DCT-reduced to the smallest scale that covers its fitted
// view, and decoded whole once a zoom asks for more pixels than that copy
// holds.  The neighbours of the shown photo are decoded ahead, at the size
// their fitted view needs, on a worker thread of lower priority, so that a
// step usually finds its photo ready.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/pixels/PixelBuffer8.h"
#include "core/pixels/Rect.h"
#include "ui/sprites/CMessageSprite.h"

class CSAlbumPreview : public CMessageSprite {
public:
    static constexpr int kPathUnits = 1024;
    static constexpr int kZoomCount = 16;
    static const double kZoomTable[kZoomCount];
    static constexpr double kMinZoom = 0.1;
    static constexpr double kMaxZoom = 20.0;
    // The cursor pictures over the previous and next zones.
    static constexpr int kCursorPrevious = 201;
    static constexpr int kCursorNext = 202;

    // Zones under the pointer.
    enum Zone : int { kZoneNone = -1, kZonePrevious = 0, kZoneNext = 1, kZonePannable = 10, kZoneFitted = 11 };
    // States.
    enum State : int { kShown = 0, kOpening = 1, kCrossFading = 2, kFadeFinished = 98, kLoading = 99 };

    CSAlbumPreview();
    ~CSAlbumPreview() override;

    int OnCreate() override;
    void SetPosition(int x, int y, int width, int height) override;
    int Draw(uint32_t tick) override;
    void Release(int flag) override;
    int OnMouseWheel(int x, int y, int delta) override;
    int OnMouseMove(int x, int y, uint32_t flags) override;
    int OnLButtonDown(int x, int y, uint32_t flags) override;
    int OnLButtonUp(int x, int y, uint32_t flags) override;
    int OnRButtonDown(int x, int y, uint32_t flags) override;
    int OnKeyDown(uint32_t key, int repeat, uint32_t flags) override;
    void OnCaptureReleased() override;
    int OnSetCursor(int x, int y) override;
    int CanFocus() override { return 1; }
    int WantsFocusFrame() override { return 0; }
    // The photo is drawn at the screen's own pixels: the zoom maps the
    // photo's pixels to buffer pixels (Dens() a unit), not to units.
    bool DrawsAtDeviceDensity() const override { return true; }
    int Dens() const { return density > 1 ? density : 1; }

    // The path list.  ClearPaths empties it; AddPath appends (cut to
    // kPathUnits).
    void ClearPaths();
    void AddPath(std::u16string_view path);
    // Makes the entry equal to `path` current (exact comparison) and loads
    // it, with the window's progress ring shown.  1 when a photo is loaded.
    int ShowPath(std::u16string_view path);
    // Loads the current entry at the size its fitted view needs (a photo
    // decoded ahead is taken at once).  A failure keeps the photo shown.  1
    // or 0.
    int LoadCurrent();
    // Decodes the shown photo whole when the zoom needs more pixels than the
    // held copy has (SetZoom does it).  1 when the held pixels serve the
    // zoom.
    int LoadPixelsForZoom();
    // True when the held copy has every pixel the zoom draws.
    bool PixelsServeZoom() const;
    // The photo's rectangle inside (left, top, right, bottom) less 1 px on
    // every side: at its own size and centred when it fits, else scaled to
    // the inner width or height and centred the other way.
    void FitToView(Rect& out, int left, int top, int right, int bottom) const;
    // Grows the preview out of `from` to `to` over the view rectangle (the
    // album page's area), then shows the fitted photo and takes the pointer
    // and the keys.
    void AnimateOpen(const Rect& from, const Rect& to, const Rect& view);
    // 1 when it moved to another photo.
    int StepPhoto(bool forward);
    void SetZoom(bool in, int x, int y);
    void FitZoom();
    void SetViewOrigin(int x, int y);
    SPoint ViewToImage(int x, int y) const;
    // The visible part drawn on its backdrop into `target` (the preview's
    // size).  0 without a photo.
    int DrawImage(PixelBuffer8& target);
    void StepCrossFade();
    void SetCursorForZone();
    void Close();
    // The folder watch saw a change: entries whose files went are dropped
    // (the shown one when the preview steps away from it); the preview
    // closes when no photo is left.
    void OnFilesChanged();
    // Stops the decoder thread and waits for it (the album page does as it
    // goes).
    void StopDecoder();

    // The shown photo's path and the list, read by the page and the tests.
    std::u16string CurrentPath() const;
    const std::vector<std::u16string>& Paths() const { return paths; }

    std::vector<std::u16string> paths;
    int current = 0;
    // The shown photo: whole, or a reduced copy of the photoWidth x
    // photoHeight picture.
    PixelBuffer8 photo;
    PixelBuffer8 previousFrame, nextFrame;
    Rect visiblePart;
    Rect animated;
    int animationAlpha = 0;
    int photoWidth = 0, photoHeight = 0;
    double zoom = 1.0;
    Rect viewArea;
    Rect photoRect;    // units: the units the drawn photo touches
    Rect photoPixels;  // the drawn photo in buffer pixels
    int panning = 0;
    SPoint panAnchor;
    int zone = kZoneNone;
    int clickArmed = 0;
    SPoint pressPoint;
    std::atomic<int> state{kShown};
    int fadeStep = 0;
    int currentGone = 0;  // the shown photo's file went (skipped when stepping)

    // Waits between the opening's steps and before the closing: by default
    // until the window's clock has moved on; tests drive it themselves.
    std::function<void(uint32_t ms)> pause;
    // A decoded photo: its picture, reduced or whole, and the photo's own
    // size (0 x 0: the picture's).
    struct DecodedPhoto {
        PixelBuffer8 picture;
        int32_t fullWidth = 0, fullHeight = 0;
    };
    // Decodes a photo for a view of boxWidth x boxHeight (0 x 0: whole),
    // LoadImageFileForBox by default.  `stop` rises when the decoder thread
    // is to end.
    std::function<int(const std::u16string& path, int32_t boxWidth, int32_t boxHeight, DecodedPhoto* dest,
                      const std::atomic<bool>& stop)>
        decode;
    // Called on the decoder thread when it has left a photo decoded ahead
    // (its path and the size of the picture it holds).
    std::function<void(const std::u16string& path, int32_t width, int32_t height)> onDecodedAhead;
    // Reports what the preview does (the program's trace).
    std::function<void(const std::string&)> log;
    // Called after the preview has closed (the page gives the list its focus).
    std::function<void()> onClosed;

private:
    void Pause(uint32_t ms);
    void Log(const std::string& line);
    int ZoneAt(int x, int y) const;
    bool InPhotoRect(int x, int y) const;
    bool WholePhotoVisible() const;
    int LoadInto(const std::u16string& path, int32_t boxWidth, int32_t boxHeight, DecodedPhoto& dest);
    void TakePhoto(DecodedPhoto&& decoded);
    // The visible part in the held copy's pixels.
    Rect HeldPart() const;
    void RequestNeighbours();
    void DecoderLoop();
    void StartDecoder();
    void DropGoneEntries(bool keepCurrent);

    PixelBuffer8 previousCursor, nextCursor;

    // The visible part at screen size and what it was made from.
    struct ScaledKey {
        uint64_t generation = 0;
        Rect part;
        int width = 0, height = 0;
        bool operator==(const ScaledKey&) const = default;
    };
    uint64_t photoGeneration = 0;  // counts the photos loaded
    PixelBuffer8 scaled;
    ScaledKey scaledKey;

    // Photos decoded ahead: the worker takes paths from `wanted` and leaves
    // the pictures in `ready` (at most the two neighbours).
    struct Decoded {
        std::u16string path;
        DecodedPhoto photo;
    };
    std::mutex decodeLock;
    std::condition_variable decodeWake;
    std::vector<std::u16string> wanted;
    int32_t wantedBoxWidth = 0, wantedBoxHeight = 0;  // the view the neighbours are decoded for
    std::vector<Decoded> ready;
    std::u16string decodingPath;  // what the worker decodes now
    std::atomic<bool> stopDecoder{false};
    std::thread decoder;
};
