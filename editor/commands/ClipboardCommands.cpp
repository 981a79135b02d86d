// Copy and paste between the edit page and other programs.  The clipboard
// carries 8-bit sRGB pictures with straight alpha; the document's layers are
// 16-bit linear, so both directions convert.
#include "editor/commands/ClipboardCommands.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "core/codec/ImageFile.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/document/CBVDoc.h"
#include "core/history/EditHistory.h"
#include "editor/commands/EditCommandContext.h"
#include "editor/commands/EditRunner.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "ui/controls/ClipboardHelpers.h"
#include "ui/skin/CUIResource.h"

namespace {

std::u16string TextOrKey(std::u16string_view key)
{
    const std::u16string_view text = UIText(key);
    return std::u16string(text.empty() ? key : text);
}

// Copies a layer's pixels into `out`.  A block `out` already holds at this
// size is reused; a fresh one has its pages from the kernel part by part
// as the copy fills it (RasterBuffer::CopyFrom): the first write of fresh
// pages, not the copy, is what a large copy of a photo spends its time on.
bool CopyLayerPixels(const PixelBuffer16& from, PixelBuffer16& out)
{
    return from.HasPixels() && out.CopyFrom(from) != 0;
}

}  // namespace

int CutLayerToSelection(const PixelBuffer8& converted, const CBVLayer& layer, const MaskBuffer8& selection,
                        PixelBuffer8& out)
{
    if (!converted.HasPixels() || !selection.HasPixels()) return 0;
    // The selected canvas pixels that lie on the layer: the canvas rows and
    // columns both the selection and the layer cover.
    const int64_t left = std::max<int64_t>(0, layer.x), top = std::max<int64_t>(0, layer.y);
    const int64_t right = std::min<int64_t>(selection.width, int64_t(layer.x) + converted.width);
    const int64_t bottom = std::min<int64_t>(selection.height, int64_t(layer.y) + converted.height);
    int64_t bl = right, bt = bottom, br = left, bb = top;
    for (int64_t y = top; y < bottom; ++y) {
        const uint8_t* m = selection.Row(static_cast<int32_t>(y));
        for (int64_t x = left; x < right; ++x) {
            if (!m[x]) continue;
            bl = std::min(bl, x);
            br = std::max(br, x + 1);
            bt = std::min(bt, y);
            bb = std::max(bb, y + 1);
        }
    }
    if (bl >= br || bt >= bb) return 0;
    PixelBuffer8 cut;
    if (!cut.CreateZeroed(static_cast<int32_t>(br - bl), static_cast<int32_t>(bb - bt))) return 0;
    for (int64_t y = bt; y < bb; ++y) {
        const uint8_t* m = selection.Row(static_cast<int32_t>(y));
        const uint8_t* src = converted.Row(static_cast<int32_t>(y - layer.y));
        uint8_t* dst = cut.Row(static_cast<int32_t>(y - bt));
        for (int64_t x = bl; x < br; ++x) {
            if (!m[x]) continue;
            const uint8_t* s = src + size_t(x - layer.x) * 4;
            uint8_t* d = dst + size_t(x - bl) * 4;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = static_cast<uint8_t>(s[3] * m[x] / 255);
        }
    }
    out = std::move(cut);
    return 1;
}

