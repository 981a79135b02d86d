#include "output/batch/CBatchDlg.h"

#include "core/ImageFile.h"
#include "ui/controls/CSCheckBox.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/dialogs/FileRequest.h"
#include "ui/skin/UITextOr.h"

int CBatchDlg::OnInitDialog()
{
    format_ = settings.format;
    quality_ = settings.jpeg.quality;
    width_ = settings.jpeg.sizeMode == 1 ? settings.jpeg.imageSize : 0;
    prefix_ = settings.prefix;
    suffix_ = settings.suffix;
    folder_ = settings.folder.empty() ? sourceFolder : settings.folder;
    BindValue(kQualityEdit, &quality_, DataBinding::kBounded, 100, 1);
    BindValue(kWidthEdit, &width_, DataBinding::kBounded, kMaxImageSide, 0);
    BindValue(kPrefixEdit, &prefix_);
    BindValue(kSuffixEdit, &suffix_);
    BindValue(kFolderEdit, &folder_);
    UpdateData(0);
    ShowFormat();
    if (CDialogControl* text = GetDlgItem(kSummaryText)) text->SetValueText(summary);
    // Go! needs photos.
    if (CDialogControl* go = GetDlgItem(1)) go->enabled = fileCount > 0 ? 1 : 0;
    return 1;
}

int CBatchDlg::UpdateData(int save)
{
    if (!CDialogSprite::UpdateData(save)) return 0;
    if (!save) return 1;
    if (fileCount == 0) return 0;
    if (folder_.empty()) {
        ShowMessageBox(UITextOr(u"batNoFolder", u"Choose the output folder.").c_str(), kMessageIconInfo,
                       kMessageButtonsOK);
        return 0;
    }
    settings.format = static_cast<BatchOutputFormat>(format_);
    settings.jpeg.quality = quality_;
    settings.jpeg.sizeMode = width_ > 0 ? 1 : 0;
    settings.jpeg.imageSize = width_;
    settings.prefix = prefix_;
    settings.suffix = suffix_;
    settings.folder = folder_;
    return 1;
}

void CBatchDlg::ShowFormat()
{
    const int ids[] = {kJpegRadio, kPngRadio, kBmpRadio};
    for (int i = 0; i < 3; ++i) {
        if (auto* r = dynamic_cast<CSCheckBox*>(GetDlgItem(ids[i]))) {
            r->checked = format_ == i ? 1 : 0;
            r->wholeDirty = 1;
            r->InvalidateAll();
        }
    }
    if (CDialogControl* q = GetDlgItem(kQualityEdit)) {
        q->enabled = format_ == kBatchJpeg ? 1 : 0;
        q->wholeDirty = 1;
        q->InvalidateAll();
    }
}

void CBatchDlg::Browse()
{
    // What is typed stays.
    CDialogSprite::UpdateData(1);
    FileRequest request;
    request.mode = kFileChooseFolder;
    request.title = u"SelectFolder";
    request.initialPath = folder_;
    const FileAnswer answer = ChooseFiles(request);
    if (!answer.Chosen()) return;
    folder_ = answer.paths.front();
    CDialogSprite::UpdateData(0);
}

int CBatchDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    switch (msg.id) {
    case SPM_CHECK_TOGGLE:
        if (msg.wParam == kJpegRadio) format_ = kBatchJpeg;
        else if (msg.wParam == kPngRadio) format_ = kBatchPng;
        else if (msg.wParam == kBmpRadio) format_ = kBatchBmp;
        else break;
        ShowFormat();
        return 1;
    case SPM_COMMAND:
        if (msg.wParam == kBrowseButton) {
            Browse();
            return 1;
        }
        break;
    default: break;
    }
    return CDialogSprite::OnSpriteMessage(msg);
}
