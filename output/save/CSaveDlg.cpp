/*
 * Shows a dialog of save tiles and JPEG presets and runs the save that a click picks. SetDocument
 * comes before Create, because OnInitDialog uses the file type it works out. A save gets its path,
 * makes the picture or layers, writes them and ends in Succeeded, which sets the result; a
 * cancelled or failed save returns 0 and leaves the result alone. Write failures put the path and
 * error into shared members before `tell` shows them. SaveLayerImage uses the same object without
 * creating its window.
 */
#include "output/save/CSaveDlg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/document/CBVDoc.h"
#include "core/document/CPSDLayerSave.h"
#include "core/edition/Edition.h"
#include "core/codec/ImageFile.h"
#include "core/codec/JpegWriter.h"
#include "core/metadata/PhotoMetadata.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/document/ProjectFile.h"
#include "core/codec/Codecs.h"
#include "output/jpeg/CJpegOptimize.h"
#include "output/jpeg/CJpgSaveDlg.h"
#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/dialogs/FileRequest.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/text/SaveFailureText.h"
#include "ui/text/TextFormat.h"
#include "ui/views/CSTree.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/window/layers/WindowProgressRing.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"

namespace {

constexpr char16_t kLayerFilter[] = u"PNG(*.png)|.png|PSD(*.psd)|.psd||";
// Quality 95 with full-resolution chroma (qualities above 100).
constexpr int kSaveBackJpegQuality = 195;

// Paints a coverage image in a colour onto a picture, raising the
// picture's alpha by the coverage (the picture may be transparent).
void PaintCoverage(PixelBuffer8& dest, const PixelBuffer8& mask, int x, int y, uint32_t rgb)
{
    // The colour is packed as 0xRRGGBB, while the pixels are stored blue first.
    const uint8_t b = rgb & 0xFF, g = (rgb >> 8) & 0xFF, r = (rgb >> 16) & 0xFF;
    for (int my = 0; my < mask.height; ++my) {
        const int dy = y + my;
        if (dy < 0 || dy >= dest.height) continue;
        for (int mx = 0; mx < mask.width; ++mx) {
            const int dx = x + mx;
            if (dx < 0 || dx >= dest.width) continue;
            const int k = mask.At(mx, my)[2];
            if (k == 0) continue;
            uint8_t* d = dest.At(dx, dy);
            d[0] = b;
            d[1] = g;
            d[2] = r;
            // The colour replaces what was there and the alpha carries the soft edge: coverage 200
            // over alpha 40 gives 200, over alpha 255 it stays 255.
            d[3] = static_cast<uint8_t>(std::max<int>(d[3], k));
        }
    }
}

bool EndsWithIgnoringCase(std::u16string_view text, std::u16string_view end)
{
    if (text.size() < end.size()) return false;
    for (size_t i = 0; i < end.size(); ++i) {
        char16_t a = text[text.size() - end.size() + i], b = end[i];
        // Folds A to Z alone, so the result does not depend on the locale.
        if (a >= u'A' && a <= u'Z') a = char16_t(a - u'A' + u'a');
        if (b >= u'A' && b <= u'Z') b = char16_t(b - u'A' + u'a');
        if (a != b) return false;
    }
    return true;
}

// The name of a path without its folder and extension.
std::u16string BaseName(std::u16string_view path)
{
    std::u16string name = NameOfPath(path);
    const size_t dot = name.rfind(u'.');
    // A dot in first place is part of the name: ".cover" stays whole, while "a.b.jpg" becomes
    // "a.b".
    if (dot != std::u16string::npos && dot > 0) name.resize(dot);
    return name;
}

FileAnswer AskForFile(const std::u16string& initial, std::u16string_view key, std::u16string_view extension,
                      std::u16string_view filter)
{
    FileRequest request;
    request.mode = kFileSave;
    request.initialPath = initial;
    request.rememberKey = key;
    request.storeChosenFolder = false;  // stored after a successful write
    request.defaultExtension = extension;
    request.filter = filter;
    return ChooseFiles(request);
}

}  // namespace

