#pragma once
// The batch dialog: the output format, the JPEG quality, the width (0
// keeps each photo's size), the naming prefix and suffix and the output
// folder (typed, or chosen with the browse button).  Go! (OK) is refused
// for an empty list or an empty folder.
#include <string>

#include "output/batch/BatchRun.h"
#include "ui/dialogs/CDialogSprite.h"

class CBatchDlg : public CDialogSprite {
public:
    static constexpr int kTemplateId = 183;
    static constexpr int kJpegRadio = 1201;
    static constexpr int kPngRadio = 1202;
    static constexpr int kBmpRadio = 1203;
    static constexpr int kQualityEdit = 1204;
    static constexpr int kWidthEdit = 1205;
    static constexpr int kPrefixEdit = 1206;
    static constexpr int kSuffixEdit = 1207;
    static constexpr int kFolderEdit = 1208;
    static constexpr int kBrowseButton = 1209;
    static constexpr int kSummaryText = 1210;

    int OnInitDialog() override;
    int UpdateData(int save) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;

    // In: the stored settings and the count of photos; out after 1: the
    // settings to run with.
    BatchSettings settings;
    size_t fileCount = 0;
    std::u16string sourceFolder;
    // Shown under the folder: the photos and the scheme when the caller
    // brings its own (the batch of a photo's history).
    std::u16string summary;

private:
    void ShowFormat();
    void Browse();

    int format_ = kBatchJpeg;
    int quality_ = 90;
    int width_ = 0;
    std::u16string prefix_, suffix_, folder_;
};
