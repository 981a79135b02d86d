#pragma once
// What the album's multi-photo actions (less noise from a series, HDR from
// exposures, a 3D pair) need from outside the album, and the small rules
// they share: which shot is the reference and where a merged photo is named.
//
// The HDR and 3D dialogs live beside the album, not under it: the album
// reaches them through the two hand-off interfaces below, which the program
// wires when those dialogs exist.  While a factory is empty its menu item
// stays disabled.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "algorithms/merge/CResampleAffine.h"
#include "ui/dialogs/CProgDlg.h"

class CAlgorithm;
class CBVDoc;
class PixelBuffer8;

// One chosen photo of the album list, copied out of the list (the list may
// be listed again while a question or a progress box is up).
struct MultiPhotoShot {
    std::u16string path;
    std::u16string name;
    int type = 0;  // image file type code
};

// The HDR merge dialog as the album sees it.
class HdrMergeHandOff {
public:
    virtual ~HdrMergeHandOff() = default;
    // Adds one exposure: its file, name, mean luminance (0..255) and the
    // transform that carries the reference onto it.  0 when it cannot be
    // loaded.
    virtual int AddExposure(const std::u16string& path, const std::u16string& name, int meanLuminance,
                            const AlignTransform& transform) = 0;
    // Runs the dialog; 1 on OK with the merged document in `result`.
    virtual int DoModal(CBVDoc& result) = 0;
};

// The 3D merge dialog as the album sees it.
class StereoMergeHandOff {
public:
    virtual ~StereoMergeHandOff() = default;
    // 0 when the pair cannot be loaded.
    virtual int LoadPair(const std::u16string& leftPath, const std::u16string& rightPath) = 0;
    // Runs the dialog, which saves its own result.
    virtual void DoModal() = 0;
};

// How the alignment of one shot ended: the progress box's outcome and, for
// a run that failed, whether the aligner compared the shots and found no
// match (photos that do not show one scene alike: no fault of the program).
struct AlignOutcome {
    AlignOutcome(ProgressRunOutcome run = ProgressRunOutcome::kNotShown, bool noMatch = false)
        : run(run), noMatch(noMatch)
    {
    }
    ProgressRunOutcome run;
    bool noMatch;
};

struct MultiPhotoServices {
    // Aligns `shot` to `reference`, in the progress box titled `caption`;
    // the run's outcome, and on kApplied the transform.  Null: CShakeMap on
    // the algorithm thread through RunAlgorithmWithProgress.
    std::function<AlignOutcome(const PixelBuffer8& reference, const PixelBuffer8& shot,
                               const std::u16string& caption, AlignTransform* transform)>
        align;
    // The smallest width and height the given `align` takes (0: any).  The
    // built-in aligner takes CShakeMap::kMinimumSide.
    int32_t alignMinimumSide = 0;
    // Runs an algorithm that touches no document in the progress box.  Null:
    // RunAlgorithmWithProgress.
    std::function<ProgressRunOutcome(CAlgorithm* algorithm, const std::u16string& caption)> run;
    // Opens a merged document in a new editor page that takes its own copy.
    std::function<int(const std::u16string& path, const CBVDoc& doc)> openMerged;
    // The dialogs; empty until they exist.
    std::function<std::unique_ptr<HdrMergeHandOff>()> makeHdrDialog;
    std::function<std::unique_ptr<StereoMergeHandOff>()> makeStereoDialog;
};

// The reference of a noise-reduction merge: the middle shot (count / 2).
size_t NoiseReferenceIndex(size_t count);
// The reference of an HDR merge from the shots' mean luminances: of two the
// first when it is darker, else the second (also when equal); of three the
// median.  0 for other counts.
size_t HdrReferenceIndex(const std::vector<int>& luminances);
// The merged photo's path beside the first shot: "IMG_1.jpg" with the merge
// text "merged" gives "IMG_1(merged).jpg" in the same folder.
std::u16string MergedPhotoPath(std::u16string_view shotPath, std::u16string_view mergeText);