CSaveDlg::CSaveDlg()
{
    // The messages, questions and metadata go through replaceable handlers, which the save methods
    // call instead of the message boxes themselves. For "ErrorSave" and "formatnotavailable" the
    // text is made from failedPath, and for the first also from failedError, so these must be set
    // before the call.
    tell = [this](std::u16string_view key) {
        if (key == u"ErrorSave") {
            ShowMessageBox(FailureText().c_str(), kMessageIconError, kMessageButtonsOK);
            return;
        }
        if (key == u"formatnotavailable") {
            ShowMessageBox(FormatNotAvailableText(failedPath).c_str(), kMessageIconError, kMessageButtonsOK);
            return;
        }
        ShowMessageBox(std::u16string(UIText(key)).c_str(), kMessageIconInfo, kMessageButtonsOK);
    };
    // Yes alone gives 1; closing the box in another way counts as a refusal.
    ask = [](std::u16string_view text) {
        return ShowMessageBox(std::u16string(text).c_str(), kMessageIconQuestion, kMessageButtonsYesNo) ==
                       kMessageYes
                   ? 1
                   : 0;
    };
    addMetadata = [this](std::vector<uint8_t>& bytes, int policy) {
        // With nothing to add, the bytes stay untouched and it counts as success, so the caller
        // goes on to write the file.
        if (!metadata || policy == 0) return 1;
        return policy == 1 ? WriteMetadataFieldsToBytes(bytes, *metadata) : metadata->WriteToBytes(bytes);
    };
}

CSaveDlg::~CSaveDlg() { CSaveDlg::Release(1); }

void CSaveDlg::Release(int flag)
{
    {
        // Draw reads the arrow under the same lock, so its pixels cannot be freed in the middle of
        // a frame. The inner block lets go of the lock before the base class releases its part.
        CriticalLock g(lock);
        arrow.Free();
        denseArrow.Free();
    }
    CDialogSprite::Release(flag);
}

void CSaveDlg::SetDocument(CBVDoc* doc, PhotoMetadata* meta, int fromProject)
{
    // Both pointers are kept without taking ownership, so the document and metadata must outlive
    // the dialog. A null document gives an empty source name, and the save methods that need one
    // return 0.
    document = doc;
    metadata = meta;
    pathFromProject = fromProject;
    sourceName = doc ? std::u16string(doc->path, std::char_traits<char16_t>::length(doc->path)) : u"";
    fileType = GetImageFileType(sourceName);
}

int CSaveDlg::OnInitDialog()
{
    CDialogControl* list = GetDlgItem(kPresetListId);
    CDialogControl* separator = GetDlgItem(kSeparatorId);
    if (!list || !separator) return 0;
    const Rect listRect = list->GetRect(), sepRect = separator->GetRect();
    // The tiles get the space left of the preset list and above the separator, so this panel
    // follows the template's layout.
    const Rect area(10, 40, listRect.left - 30, sepRect.top - 10);
    if (!panel.Create(this, window, kPanelId, 3, area)) return 0;
    panel.items.reserve(32);

    const CUIPainter& painter = UIResource().Painter();
    // BuildTiles uses cells 0 to 4, so a strip of fewer than five icons cannot serve.
    if (!painter.LoadSkinStrip(icons, u"save.png", kIconCell) || icons.Count() < 5) return 0;
    if (!painter.LoadSkinImage(arrow, u"include.png")) return 0;
    if (density > 1) {
        // These results are not checked: where a dense image is missing, the tiles and the arrow
        // are drawn from the normal one enlarged.
        painter.LoadSkinStrip(denseIcons, u"save.png", kIconCell, density);
        painter.LoadSkinImage(denseArrow, u"include.png", density);
    }
    if (!BuildTiles()) return 0;
    AddChild(&panel);
    // There is no writing back to a raw file or an unknown format; SaveBack tests the same types
    // itself.
    if (fileType == kImageTypeUnknown || fileType == kImageTypeRaw) panel.EnableItem(kTileSaveBack, false);

    presetList = dynamic_cast<CFlatSimpleList*>(list);
    presets.Load();
    if (presetList) {
        // Rows are added in the order of the preset list, so a row number is also the preset's
        // index, as OnSpriteMessage and TraceLayout take it to be.
        for (const JpegPreset& preset : presets.presets) presetList->AddItem(preset.name, nullptr);
        presetList->RebuildRows();
        presetList->SelectRow(-1, 0, 0);
    }
    TraceLayout();
    return 1;
}

