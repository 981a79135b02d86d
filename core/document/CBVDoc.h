#pragma once
// The editor's document: a stack of layers over a canvas, the current
// selection and the saved selections.  Each open edit page owns one.
//
// Locking: every operation that changes the layer list takes the document
// lock; readers that share a document with another thread (the view, the
// history store) take it around their work.  Where both the document lock
// and a layer lock are taken, the document lock comes first.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/codec/ImageFile.h"
#include "core/document/CBVLayer.h"
#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/document/SavedMask.h"
#include "platform/system/Event.h"

class DocArchive;
class PhotoMetadata;
class PixelBuffer8;
class ProgressOwner;
class RowsReady;

// For freshly decoded JPEG pictures whose chroma was replicated over 2 x 2
// cells: when fewer than a tenth of the cells show chroma detail, the chroma
// of the odd positions is interpolated from the even ones.  Only those
// pixels change; a picture that is left alone keeps every value.  Returns
// 1 when the chroma was interpolated; then rowsDone, when given, is called
// once for every row (on the help threads, with the first row and the end)
// as soon as that row is final.
int SmoothUpsampledChroma(PixelBuffer8* image, const std::function<void(int32_t, int32_t)>& rowsDone = {});

constexpr int kDocPathUnits = 1024;

// What a photo was opened from: the 8-bit picture its one layer was made of
// and the colour space it was made in (PixelBuffer16::FromImage8), so that
// the layer can be made again elsewhere, byte for byte.
struct OpenedPicture {
    PixelBuffer8 picture;
    int colorSpace = 1;
    // The file is damaged: its data ends before the end marker, though
    // every block of the picture came.
    bool endedEarly = false;
    // Every pixel of the picture is opaque: the opening set each alpha to
    // 255 (any file but a GIF or PNG).  false: not known.
    bool opaque = false;
};

class CBVDoc {
public:
    CBVDoc();
    virtual ~CBVDoc();
    CBVDoc(const CBVDoc&) = delete;
    CBVDoc& operator=(const CBVDoc&) = delete;

    // Writes or reads the whole document (the archive says which, and in
    // which form).  withSavedMasks 0 leaves out the selection and the saved
    // masks, and reading then keeps the ones in memory.  1 or 0; a failed
    // read leaves the document empty.
    virtual int Serialize(DocArchive& file, int withSavedMasks);

    // Deletes every layer and saved mask, frees the selection, clears the
    // changed flag; the active index becomes -1.
    void Clear();
    // Deletes every layer only; selection and saved masks stay.
    void ClearLayers();

    // Makes the document from an image file: 2 for a JPEG whose EXIF colour
    // space is 65535 (uncalibrated), 1 for any other success, 0 on failure
    // (the document is then untouched).  With `source`, a picture file's
    // decoded picture is handed over there instead of freed (a RAW file's
    // is not: `source` then stays empty).  With `jpegMinimum`, a JPEG file
    // is decoded DCT-reduced as LoadJpegImage does (the document then has
    // the reduced size); other types load whole.  With `metadata`, the
    // file's metadata, read once for the opening, is handed over there, so
    // that a caller never parses the file a second time.
    int OpenImage(std::u16string_view path, OpenedPicture* source = nullptr, const JpegMinimumSize& jpegMinimum = {},
                  PhotoMetadata* metadata = nullptr);

    // Deep copy; the copied layers get fresh ids.  1 or 0.
    int CopyFrom(const CBVDoc& other);
    // Takes over another document's layers, canvas size, active index, path
    // and changed flag as they are (no pixel is copied; the layers keep their
    // ids); this document's own layers, selection and saved masks go first.
    // The other document is left empty.
    void TakeLayersOf(CBVDoc& other);
    // The same, the other document's selection and saved masks coming too:
    // all of it, as it was read elsewhere.
    void TakeAllOf(CBVDoc& other);

    // Runs a whole-document change on a copy's guard: a change that fails
    // gets the copy back, so nothing of it stays.  Once it ran, the document
    // counts as changed.  False when it failed or no copy could be taken
    // (then nothing ran).
    bool ChangeOrRestore(const std::function<bool(CBVDoc& doc)>& change);

