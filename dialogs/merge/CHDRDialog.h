#pragma once
// HDR merge: two or three aligned exposures of one scene merged into one
// picture while the user weighs highlight, middle and shadow detail and sets
// the enhancement and the guide's radius.  A filter dialog whose target is
// a document of its own: one layer holding the base exposure (the one the
// album aligned the others to), so the before and after views, preview,
// Apply and Cancel work on it unchanged.  After OK the document holds the
// merged picture; the caller takes it (`Document`).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "algorithms/merge/CHDRMerge.h"
#include "core/document/CBVDoc.h"
#include "dialogs/base/CFilterDialog.h"

// One exposure, as the album hands it over.
struct HdrExposure {
    std::u16string path;
    std::u16string name;
    std::unique_ptr<PixelBuffer16> image;  // the working image
    int brightness = 0;                    // mean luminance, 0..255
    AffineTransform transform;             // the base's grid into this exposure's
};

class CHDRDialog : public CFilterDialog {
public:
    static constexpr int kTemplateId = 190;
    static constexpr int kShadowSlider = 1141;
    static constexpr int kMiddleSlider = 1204;
    static constexpr int kHighlightSlider = 1203;
    static constexpr int kEnhanceSlider = 1205;
    static constexpr int kRadiusSlider = 1130;

    CHDRDialog();
    ~CHDRDialog() override;

    // Loads one exposure (the decode of any photo the editor opens): 1, or
    // 0 when the file cannot be read or has no pixels.
    int AddExposure(const std::u16string& path, const std::u16string& name, int brightness,
                    const AffineTransform& transform);
    // The dialog's own document: after OK the merged picture.
    CBVDoc& Document() { return document; }

    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void RunAlgorithm() override;
    CBVDoc* GetTargetDoc() override { return &document; }
    void Release(int flag) override;

    // Orders the exposures darkest first and sets the roles; the base is
    // the darker of two or the middle of three, and among equal ranks the
    // exposure with the identity transform (the album's reference) takes
    // its place.  false unless there are two or three.
    bool SortExposures();
    const HdrExposure* Darkest() const { return darkest; }
    const HdrExposure* Middle() const { return middle; }
    const HdrExposure* Brightest() const { return brightest; }
    const HdrExposure* Base() const { return middle ? middle : darkest; }
    size_t ExposureCount() const { return exposures.size(); }

    // The three detail values after one of them moved to v (the others'
    // values from before the move): they keep summing to 100, the rest
    // shared by the others in proportion to their values, equally when
    // both are 0.  With two exposures the middle stays 0.
    struct Details {
        int shadow = 0;
        int middle = 0;
        int highlight = 0;
    };
    static Details ShareDetails(Details before, int movedId, int v, bool three);
    // Fills the merge's settings from the detail values, the enhancement
    // and the radius: the weights out of 256 (equal shares when the total
    // is 0), the exposures' images, guide and transforms.
    void FillParams(const Details& details, int enhance, int radius);

    HDRMergeParams params;
    CHDRMerge merge;

private:
    int AddBaseLayer();
    CSSlider* Slider(int id) { return SliderItem(id); }
    Details ReadDetails();

    CBVDoc document;
    std::vector<HdrExposure> exposures;
    const HdrExposure* darkest = nullptr;
    const HdrExposure* middle = nullptr;
    const HdrExposure* brightest = nullptr;
    Details shown;  // the detail sliders' values as last set
};