void CSaveDlg::TraceLayout() const
{
    // For the end-to-end tests: where the tiles and preset rows lie in the
    // window (their centres).
    if (!trace::On()) return;
    for (const auto& item : panel.items) {
        const Rect r = panel.RectToWindow(item->rect);
        trace::Write(traceline::SaveTile(item->id, (r.left + r.right) / 2, (r.top + r.bottom) / 2));
    }
    if (presetList)
        for (size_t i = 0; i < presets.presets.size(); ++i) {
            const Rect r = presetList->RectToWindow(Rect(0, int(i) * presetList->rowHeight, presetList->Width(),
                                                         int(i + 1) * presetList->rowHeight));
            trace::Write(traceline::SavePreset(i, (r.left + r.right) / 2, (r.top + r.bottom) / 2));
        }
}

int CSaveDlg::BuildTiles()
{
    const int W = panel.Width(), H = panel.Height();
    // The layout scales with the panel's height. At a height of 400, c is 144, t is 288 and s is
    // 104: the project row ends at 142, the JPEG tile runs from 144 to 286 and the bottom row from
    // 288 to 392.
    const int c = H * 36 / 100, t = H * 72 / 100, s = H * 26 / 100;
    CUIPainter& painter = UIResource().Painter();
    // Gives null for a cell the dense strip lacks, which lets drawPicture enlarge the normal icon
    // instead.
    const auto dense = [this](int cell) { return denseIcons.Count() > cell ? denseIcons.Get(cell) : nullptr; };
    // A tile with its icon, caption and description on one picture, drawn
    // once a unit a pixel and, at a density above 1, again at device pixels
    // from the 2x icon and texts rasterised at that density.
    const int d = panel.density > 1 ? panel.density : 1;
    const auto drawPicture = [&](PixelBuffer8& picture, int f, int cell, std::u16string_view captionKey,
                                 std::u16string_view tipKey, int width, int height) {
        PixelBuffer8 caption, description, enlarged;
        // Sizes and positions are in units and multiplied by f here and below, so both pictures
        // have the same layout.
        if (width <= 0 || height <= 0 || !picture.CreateZeroed(width * f, height * f)) return 0;
        const PixelBuffer8* icon = f > 1 ? dense(cell) : icons.Get(cell);
        if (!icon && f > 1 && icons.Get(cell) && EnlargeImage(*icons.Get(cell), f, enlarged)) icon = &enlarged;
        if (!icon) return 0;
        AlphaBlendImage(picture, *icon, 5 * f, 5 * f, 1, 256);
        if (!painter.RenderText(UIText(captionKey), caption, {}, 24, 0, nullptr, f)) return 0;
        PaintCoverage(picture, caption, 60 * f, 5 * f, 0xE6E6E6);
        // The description starts 60 units in and 5 are kept free at the right, so a tile of 65
        // units or less shows its caption alone.
        if (width > 65) {
            if (!painter.RenderMultilineText(description, UIText(tipKey), width - 65, 0, f)) return 0;
            PaintCoverage(picture, description, 60 * f, 32 * f, 0xC8C8C8);
        }
        return 1;
    };
    const auto composed = [&](int id, int cell, std::u16string_view captionKey, std::u16string_view tipKey,
                              const Rect& r, int width, int height) {
        PixelBuffer8 picture, densePicture;
        // Both pictures are drawn before the item is added, so a failed drawing leaves no tile
        // without a picture in the panel.
        if (!drawPicture(picture, 1, cell, captionKey, tipKey, width, height)) return 0;
        if (d > 1 && !drawPicture(densePicture, d, cell, captionKey, tipKey, width, height)) return 0;
        if (!panel.AddItem(id, 1, nullptr, nullptr, nullptr, r.left, r.top, r.right, r.bottom)) return 0;
        // Applies to the item added last, so nothing may be added between these two calls.
        return panel.SetLastItemPicture(picture, r, d > 1 ? &densePicture : nullptr);
    };
    const auto iconOnly = [&](int id, int cell, std::u16string_view tipKey, const Rect& r) {
        const std::u16string tip(UIText(tipKey));
        return panel.AddItem(id, 1, nullptr, tip.c_str(), icons.Get(cell), r.left, r.top, r.right, r.bottom,
                             dense(cell));
    };
    // The tiles stand on a grid of c and s, and the 2 units taken off their sides make the gaps
    // between them.
    const Rect project(0, 0, W - c - 2, c - 2), back(W - c, 0, W - 2, c - 2), jpeg(0, c, W - 2, 2 * c - 2);
    const Rect other(0, t, s, t + s), png(s + 2, t, W - 2, t + s);
    const int tall = std::min(c - 4, 72);
    if (!composed(kTileProject, 0, u"SaveProject", u"ProjTip", project, project.Width() - 2, tall)) return 0;
    if (!iconOnly(kTileSaveBack, 3, u"SaveBackTip", back)) return 0;
    if (!composed(kTileJpeg, 1, u"SaveJpeg", u"JpegTip", jpeg, jpeg.Width() - 2, tall)) return 0;
    if (!iconOnly(kTileOther, 4, u"SaveOther", other)) return 0;
    if (!composed(kTilePng, 2, u"Save PNG", u"PNGTip", png, W - s - 8, std::min(s, 62))) return 0;
    return 1;
}

