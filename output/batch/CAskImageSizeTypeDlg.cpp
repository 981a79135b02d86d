/*
 * Asks which measure of a recorded resize should apply to other photos, and stores the answer in
 * the history step itself. Opening the dialog reads the step's block into block_, the working copy
 * that the captions, the radio buttons and the OK state are drawn from. Each choice writes that
 * whole copy back at once, so the step changes on the click, not on OK.
 */
#include "output/batch/CAskImageSizeTypeDlg.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "algorithms/base/ParamBlock.h"
#include "algorithms/steps/StepIds.h"
#include "ui/controls/CSCheckBox.h"
#include "ui/text/TextFormat.h"

namespace {

struct Choice {
    int control;
    int rule;
};
constexpr Choice kChoices[] = {
    {CAskImageSizeTypeDlg::kWidthRadio, SIZE_RULE_WIDTH},
    {CAskImageSizeTypeDlg::kHeightRadio, SIZE_RULE_HEIGHT},
    {CAskImageSizeTypeDlg::kLongRadio, SIZE_RULE_LONGER_SIDE},
    {CAskImageSizeTypeDlg::kPixelRadio, SIZE_RULE_AREA},
};

// Whether the step holds a resize block the dialog can read.
bool ReadBlock(const HistoryStep& step, ImageSizeParams* block)
{
    if (step.stepId != STEP_IMAGE_SIZE || !step.Parameters()) return false;
    const size_t size = step.paramLength;
    // A block that reads back shorter than the full structure is refused, which keeps the dialog
    // from opening.
    return ReadParamBlock(*block, step.Parameters(), size) >= ParamBlockSize<ImageSizeParams>();
}

}  // namespace

int CAskImageSizeTypeDlg::OnInitDialog()
{
    if (!step || !ReadBlock(*step, &block_)) return 0;
    // Widened to 64 bits for the pixel count: 50000 x 50000 gives 2500000000, beyond a signed
    // 32-bit integer.
    const int64_t w = block_.width, h = block_.height;
    if (CDialogControl* tip = GetDlgItem(kTipText)) tip->SetValueText(FormatUIText(u"ISTypeTip", {w, h}));
    // Same order as kChoices, since the loop below pairs caption and control by index.
    const std::u16string texts[] = {
        FormatUIText(u"ISResizetowidth", {w}),
        FormatUIText(u"ISResizetoheight", {h}),
        FormatUIText(u"ISResizetolong", {std::max(w, h)}),
        FormatUIText(u"ISResizetopixel", {w * h}),
    };
    for (size_t i = 0; i < std::size(kChoices); ++i) {
        if (auto* box = dynamic_cast<CSCheckBox*>(GetDlgItem(kChoices[i].control)))
            box->SetCaption(texts[i].c_str(), Rect(0, 0, box->Width(), box->Height()));
    }
    UpdateControls();
    return 1;
}

void CAskImageSizeTypeDlg::UpdateControls()
{
    // SIZE_RULE_NONE matches no row of kChoices, so every button is unchecked and OK stays
    // disabled.
    const int rule = block_.batchRule;
    for (const Choice& c : kChoices) {
        if (auto* box = dynamic_cast<CSCheckBox*>(GetDlgItem(c.control))) {
            box->checked = c.rule == rule ? 1 : 0;
            box->wholeDirty = 1;
            box->InvalidateAll();
        }
    }
    if (CDialogControl* ok = GetDlgItem(1)) {
        ok->enabled = rule != SIZE_RULE_NONE ? 1 : 0;
        ok->wholeDirty = 1;
        ok->InvalidateAll();
    }
}

void CAskImageSizeTypeDlg::StoreRule(int rule)
{
    block_.batchRule = rule;
    if (!step) return;
    const std::vector<uint8_t> bytes = WriteParamBlock(block_);
    if (bytes.size() > kStepInlineParams) return;
    std::memcpy(step->params, bytes.data(), bytes.size());
    step->paramLength = static_cast<uint32_t>(bytes.size());
    // The block now sits in the inline array; bytes left on the heap would still carry the earlier
    // rule.
    step->heapParams.clear();
}

int CAskImageSizeTypeDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_CHECK_TOGGLE) {
        for (const Choice& c : kChoices) {
            if (msg.wParam == c.control) {
                StoreRule(c.rule);
                UpdateControls();
                return 1;
            }
        }
    }
    return CDialogSprite::OnSpriteMessage(msg);
}

int AskImageSizeType(HistoryStep& resizeStep)
{
    CAskImageSizeTypeDlg dialog(&resizeStep);
    if (!dialog.Create(CAskImageSizeTypeDlg::kTemplateId)) return -1;
    return dialog.DoModal();
}
