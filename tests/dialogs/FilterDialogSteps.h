#pragma once
// Script steps and helpers of the algorithm dialogs' tests: waits, with the
// dialog's loop running, until the dialog's preview runs have come to rest,
// a slider moved as the user moves it, and the parameters a step stored.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/algorithm/CAlgorithmThread.h"
#include "core/history/EditHistory.h"
#include "dialogs/base/CFilterDialog.h"
#include "ui/DialogHarness.h"
#include "ui/controls/CSSlider.h"
#include "ui/dialogs/CAlgorithmDialog.h"

// No run on the algorithm thread and no progress bar shown: the dialog's
// last run has ended (or none was started).
inline DialogHarness::Step Settled(DialogHarness& h, CAlgorithmDialog& d)
{
    return WaitFor(h, [&d] { return !GetAlgorithmThread().IsBusy() && d.progress == 0; });
}

// Settled, and a preview has reached the layer: for a check of the layer's
// pixels after the first run.
inline DialogHarness::Step SettledOnTheLayer(DialogHarness& h, CFilterDialog& d)
{
    return WaitFor(h, [&d] { return !GetAlgorithmThread().IsBusy() && d.progress == 0 && d.layerChanged; });
}

// No run on the algorithm thread, no newer setting waiting for the last run
// to end before its own run starts, and a preview on the layer.
inline DialogHarness::Step NothingPendingAndOnTheLayer(DialogHarness& h, CFilterDialog& d)
{
    return WaitFor(h, [&d] { return !GetAlgorithmThread().IsBusy() && d.pendingRun == 0 && d.layerChanged; });
}

inline CSSlider* SliderOf(CDialogSprite& d, int id) { return dynamic_cast<CSSlider*>(d.GetDlgItem(id)); }

// Sets a slider as the user would (its change is reported to the dialog).
inline DialogHarness::Step Move(CDialogSprite& d, int id, double shown)
{
    return [&d, id, shown] {
        CSSlider* s = SliderOf(d, id);
        ASSERT_NE(s, nullptr) << id;
        s->SetValue(shown, 1);
    };
}

// The parameter block a history step stored.
inline std::vector<uint8_t> StoredBlock(const HistoryStep& step)
{
    return std::vector<uint8_t>(step.params, step.params + step.paramLength);
}
