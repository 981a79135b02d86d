/*
 * Runs a filter dialog whose sliders, check boxes, radio buttons and algorithm come from the table
 * row of its kind. Control changes land in OnSpriteMessage or OnCommand, which update settings
 * where needed and ask for a preview. RunAlgorithm gathers the settings, packs them with row.fill
 * and hands the bytes to the algorithm through row.bind. The full-size block is kept for the
 * history, while runBlock is what the run reads. settings.mode serves as radio choice, as descreen
 * pattern size and as the switch that enables other controls.
 */
#include "dialogs/enhance/CSliderFilterDlg.h"

#include <algorithm>

#include "algorithms/frequency/CAntiShakeBlur.h"
#include "algorithms/repair/CNoiseReduction.h"
#include "core/algorithm/CAlgorithm.h"
#include "core/history/EditHistory.h"
#include "ui/controls/CSButton.h"
#include "ui/controls/CSCheckBox.h"
#include "ui/controls/CSSlider.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/skin/CUIResource.h"

// row is declared ahead of algorithm and so is bound first, which the call of row.make() needs. It
// is a reference, so the table row must outlive the dialog.
CSliderFilterDlg::CSliderFilterDlg(SliderFilterKind kind) : row(SliderFilterRowOf(kind)), algorithm(row.make())
{
    settings.colour = row.startColour;
    settings.mode = row.startMode;
    for (size_t i = 0; i < row.checkCount; ++i) settings.checks[i] = row.checks[i].start;
    // A finished run repaints the after view, the progress bar and the Apply
    // button; the controls stay as they are.
    redrawWholeAfterRun = false;
}

CSliderFilterDlg::~CSliderFilterDlg() = default;

// The strip is loaded twice at the display's density: one list stays dense, the other is shrunk to
// the cell size. Each item takes a third of the placeholder in whole units, so a width of 100
// gives 33 each and leaves one unit free at the right.
int CSliderFilterDlg::CreatePatternPanel()
{
    CDialogControl* place = GetDlgItem(kPatternStatic);
    if (!place || !window) return 0;
    const CUIPainter& painter = UIResource().Painter();
    const int scale = painter.SkinScale();
    if (!densePatternIcons.LoadStrip(painter.GetBasicPath(u"descreen.png"), kPatternCell * scale)) return 0;
    if (!patternIcons.LoadStrip(painter.GetBasicPath(u"descreen.png"), kPatternCell * scale)) return 0;
    if (scale != 1 && !patternIcons.ResizeRange(kPatternCell, 0, patternIcons.Count())) return 0;
    const Rect r = place->GetRect();
    if (!patternPanel.Create(this, window, kPatternPanelId, 2, r)) return 0;
    AddChild(&patternPanel);
    static constexpr const char16_t* kTexts[] = {u"dlgSmall", u"dlgMedium", u"dlgBig"};
    const int third = r.Width() / 3;
    for (int i = 0; i < 3; ++i) {
        const std::u16string tip(UIText(kTexts[i]));
        if (!patternPanel.AddItem(kPatternFirstItem + i, 2, nullptr, tip.c_str(), patternIcons.Get(i), i * third, 0,
                                  (i + 1) * third, r.Height(), scale != 1 ? densePatternIcons.Get(i) : nullptr))
            return 0;
    }
    return 1;
}

// Takes the same placeholder as the pattern panel, so a row that asked for both would stack one on
// the other.
int CSliderFilterDlg::CreatePickPanel()
{
    CDialogControl* place = GetDlgItem(kPatternStatic);
    if (!place || !window) return 0;
    const Rect r = place->GetRect();
    if (!pickIcons.Load()) return 0;
    // The eyedropper button covers the place; its tip names it.
    const Rect button = r;
    if (!pickPanel.Create(this, window, kPickPanelId, 2, button)) return 0;
    AddChild(&pickPanel);
    const std::u16string tip(UIText(u"dlgPickColour"));
    if (!pickPanel.AddItem(kPickItem, 2, nullptr, tip.c_str(), pickIcons.Plain(), 0, 0, button.Width(), button.Height(),
                           pickIcons.DensePlain()))
        return 0;
    pickIcons.Show(pickPanel, kPickItem, settings.colour);
    return 1;
}

void CSliderFilterDlg::Pick(int32_t x, int32_t y)
{
    settings.colour = eyedropper.Pick(x, y, row.pickRadius);
    pickIcons.Show(pickPanel, kPickItem, settings.colour);
    RerunPreview();
}

// Items are numbered from kPatternFirstItem, so the size, 0 to 2, is both the item's offset and
// the mode that goes into the block.
void CSliderFilterDlg::SetPattern(int size)
{
    settings.mode = size;
    patternPanel.UncheckAll();
    patternPanel.CheckItem(kPatternFirstItem + size, true);
    patternPanel.InvalidateAll();
    RerunPreview();
}