std::u16string LayerNameOfFile(std::u16string_view path)
{
    const size_t slash = path.find_last_of(u'/');
    std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of(u'.');
    if (dot != std::u16string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::u16string(name.substr(0, kLayerNameUnits - 1));
}

namespace {

// True when all n bytes are 255.  The bytes are and-ed together a block of
// 64 at a time with no exit inside a block, a loop the compiler runs in
// vector registers (a test and a branch on every byte took 24 million of
// each for a 24-megapixel selection).
bool AllBytesFull(const uint8_t* bytes, size_t n)
{
    constexpr size_t kBlock = 64;
    size_t at = 0;
    for (; at + kBlock <= n; at += kBlock) {
        uint8_t all = 255;
        for (size_t k = 0; k < kBlock; ++k) all &= bytes[at + k];
        if (all != 255) return false;
    }
    uint8_t all = 255;
    for (; at < n; ++at) all &= bytes[at];
    return all == 255;
}

// True when the selection takes every pixel of the layer in full (all
// selected over a layer inside the canvas): the cut is the layer then.
bool SelectsWholeLayer(const CBVLayer& layer, const MaskBuffer8& selection)
{
    const PixelBuffer16& image = layer.image;
    if (!selection.HasPixels() || layer.x < 0 || layer.y < 0 ||
        int64_t(layer.x) + image.width > selection.width || int64_t(layer.y) + image.height > selection.height)
        return false;
    for (int32_t y = 0; y < image.height; ++y)
        if (!AllBytesFull(selection.Row(layer.y + y) + layer.x, static_cast<size_t>(image.width))) return false;
    return true;
}

// The whole layer as copied last, while the clipboard may still hold it: a
// paste in this program takes these pixels as they are.
std::mutex g_copiedLock;
std::weak_ptr<const CopiedLayerPixels> g_copied;

}  // namespace

CopiedPicture MakeCopiedPicture(const CBVLayer& layer, const MaskBuffer8* selection)
{
    CopiedPicture made;
    if (!selection || SelectsWholeLayer(layer, *selection)) {
        // The layer's pixels as they are now, copied in parts; the 8-bit
        // picture is made from them only when a program asks for it.
        auto copied = std::make_shared<CopiedLayerPixels>();
        if (!CopyLayerPixels(layer.image, copied->image)) return made;
        made.kind = selection ? CopiedPicture::Kind::Cut : CopiedPicture::Kind::Layer;
        made.layer = std::move(copied);
        return made;
    }
    PixelBuffer8 converted;
    if (!layer.image.ConvertTo8Dithered(&converted)) return made;
    if (!CutLayerToSelection(converted, layer, *selection, made.picture)) {
        made.kind = CopiedPicture::Kind::NothingSelected;
        return made;
    }
    made.kind = CopiedPicture::Kind::Cut;
    return made;
}

namespace {

// Offers a whole layer's pixels: the clipboard's 8-bit picture (dithered)
// is made from them when another program first asks for it.
bool OfferCopiedLayer(std::shared_ptr<const CopiedLayerPixels> copied)
{
    const PixelBuffer16& image = copied->image;
    if (!image.HasPixels() || image.width <= 0 || image.height <= 0) return false;
    // The DIB form must be able to hold it: 40 + 4 x width x height bytes
    // in a 32-bit size field.
    if (uint64_t(image.width) * uint64_t(image.height) * 4 + 40 > UINT32_MAX) return false;
    SharedClipboardImage shared = SharedClipboardImage::MadeLater(
        static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height), copied,
        [copied]() -> std::pair<const uint8_t*, std::shared_ptr<const void>> {
            auto converted = std::make_shared<PixelBuffer8>();
            if (!copied->image.ConvertTo8Dithered(converted.get())) return {nullptr, nullptr};
            return {converted->Bytes(), converted};
        });
    std::lock_guard<std::mutex> hold(g_copiedLock);
    if (!Clipboard().OfferImage(std::move(shared))) return false;
    g_copied = copied;
    return true;
}

}  // namespace

bool TakeCopiedLayerPixels(PixelBuffer16& out, std::shared_ptr<const PixelBuffer16>* same)
{
    std::shared_ptr<const CopiedLayerPixels> copied;
    {
        std::lock_guard<std::mutex> hold(g_copiedLock);
        copied = g_copied.lock();
    }
    if (!copied) return false;
    const SharedClipboardImage own = Clipboard().OwnImage();
    if (!own || own.keep.get() != static_cast<const void*>(copied.get())) return false;
    if (!CopyLayerPixels(copied->image, out)) return false;
    if (same) *same = std::shared_ptr<const PixelBuffer16>(copied, &copied->image);
    return true;
}

std::string PutCopiedPicture(CopiedPicture& made)
{
    const int32_t width = made.layer ? made.layer->image.width : made.picture.width;
    const int32_t height = made.layer ? made.layer->image.height : made.picture.height;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const auto offer = [&made] {
        return made.layer ? OfferCopiedLayer(std::move(made.layer)) : OfferClipboardImage(std::move(made.picture)) != 0;
    };
    switch (made.kind) {
    case CopiedPicture::Kind::Layer:
        return offer() ? "copy: the layer" : "copy: the clipboard was not taken";
    case CopiedPicture::Kind::Cut:
        return offer() ? "copy: " + size : std::string("copy: the clipboard was not taken");
    case CopiedPicture::Kind::NothingSelected:
        // Nothing of the layer is selected: the clipboard keeps what it held.
        return "copy: nothing selected on the layer";
    case CopiedPicture::Kind::None: break;
    }
    return "";
}

void commands::CopyToClipboard(const EditCommandContext& edit)
{
    // The 8-bit picture is made on the page's runner thread from the layer
    // and the selection as they are (nothing writes them while the run is
    // busy); the clipboard takes it on the UI thread.
    const CBVLayer* layer = edit.document.GetActiveLayer();
    if (!layer) return;
    const MaskBuffer8* selection = edit.document.GetSelectionMask();
    auto made = std::make_shared<CopiedPicture>();
    edit.runner.Start("copy", [edit, layer, selection, made](const std::atomic<bool>&) {
        *made = MakeCopiedPicture(*layer, selection);
        return EditRunner::Apply([edit, made] {
            const std::string said = PutCopiedPicture(*made);
            if (!said.empty()) edit.Log(said);
        });
    });
}