    // The composed picture at the canvas size over a background pixel
    // (B, G, R, A).  0 when the destination cannot be allocated.
    int Flatten(PixelBuffer16* dest, const uint16_t background[4]) const;
    // The same, reporting rising progress to `progress` while it blends (a
    // large document takes a while); null shows none.  The pixels are those
    // of the form without progress.
    int Flatten(PixelBuffer16* dest, ProgressOwner* progress, const uint16_t background[4]) const;
    // The composed picture dithered to 8-bit sRGB (PixelBuffer16's
    // ConvertTo8Dithered): the same bytes as Flatten and then that
    // conversion, without the 16-bit picture.  Each row is composed into a
    // few rows of scratch just before it is dithered.  Progress as Flatten.
    // With `ready`, on the calling thread alone, each finished group of rows
    // published to it (DitherRows16To8); a failure publishes nothing.
    int FlattenDithered(PixelBuffer8* dest, ProgressOwner* progress, const uint16_t background[4],
                        RowsReady* ready = nullptr) const;
    // Composes one layer onto a canvas-sized destination at its offset.
    void BlendLayer(PixelBuffer16* dest, const CBVLayer& layer) const;

    CBVLayer* GetLayer(int index) const;
    int LayerCount() const { return static_cast<int>(layers.size()); }
    // The layer at the active index, or null (no layers, or index out of range).
    CBVLayer* GetActiveLayer() const;
    PixelBuffer16* GetActiveLayerImage() const;
    // Clamps to 0..count-1 (-1 without layers); sets the changed flag when
    // the active index changes.
    void SetActiveLayer(int index);
    int FindLayerOfImage(const PixelBuffer16* image) const;
    // The selection, or null when it has no storage.
    MaskBuffer8* GetSelectionMask();

    // Adds a layer holding a copy of the image: the first layer becomes the
    // background and sets the canvas size; later ones are centred, inserted
    // before `index` (-1: on top) and made active.  The new layer, or null.
    CBVLayer* AddLayerFromImage(const PixelBuffer16& image, const char16_t* layerName, int index = -1);
    // The same, the layer taking the image's pixels over (no copy); `image`
    // is left empty once the layer holds them.
    CBVLayer* AddLayerTakingImage(PixelBuffer16& image, const char16_t* layerName, int index = -1);
    // Merges the layer at the index into the one below.  1 or 0 (0 only when
    // memory runs out; nothing then changes).
    int MergeLayerDown(int index);
    void DeleteLayer(int index);

    // Sets the source path (cut to the field) as one the program chose
    // itself: pathFromProject becomes 0.
    void SetPath(std::u16string_view source);
    std::u16string_view Path() const;

    char16_t path[kDocPathUnits] = {};
    // 1 when the path was read from a project file: it names what the file's
    // author chose, so nothing may be written to it without asking the user.
    int32_t pathFromProject = 0;
    // Set by every edit; the view clears it when it schedules a redraw (the
    // render thread reads it).  Unsaved edits are judged from the history.
    std::atomic<int32_t> changed{0};
    std::vector<CBVLayer*> layers;        // bottom first; owned
    MaskBuffer8 selection;
    std::vector<SavedMask*> savedMasks;   // owned
    int32_t width = 0;
    int32_t height = 0;
    int32_t activeLayer = 0;
    mutable CriticalSection lock;

private:
    // BlendLayer for the canvas rows rowBegin .. rowEnd - 1 only.
    void BlendLayerRows(PixelBuffer16* dest, const CBVLayer& layer, int32_t rowBegin, int32_t rowEnd) const;
    // The same with the layer's lock already held (by any thread).
    static void BlendRowsHeld(PixelBuffer16* dest, const CBVLayer& layer, int32_t rowBegin, int32_t rowEnd);
    // One canvas row y of `canvasWidth` pixels at `row`, the layer composed
    // onto it.
    static void BlendRowHeld(uint16_t* row, int32_t canvasWidth, const CBVLayer& layer, int32_t y);
    int ReadBody(DocArchive& file, int withSavedMasks);
};