int CSaveDlg::Draw(uint32_t tick)
{
    // The base class draws first, since the arrow is blended over the finished back buffer.
    if (!CDialogSprite::Draw(tick)) return 0;
    CriticalLock g(lock);
    const int d = density > 1 ? density : 1;
    const PixelBuffer8& shown = d > 1 && denseArrow.pixels ? denseArrow : arrow;
    if (!shown.pixels || !panel.serial) return 1;
    const Rect p = panel.GetRect();
    // Measured on the normal arrow even when the dense one is shown: the position is in units and
    // is multiplied by d when drawing.
    const int h = arrow.height;
    const int x = p.right + 5, y = (p.top + p.bottom) / 2 - h / 2 + 5;
    // At a higher density without a dense arrow the normal one is enlarged for this frame; if that
    // fails, the frame goes without an arrow.
    if (d > 1 && shown.pixels != denseArrow.pixels) {
        PixelBuffer8 big;
        if (EnlargeImage(arrow, d, big)) AlphaBlendImage(backBuffer, big, x * d, y * d, 0, 128);
        return 1;
    }
    AlphaBlendImage(backBuffer, shown, x * d, y * d, 0, 128);
    return 1;
}

int CSaveDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_TREE_SELCHANGE && presetList && msg.sender == presetList) {
        const int row = static_cast<int>(msg.wParam);
        // Clearing the selection gives row -1, which must not start another save.
        if (row >= 0 && static_cast<size_t>(row) < presets.presets.size()) {
            SaveJpegPreset(row);
            // After a cancelled or failed save the row is deselected, so that the same preset can
            // be picked again as a new selection.
            if (result == 0 && presetList) presetList->SelectRow(-1, 0, 0);
        }
        return 1;
    }
    if (msg.id == SPM_PANEL_CLICK && msg.sender == &panel) {
        switch (static_cast<int>(msg.wParam)) {
        case kTileProject: SaveProject(); break;
        case kTileSaveBack: SaveBack(); break;
        case kTileJpeg: SaveJpegDialog(); break;
        case kTilePng: SavePng(); break;
        case kTileOther: SaveOther(); break;
        default: break;
        }
        return 1;
    }
    return CDialogSprite::OnSpriteMessage(msg);
}