void CSliderFilterDlg::SetSlider(const SliderFilterSlider& knob, int raw)
{
    CSSlider* slider = SliderItem(knob.id);
    if (!slider) return;
    slider->SetRange(knob.min, knob.max, raw, knob.divisor, knob.unit);
    slider->InvalidateAll();
}

int CSliderFilterDlg::OnInitDialog()
{
    if (!CFilterDialog::OnInitDialog()) return 0;
    for (size_t i = 0; i < row.sliderCount; ++i) {
        const SliderFilterSlider& knob = row.sliders[i];
        if (!SliderItem(knob.id)) return 0;
        int start = knob.start;
        // Noise reduction starts at the strength measured in the photo.
        if (row.kind == SliderFilterKind::kNoiseReduction)
            start = std::clamp<int>(EstimateNoiseStrength(beforeImage), knob.min, knob.max);
        SetSlider(knob, start);
    }
    if (row.kind == SliderFilterKind::kDescreen) {
        if (!CreatePatternPanel()) return 0;
        patternPanel.CheckItem(kPatternFirstItem + settings.mode, true);
    }
    if (row.pickRadius > 0 && !CreatePickPanel()) return 0;
    // Each binding gets the address of a settings field, so settings has to stay in place while
    // the dialog lives. Binding comes before UpdateData(0), which shows the start values in the
    // boxes.
    for (size_t i = 0; i < row.checkCount; ++i)
        BindValue(row.checks[i].id, &settings.checks[i], DataBinding::kUnsigned, 0, 0);
    UpdateData(0);
    ShowMode();
    // Gives block the start settings even before the first run fills it.
    block = row.fill(ReadSettings());
    for (size_t i = 0; i < row.sliderCount; ++i) TraceSliders({row.sliders[i].id});
    RerunPreview();
    return 1;
}

// A negative onlyInMode leaves a control enabled in every mode; otherwise the number must equal
// settings.mode, so a slider with onlyInMode 1 is disabled in mode 0. Call it after each change of
// mode or unit made outside the pattern panel.
void CSliderFilterDlg::ShowMode()
{
    auto enable = [](CDialogControl* control, bool on) {
        if (!control) return;
        control->enabled = on ? 1 : 0;
        control->wholeDirty = 1;
        control->InvalidateAll();
    };
    for (size_t i = 0; i < row.sliderCount; ++i)
        enable(GetDlgItem(row.sliders[i].id), row.sliders[i].onlyInMode < 0 || row.sliders[i].onlyInMode == settings.mode);
    for (size_t i = 0; i < row.checkCount; ++i)
        enable(GetDlgItem(row.checks[i].id), row.checks[i].onlyInMode < 0 || row.checks[i].onlyInMode == settings.mode);
    for (size_t i = 0; i < row.radioCount; ++i) {
        if (auto* radio = dynamic_cast<CSCheckBox*>(GetDlgItem(row.radios[i].id))) {
            radio->checked = row.radios[i].mode == settings.mode ? 1 : 0;
            radio->wholeDirty = 1;
            radio->InvalidateAll();
        }
    }
    if (row.pickRadius > 0 && pickPanel.FindItem(kPickItem)) {
        pickPanel.EnableItem(kPickItem, settings.mode == 0);
        // The colour is used for picking in mode 0 alone; an eyedropper left on would still take
        // clicks while its button is disabled.
        if (settings.mode != 0) eyedropper.Stop();
    }
    if (row.kind == SliderFilterKind::kBlur)
        if (auto* unit = dynamic_cast<CSButton*>(GetDlgItem(kBlurUnitButton))) {
            unit->SetCaption(std::u16string(UIText(settings.percentUnit ? u"dlginpercent" : u"dlginpixel")).c_str());
            unit->InvalidateAll();
        }
    wholeDirty = 1;
    InvalidateAll();
}

int CSliderFilterDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    switch (msg.id) {
    case SPM_CHECK_TOGGLE: {
        const auto id = static_cast<int>(msg.wParam);
        for (size_t i = 0; i < row.radioCount; ++i)
            if (row.radios[i].id == id) {
                settings.mode = row.radios[i].mode;
                ShowMode();
                RerunPreview();
                return 1;
            }
        for (size_t i = 0; i < row.checkCount; ++i)
            if (row.checks[i].id == id) {
                UpdateData(1);
                RerunPreview();
                return 1;
            }
        break;
    }
    case SPM_SLIDER_CHANGED:
        // The message also goes on to the base, unlike the cases here that return 1.
        RerunPreview();
        break;
    case SPM_PANEL_CLICK:
        // The test against zero keeps a message with sender serial 0 from matching a panel whose
        // own serial is still zero.
        if (msg.senderSerial == patternPanel.serial && patternPanel.serial != 0) {
            const auto item = static_cast<int>(msg.wParam) - kPatternFirstItem;
            if (item >= 0 && item <= 2) SetPattern(item);
            return 1;
        }
        if (msg.senderSerial == pickPanel.serial && pickPanel.serial != 0) {
            if (msg.wParam == kPickItem && pickPanel.FindItem(kPickItem)->enabled) {
                eyedropper.Toggle();
            }
            return 1;
        }
        break;
    case SPM_VIEW_NOTIFY:
        if (SPoint p; eyedropper.PickedAt(msg, p)) {
            Pick(p.x, p.y);
            return 1;
        }
        break;
    default:
        break;
    }
    return CFilterDialog::OnSpriteMessage(msg);
}