bool AddPastedLayer(CBVDoc& doc, EditHistory& history, PixelBuffer16& image, const char16_t* name,
                    std::shared_ptr<const PixelBuffer16> same)
{
    const int index = doc.GetActiveLayer() ? doc.activeLayer + 1 : -1;
    // The layer takes the picture's pixels over: no copy of it is made.
    if (!doc.AddLayerTakingImage(image, name, index)) return false;
    // The step keeps the new layer alone: the rest of the document is that
    // of the step before (the first layer of a document is kept whole).
    // The step is written from `same` when given (the copy the pixels came
    // from), without a copy of them.
    history.AddAddedLayerStep(doc.activeLayer, u"hisPaste", std::move(same));
    doc.changed = 1;
    return true;
}

namespace {

// What a paste read from the clipboard, on the page's runner thread: the
// picture and its layer name, or why there is none.
struct PastedPicture {
    enum class Kind { Picture, NoFileOpens, KindNotRead, NoPicture };
    Kind kind = Kind::NoPicture;
    PixelBuffer16 image;
    // The block `image` was copied from, unchanged while held (a copy of
    // this program's), or null.
    std::shared_ptr<const PixelBuffer16> same;
    std::u16string name;
};

// Reads the clipboard and converts its picture to the layers' form; touches
// no document.
void ReadPastedPicture(PastedPicture& out)
{
    ClipboardBackend& clipboard = Clipboard();
    if (clipboard.HasFiles()) {
        // A file list comes from another program: only regular files, each
        // through the image loader's own checks; the first that loads.
        std::vector<std::string> files;
        bool cut = false;
        if (clipboard.GetFiles(files, cut)) {
            for (const std::string& file : files) {
                if (!fsys::IsRegularFile(file)) continue;
                const std::u16string path = FromUtf8(file);
                if (LoadImageFile16(path, &out.image) && out.image.HasPixels()) {
                    out.name = LayerNameOfFile(path);
                    break;
                }
                out.image.Free();
            }
        }
        out.kind = out.image.HasPixels() ? PastedPicture::Kind::Picture : PastedPicture::Kind::NoFileOpens;
        return;
    }
    // The layer this program copied last comes as it is, in 16 bits.
    if (TakeCopiedLayerPixels(out.image, &out.same)) {
        out.name = TextOrKey(u"pastelayer");
        out.kind = PastedPicture::Kind::Picture;
        return;
    }
    const int read = ReadClipboardImage(out.image);
    if (read == kClipboardImageUnsupported) {
        out.kind = PastedPicture::Kind::KindNotRead;
        return;
    }
    if (read != kClipboardImageRead) {
        out.kind = PastedPicture::Kind::NoPicture;
        return;
    }
    out.name = TextOrKey(u"pastelayer");
    out.kind = PastedPicture::Kind::Picture;
}

// The paste's apply: the layer and its step, or the message why not.
void AddPastedPicture(const EditCommandContext& edit, PastedPicture& pasted)
{
    switch (pasted.kind) {
    case PastedPicture::Kind::NoFileOpens:
        edit.Log("paste: no file of the list opens");
        edit.Tell(u"Cannotopenfile");
        return;
    case PastedPicture::Kind::KindNotRead:
        edit.Log("paste: a picture of a kind not read");
        edit.Tell(u"unsupportunPatternpaste");
        return;
    case PastedPicture::Kind::NoPicture: edit.Log("paste: no picture"); return;
    case PastedPicture::Kind::Picture: break;
    }
    if (edit.endTool) edit.endTool();
    CBVDoc& document = edit.document;
    if (!AddPastedLayer(document, edit.history, pasted.image, pasted.name.c_str(), std::move(pasted.same))) {
        edit.Log("paste: the layer could not be added");
        return;
    }
    const CBVLayer* layer = document.GetActiveLayer();
    edit.Log("paste: " + std::to_string(layer ? layer->image.width : 0) + "x" +
             std::to_string(layer ? layer->image.height : 0) + " as layer " + std::to_string(document.activeLayer) +
             " of " + std::to_string(document.LayerCount()));
}

}  // namespace

void commands::PasteAsLayer(const EditCommandContext& edit)
{
    // The clipboard is read and its picture converted on the page's runner
    // thread (a 24 MP picture takes a while); the layer and its step come in
    // one go on the UI thread afterwards.
    auto pasted = std::make_shared<PastedPicture>();
    edit.runner.Start("paste", [edit, pasted](const std::atomic<bool>&) -> EditRunner::Apply {
        ReadPastedPicture(*pasted);
        return [edit, pasted] { AddPastedPicture(edit, *pasted); };
    });
}
