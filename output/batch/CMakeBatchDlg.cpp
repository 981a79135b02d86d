/*
 * Lets the user trim a list of history steps and keep the rest as a scheme. RunMakeBatchDialog
 * moves the caller's vector into the dialog, runs it modally and moves the remainder back. That
 * vector is what everything else is derived from: the list rows are rebuilt from it after a
 * removal, so a row number is also a step index, and both the remove button's state and the saved
 * scheme are worked out from it anew.
 */
#include "output/batch/CMakeBatchDlg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "algorithms/steps/StepIds.h"
#include "algorithms/schemes/SchemeFolders.h"
#include "core/edition/Edition.h"
#include "output/batch/SchemePlaces.h"
#include "platform/system/WideString.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/dialogs/FileRequest.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/UITextOr.h"
#include "ui/views/CSTree.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"

namespace {

void TraceLine(const std::string& line) { trace::Write(line); }

// Stops at the first zero or after `units`, so a name that fills its whole array without a
// terminator is not read past its end.
size_t NameLength(const char16_t* name, size_t units)
{
    size_t n = 0;
    while (n < units && name[n]) ++n;
    return n;
}

}  // namespace

std::u16string CMakeBatchDlg::StepName(const HistoryStep& step)
{
    // The translated text wins; a step without a key, or whose key yields no text, falls back to
    // the name stored in the step itself.
    if (!step.nameKey.empty()) {
        const std::u16string_view text = UIText(step.nameKey);
        if (!text.empty()) return std::u16string(text);
    }
    return std::u16string(step.name, NameLength(step.name, std::size(step.name)));
}

int CMakeBatchDlg::OnInitDialog()
{
    // Null when the control is absent or of another class, which is why the methods using list_
    // test it first.
    list_ = dynamic_cast<CFlatSimpleList*>(GetDlgItem(kStepList));
    FillStepList();
    UpdateData(0);
    // Else the remove button keeps its template state until the list's
    // selection first changes.
    if (CurrentEdition().MakeBatchSetsRemoveButton()) UpdateRemoveButton();
    if (log) {
        // Button centres from the dialog's top left corner (where the window
        // places the dialog is traced as it opens).
        const SPoint origin = PointToWindow(SPoint{0, 0});
        // A missing control is traced as "-1,-1", so the line keeps its fields whichever controls
        // the template has.
        auto centre = [&origin](CSprite* s) {
            if (!s) return std::string("-1,-1");
            const SPoint p = s->PointToWindow(SPoint{s->Width() / 2, s->Height() / 2});
            return std::to_string(p.x - origin.x) + "," + std::to_string(p.y - origin.y);
        };
        CDialogControl* remove = GetDlgItem(kRemoveButton);
        std::string firstRow = "-1,-1";
        if (list_) {
            const SPoint p = list_->PointToWindow(SPoint{list_->Width() / 2, list_->rowHeight / 2});
            firstRow = std::to_string(p.x - origin.x) + "," + std::to_string(p.y - origin.y);
        }
        log("make batch: " + std::to_string(steps.size()) + " steps, save=" + centre(GetDlgItem(kSaveButton)) +
            " apply=" + centre(GetDlgItem(1)) + " cancel=" + centre(GetDlgItem(2)) + " remove=" + centre(remove) +
            " removeEnabled=" + std::to_string(remove ? remove->enabled.load() : -1) + " row0=" + firstRow);
        for (const HistoryStep& s : steps)
            log("make batch: step " + std::to_string(s.stepId) + " " + ToUtf8(StepName(s)));
    }
    return 1;
}

int CMakeBatchDlg::FillStepList()
{
    if (!list_) return static_cast<int>(steps.size());
    list_->DeleteAllItems();
    // Rows go in by vector order and none is skipped; SelectedRow and RemoveStep count on row i
    // being steps[i].
    for (const HistoryStep& s : steps) list_->AddItem(StepName(s), nullptr);
    list_->RebuildRows();
    list_->wholeDirty = 1;
    list_->InvalidateAll();
    return static_cast<int>(steps.size());
}

int CMakeBatchDlg::SelectedRow()
{
    const int row = list_ ? list_->SelectedItemIndex() : -1;
    // An index outside the vector counts as no selection, so callers may use any result but -1 as
    // an index without another check.
    return row >= 0 && static_cast<size_t>(row) < steps.size() ? row : -1;
}

void CMakeBatchDlg::UpdateRemoveButton()
{
    CDialogControl* remove = GetDlgItem(kRemoveButton);
    if (!remove) return;
    const int row = SelectedRow();
    // With two steps and row 0 selected this gives 1; once one of them is removed a single step is
    // left and it gives 0.
    remove->enabled = row >= 0 && steps.size() >= 2 ? 1 : 0;
    remove->wholeDirty = 1;
    remove->InvalidateAll();
    if (log) log("make batch: remove enabled=" + std::to_string(remove->enabled) + " row=" + std::to_string(row));
}

