#pragma once
// The make-batch dialog: the replayable steps of a photo's history, one row
// each.  The user removes the steps not wanted (never the last one), saves
// the rest as a scheme file in the user's scheme folder, or confirms, after
// which the caller runs the batch dialog with the scheme BuildScheme gives.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "algorithms/schemes/BatchScheme.h"
#include "core/history/EditHistory.h"
#include "ui/dialogs/CDialogSprite.h"

class CFlatSimpleList;

class CMakeBatchDlg : public CDialogSprite {
public:
    static constexpr int kTemplateId = 181;
    static constexpr int kStepList = 1004;
    static constexpr int kRemoveButton = 1172;
    static constexpr int kSaveButton = 1082;
    // The longest name a built scheme gets.
    static constexpr size_t kSchemeNameUnits = 256;

    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;

    // Empties the list and adds one row per step; the number of steps.
    int FillStepList();
    // Remove is enabled with a row selected and at least two steps.
    void UpdateRemoveButton();
    // Erases the selected row's step; nothing without a selection.
    void RemoveStep();
    // Asks for a file name in the user's scheme folder and writes the steps
    // there in one piece.  1 when written.  A nested-scheme step refuses the
    // save ("SchemecannotcontainsScheme"), a failed write says
    // "cannotopensave"; the dialog stays open either way.
    int SaveScheme();
    // A scheme of the steps, named by "tempscheme"; the caller owns it.
    std::unique_ptr<BatchScheme> BuildScheme() const;
    // The selected row, or -1.
    int SelectedRow();
    // The shown name of a step.
    static std::u16string StepName(const HistoryStep& step);

    std::vector<HistoryStep> steps;  // filled by the caller, in history order
    // Seams: the messages (ShowMessageBox without) and trace lines.
    std::function<void(const std::u16string& text)> say;
    std::function<void(const std::string& line)> log;

private:
    void Say(std::u16string_view key, int icon);
    CFlatSimpleList* list_ = nullptr;
};

// A scheme of the steps in their order, each with its parameter bytes,
// named by "tempscheme" (cut with ".." past kSchemeNameUnits).
std::unique_ptr<BatchScheme> BuildSchemeOfSteps(const std::vector<HistoryStep>& steps);

// The registry's make-batch dialog on the steps (the remaining ones are
// left in the vector): what DoModal returned, or -1 when it could not be
// made.
int RunMakeBatchDialog(std::vector<HistoryStep>& steps);