void CSliderFilterDlg::OnCommand(int id)
{
    if (row.kind == SliderFilterKind::kBlur && id == kBlurUnitButton) {
        ToggleUnit();
        return;
    }
    CFilterDialog::OnCommand(id);
}

void CSliderFilterDlg::ToggleUnit()
{
    settings.percentUnit = settings.percentUnit ? 0 : 1;
    const SliderFilterSlider& knob = settings.percentUnit ? kBlurPercentSlider : kBlurPixelSlider;
    // The two units have different ranges, so the slider restarts at the new unit's start value
    // instead of carrying the old number over.
    SetSlider(knob, knob.start);
    ShowMode();
    RerunPreview();
}

// Refreshes the settings member and returns a copy of it. The division is done in double to keep
// fractions: raw 15 over divisor 10 gives 1.5. A missing slider leaves its earlier value, and a
// negative image size counts as zero because the cast to size_t would make it huge.
SliderFilterSettings CSliderFilterDlg::ReadSettings()
{
    for (size_t i = 0; i < row.sliderCount; ++i)
        if (CSSlider* slider = SliderItem(row.sliders[i].id))
            settings.sliders[i] = static_cast<double>(slider->value) / slider->Divisor();
    settings.layerWidth = static_cast<size_t>(std::max(0, beforeImage.width));
    settings.layerHeight = static_cast<size_t>(std::max(0, beforeImage.height));
    return settings;
}

void CSliderFilterDlg::RunAlgorithm()
{
    if (row.checkCount > 0 && !UpdateData(1)) return;
    block = row.fill(ReadSettings());
    // A preview at scale blurs the shrunk image by the radius shrunk as much;
    // the history keeps the full-size block.
    const int factor = NextRunFactor();
    // A member and not a local, because the started run is given a pointer into these bytes.
    runBlock = block;
    if (factor > 1) {
        SliderFilterSettings shrunk = settings;
        // A factor of 4 gives a scale of 0.25. The change is made on a copy, so settings and block
        // keep the full-size values.
        shrunk.previewScale = 1.0 / factor;
        runBlock = row.fill(shrunk);
    }
    row.bind(*algorithm, runBlock);
    StartFilterRun(algorithm.get(), runBlock.empty() ? nullptr : runBlock.data());
}

bool CSliderFilterDlg::PreviewsAtScale() const { return row.kind == SliderFilterKind::kBlur; }

void CSliderFilterDlg::Apply()
{
    CFilterDialog::Apply();
    if (applied == 0 || !row.resetOnApply) return;
    // Blur returns to pixels first, to match the pixel slider that is put back below. The mode,
    // the check boxes and sliders marked keepOnApply are left as they are.
    if (row.kind == SliderFilterKind::kBlur && settings.percentUnit) {
        settings.percentUnit = 0;
        ShowMode();
    }
    for (size_t i = 0; i < row.sliderCount; ++i) {
        const SliderFilterSlider& knob = row.kind == SliderFilterKind::kBlur ? kBlurPixelSlider : row.sliders[i];
        if (!knob.keepOnApply) SetSlider(knob, knob.start);
    }
    RerunPreview();
}

// The kind is tested first because the cast is unchecked: it relies on that row's make() giving a
// CAntiShakeBlur.
bool CSliderFilterDlg::RunChangedNothing() const
{
    return row.kind == SliderFilterKind::kAntiShake &&
           !static_cast<const CAntiShakeBlur&>(*algorithm).FoundShake();
}

void CSliderFilterDlg::OnOK()
{
    // The base goes first, since it settles result, which decides whether a step is written.
    CFilterDialog::OnOK();
    if (result != 1) return;
    if (RunChangedNothing()) {
        // The photo is as it was: the user hears why, and no step says
        // otherwise.
        ShowMessageBox(std::u16string(UIText(u"noshake")).c_str(), kMessageIconInfo, kMessageButtonsOK);
        return;
    }
    if (row.stepId != 0) {
        // block and not runBlock: a radius shrunk for the preview would be too small for the
        // full-size photo.
        AddStepOf(row.stepId, block);
        return;
    }
    AddPlainStep(row.historyKey);  // no stored block
}

int RunSliderFilterDialog(SliderFilterKind kind)
{
    CSliderFilterDlg dialog(kind);
    if (!dialog.Create(SliderFilterRowOf(kind).templateId)) return -1;
    return dialog.DoModal();
}
