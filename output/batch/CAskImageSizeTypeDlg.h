#pragma once
// The resize question of the batch made from a photo's history: a resize
// step of the history gave this photo a fixed width and height; the user
// chooses how that size applies to other photos (the width, the height,
// the long side or the pixel count), and the rule goes into the step's
// stored block.  OK is enabled only once a rule is chosen.
#include "algorithms/geometry/CImageSize.h"
#include "core/history/EditHistory.h"
#include "ui/dialogs/CDialogSprite.h"

class CAskImageSizeTypeDlg : public CDialogSprite {
public:
    static constexpr int kTemplateId = 180;
    static constexpr int kTipText = 1002;
    static constexpr int kWidthRadio = 1150;
    static constexpr int kHeightRadio = 1151;
    static constexpr int kLongRadio = 1155;
    static constexpr int kPixelRadio = 1152;

    // The step whose block is asked about; it must outlive the dialog.
    explicit CAskImageSizeTypeDlg(HistoryStep* resizeStep = nullptr) : step(resizeStep) {}

    // 0 (the dialog does not open) without a resize block; else the four
    // choices formatted with the stored size.
    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    // Checks the radio button of the current rule and enables OK exactly
    // when there is one.
    void UpdateControls();
    // The rule now in the step's block (SIZE_RULE_*).
    int Rule() const { return block_.batchRule; }

    HistoryStep* step = nullptr;

private:
    // Writes the rule into the step's block through the block's own writer.
    void StoreRule(int rule);
    ImageSizeParams block_;
};

// The registry's resize question: runs the dialog on the step; what DoModal
// returned (1 OK), or -1 when it could not be made.
int AskImageSizeType(HistoryStep& resizeStep);
