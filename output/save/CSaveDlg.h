#pragma once
// The save dialog: five tiles on the left (the layered project, back over
// the source file, the JPEG dialog, PNG of the active layer, any other
// format) and the user's JPEG presets on the right, where one click saves a
// JPEG with that preset.  Every action asks for the destination through
// ChooseFiles, starting in the folder remembered for its kind of save; the
// folder is remembered only after the action's write succeeded.
//
// Every file is encoded in memory, metadata included, and written once by
// rename: a failing save leaves the old file byte for byte.
//
// The actions also run on an object that is never created (the layer save
// of the layer panel, and the tests); they then need no window.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/pixels/ImageList.h"
#include "core/pixels/PixelBuffer8.h"
#include "output/jpeg/JpegPresetList.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/dialogs/CDialogSprite.h"

class CBVDoc;
class CFlatSimpleList;
class PhotoMetadata;
class PixelBuffer16;

class CSaveDlg : public CDialogSprite {
public:
    static constexpr int kTemplateId = 153;
    static constexpr int kPanelId = 9999;
    static constexpr int kSeparatorId = 1057;
    static constexpr int kPresetListId = 1004;
    static constexpr int kIconCell = 48;
    enum Tile { kTileProject = 101, kTileSaveBack = 102, kTileJpeg = 103, kTilePng = 104, kTileOther = 105 };

    CSaveDlg();
    ~CSaveDlg() override;

    // The document to save and its photo's metadata (may be null), before
    // Create; sets the source name and the file type from the document's
    // path.  pathFromProject 1: the path came from a project file and is not
    // written over without asking.
    void SetDocument(CBVDoc* doc, PhotoMetadata* meta, int pathFromProject);

    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    int Draw(uint32_t tick) override;
    void Release(int flag) override;

    // The actions: 1 saved (the dialog then ends with 1), 0 not.
    int SaveProject();
    int SaveBack();
    int SaveJpegDialog();
    int SavePng();
    int SaveOther();
    int SaveJpegPreset(int index);
    // One layer's image as PNG (by the extension, any case) or else PSD.
    // An edition that saves layers as pictures only (SavesLayersAsPngOnly)
    // asks with "png" as the default extension and no filter list, and
    // writes the picture with alpha in the format the extension names.
    int SaveLayers(const PixelBuffer16& image);
    // The layer in 8 bits (error diffusion) with alpha, written to path;
    // "unexpect" or "ErrorSave" on failure, the folder remembered on success.
    int SaveLayerPicture(const PixelBuffer16& image, const std::u16string& path);

    // Where the chooser starts for a kind of save: the source's folder and
    // base name (the chooser itself prefers the folder remembered under
    // `key`); the base name alone for a layer; empty without a source.
    std::u16string GetLastSavePath() const;
    // The tiles in the panel's own coordinates; 0 when one cannot be made.
    int BuildTiles();

    // The target size in bytes the one-click save asks the optimiser for:
    // the preset's target less the metadata the file will carry, at least
    // 1 KB, in KB rounded.
    static int32_t PresetTargetKB(int32_t presetKB, uint32_t metadataBytes);

    CBVDoc* document = nullptr;
    PhotoMetadata* metadata = nullptr;
    int pathFromProject = 0;
    int fileType = -1;           // GetImageFileType of the source path
    std::u16string sourceName;  // the source path, or a layer's name
    CMetroPanel panel;
    ImageList icons;
    ImageList denseIcons;
    PixelBuffer8 arrow;
    PixelBuffer8 denseArrow;
    JpegPresetList presets;
    CFlatSimpleList* presetList = nullptr;

    // How the dialog speaks to the user; tests replace them.  tell shows a
    // text key; ask shows a ready text and gives 1 for Yes.  "ErrorSave"
    // stands for a failed write: the shown text names the file and the
    // reason (FailureText), with the error icon.  "formatnotavailable"
    // stands for a name whose format this edition does not write
    // (FormatNotAvailableText of failedPath), with the error icon.
    std::function<void(std::u16string_view key)> tell;
    std::function<int(std::u16string_view text)> ask;
    // Adds the metadata to encoded bytes (policy 1 fields, 2 every item);
    // tests make it fail.
    std::function<int(std::vector<uint8_t>& bytes, int policy)> addMetadata;

    // The last failed write's file and errno (see fsys::LastWriteError),
    // and the text the "ErrorSave" message shows for it.
    std::u16string failedPath;
    int failedError = 0;
    std::u16string FailureText() const;

private:
    int Succeeded();
    // Tells the user that writing path failed (see FailureText).
    void SayCannotSave(std::u16string_view path);
    // Encodes the flattened picture in the format of path's extension (JPEG
    // at the save-back quality) with the photo's metadata where the format
    // carries it, and writes it by rename.  true when written.
    bool WritePicture(const PixelBuffer8& image, std::u16string_view path, bool alpha);
    // The document flattened over the background and dithered to 8 bits.
    int FlattenTo8(PixelBuffer8* out, bool transparent);
    int AddMetadata(std::vector<uint8_t>& bytes, int policy);
    void ShowProgress();
    void HideProgress();
    void TraceLayout() const;
};

// "NAME could not be saved: {program} does not write EXT files." for a
// path whose extension (EXT, in capitals) names no format written here.
std::u16string FormatNotAvailableText(std::u16string_view path);

// Runs the save dialog on a document; what DoModal returned (1 saved), or
// -1 when the dialog could not be made.
int RunSaveDialog(CBVDoc* doc, PhotoMetadata* meta, int pathFromProject);
// Saves one layer's image through the chooser, without showing the dialog;
// 1 when saved.
int SaveLayerImage(const PixelBuffer16& image, std::u16string_view layerName);
