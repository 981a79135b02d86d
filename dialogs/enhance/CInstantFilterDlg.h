#pragma once
// Instant filters: the saved schemes of both Schemes folders as a list of
// thumbnails; the chosen scheme runs on the layer through the scheme runner
// at the strength slider's percentage.  OK records the scheme's file path as
// a nested-scheme step, replayable only at full strength (the step keeps no
// strength).
//
// The list shows at once with the folder and default pictures; the scheme
// pictures are then rendered one a frame-timer tick on a 200-px copy of the
// layer, each only while the algorithm thread is idle.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "algorithms/schemes/BatchScheme.h"
#include "algorithms/schemes/CAutomationScheme.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "dialogs/base/CFilterDialog.h"
#include "ui/views/CListSprite.h"

class CInstantFilterDlg : public CFilterDialog {
public:
    static constexpr int kTemplateId = 182;
    static constexpr int kStrengthSlider = 1118;
    static constexpr int kSeparator = 1057;
    static constexpr int kListId = 9990;
    // The longer side of the copy the scheme pictures are rendered on.
    static constexpr int kPreviewSide = 200;
    // Frames between two timer ticks while pictures are pending.
    static constexpr int kTimerFrames = 2;

    // One list item: a folder (the parent ".." too) or a loaded scheme.
    struct Entry {
        bool folder = false;
        bool parent = false;
        std::u16string name;
        // A folder: its place below the Schemes folders ("" the top, "a/b").
        std::string subFolder;
        // A scheme: its steps, its resolved file path (UTF-16) and name.
        BatchScheme scheme;
        // 0 pending, 1 rendered, -1 failed (keeps the default picture).
        int picture = 0;
    };

    CInstantFilterDlg();
    ~CInstantFilterDlg() override;

    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void RunAlgorithm() override;
    void OnAlgorithmDone(int code, intptr_t result) override;
    void OnOK() override;
    void Release(int flag) override;

    // The preview source and the two default pictures; 0 without a layer
    // image or when a picture cannot be loaded.
    int PrepareThumbnails();
    // The before image with its longer side made kPreviewSide: what the
    // scheme pictures are rendered on.  0 without pixels.
    int MakePreviewSource();
    // Lists `subFolder` of the Schemes folders ("" the top).  False, keeping
    // the list as it was, for a sub-folder that cannot be listed.
    bool FillList(const std::string& subFolder);
    // Renders the next pending scheme picture (one at most); false when
    // none is pending or the algorithm thread is busy.
    bool RenderNextThumbnail();
    // Runs entry `index` on the preview source into an 8-bit picture; false
    // when the runner refuses it or fails.
    bool RenderThumbnail(size_t index, PixelBuffer8* picture);
    // Chooses entry `index`: a scheme runs, a folder is opened when `open`.
    void ChooseEntry(int index, bool open);
    int PendingPictures() const;

    // The strength the slider shows (1..100).
    int Strength();
    // The step OK writes: the scheme's name, and the path block when the
    // result is replayable (no mask, no Apply, normal, 100 %, strength 100).
    void WriteSchemeStep();

    std::vector<std::unique_ptr<Entry>> entries;
    std::string currentFolder;  // relative to the Schemes folders
    CListSprite list;
    PixelBuffer8 folderPicture, schemePicture;
    PixelBuffer8 denseFolderPicture, denseSchemePicture;
    PixelBuffer16 previewSource;
    // The chosen scheme: what the runner reads, copied only between runs.
    BatchScheme workingScheme;
    CAutomationScheme runner;
    std::u16string chosenPath;
    std::u16string chosenName;
    // The strength of the last started run.
    int runStrength = 100;

private:
    Rect ListRect() const;
    int EntryOfMessage(const SpriteMessage& msg);
};

int RunInstantFilterDialog();