void CMakeBatchDlg::RemoveStep()
{
    const int row = SelectedRow();
    // The last step stays, whatever state the button was left in.
    if (row < 0 || steps.size() < 2) return;
    // The vector changes first, because the list and the button state below are both computed from
    // it.
    steps.erase(steps.begin() + row);
    FillStepList();
    UpdateRemoveButton();
    if (log) log("make batch: step " + std::to_string(row) + " removed, " + std::to_string(steps.size()) + " left");
}

void CMakeBatchDlg::Say(std::u16string_view key, int icon)
{
    // The key serves as its own fallback text, so a key without a translation still shows
    // something.
    const std::u16string text = UITextOr(key, key);
    if (log) log("make batch: message " + ToUtf8(std::u16string(key)));
    // The hook receives the key, not the translated text, so what it sees does not depend on the
    // interface language.
    if (say) say(std::u16string(key));
    else ShowMessageBox(text.c_str(), icon, kMessageButtonsOK);
}

std::unique_ptr<BatchScheme> BuildSchemeOfSteps(const std::vector<HistoryStep>& steps)
{
    auto scheme = std::make_unique<BatchScheme>();
    std::u16string name = UITextOr(u"tempscheme", u"tempscheme");
    // Room for the two dots is taken off first: a name of 300 units keeps 254 and ends up at
    // exactly 256, while one of 256 stays whole.
    if (name.size() > CMakeBatchDlg::kSchemeNameUnits) name = name.substr(0, CMakeBatchDlg::kSchemeNameUnits - 2) + u"..";
    scheme->name = std::move(name);
    scheme->folderFlag = 0;
    scheme->steps.reserve(steps.size());
    for (const HistoryStep& s : steps) {
        SchemeStep step;
        step.id = s.stepId;
        // The bytes are copied, so the scheme does not depend on the history steps afterwards. A
        // step with no parameters keeps an empty vector but still takes its place in the order.
        if (const uint8_t* p = s.Parameters()) step.params.assign(p, p + s.paramLength);
        scheme->steps.push_back(std::move(step));
    }
    return scheme;
}

std::unique_ptr<BatchScheme> CMakeBatchDlg::BuildScheme() const { return BuildSchemeOfSteps(steps); }

int CMakeBatchDlg::SaveScheme()
{
    // Tested before the file chooser opens, so the user is not asked for a name that could not be
    // used.
    if (std::any_of(steps.begin(), steps.end(), [](const HistoryStep& s) { return s.stepId == STEP_SCHEME; })) {
        Say(u"SchemecannotcontainsScheme", kMessageIconError);
        return 0;
    }
    const std::string folder = SchemeFolders::EnsureUserFolder();
    FileRequest request;
    request.mode = kFileSave;
    request.title = u"dlgSavessheme";
    // Without a user folder the chooser gets no starting path; otherwise it gets the folder with a
    // pattern for scheme files.
    request.initialPath = folder.empty() ? std::u16string() : FromUtf8(folder) + u"/*.bvscm";
    request.defaultExtension = u"bvscm";
    FileAnswer answer;
    {
        // The block limits the two extra places to this one request: the destructor takes them out
        // again before anything is written.
        SchemePlaces places;
        answer = ChooseFiles(request);
    }
    if (!answer.Chosen()) return 0;
    const std::string path = ToUtf8(answer.paths.front());
    const std::unique_ptr<BatchScheme> scheme = BuildScheme();
    // Just the steps are handed over here; the name BuildScheme gave the scheme is not passed to
    // the writer.
    if (!SaveSchemeFile(path, scheme->steps)) {
        Say(u"cannotopensave", kMessageIconInfo);
        return 0;
    }
    if (log) log("make batch: scheme saved " + path);
    return 1;
}

int CMakeBatchDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_COMMAND) {
        // Save and remove are finished here and return 1 whatever their outcome, so these commands
        // do not reach the base class.
        if (msg.wParam == kSaveButton) {
            SaveScheme();
            return 1;
        }
        if (msg.wParam == kRemoveButton) {
            if (log) log("make batch: remove pressed, row=" + std::to_string(SelectedRow()));
            RemoveStep();
            return 1;
        }
    } else if (msg.id == SPM_TREE_SELCHANGE) {
        // No return here: the base class gets the selection change as well.
        UpdateRemoveButton();
    }
    return CDialogSprite::OnSpriteMessage(msg);
}

int RunMakeBatchDialog(std::vector<HistoryStep>& steps)
{
    CMakeBatchDlg dialog;
    // From here until the move back the caller's vector must not be relied on; both the failed and
    // the successful Create pass through that move.
    dialog.steps = std::move(steps);
    dialog.log = TraceLine;
    int result = -1;
    if (dialog.Create(CMakeBatchDlg::kTemplateId)) result = dialog.DoModal();
    // Done for every result, so steps removed before the user cancelled stay removed for the
    // caller.
    steps = std::move(dialog.steps);
    TraceLine(traceline::MakeBatchDialogEnded(result));
    return result;
}
