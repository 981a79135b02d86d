#pragma once
// The batch dialog: a list of files (added through the file chooser,
// removed one at a time), a scheme of steps from the scheme folders, the
// output format with its JPEG preset, the output folder and the naming
// rule.  Go! runs the list on the algorithm thread (see BatchRun) while the
// dialog draws a strip of the files' thumbnails sliding in with the share
// done in large digits; Cancel then stops the run between two files.  The
// dialog closes once the run is over (1, or 2 after a cancel).
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "algorithms/schemes/BatchScheme.h"
#include "core/metadata/BatchFileRecord.h"
#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/ImageList.h"
#include "output/batch/BatchRun.h"
#include "output/jpeg/JpegPresetList.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/controls/COwnedMenu.h"
#include "ui/controls/CSMenu.h"
#include "ui/dialogs/CAlgorithmDialog.h"

class CFlatSimpleList;
class CBatchDlg;

// The whole run as one job of the algorithm thread; the dialog's cancel is
// looked at between files only.
class BatchRunJob : public CAlgorithm {
public:
    explicit BatchRunJob(CBatchDlg& dialog) : dialog_(dialog) {}
    int Run() override;

private:
    CBatchDlg& dialog_;
};

class CBatchDlg : public CAlgorithmDialog {
public:
    static constexpr int kTemplateId = 183;
    static constexpr int kFileList = 1004;
    static constexpr int kPanelPlace = 1121;
    static constexpr int kSchemeButton = 1185;
    static constexpr int kSchemeTip = 1188;
    static constexpr int kDropScheme = 1189;
    static constexpr int kOverwriteCheck = 1173;
    static constexpr int kFormatButton = 1174;
    static constexpr int kPresetButton = 1052;
    static constexpr int kPresetTip = 1176;
    static constexpr int kFolderEdit = 1001;
    static constexpr int kBrowseButton = 1148;
    static constexpr int kSourceFolderCheck = 1187;
    static constexpr int kKeepNameCheck = 1183;
    static constexpr int kNumberCheck = 1178;
    static constexpr int kExtraEdit = 1179;
    static constexpr int kNamingButton = 1180;
    static constexpr int kStrip = 1186;
    static constexpr int kPanelId = 9990;
    // The progress figure: the percent sign's width after the digits (20
    // units each) and the room left between the figure and the strip's end.
    static constexpr int kPercentSignWidth = 32;
    static constexpr int kPercentMargin = 8;
    static constexpr int kAddItem = 9991;
    static constexpr int kRemoveItem = 9992;
    static constexpr int kMenuId = 201;
    // Menu commands: the formats, the naming positions, the presets.
    static constexpr int kMenuJpeg = 400, kMenuBmp = 401, kMenuPng = 402;
    static constexpr int kMenuSuffix = 500, kMenuPrefix = 501;
    static constexpr int kMenuPreset = 600;
    // The dialog's formats, in the menu's order.
    enum Format : int { kJpeg = 0, kBmp = 1, kPng = 2 };
    enum NamePosition : int { kSuffix = 0, kPrefix = 1 };
    static constexpr size_t kExtraUnits = 32;
    static constexpr size_t kFolderUnits = 1000;

    CBatchDlg();
    ~CBatchDlg() override;
    void Release(int flag) override;

    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    // Go!: starts the run (nothing while one goes or the list is empty).
    void OnOK() override;
    // While running: the run stops before its next file.  Else closes.
    void OnCancel() override;
    void OnAlgorithmDone(int code, intptr_t result) override;
    // The strip: the thumbnails and the percentage.
    void DrawProgress() override;

    // Captions and enabled states from the settings and the running state.
    virtual void UpdateControls();
    void ShowFormatMenu();
    void ShowNamingMenu();
    void ShowPresetMenu();
    // A scheme file from the scheme folders; a file that cannot be read
    // says "FailedToLoadScheme" and leaves the dialog without a scheme.
    void ChooseScheme();
    void ChooseOutputFolder();
    // Files from the chooser, appended; a path already listed (the same
    // text) is skipped.
    void AddFiles();
    void RemoveSelectedFile();
    // One row per record, its icon by status; the record count.
    int RefillFileList();
    // The selected row, or -1.
    int SelectedRow();
    // The list's shown name of a file: its base name (cut to 37 characters
    // and ".." from 39 on) and its extension.
    static std::u16string DisplayName(std::u16string_view path);
    // The run's settings from the dialog's values.
    BatchSettings RunSettings() const;
    // The default preset appended to the user's: "Defaultjpgpreset",
    // quality 95 with full chroma, every metadata item.
    static JpegPreset DefaultPreset();
    void SelectPreset(size_t index);
    bool Running() const { return running_; }
    CPanelSprite& Panel() { return panel_; }
    CFlatSimpleList* FileList() { return list_; }

    // The list; records handed in keep their image and metadata.
    std::vector<BatchFileRecord> files;
    // The scheme, null for none; schemePath is where it was read from
    // (empty for a scheme handed in).
    std::unique_ptr<BatchScheme> scheme;
    std::u16string schemePath;
    // Bound to the check boxes and edits.
    int overwriteSources = 0;
    int keepSourceName = 1;
    int useSourceFolder = 0;
    int numbering = 0;
    std::u16string extraText;
    std::u16string outputFolder;
    int format = kJpeg;
    int namingPosition = kSuffix;
    JpegPresetList presets;
    size_t currentPreset = 0;
    // A preset of this name is chosen at the start, else the default one.
    std::u16string presetName;
    JpegSaveSettings jpeg;

    // What the last run did: written files, cancelled, its report text.
    size_t written = 0;
    bool cancelled = false;
    std::u16string report;

    // Seams: messages (ShowMessageBox without), the one question (true:
    // yes) and trace lines.
    std::function<void(const std::u16string& text)> say;
    std::function<bool(const std::u16string& text)> ask;
    std::function<void(const std::string& line)> log;

    COwnedMenu menu;

    // The progress figure ("NN%") at the right end of the strip, into the
    // back buffer at the dialog's density; DrawProgress paints it over the
    // strip while a run goes.
    void PaintFigure(int percent);

private:
    friend class BatchRunJob;
    void Say(const std::u16string& text, int icon);
    void Log(const std::string& line);
    bool IsFrom(const SpriteMessage& msg, int controlId);
    void SetEnabled(int controlId, bool enabled, bool fade);
    void TraceLayout();
    void ThumbnailOf(size_t index, const PixelBuffer16& image);
    void PaintPercent(int percent, int right, int top, int height, int d);

    CFlatSimpleList* list_ = nullptr;
    CPanelSprite panel_;
    ImageList icons_;
    BatchRunJob job_{*this};
    std::unique_ptr<BatchRun> run_;
    // Read by the render thread while the run goes.
    std::atomic<bool> running_{false};
    std::atomic<bool> cancelRequested_{false};
    std::atomic<size_t> runIndex_{0};
    std::atomic<int> stage_{0};
    std::atomic<size_t> runCount_{0};
    std::atomic<int> thumbHeight_{0};
    std::unique_ptr<std::atomic<int32_t>[]> shownStatus_;
    std::atomic<bool> statusChanged_{false};
    std::mutex thumbLock_;
    std::vector<PixelBuffer8> thumbs_;
};
