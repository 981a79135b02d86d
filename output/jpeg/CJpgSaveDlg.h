#pragma once
// The JPEG save dialog: quality, chroma, adaptive table, blur, output size,
// a target file size and the metadata to carry over, with a live preview of
// the encoded JPEG.  Every change encodes the flattened document in memory
// on the algorithm thread (the optimiser's preview); the after view shows
// the decoded result and the information panel compares the file sizes.
// OK saves and closes, "dlgSaveCopy" saves and stays.
//
// It borrows the filter dialog's views, view bar and progress protocol but
// never touches the document: no layer is written, no undo file is kept and
// no history step is added.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/pixels/PixelBuffer8.h"
#include "dialogs/base/CFilterDialog.h"
#include "output/jpeg/CJpegOptimize.h"
#include "output/jpeg/JpegPresetList.h"
#include "ui/controls/COwnedMenu.h"
#include "ui/controls/CSMenu.h"

class CBVDoc;
class CSButton;
class PhotoMetadata;

class CJpgSaveDlg : public CFilterDialog {
public:
    static constexpr int kTemplateId = 154;
    static constexpr int kPresetButton = 1052;
    static constexpr int kSavePresetButton = 1082;
    static constexpr int kDeletePresetButton = 1083;
    static constexpr int kQualitySlider = 1084;
    static constexpr int kAdjustButton = 1085;
    static constexpr int kChromaCheck = 1086;
    static constexpr int kChromaTip = 1087;
    static constexpr int kChromaAuto = 1088;
    static constexpr int kAdaptiveTip = 1089;
    static constexpr int kExifButton = 1090;
    static constexpr int kAdaptiveCheck = 1091;
    static constexpr int kOptimiseTip = 1092;
    static constexpr int kBlurSlider = 1093;
    static constexpr int kOptimiseCheck = 1094;
    static constexpr int kSizeModeButton = 1095;
    static constexpr int kTargetEdit = 1096;
    static constexpr int kPolicyButton = 1097;
    static constexpr int kPolicyTip = 1098;
    static constexpr int kInfoStatic = 1099;
    static constexpr int kImageSizeEdit = 1001;
    // Run command ids (their completion codes).
    static constexpr int kRunPreview = 1;
    static constexpr int kRunSaveStay = 100;
    static constexpr int kRunSaveClose = 101;
    // Menu commands.
    static constexpr int kMenuSizeMode = 200;
    static constexpr int kMenuPolicy = 300;
    static constexpr int kMenuPresetFirst = 400;
    static constexpr int kMenuExif = 500;
    // Bounds the edits accept.
    static constexpr int kImageSizeMax = 5000000;
    static constexpr int kPresetNameUnits = 30;
    static constexpr int kTargetDigits = 6;

    CJpgSaveDlg();
    ~CJpgSaveDlg() override;

    // The document to save and its photo's metadata (may be null), before Create.
    void SetDocument(CBVDoc* doc, PhotoMetadata* meta);

    CBVDoc* GetTargetDoc() override { return document; }
    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void OnCommand(int id) override;
    void RunAlgorithm() override;
    void OnAlgorithmDone(int code, intptr_t result) override;
    void OnOK() override;
    void OnCancel() override;
    // Return in a typed field applies what was typed (the preview follows);
    // otherwise, as everywhere, it presses OK.
    int OnKeyDown(uint32_t key, int repeat, uint32_t flags) override;
    void Apply() override;
    int Draw(uint32_t tick) override;
    void Release(int flag) override;

    // The flattened document in 8 bits, the chroma decision, the source size
    // and the presets.  0 when the document cannot be flattened.
    int PrepareSource();
    void UpdateMenuCaptions();
    void ShowPresetMenu();
    void ShowExifMenu();
    void ShowSizeModeMenu();
    void ShowPolicyMenu();
    void SavePreset();
    void DeletePreset();
    // Writes the presets; a failed write is told with the file and reason.
    void SavePresets();
    void AdjustToFileSize();
    // The four texts of the information panel, rendered when missing.
    void BuildInfoTexts();
    void DrawInfo();
    // Where the chooser starts: the source's base name, with "-WxH" for a
    // resized result and "-nK" for a target size, both from the last
    // finished preview (SaveToFile previews the settings to be written
    // first when they differ from that preview's).
    std::u16string GetSuggestedName() const;
    // Asks for the destination and starts the write; 1 when started.
    int SaveToFile(int close);

    // The settings the controls give (the optimiser's images not set).
    JpegSaveSettings FillSettings() const;
    // The optimiser's target in KB for a typed target: less the metadata
    // estimate (at least 1 KB when there is metadata), rounded.
    static int32_t TargetKBFor(int64_t typedKB, const PhotoMetadata* meta, int exifPolicy);
    // A menu choice (200..204, 300..302, 500..502, 400 + i); 1 when handled.
    int OnMenuChoice(int command);
    // The preset name shown: "jpgpresetdefault"; button 1083 disabled.
    void ResetPresetName();
    // Starts a preview now, or marks one pending when a run is going.
    void PreviewNow();
    // A typed size or target takes effect: the preset name is reset and a
    // preview runs.  Nothing when nothing was typed since.
    void ApplyTypedValues();
    // A save is going (it finishes; no preview stops it).
    bool SaveGoing() const { return saving_; }
    // A run of this dialog is going (for the tests).
    bool RunGoing() const { return running_; }

    CBVDoc* document = nullptr;
    PhotoMetadata* metadata = nullptr;
    JpegPresetList presets;
    CJpegOptimize optimiser;
    JpegOptimizeJob job;
    PixelBuffer8 before8;   // the optimiser's source
    PixelBuffer8 after8;    // the decoded result of the last preview
    PixelBuffer8 work8;     // what the running optimiser writes
    int highQualityChroma = 0;
    int adaptive = 0;
    int optimiseMore = 0;
    int imageSize = 1024;
    int targetKB = 200;
    std::u16string presetName;
    int exifPolicy = 2;
    int sizeMode = 0;
    int sizePolicy = 0;
    Rect infoRect;
    COwnedMenu menu;
    bool edited = false;
    uint64_t sourceSize = 0;
    bool hasSourceFile = false;
    bool resultExists = false;
    // Of the last finished run.
    uint32_t lastCompressed = 0;
    int32_t lastQuality = 0;
    uint8_t lastSizePolicy = 0;
    bool lastTargetMissed = false;
    std::u16string savePath;  // of the write going on
    int completedRuns = 0;    // completions handled (previews and saves)
    PixelBuffer8 infoTexts[5];

    // How the dialog speaks to the user; tests replace them.  tellError
    // shows a ready text with the error icon (a failed or stopped save, a
    // settings file that could not be written).
    std::function<void(std::u16string_view text)> tell;
    std::function<void(std::u16string_view text)> tellError;
    std::function<int(std::u16string& text, int maxLength, std::u16string_view titleKey,
                      std::u16string_view promptKey)>
        askText;

private:
    CSButton* Button(int id);
    void EnableControl(int id, bool enable);
    void SetSavingControls(bool enable);
    void TraceState(const char* what) const;
    bool running_ = false;  // a run of ours is going
    bool saving_ = false;   // that run is a save
    // The settings of the last preview that finished; the figures above are
    // of them.
    std::optional<JpegSaveSettings> previewedSettings_;
};

// Runs the JPEG save dialog on a document: 1 when it saved and closed, 2
// cancelled, -1 when it could not be made.
int RunJpegSaveDialog(CBVDoc* doc, PhotoMetadata* meta);
