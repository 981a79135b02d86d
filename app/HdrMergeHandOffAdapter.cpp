/*
 * Lets the album run the HDR merge dialog through the HdrMergeHandOff interface; the dialog is
 * created before the caller gets the adapter, so exposures can be added straight away.
 */
#include "app/HdrMergeHandOffAdapter.h"

#include "core/document/CBVDoc.h"
#include "dialogs/merge/CHDRDialog.h"

namespace {

class HdrMergeHandOffAdapter : public HdrMergeHandOff {
public:
    int Create() { return dialog.Create(CHDRDialog::kTemplateId); }

    int AddExposure(const std::u16string& path, const std::u16string& name, int meanLuminance,
                    const AlignTransform& transform) override
    {
        return dialog.AddExposure(path, name, meanLuminance, transform);
    }

    // OK hands the merged document over.
    int DoModal(CBVDoc& result) override
    {
        if (dialog.DoModal() != 1) return 0;
        // 0 stands for a failed copy as well as a dialog left without OK; only the latter leaves
        // `result` untouched.
        return result.CopyFrom(dialog.Document()) ? 1 : 0;
    }

private:
    CHDRDialog dialog;
};

}  // namespace

std::unique_ptr<HdrMergeHandOff> MakeHdrMergeDialog()
{
    auto adapter = std::make_unique<HdrMergeHandOffAdapter>();
    if (adapter->Create() != 1) return nullptr;
    return adapter;
}
