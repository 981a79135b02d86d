#pragma once
// The base of the adjustments that take their reference from a point the
// user clicks in the before view (spot metering, white balance).  The dialog
// opens with the before view alone, in pick mode under the pick cursor; each
// accepted click computes a new result from the before image, and the first
// one shows before and after side by side.  OK writes a plain history step
// named after the dialog; Cancel brings the opening state back.
#include <cstdint>
#include <string>
#include <vector>

#include "dialogs/base/CFilterDialog.h"
#include "dialogs/base/SampleDisc.h"

class CClickDlg : public CFilterDialog {
public:
    static constexpr int kTemplateId = 155;
    static constexpr int kTipText = 1002;

    // A point clicked in the before view, in image coordinates.
    virtual void OnPick(int32_t x, int32_t y);
    // The disc's radius in image pixels at the before view's zoom.
    virtual int SampleRadius() const = 0;
    // The sample of a click, as the subclass runs it; false: no run.
    virtual bool AcceptSample(DiscSample& sample) = 0;

    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void OnAlgorithmDone(int code, intptr_t result) override;
    // OK ends the dialog and writes one step (not replayable) named after
    // the title key.
    void OnOK() override;

    // The keys of the explanation and of the title (also the step's name).
    const char16_t* tipKey = u"";
    const char16_t* titleKey = u"";
    // The picked colour: blue, green, red and the coverage word.
    DiscSample sample;
    std::vector<uint8_t> block;  // the 8 bytes of the last run
};