int CSaveDlg::Succeeded()
{
    // Runs before the result is set: if the dialog's data is refused, the result stays 0 although
    // the file has been written.
    if (!UpdateData(1)) return 0;
    result = 1;
    return 1;
}

std::u16string CSaveDlg::GetLastSavePath() const
{
    if (sourceName.empty()) return {};
    // A layer's name has no folder: the chooser starts in the remembered
    // folder (or home) with it.
    if (sourceName.find(u'/') == std::u16string::npos) return BaseName(sourceName);
    std::u16string folder = FolderOfPath(sourceName);
    if (!folder.empty() && folder.back() != u'/') folder += u'/';
    // The extension is left off so that the chooser's default or the typed one decides the format:
    // "/pics/cat.jpg" suggests "/pics/cat".
    return folder + BaseName(sourceName);
}

int CSaveDlg::FlattenTo8(PixelBuffer8* out, bool transparent)
{
    if (!document) return 0;
    const uint16_t opaqueBlack[4] = {0, 0, 0, 65535}, clear[4] = {0, 0, 0, 0};
    // The ring needs a window to draw in. Being optional, it stays alive until the flattening
    // returns, and without a window a null pointer is passed.
    std::optional<WindowProgressRing> ring;
    if (window) ring.emplace(*window);
    // The last argument is the background: clear keeps see-through parts in formats with alpha,
    // otherwise they are laid on opaque black.
    return document->FlattenDithered(out, ring ? &*ring : nullptr, transparent ? clear : opaqueBlack);
}

std::u16string CSaveDlg::FailureText() const { return SaveFailureText(failedPath, failedError); }

std::u16string FormatNotAvailableText(std::u16string_view path)
{
    std::u16string name = FromUtf8(fsys::FileNameOf(ToUtf8(path)));
    // A path without a file name part is shown whole rather than as an empty name.
    if (name.empty()) name = std::u16string(path);
    std::u16string format = ExtensionOf(name);
    for (char16_t& c : format)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return FormatUIText(u"formatnotavailable", {FormatArg(name), FormatArg(format)});
}

void CSaveDlg::SayCannotSave(std::u16string_view path)
{
    failedPath = std::u16string(path);
    // Read before the message box opens, since file work done meanwhile could replace the error.
    // The callers clear it before they write, so an older failure is not reported here.
    failedError = fsys::LastWriteError();
    tell(u"ErrorSave");
}

bool CSaveDlg::WritePicture(const PixelBuffer8& image, std::u16string_view path, bool alpha)
{
    // The path's extension alone decides the format. JPEG has its own branch because it needs a
    // quality; a format without an encoder leaves ok false and nothing is written.
    const int type = GetImageFileType(path);
    std::vector<uint8_t> bytes;
    bool ok = false;
    if (type == kImageTypeJpeg) {
        ok = JpegWriter().SaveToMemory(&bytes, image, kSaveBackJpegQuality) != 0;
    } else {
        const CodecFormat format = GetCodecFormat(path);
        ok = format != CodecFormat::None && codec::EncodeFormat(format, image, alpha, &bytes);
    }
    // The photo's metadata (EXIF, GPS, tags, its colour labels) goes with
    // it into every format that carries metadata.
    const bool carriesMetadata = type == kImageTypeJpeg || type == kImageTypePng || type == kImageTypeTiff;
    // Metadata that cannot be added counts as a failure, so an existing file is not replaced by
    // one that lost its tags.
    if (ok && carriesMetadata) ok = AddMetadata(bytes, 2) != 0;
    // Cleared after the encoding, so a failure there is reported without an error left from an
    // earlier write.
    fsys::ClearLastWriteError();
    return ok && fsys::WriteFileBytes(ToUtf8(path), bytes);
}

int CSaveDlg::AddMetadata(std::vector<uint8_t>& bytes, int policy)
{
    // Without a handler the bytes go out as they are, which counts as success.
    return addMetadata ? addMetadata(bytes, policy) : 1;
}

