/*
 * Turns two or three loaded photos into an HDR merge with a live preview. Exposures are collected
 * first; OnInitDialog then sorts them, puts the base into the dialog's own document and sets the
 * sliders. A change of a detail slider rebalances the three detail values before the preview is
 * rerun, and RunAlgorithm turns the slider values into merge settings and starts the run. The role
 * pointers point into the exposures vector, so adding exposures has to be finished before they are
 * sorted.
 */
#include "dialogs/merge/CHDRDialog.h"

#include <algorithm>

#include "core/document/CBVLayer.h"
#include "core/codec/ImageFile.h"
#include "ui/controls/CSSlider.h"

namespace {

// The comparison is exact, so a transform that is merely close to identity does not count as the
// reference.
bool IsIdentity(const AffineTransform& t)
{
    return t.t[0] == 1.0 && t.t[1] == 0.0 && t.t[2] == 0.0 && t.t[3] == 0.0 && t.t[4] == 1.0 && t.t[5] == 0.0;
}

// Sets a slider's value without telling the dialog.
void Put(CSSlider* slider, int value)
{
    // An unchanged value returns early, so the slider the user is moving is not redrawn a second
    // time.
    if (!slider || slider->value == value) return;
    slider->value = value;
    slider->UpdateValueText();
    slider->InvalidateAll();
}

// (rest x part / whole) for `first`, the remainder for `second`; an equal
// split when both are 0.
void Share(int rest, int& first, int& second)
{
    const int whole = first + second;
    if (whole <= 0) {
        first = rest / 2;
    } else {
        // Multiplying before dividing keeps the precision in integers: rest 60 with values 30 and
        // 50 gives 60 * 30 / 80 = 22.
        first = rest * first / whole;
    }
    // Taken by subtraction, not by a second division, so rounding loses nothing: 22 and 38 make up
    // the 60 again.
    second = rest - first;
}

}  // namespace

CHDRDialog::CHDRDialog() { historyEnabled = 0; }

CHDRDialog::~CHDRDialog() = default;

int CHDRDialog::AddExposure(const std::u16string& path, const std::u16string& name, int brightness,
                            const AffineTransform& transform)
{
    auto image = std::make_unique<PixelBuffer16>();
    // A failed load returns before the list is touched, so the exposures added earlier stay as
    // they were.
    if (!LoadImageFile16(path, image.get()) || !image->HasPixels()) return 0;
    HdrExposure exposure;
    exposure.path = path;
    exposure.name = name;
    exposure.image = std::move(image);
    exposure.brightness = std::clamp(brightness, 0, 255);
    exposure.transform = transform;
    // Growing the vector can move its elements, which would leave darkest, middle and brightest
    // dangling if they were already set.
    exposures.push_back(std::move(exposure));
    return 1;
}

bool CHDRDialog::SortExposures()
{
    // Cleared before the count is checked, so a wrong number of exposures leaves no role set and
    // Base() returns null.
    darkest = middle = brightest = nullptr;
    const size_t n = exposures.size();
    if (n != 2 && n != 3) return false;
    std::stable_sort(exposures.begin(), exposures.end(),
                     [](const HdrExposure& a, const HdrExposure& b) { return a.brightness < b.brightness; });
    // The base's place goes to the exposure the others were aligned to when
    // ranks tie: it is the one whose grid the transforms start from.
    const size_t base = n == 3 ? 1 : 0;
    // Sorted brightnesses 90, 120, 120 with the identity on the last one: index 1 is the base's
    // place, index 2 ties with it, and the two are swapped. Since only equal brightnesses change
    // places, the order stays sorted. Without such a tie the base keeps its non-identity
    // transform.
    if (!IsIdentity(exposures[base].transform)) {
        for (size_t i = 0; i < n; ++i) {
            if (i != base && exposures[i].brightness == exposures[base].brightness && IsIdentity(exposures[i].transform)) {
                std::swap(exposures[i], exposures[base]);
                break;
            }
        }
    }
    darkest = &exposures.front();
    middle = n == 3 ? &exposures[1] : nullptr;
    brightest = &exposures.back();
    return true;
}

int CHDRDialog::AddBaseLayer()
{
    const HdrExposure* base = Base();
    if (!base || !base->image) return 0;
    document.Clear();
    CBVLayer* layer = document.AddLayerFromImage(*base->image, base->name.c_str());
    if (!layer) return 0;
    document.activeLayer = 0;
    document.SetPath(base->path);
    // Reset last, so a document that merely holds the loaded base starts out as unmodified.
    document.changed = 0;
    return 1;
}

CHDRDialog::Details CHDRDialog::ShareDetails(Details before, int movedId, int v, bool three)
{
    Details d = before;
    v = std::clamp(v, 0, 100);
    const int rest = 100 - v;
    if (!three) {
        // With two exposures the moved slider and its partner are complements: shadow 35 makes
        // highlight 65. Any other id changes nothing but the middle, which is forced to 0.
        d.middle = 0;
        if (movedId == kShadowSlider) {
            d.shadow = v;
            d.highlight = rest;
        } else if (movedId == kHighlightSlider) {
            d.highlight = v;
            d.shadow = rest;
        }
        return d;
    }
    switch (movedId) {
    case kShadowSlider:
        // From shadow 20, middle 30, highlight 50, moving shadow to 40 leaves 60 for the others:
        // middle 22 and highlight 38, so the sum is still 100.
        d.shadow = v;
        Share(rest, d.middle, d.highlight);
        break;
    case kHighlightSlider:
        d.highlight = v;
        Share(rest, d.middle, d.shadow);
        break;
    case kMiddleSlider:
        d.middle = v;
        Share(rest, d.highlight, d.shadow);
        break;
    default:
        break;
    }
    return d;
}

