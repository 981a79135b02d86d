#include "app/StereoMergeHandOffAdapter.h"

#include "dialogs/merge/C3DMergeDlg.h"

namespace {

class StereoMergeHandOffAdapter : public StereoMergeHandOff {
public:
    int LoadPair(const std::u16string& leftPath, const std::u16string& rightPath) override
    {
        return dialog.LoadPair(leftPath, rightPath);
    }

    // The dialog is made once the pair is in: its preview needs both views.
    void DoModal() override
    {
        if (dialog.Create(C3DMergeDlg::kTemplateId) != 1) return;
        dialog.DoModal();
    }

private:
    C3DMergeDlg dialog;
};

}  // namespace

std::unique_ptr<StereoMergeHandOff> MakeStereoMergeDialog() { return std::make_unique<StereoMergeHandOffAdapter>(); }