void CSaveDlg::ShowProgress()
{
    if (window) window->ShowProgress(Rect());
}

void CSaveDlg::HideProgress()
{
    if (window) window->HideProgress();
}

int CSaveDlg::SaveProject()
{
    if (!document) return 0;
    const FileAnswer answer = AskForFile(GetLastSavePath(), u"SaveProject", u"bvoc", u"");
    if (!answer.Chosen()) return 0;
    const std::u16string& path = answer.paths.front();
    // The metadata is serialised into memory first and handed over with its item count; without
    // metadata the project gets a count of 0 and no bytes.
    ByteWriter items;
    uint32_t count = 0;
    if (metadata) {
        metadata->Serialize(items);
        count = static_cast<uint32_t>(metadata->items.size());
    }
    // A new file renamed over the old: a failure leaves an older project whole.
    fsys::ClearLastWriteError();
    if (!WriteProjectFile(ToUtf8(path), *document, count, items.Data())) {
        SayCannotSave(path);
        return 0;
    }
    // Stored after the write, so a cancelled or failed save does not change where the chooser
    // opens next time.
    StoreLastFolder(u"SaveProject", path);
    return Succeeded();
}

int CSaveDlg::SaveBack()
{
    if (!document || fileType == kImageTypeUnknown || fileType == kImageTypeRaw || sourceName.empty()) return 0;
    // Without a handler to ask, the answer is taken as no, so the source is not overwritten
    // unasked. The same goes for the depth question below.
    if (pathFromProject) {
        // The path came out of a project file, perhaps someone else's.
        if (!ask || !ask(FormatUIText(u"savebackproject", {FormatArg(sourceName)}))) return 0;
    }
    // Pictures are edited in 8 bits a channel: a deeper file is not
    // written back with fewer bits unless the user agrees (No, Esc and the
    // close button write nothing).
    const int bits = ImageFileBitsPerChannel(sourceName);
    // A file of 16 bits a channel brings up the question; one of 8 goes straight on.
    if (bits > 8) {
        const std::u16string name = NameOfPath(sourceName);
        if (!ask || !ask(FormatUIText(u"savebackdepth", {FormatArg(name), FormatArg(bits)}))) return 0;
    }
    // Source files of these two types keep their transparency; for the others the picture is laid
    // on black.
    const bool alpha = fileType == kImageTypePng || fileType == kImageTypeGif;
    PixelBuffer8 image;
    if (!FlattenTo8(&image, alpha)) {
        tell(u"unexpect");
        return 0;
    }
    ShowProgress();
    const bool ok = WritePicture(image, sourceName, alpha);
    // Hidden on success and failure alike, and before a message box can open over it.
    HideProgress();
    if (!ok) {
        SayCannotSave(sourceName);
        return 0;
    }
    return Succeeded();
}

int CSaveDlg::SaveJpegDialog()
{
    if (!document) return 0;
    CJpgSaveDlg dialog;
    dialog.SetDocument(document, metadata);
    // Created while this dialog is still shown, so a failure leaves it in place to carry the
    // message.
    if (!dialog.Create(CJpgSaveDlg::kTemplateId)) {
        tell(u"unexpect");
        return 0;
    }
    // The JPEG dialog takes this one's place while it runs.
    Show(false);
    FreeBackBuffers();
    const int answer = dialog.DoModal();
    // A save made in the JPEG dialog counts as this dialog's own, so this one is not shown again.
    if (answer == 1) return Succeeded();
    Show(true);
    // The back buffers were freed above, so everything has to be drawn anew once the window
    // returns.
    InvalidateAll();
    return 0;
}