void CHDRDialog::FillParams(const Details& details, int enhance, int radius)
{
    const bool three = exposures.size() == 3 && middle;
    const int m = three ? std::max(details.middle, 0) : 0;
    const int h = std::max(details.highlight, 0), s = std::max(details.shadow, 0);
    const int t = m + h + s;
    params.count = three ? 3 : 2;
    if (t > 0) {
        // Each division rounds down, so highlight 50, middle 30 and shadow 20 become 128, 76 and
        // 51, which add up to 255, not 256.
        params.offsetA = h * 256 / t;
        params.middleShare = m * 256 / t;
        params.offsetB = s * 256 / t;
    } else {
        // Nothing weighed: the exposures in equal shares.
        const int share = 256 / (three ? 3 : 2);
        // That is 85 each for three exposures, or 128 each for two, where the middle gets 0.
        params.offsetA = share;
        params.middleShare = three ? share : 0;
        params.offsetB = share;
    }
    params.contrast = std::clamp(enhance, 0, 100);
    params.guideSigma = std::clamp(radius, 0, 128);
    params.transforms[0] = darkest ? darkest->transform : AffineTransform{};
    params.transforms[1] = three ? middle->transform : AffineTransform{};
    params.transforms[2] = brightest ? brightest->transform : AffineTransform{};
    merge.params = params;
    // The slots follow brightness: 0 darkest, 1 middle, 2 brightest. With two exposures slot 1 is
    // null. The merge is handed raw pointers while the exposures vector keeps ownership of the
    // images.
    merge.SetSlotImage(0, darkest ? darkest->image.get() : nullptr);
    merge.SetSlotImage(1, three ? middle->image.get() : nullptr);
    merge.SetSlotImage(2, brightest ? brightest->image.get() : nullptr);
    // The guide: the second exposure in brightness order.
    merge.SetGuide(exposures.size() >= 2 ? exposures[1].image.get() : nullptr);
}

int CHDRDialog::OnInitDialog()
{
    // Sorting sets the base that AddBaseLayer needs, and the document is filled before the base
    // class initialises because it is the target GetTargetDoc returns.
    if (!SortExposures()) return 0;
    if (!AddBaseLayer()) return 0;
    if (!CFilterDialog::OnInitDialog()) return 0;
    const bool three = middle != nullptr;
    // Both sets add up to 100, the sum ShareDetails then preserves on every move.
    shown = three ? Details{20, 30, 50} : Details{30, 0, 70};
    struct Start {
        int id;
        int max;
        int value;
    };
    const Start starts[] = {{kHighlightSlider, 100, shown.highlight}, {kMiddleSlider, 100, shown.middle},
                            {kShadowSlider, 100, shown.shadow},       {kEnhanceSlider, 100, 25},
                            {kRadiusSlider, 128, 10}};
    for (const Start& s : starts) {
        CSSlider* slider = Slider(s.id);
        if (!slider) return 0;
        slider->SetRange(0, s.max, s.value, 1, nullptr);
        slider->InvalidateAll();
    }
    // The loop above has already returned if this slider was absent, so the pointer needs no check
    // here.
    if (!three) Slider(kMiddleSlider)->enabled = 0;
    RerunPreview();
    return 1;
}

CHDRDialog::Details CHDRDialog::ReadDetails()
{
    Details d;
    if (CSSlider* s = Slider(kShadowSlider)) d.shadow = s->value;
    if (CSSlider* s = Slider(kMiddleSlider)) d.middle = middle ? s->value : 0;
    if (CSSlider* s = Slider(kHighlightSlider)) d.highlight = s->value;
    return d;
}

int CHDRDialog::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_SLIDER_CHANGED) {
        const bool three = middle != nullptr;
        for (int id : {kShadowSlider, kMiddleSlider, kHighlightSlider}) {
            CSSlider* slider = Slider(id);
            // Serial 0 is refused even when the numbers match, so a slider without a serial cannot
            // be taken for the sender.
            if (!slider || msg.senderSerial != slider->serial || slider->serial == 0) continue;
            // shown still holds the values from before the move, which give the proportions. Once
            // one slider has reached 100 the others are 0 and their old ratio is gone: moving it
            // back to 40 gives them 30 each.
            shown = ShareDetails(shown, id, slider->value, three);
            Put(Slider(kShadowSlider), shown.shadow);
            Put(Slider(kMiddleSlider), shown.middle);
            Put(Slider(kHighlightSlider), shown.highlight);
        }
        // Outside the loop, because the enhancement and radius sliders need a new preview too,
        // though they leave the detail values alone.
        RerunPreview();
    }
    return CFilterDialog::OnSpriteMessage(msg);
}

void CHDRDialog::RunAlgorithm()
{
    if (!UpdateData(1)) return;
    CSSlider* enhance = Slider(kEnhanceSlider);
    CSSlider* radius = Slider(kRadiusSlider);
    if (!enhance || !radius) return;
    FillParams(ReadDetails(), enhance->value, radius->value);
    StartFilterRun(&merge, &params);
}

void CHDRDialog::Release(int flag)
{
    // The entries stay in the list without their images, so AddBaseLayer, which checks for an
    // image, would return 0 from here on.
    for (HdrExposure& e : exposures) e.image.reset();
    CFilterDialog::Release(flag);
}