int CSaveDlg::SavePng()
{
    if (!document) return 0;
    const FileAnswer answer = AskForFile(GetLastSavePath(), u"SavePNG", u"png", u"");
    if (!answer.Chosen()) return 0;
    const std::u16string& path = answer.paths.front();
    // The PNG holds the active layer with its alpha, not the flattened document that SaveBack
    // writes.
    const PixelBuffer16* layer = document->GetActiveLayerImage();
    PixelBuffer8 image;
    if (!layer || !layer->ConvertTo8Dithered(&image)) {
        tell(u"unexpect");
        return 0;
    }
    fsys::ClearLastWriteError();
    if (!image.SaveFile(path, true)) {
        SayCannotSave(path);
        return 0;
    }
    StoreLastFolder(u"SavePNG", path);
    return Succeeded();
}

int CSaveDlg::SaveOther()
{
    if (!document) return 0;
    const FileAnswer answer = AskForFile(GetLastSavePath(), u"SaveOthers", u"", UIText(u"saveotherformatfilter"));
    if (!answer.Chosen()) return 0;
    const std::u16string& path = answer.paths.front();
    // Decided before the flattening, because a PSD takes the document's layers and not one
    // picture.
    if (EndsWithIgnoringCase(path, u".psd")) {
        // The layered document as PSD layers.
        fsys::ClearLastWriteError();
        if (!CPSDLayerSave().SaveDocument(path, *document)) {
            SayCannotSave(path);
            return 0;
        }
        StoreLastFolder(u"SaveOthers", path);
        return Succeeded();
    }
    PixelBuffer8 image;
    // Flattened on opaque black whatever extension was chosen, so a PNG saved this way has no
    // transparency.
    if (!FlattenTo8(&image, false)) {
        tell(u"unexpect");
        return 0;
    }
    // As the save back: a JPEG at its quality, and the photo's metadata kept
    // in every format that holds metadata, the source itself included.
    if (!WritePicture(image, path, false)) {
        SayCannotSave(path);
        return 0;
    }
    StoreLastFolder(u"SaveOthers", path);
    return Succeeded();
}

int32_t CSaveDlg::PresetTargetKB(int32_t presetKB, uint32_t metadataBytes)
{
    // The preset's limit is for the whole file, so the metadata's share comes off first. 500 KB
    // with 30000 bytes of metadata is 512000 - 30000 = 482000 bytes, rounded to 471 KB. The
    // product is taken in 64 bits because a large KB value would overflow 32.
    int64_t target = int64_t(presetKB) * 1024 - int64_t(metadataBytes);
    // Metadata larger than the limit would leave a negative target; 1 KB is the least the
    // optimiser is asked for.
    target = std::max<int64_t>(target, 1024);
    return static_cast<int32_t>((target + 512) / 1024);
}

int CSaveDlg::SaveJpegPreset(int index)
{
    if (!document || index < 0 || static_cast<size_t>(index) >= presets.presets.size()) return 0;
    const FileAnswer answer = AskForFile(GetLastSavePath(), u"SaveJPG", u"jpg", UIText(u"jpgfilter"));
    if (!answer.Chosen()) return 0;
    const std::u16string& path = answer.paths.front();
    // The picture is composed and dithered while the optimiser decides its
    // chroma and codes the rows already made.
    PixelBuffer8 image;
    // The size has to be fixed before the job starts, as the optimiser is handed this picture
    // while its rows are still being filled.
    if (!image.Create(document->width, document->height)) {
        tell(u"unexpect");
        return 0;
    }

    JpegOptimizeJob job;
    // A copy, so the changes below do not reach the preset in the list.
    job.settings = presets.presets[size_t(index)].settings;
    job.settings.highQualityChroma = 2;
    // The estimate follows the preset's metadata policy, so metadata that is left out need not
    // cost picture quality.
    const uint32_t estimate = metadata ? metadata->EstimateSize(job.settings.exifPolicy) : 0;
    job.settings.targetKB = PresetTargetKB(job.settings.targetKB, estimate);
    job.settings.SetOutputPath(path);
    job.settings.operation = JPEG_OP_WRITE;
    PixelBuffer8 work;
    // The job points to pictures in this function, so they must live until RunWhileSourceFills
    // returns.
    job.source = &image;
    job.work = &work;
    job.metadata = metadata;

    CJpegOptimize optimiser;
    ShowProgress();
    fsys::ClearLastWriteError();
    const uint16_t opaqueBlack[4] = {0, 0, 0, 65535};
    // The callback composes the document into `image` and reports finished rows through `rows`. It
    // passes no ring, as the window's own progress is already showing.
    const int ok = RunWhileSourceFills(optimiser, job, [this, &image, &opaqueBlack](RowsReady* rows) {
        return document->FlattenDithered(&image, nullptr, opaqueBlack, rows);
    });
    HideProgress();
    if (!ok) {
        SayCannotSave(path);
        return 0;
    }
    StoreLastFolder(u"SaveJPG", path);
    return Succeeded();
}

int CSaveDlg::SaveLayerPicture(const PixelBuffer16& image, const std::u16string& path)
{
    // The conversion makes a new 8-bit picture; the layer itself is taken as const and keeps its
    // 16 bits.
    PixelBuffer8 picture;
    if (!image.ConvertTo8Dithered(&picture)) {
        tell(u"unexpect");
        return 0;
    }
    // The format follows the extension (PNG without one); an extension no
    // writer knows writes nothing and says so.
    fsys::ClearLastWriteError();
    if (!picture.SaveFile(path, true)) {
        SayCannotSave(path);
        return 0;
    }
    StoreLastFolder(u"SaveLayer", path);
    return Succeeded();
}

int CSaveDlg::SaveLayers(const PixelBuffer16& image)
{
    // The two branches differ in what a missing extension means: here the name becomes a PNG,
    // below it leads to a PSD.
    if (CurrentEdition().SavesLayersAsPngOnly()) {
        // No filter list: a typed name without an extension becomes .png.
        const FileAnswer answer = AskForFile(GetLastSavePath(), u"SaveLayer", u"png", u"");
        if (!answer.Chosen()) return 0;
        const std::u16string& path = answer.paths.front();
        // An extension that names no picture format this edition writes (a
        // PSD among them) is said so; nothing is tried.
        if (!ExtensionOf(FromUtf8(fsys::FileNameOf(ToUtf8(path)))).empty() &&
            GetCodecFormat(path) == CodecFormat::None) {
            failedPath = path;
            // No write was tried, so there is no system error to show and an older one must not
            // linger.
            failedError = 0;
            tell(u"formatnotavailable");
            return 0;
        }
        return SaveLayerPicture(image, path);
    }
    const FileAnswer answer = AskForFile(GetLastSavePath(), u"SaveLayer", u"", kLayerFilter);
    if (!answer.Chosen()) return 0;
    const std::u16string& path = answer.paths.front();
    // Letter case is ignored, so "Layer.PNG" is written as a PNG too.
    if (EndsWithIgnoringCase(path, u".png")) return SaveLayerPicture(image, path);
    // Anything else is a PSD with one layer named after the layer; its
    // folder is not remembered.
    fsys::ClearLastWriteError();
    // Here sourceName holds the layer's name, which SaveLayerImage put there.
    if (!CPSDLayerSave().Save(path, image, sourceName)) {
        SayCannotSave(path);
        return 0;
    }
    return Succeeded();
}

int RunSaveDialog(CBVDoc* doc, PhotoMetadata* meta, int pathFromProject)
{
    CSaveDlg dialog;
    dialog.SetDocument(doc, meta, pathFromProject);
    if (!dialog.Create(CSaveDlg::kTemplateId)) return -1;
    const int result = dialog.DoModal();
    // A dialog closed without a save and one that could not be created both give -1; a completed
    // save gives its positive result.
    return result == 0 ? -1 : result;
}

int SaveLayerImage(const PixelBuffer16& image, std::u16string_view layerName)
{
    CSaveDlg dialog;
    // Has to be set before SaveLayers, which suggests it as the file name. With no document and no
    // window this path leaves out SetDocument, Create and DoModal, and returns 1 or 0 where
    // RunSaveDialog gives -1 for no save.
    dialog.sourceName = layerName;
    return dialog.SaveLayers(image);
}
