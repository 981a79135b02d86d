/*
 * Lets the user tune JPEG settings beside a live preview and then writes the file. PrepareSource
 * flattens the document once into an 8-bit picture, and previews, saves and the quality search all
 * encode from that. Control changes lead to RunAlgorithm, which hands the shared job block to the
 * optimiser; OnAlgorithmDone collects its figures and picture for the after view and the info
 * panel. SaveToFile brings the preview up to date, asks for a path and starts a write run, so
 * success or failure is known in OnAlgorithmDone and not when SaveToFile returns. Controls must be
 * read with UpdateData(1) before FillSettings builds a settings block.
 */
#include "output/jpeg/CJpgSaveDlg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/document/CBVDoc.h"
#include "core/metadata/PhotoMetadata.h"
#include "core/pixels/PixelBuffer16.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "platform/window/VirtualKeys.h"
#include "output/services/CSStringDialog.h"
#include "ui/controls/CSButton.h"
#include "ui/controls/CSEditSprite.h"
#include "ui/controls/CSSlider.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/dialogs/FileRequest.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/text/SaveFailureText.h"
#include "ui/text/TextFormat.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/window/layers/WindowProgressRing.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"

namespace {

// The index is the value of exifPolicy, and also the offset from kMenuExif in the menu, so the
// order must not change on its own.
constexpr const char16_t* kExifKeys[] = {u"exifnone", u"exiflimit", u"exifAll"};
// Indexed by sizeMode (0 to 4). A new entry also needs the counts in UpdateMenuCaptions,
// OnMenuChoice and ShowSizeModeMenu and the clamp for presets.
constexpr const char16_t* kSizeModeKeys[] = {u"imagesizenone", u"imagesizewidth", u"imagesizeheight",
                                             u"imagesizelong", u"imagesizetotal"};
constexpr const char16_t* kPolicyKeys[] = {u"polycynochange", u"polycyshrink", u"polycyquality"};

// Paints a rendered text's coverage in a colour (0xRRGGBB) at (x, y).
void PaintText(PixelBuffer8& dest, const PixelBuffer8& text, int x, int y, uint32_t rgb)
{
    // The pixels are stored blue, green, red, so the 0xRRGGBB value is taken apart from its low
    // byte up.
    const uint8_t b = rgb & 0xFF, g = (rgb >> 8) & 0xFF, r = (rgb >> 16) & 0xFF;
    for (int ty = 0; ty < text.height; ++ty) {
        const int dy = y + ty;
        // Rows and columns outside the target are skipped, so a text may hang over any edge.
        if (dy < 0 || dy >= dest.height) continue;
        for (int tx = 0; tx < text.width; ++tx) {
            const int dx = x + tx;
            if (dx < 0 || dx >= dest.width) continue;
            // Byte 2 of the text's pixel serves as the coverage: 0 leaves the target alone, 255
            // replaces it.
            const int k = text.At(tx, ty)[2];
            if (k == 0) continue;
            uint8_t* d = dest.At(dx, dy);
            // Weighted mean of text colour and background. Blue 220 at coverage 128 over black
            // gives 220 * 128 / 255 = 110.
            d[0] = static_cast<uint8_t>((b * k + d[0] * (255 - k)) / 255);
            d[1] = static_cast<uint8_t>((g * k + d[1] * (255 - k)) / 255);
            d[2] = static_cast<uint8_t>((r * k + d[2] * (255 - k)) / 255);
        }
    }
}

// Cuts at the last dot, so "a.b.png" gives "a.b". A dot in first place is no extension: ".name"
// stays whole.
std::u16string BaseNameOf(std::u16string_view path)
{
    std::u16string name = NameOfPath(path);
    const size_t dot = name.rfind(u'.');
    if (dot != std::u16string::npos && dot > 0) name.resize(dot);
    return name;
}

}  // namespace

CJpgSaveDlg::CJpgSaveDlg()
{
    historyEnabled = 0;
    presetName = UIText(u"jpgpresetdefault");
    tell = [](std::u16string_view text) {
        ShowMessageBox(std::u16string(text).c_str(), kMessageIconInfo, kMessageButtonsOK);
    };
    tellError = [](std::u16string_view text) {
        ShowMessageBox(std::u16string(text).c_str(), kMessageIconError, kMessageButtonsOK);
    };
    // This callable keeps `this` to centre the question over the dialog, so it must not outlive
    // the dialog or be carried to another object.
    askText = [this](std::u16string& text, int maxLength, std::u16string_view titleKey,
                     std::u16string_view promptKey) {
        const Rect r = GetRect();
        return AskString(text, maxLength, UIText(titleKey), UIText(promptKey), (r.left + r.right) / 2,
                         (r.top + r.bottom) / 2);
    };
}

CJpgSaveDlg::~CJpgSaveDlg()
{
    CJpgSaveDlg::Release(1);
}

void CJpgSaveDlg::Release(int flag)
{
    menu.Release(flag);
    CFilterDialog::Release(flag);
}

// Keeps the bare pointers, so both objects must outlive the dialog. Must come before OnInitDialog,
// which fails without a document; the metadata may be null.
void CJpgSaveDlg::SetDocument(CBVDoc* doc, PhotoMetadata* meta)
{
    document = doc;
    metadata = meta;
}

// Null when the id is absent or belongs to another kind of control, so callers check the result.
CSButton* CJpgSaveDlg::Button(int id) { return dynamic_cast<CSButton*>(GetDlgItem(id)); }

void CJpgSaveDlg::EnableControl(int id, bool enable)
{
    CDialogControl* control = GetDlgItem(id);
    // An unchanged state returns early, which spares a repaint each time UpdateMenuCaptions runs.
    if (!control || (control->enabled != 0) == enable) return;
    control->enabled = enable ? 1 : 0;
    control->wholeDirty = 1;
    control->InvalidateAll();
}

// Locked while a save runs, so that these controls cannot start another one. Each way a save can
// end must call this with true again: the failed start in SaveToFile and OnAlgorithmDone.
void CJpgSaveDlg::SetSavingControls(bool enable)
{
    for (int id : {1, 2, kAdjustButton, kApplyId}) EnableControl(id, enable);
}

// Any missing control or failed step returns 0. The bindings come before PrepareSource, but the
// values reach the controls later, with UpdateData(0), once the chroma choice is known.
int CJpgSaveDlg::OnInitDialog()
{
    if (!document) return 0;
    if (!CFilterDialog::OnInitDialog()) return 0;
    // The layer is never written: the base's copy of it is dropped.
    layerImage = nullptr;
    mask = nullptr;
    for (int id : {kPresetButton, kExifButton, kSizeModeButton, kPolicyButton}) {
        CSButton* button = Button(id);
        if (!button) return 0;
        button->dropDownMark = 1;
    }
    CSSlider* quality = SliderItem(kQualitySlider);
    CSSlider* blur = SliderItem(kBlurSlider);
    if (!quality || !blur) return 0;
    quality->SetRange(0, 100, 90, 1, nullptr);
    blur->SetRange(0, 100, 0, 1, nullptr);

    // Ties members to controls: UpdateData(1) reads the controls into them, UpdateData(0) shows
    // the members. The sliders are not bound; FillSettings reads them itself.
    BindValue(kChromaCheck, &highQualityChroma, DataBinding::kUnsigned, 0, 0);
    BindValue(kAdaptiveCheck, &adaptive, DataBinding::kUnsigned, 0, 0);
    BindValue(kOptimiseCheck, &optimiseMore, DataBinding::kUnsigned, 0, 0);
    // The bounds are enforced: a typed 0 never reaches the optimiser.
    BindValue(kImageSizeEdit, &imageSize, DataBinding::kBounded, kImageSizeMax, 1);
    BindValue(kTargetEdit, &targetKB, DataBinding::kBounded, kJpegTargetMaxKB, kJpegTargetMinKB);
    for (int id : {kImageSizeEdit, kTargetEdit})
        if (auto* edit = dynamic_cast<CSEditSprite*>(GetDlgItem(id))) {
            edit->filterMode = kEditFilterAllowed;
            edit->SetAllowedChars(u"0123456789");
        }

    if (CDialogControl* info = GetDlgItem(kInfoStatic)) infoRect = info->GetRect();
    // The panel may use the column down to 40 units above its end, whatever height the placeholder
    // control had.
    infoRect.bottom = columnHeight - 40;
    // One menu object serves all four drop-down buttons; each Show method empties and refills it
    // before the popup.
    if (!window || !menu.EnsureCreated(window, CSMenu::kDefaultZ)) return 0;
    menu.id = kMenuSizeMode;

    window->ShowProgress(Rect());
    const int prepared = PrepareSource();
    // Hidden before the result is tested, so a failed preparation leaves no progress display
    // behind.
    window->HideProgress();
    if (!prepared) return 0;

    for (int id : {kPreviewItem, kBlendItem, kMaskItem}) viewBar.EnableItem(id, false);
    beforeView.SetImage(&beforeImage, std::u16string(UIText(u"viewBefore")).c_str());
    // Until the first preview arrives the after view shows the unchanged picture, and after8 has
    // the source's size, so no size change is reported.
    if (!resultImage.CopyFrom(beforeImage) || !after8.CopyFrom(before8)) return 0;
    afterView.SetImage(&resultImage, std::u16string(UIText(u"viewAfter")).c_str());

    EnableControl(kDeletePresetButton, false);
    // Has to precede the first preview: RunAlgorithm reads the controls back, and would otherwise
    // replace the chroma decision with the state of an unfilled check box.
    UpdateData(0);
    UpdateMenuCaptions();
    TraceState("open");
    RerunPreview();
    return 1;
}

// Makes the 8-bit and 16-bit before pictures, the automatic chroma choice and the source size for
// the info bars, and loads the presets. The result of the preset loading is not a condition for
// success.
int CJpgSaveDlg::PrepareSource()
{
    if (!document) return 0;
    // JPEG has no transparency, so see-through parts are laid over opaque black.
    const uint16_t opaqueBlack[4] = {0, 0, 0, 65535};
    PixelBuffer16 flat;
    std::optional<WindowProgressRing> ring;
    if (window) ring.emplace(*window);
    if (!document->Flatten(&flat, ring ? &*ring : nullptr, opaqueBlack)) return 0;
    if (!flat.ConvertTo8Dithered(&before8)) return 0;
    // The swap moves the picture without copying its pixels; it is done inside ChangePicture
    // because beforeView shows this very buffer.
    beforeView.ChangePicture([&] { std::swap(beforeImage, flat); });
    highQualityChroma = CJpegOptimize::DecideHighQualityChroma(before8) ? 1 : 0;
    // Without a readable file the source counts as three bytes per pixel: 1000 x 800 gives
    // 2,400,000 bytes. A file length above zero replaces this below.
    sourceSize = uint64_t(before8.width) * uint64_t(before8.height) * 3;
    const std::u16string path(document->path, std::char_traits<char16_t>::length(document->path));
    if (!path.empty()) {
        hasSourceFile = true;
        const std::optional<uint64_t> length = fsys::FileSize(ToUtf8(path));
        if (length && *length > 0) sourceSize = *length;
    }
    presets.Load();
    return 1;
}

void CJpgSaveDlg::UpdateMenuCaptions()
{
    auto caption = [this](int id, std::u16string_view text) {
        if (CSButton* button = Button(id)) {
            button->SetCaption(std::u16string(text).c_str());
            button->wholeDirty = 1;
            button->InvalidateAll();
        }
    };
    // The range tests guard the key tables, as the members serve directly as indexes.
    if (exifPolicy >= 0 && exifPolicy <= 2) caption(kExifButton, UIText(kExifKeys[exifPolicy]));
    if (sizeMode >= 0 && sizeMode <= 4) caption(kSizeModeButton, UIText(kSizeModeKeys[sizeMode]));
    if (sizePolicy >= 0 && sizePolicy <= 2) caption(kPolicyButton, UIText(kPolicyKeys[sizePolicy]));
    // A target size has a meaning just for the two policies that act on it, so policy 0 greys the
    // field.
    EnableControl(kTargetEdit, sizePolicy > 0);
    caption(kPresetButton, presetName);
}

// The user types the size of the whole file, but the optimiser's target covers the picture alone,
// so the estimated metadata is taken off.
int32_t CJpgSaveDlg::TargetKBFor(int64_t typedKB, const PhotoMetadata* meta, int policy)
{
    int64_t t = typedKB * 1024;
    // Never below 1 KB, even when the metadata outweighs the target. Typed 200 with 10000 bytes of
    // metadata: 204800 - 10000 = 194800, which rounds to 190 KB.
    if (meta) t = std::max<int64_t>(t - int64_t(meta->EstimateSize(policy)), 1024);
    return static_cast<int32_t>(std::clamp<int64_t>((t + 512) / 1024, 0, INT32_MAX));
}

// Combines the bound members, as the last UpdateData(1) left them, with the sliders' present
// positions. The operation is a preview and no output path is set; callers change what they need
// afterwards.
JpegSaveSettings CJpgSaveDlg::FillSettings() const
{
    JpegSaveSettings s;
    s.kind = 2;
    s.highQualityChroma = highQualityChroma ? 1 : 0;
    s.exifPolicy = static_cast<uint8_t>(exifPolicy);
    s.adaptiveQuantisation = adaptive ? 1 : 0;
    s.optimiseMore = optimiseMore ? 1 : 0;
    // The raw slider value is divided by the slider's own divisor to get the setting; a missing
    // slider counts as 0.
    auto sliderValue = [this](int id) {
        auto* slider = dynamic_cast<CSSlider*>(const_cast<CJpgSaveDlg*>(this)->GetDlgItem(id));
        return slider ? slider->value / slider->Divisor() : 0;
    };
    s.blur = sliderValue(kBlurSlider);
    s.quality = sliderValue(kQualitySlider);
    s.sizeMode = static_cast<uint8_t>(sizeMode);
    s.imageSize = imageSize;
    s.sizePolicy = static_cast<uint8_t>(sizePolicy);
    s.targetKB = TargetKBFor(targetKB, metadata, exifPolicy);
    s.operation = JPEG_OP_PREVIEW;
    return s;
}

// Starts one preview run. The job is a member because the algorithm thread goes on using it after
// this method returns.
void CJpgSaveDlg::RunAlgorithm()
{
    if (!UpdateData(1)) return;
    job.settings = FillSettings();
    job.settings.operation = JPEG_OP_PREVIEW;
    job.source = &before8;
    job.work = &work8;
    // The preview measures the bare JPEG; the info panel adds the metadata's estimated size to it.
    job.metadata = nullptr;
    if (StartAlgorithm(&optimiser, nullptr, nullptr, &job, kRunPreview)) running_ = true;
}

void CJpgSaveDlg::PreviewNow() { RerunPreview(); }

void CJpgSaveDlg::ResetPresetName()
{
    presetName = UIText(u"jpgpresetdefault");
    // Keeps the name within 31 units: a longer text is cut to 29 and gets two dots. The button
    // shows it after the next UpdateMenuCaptions.
    if (presetName.size() > 31) presetName = presetName.substr(0, 29) + u"..";
    EnableControl(kDeletePresetButton, false);
}

// Common end of previews and saves, told apart by the run code. The flags and controls are reset
// first, whatever the outcome.
void CJpgSaveDlg::OnAlgorithmDone(int code, intptr_t runResult)
{
    running_ = false;
    saving_ = false;
    const bool stopped = RunWasStopped();
    const bool save = code == kRunSaveStay || code == kRunSaveClose;
    resultExists = true;
    SetSavingControls(true);
    bool closeNow = false;
    // A failed or stopped run leaves the former figures and picture standing.
    if (runResult != 0 && !stopped) {
        lastCompressed = optimiser.CompressedSize();
        lastQuality = optimiser.FoundQuality();
        // Taken from the job and not from the member, which the user may have changed while the
        // run was going.
        lastSizePolicy = job.settings.sizePolicy;
        lastTargetMissed = optimiser.TargetMissed();
        if (code == kRunPreview) {
            // SaveToFile compares these with the current settings to see whether the figures still
            // hold.
            previewedSettings_ = job.settings;
            PixelBuffer16 shown;
            if (shown.FromImage8(&work8, 1)) {
                afterView.ChangePicture([&] { std::swap(resultImage, shown); });
                // after8 takes the decoded picture without a copy, and the old buffer becomes the
                // work image of the next run.
                std::swap(after8, work8);
            }
            for (PixelBuffer8& text : infoTexts) text.Free();
            BuildInfoTexts();
            TraceState("preview");
        } else if (code == kRunSaveStay || code == kRunSaveClose) {
            // The chooser was told not to store the folder, so it is remembered here, once the
            // file is written.
            StoreLastFolder(u"SaveJPG", savePath);
            TraceState("saved");
            if (lastTargetMissed) tell(JpegTargetMissedText(lastCompressed));
            closeNow = code == kRunSaveClose;
        }
    }
    if (save && (runResult == 0 || stopped)) {
        // A save that did not write its file always says so, naming it.
        const std::u16string name = NameOfPath(savePath);
        // SaveToFile cleared the write error before the start, so a reported one does not stem
        // from an earlier write.
        tellError(stopped ? FormatUIText(u"savestopped", {FormatArg(name)})
                          : SaveFailureText(savePath, fsys::LastWriteError()));
    }
    ++completedRuns;
    // The panel is painted over the dialog's own picture: all of it anew.
    wholeDirty = 1;
    // A closing save starts no further preview; a failed save was told
    // above, so the base does not tell it again as an algorithm failure.
    if (closeNow) pendingRun = 0;
    CAlgorithmDialog::OnAlgorithmDone(code, save ? 1 : runResult);
    afterView.InvalidateAll();
    if (closeNow) {
        // Goes past this class's own OnOK, which would start another save.
        CAlgorithmDialog::OnOK();
        result = 1;
    }
}

// Starts the save and leaves the dialog open; it closes in OnAlgorithmDone after a successful
// write.
void CJpgSaveDlg::OnOK() { SaveToFile(1); }

void CJpgSaveDlg::OnCancel()
{
    // A save going on finishes (and says how it went); a preview is stopped.
    // Nothing was written to the document.
    if (saving_ && !AwaitIdleThread(false)) return;
    CAlgorithmDialog::OnCancel();
}

int CJpgSaveDlg::OnKeyDown(uint32_t key, int repeat, uint32_t flags)
{
    // With a typed value pending, Return applies it. The flag is then clear, so the next Return
    // goes on to the base class.
    if (key == VK_RETURN && edited) {
        ApplyTypedValues();
        return 1;
    }
    return CFilterDialog::OnKeyDown(key, repeat, flags);
}

void CJpgSaveDlg::ApplyTypedValues()
{
    if (!edited) return;
    // Cleared first, so that the focus messages which may follow a Return do not start a second
    // preview for the same text.
    edited = false;
    ResetPresetName();
    UpdateMenuCaptions();
    PreviewNow();
}

void CJpgSaveDlg::Apply() { SaveToFile(0); }

// Builds folder, base name and hints about the result; the extension comes from the file request.
// "/p/a.png" reduced to 800 x 600 with a size policy and 102400 bytes becomes "/p/a-800x600-100K".
std::u16string CJpgSaveDlg::GetSuggestedName() const
{
    std::u16string name;
    const std::u16string path = document ? std::u16string(document->path, std::char_traits<char16_t>::length(document->path))
                                         : std::u16string();
    if (path.empty()) {
        name = UIText(u"untitle");
    } else {
        std::u16string folder = FolderOfPath(path);
        if (!folder.empty() && folder.back() != u'/') folder += u'/';
        name = folder + BaseNameOf(path);
    }
    // The products are formed in 64 bits, since the pixel count of a large picture can exceed 32.
    if (uint64_t(after8.width) * uint64_t(after8.height) != uint64_t(before8.width) * uint64_t(before8.height))
        name += FormatText(u"-%dx%d", {after8.width, after8.height});
    if (lastSizePolicy != 0) {
        // Without metadata the 512 makes the division below round to the nearest KB: 102400 + 512
        // gives 100.
        const uint64_t estimate = metadata ? metadata->EstimateSize(exifPolicy) : 512;
        name += FormatText(u"-%dK", {int64_t((estimate + lastCompressed) / 1024)});
    }
    return name;
}

// Returns 1 when the write run has started, not when the file exists; 0 when a step failed or the
// user chose no file.
int CJpgSaveDlg::SaveToFile(int close)
{
    // The latest preview finishes first; its figures name the file.
    if (!AwaitIdleThread(false)) return 0;
    if (!UpdateData(1)) return 0;
    // Those figures must be of the settings about to be written: values
    // typed or chosen since the last preview (OK pressed at once) are
    // previewed first, so the name tells the written size.
    if (!previewedSettings_ || !previewedSettings_->SameAs(FillSettings())) {
        PreviewNow();
        if (!AwaitIdleThread(false)) return 0;
    }
    FileRequest request;
    request.mode = kFileSave;
    request.initialPath = GetSuggestedName();
    request.rememberKey = u"SaveJPG";
    request.storeChosenFolder = false;  // stored after a successful write
    request.defaultExtension = u"jpg";
    request.filter = UIText(u"jpgfilter");
    const FileAnswer answer = ChooseFiles(request);
    if (!answer.Chosen()) return 0;
    savePath = answer.paths.front();
    // The typed values are read now: the focus coming back from the chooser
    // has nothing left to apply.
    edited = false;

    SetSavingControls(false);
    job.settings = FillSettings();
    // Path and operation are set after FillSettings, which delivers a fresh block with the preview
    // operation.
    job.settings.SetOutputPath(savePath);
    job.settings.operation = JPEG_OP_WRITE;
    job.source = &before8;
    job.work = &work8;
    // The metadata goes into the encoded bytes before the one write, so a
    // failing write leaves any old file whole.
    job.metadata = metadata;
    ListenToAlgorithm(true);
    fsys::ClearLastWriteError();
    // A save is never stopped by a newer preview: that one waits for it.
    if (!StartAlgorithm(&optimiser, nullptr, nullptr, &job, close ? kRunSaveClose : kRunSaveStay, false)) {
        SetSavingControls(true);
        // The run never began, so there is no system write error to name and 0 is passed.
        tellError(SaveFailureText(savePath, 0));
        return 0;
    }
    running_ = true;
    saving_ = true;
    return 1;
}

// Applies a choice from any of the four menus. Returns 1 when the command was recognised, 0 to let
// the base class have the message.
int CJpgSaveDlg::OnMenuChoice(int command)
{
    if (command >= kMenuPresetFirst && command < kMenuExif) {
        const size_t index = static_cast<size_t>(command - kMenuPresetFirst);
        if (index >= presets.presets.size()) return 0;
        const JpegPreset& preset = presets.presets[index];
        const JpegSaveSettings& s = preset.settings;
        // Stored values are brought into range, because they index the key tables and must fit the
        // edit fields' bounds. Chroma, blur and the other check boxes are left as they are.
        exifPolicy = std::clamp<int>(s.exifPolicy, 0, 2);
        sizeMode = std::clamp<int>(s.sizeMode, 0, 4);
        imageSize = std::clamp<int32_t>(s.imageSize, 1, kImageSizeMax);
        sizePolicy = std::clamp<int>(s.sizePolicy, 0, 2);
        targetKB = std::clamp<int32_t>(s.targetKB, kJpegTargetMinKB, kJpegTargetMaxKB);
        presetName = preset.Name();
        // Quality has no bound member; the slider itself holds it.
        if (CSSlider* quality = SliderItem(kQualitySlider)) {
            quality->SetValue(std::clamp<int32_t>(s.quality, 0, 100), 0);
            quality->InvalidateAll();
        }
        UpdateMenuCaptions();
        // The edit fields must show the preset's numbers before the preview starts, as
        // RunAlgorithm reads them back and would restore the old ones.
        UpdateData(0);
        EnableControl(kDeletePresetButton, true);
        PreviewNow();
        return 1;
    }
    // The hundreds name the setting and the rest its value: 203 sets sizeMode to 3, 301 sets
    // sizePolicy to 1.
    const int field = command / 100, value = command % 100;
    int* target = nullptr;
    int count = 0;
    if (field == 2) target = &sizeMode, count = 5;
    else if (field == 3) target = &sizePolicy, count = 3;
    else if (field == 5) target = &exifPolicy, count = 3;
    if (!target || value >= count) return 0;
    // Choosing the current entry again counts as handled but costs no new preview.
    if (*target == value) return 1;
    *target = value;
    PreviewNow();
    // The settings no longer match a chosen preset, so its name goes; the captions are refreshed
    // after that because they show it.
    ResetPresetName();
    UpdateMenuCaptions();
    return 1;
}

void CJpgSaveDlg::ShowPresetMenu()
{
    if (!window || presets.presets.empty()) return;
    menu.Release(0);
    // The id carries the index that OnMenuChoice takes back out. The limit of 100 entries bounds
    // the ids used.
    for (size_t i = 0; i < presets.presets.size() && i < 100; ++i)
        menu.AddItem(nullptr, kMenuPresetFirst + int(i), presets.presets[i].Name().c_str(), nullptr);
    CDialogControl* button = GetDlgItem(kPresetButton);
    if (!button) return;
    const Rect r = button->RectToWindow(Rect(0, 0, button->Width(), button->Height()));
    window->PopupMenu(&menu, true, true, this, r.right, r.top);
}

namespace {

// Fills the shared menu with one entry per key and ticks the current one. Reversing changes just
// the order shown: with three entries the first line is index 2 and still has id first + 2.
void FillChoiceMenu(CSMenu& menu, int first, const char16_t* const* keys, int count, int current, bool reversed)
{
    menu.Release(0);
    for (int k = 0; k < count; ++k) {
        const int i = reversed ? count - 1 - k : k;
        menu.AddItem(nullptr, first + i, std::u16string(UIText(keys[i])).c_str(), nullptr);
        menu.CheckItem(first + i, i == current);
    }
}

}  // namespace

void CJpgSaveDlg::ShowExifMenu()
{
    CDialogControl* button = GetDlgItem(kExifButton);
    if (!window || !button) return;
    FillChoiceMenu(menu, kMenuExif, kExifKeys, 3, exifPolicy, true);
    // The popup is placed in window coordinates, at the button's top right corner.
    const Rect r = button->RectToWindow(Rect(0, 0, button->Width(), button->Height()));
    window->PopupMenu(&menu, true, true, this, r.right, r.top);
}

void CJpgSaveDlg::ShowSizeModeMenu()
{
    CDialogControl* button = GetDlgItem(kSizeModeButton);
    if (!window || !button) return;
    FillChoiceMenu(menu, kMenuSizeMode, kSizeModeKeys, 5, sizeMode, false);
    const Rect r = button->RectToWindow(Rect(0, 0, button->Width(), button->Height()));
    window->PopupMenu(&menu, true, true, this, r.right, r.top);
}

void CJpgSaveDlg::ShowPolicyMenu()
{
    CDialogControl* button = GetDlgItem(kPolicyButton);
    if (!window || !button) return;
    FillChoiceMenu(menu, kMenuPolicy, kPolicyKeys, 3, sizePolicy, false);
    const Rect r = button->RectToWindow(Rect(0, 0, button->Width(), button->Height()));
    window->PopupMenu(&menu, true, true, this, r.right, r.top);
    // For the end-to-end tests: the menu is up and takes the keys.
    if (trace::On()) trace::Write("jpeg dialog: policy menu open");
}

// Stores the current settings under a name. An existing name has its settings replaced, while
// settings already stored under some name are reported and not added twice.
void CJpgSaveDlg::SavePreset()
{
    if (!resultExists || !UpdateData(1)) return;
    JpegPreset preset;
    preset.settings = FillSettings();
    // Path, operation, adaptive table and blur are neutralised before FindSame, so they cannot
    // make two otherwise equal presets differ.
    preset.settings.SetOutputPath(u"");
    preset.settings.operation = 0;
    preset.settings.adaptiveQuantisation = 0;
    preset.settings.blur = 0;
    // A preset keeps the target as typed: the metadata is taken off at use.
    preset.settings.targetKB = targetKB;
    if (const JpegPreset* same = presets.FindSame(preset.settings)) {
        tell(FormatUIText(u"samesavepreset", {same->Name()}));
        return;
    }
    std::u16string name;
    // Cancelling the question and giving an empty name both end here without a change.
    if (!askText(name, kPresetNameUnits, u"dlgPreset", u"Give a name") || name.empty()) return;
    preset.SetName(name);
    if (JpegPreset* existing = presets.FindByName(name)) existing->settings = preset.settings;
    else presets.Add(preset);
    SavePresets();
}

void CJpgSaveDlg::SavePresets()
{
    fsys::ClearLastWriteError();
    // Saving is tried only if the path could be made; a failure of either step leads to the
    // message.
    if (presets.MakePath() && presets.Save()) return;
    // The list in memory keeps the change; the user learns it is not stored.
    tellError(SettingsNotSavedText(FromUtf8(presets.path), u"jpgsave.set", fsys::LastWriteError()));
}

// Finds the preset by the name on the button, so the name may be reset only after the search. The
// loop ends right after the removal, which shifts the later indexes.
void CJpgSaveDlg::DeletePreset()
{
    for (size_t i = 0; i < presets.presets.size(); ++i) {
        if (presets.presets[i].Name() != presetName) continue;
        presets.Remove(i);
        SavePresets();
        ResetPresetName();
        UpdateMenuCaptions();
        return;
    }
}

// Asks for a file size, searches the quality that meets it and moves the quality slider there. The
// size policy and target fields stay as they are. The search runs on the calling thread with its
// own optimiser and scratch image, so the dialog's job is not touched.
void CJpgSaveDlg::AdjustToFileSize()
{
    // Proposes the last size rounded to the nearest KB: 102000 bytes gives 100.
    std::u16string text = resultExists ? FormatText(u"%d", {int64_t((lastCompressed + 512) / 1024)}) : u"200";
    if (!askText(text, kTargetDigits, u"inputsize", u"inKB")) return;
    if (!UpdateData(1)) return;
    int64_t typed = 0;
    for (char16_t c : text) {
        // Anything but digits abandons the request; an empty text passes the loop as 0 and is
        // refused below.
        if (c < u'0' || c > u'9') return;
        typed = typed * 10 + (c - u'0');
    }
    const int32_t target = TargetKBFor(typed, metadata, exifPolicy);
    if (target <= 0 || typed <= 0) return;
    if (!AwaitIdleThread(false)) return;
    JpegOptimizeJob search;
    search.settings = FillSettings();
    // The search starts from the top, so the result can lie above the slider's present quality.
    search.settings.quality = 100;
    search.settings.sizePolicy = JPEG_SIZE_LOWER_QUALITY;
    search.settings.targetKB = std::min<int32_t>(target, kJpegTargetMaxKB);
    search.settings.operation = JPEG_OP_FIND_QUALITY;
    PixelBuffer8 scratch;
    search.source = &before8;
    search.work = &scratch;
    CJpegOptimize finder;
    if (window) window->ShowProgress(Rect());
    finder.SetParameters(&search);
    const int ok = finder.Run();
    if (window) window->HideProgress();
    if (!ok) return;
    // A reported quality is capped at 100; when none is reported the slider goes to 99.
    const int found = finder.FoundQuality() > 0 ? std::min(finder.FoundQuality(), 100) : 99;
    if (CSSlider* quality = SliderItem(kQualitySlider)) {
        quality->SetValue(found, 0);
        quality->InvalidateAll();
    }
    PreviewNow();
}

// Renders the panel's lines after a preview, so that DrawInfo just has to paint them. A line
// without text stays an empty buffer, which DrawInfo passes over.
void CJpgSaveDlg::BuildInfoTexts()
{
    CUIPainter& painter = UIResource().Painter();
    // Uncompressed size in bytes, the basis of the ratios: 2,400,000 against a file of 240,000
    // shows 10. The lower limits of 1 avoid a division by zero and ratios under 1.
    const double pixels3 = double(before8.width) * double(before8.height) * 3.0;
    const uint64_t estimate = metadata ? metadata->EstimateSize(exifPolicy) : 0;
    const double current = double(lastCompressed + estimate);
    std::u16string texts[5];
    if (hasSourceFile)
        texts[0] = FormatUIText(u"orgfileinfo", {double(sourceSize) / 1024.0,
                                                 std::max(1.0, pixels3 / std::max(1.0, double(sourceSize)))});
    else
        texts[0] = FormatUIText(u"orgimageinfo", {double(sourceSize) / 1024.0});
    texts[1] = FormatUIText(u"curfileinfo", {current / 1024.0, std::max(1.0, pixels3 / std::max(1.0, current))});
    // The quality found by a search goes before the one that was set.
    texts[2] = FormatUIText(u"actquality", {int64_t(lastQuality > 0 ? lastQuality : job.settings.quality)});
    if (uint64_t(after8.width) * uint64_t(after8.height) != uint64_t(before8.width) * uint64_t(before8.height))
        texts[3] = FormatUIText(u"imagesizechanged", {after8.width, after8.height});
    if (lastTargetMissed) texts[4] = JpegTargetMissedText(lastCompressed);
    // DrawInfo reads these buffers under the same lock, so it cannot meet one that is half
    // replaced.
    CriticalLock hold(lock);
    for (int i = 0; i < 5; ++i) {
        infoTexts[i].Free();
        if (!texts[i].empty()) painter.RenderText(texts[i], infoTexts[i], {}, 0);
    }
}

// Lays the panel out in logical units and multiplies by the density when painting; the rendered
// texts are already in device pixels, hence their division by d.
void CJpgSaveDlg::DrawInfo()
{
    PixelBuffer8& buffer = backBuffer;
    if (!buffer.HasPixels() || infoRect.IsEmpty()) return;
    CriticalLock hold(lock);
    const int d = density > 1 ? density : 1;
    const double source = double(sourceSize);
    const uint64_t estimate = metadata ? metadata->EstimateSize(exifPolicy) : 0;
    const double current = double(lastCompressed + estimate);
    // The larger size fills the whole bar width and the other is drawn in proportion: with 300
    // units, 3 MB against 1 MB gives 300 and 100. The 1.0 keeps the divisor above zero.
    const double most = std::max({source, current, 1.0});
    const int x = infoRect.left, y = infoRect.top;
    const int w = std::max(1, infoRect.Width() - infoTexts[0].width / d - 10);
    const int sourceBar = std::max(1, int(w * source / most));
    const int currentBar = std::max(1, int(w * current / most));
    auto text = [&](const PixelBuffer8& t, int tx, int top, int height, uint32_t rgb) {
        if (!t.HasPixels()) return;
        // Centres the text in its line: 14 pixels high in a line of 20 starts 3 lower.
        PaintText(buffer, t, tx * d, top * d + (height * d - t.height) / 2, rgb);
    };
    FillRect(buffer, x * d, y * d, (x + sourceBar) * d, (y + 20) * d, 0xFF505050, 255);
    text(infoTexts[0], x + sourceBar + 5, y, 20, 0x808080);
    FillRect(buffer, x * d, (y + 24) * d, (x + currentBar) * d, (y + 44) * d, 0xFF80C080, 255);
    text(infoTexts[1], x + currentBar + 5, y + 24, 20, 0xDCDCDC);
    text(infoTexts[2], x, y + 48, 20, 0xDCDCDC);
    int next = y + 68;
    if (infoTexts[3].HasPixels()) {
        text(infoTexts[3], x, next, 32, 0xDCDCDC);
        const int bx = x + infoTexts[3].width / d + 10;
        const int bh = 32;
        // The outer box has the source's proportions at 32 units high, cut at the panel's edge:
        // 4000 x 3000 gives 32 * 4000 / 3000 = 42 wide.
        const int bw = std::min(infoRect.right - bx,
                                before8.height > 0 ? int(int64_t(bh) * before8.width / before8.height) : bh);
        if (bw > 0) {
            FillRect(buffer, bx * d, next * d, (bx + bw) * d, (next + bh) * d, 0xFF3C3C3C, 255);
            // The inner box shows the new size to the same scale. Reduced to 2000 x 1500 it
            // measures 21 x 16 inside 42 x 32 and is centred.
            const int iw = before8.width > 0 ? int(int64_t(bw) * after8.width / before8.width) : bw;
            const int ih = before8.height > 0 ? int(int64_t(bh) * after8.height / before8.height) : bh;
            const int ix = bx + (bw - std::min(iw, bw)) / 2, iy = next + (bh - std::min(ih, bh)) / 2;
            FillRect(buffer, ix * d, iy * d, (ix + std::min(iw, bw)) * d, (iy + std::min(ih, bh)) * d, 0xFF808080,
                     255);
        }
        next += 36;
    }
    text(infoTexts[4], x, next, 20, 0xE0A060);
}

// The panel lies over the dialog's picture, so it is painted again whenever the base has drawn. If
// nothing but the progress changed, the progress alone is drawn; 0 means nothing new.
int CJpgSaveDlg::Draw(uint32_t tick)
{
    const int drew = CDialogSprite::Draw(tick);
    if (drew) {
        DrawSeparator();
        if (resultExists) DrawInfo();
    }
    if (!drew && !progressChanged) return 0;
    DrawProgress();
    return 1;
}

void CJpgSaveDlg::OnCommand(int id)
{
    switch (id) {
    case kPresetButton: ShowPresetMenu(); return;
    case kSavePresetButton: SavePreset(); return;
    case kDeletePresetButton: DeletePreset(); return;
    case kAdjustButton: AdjustToFileSize(); return;
    case kChromaTip: tell(UIText(u"highHQCTip")); return;
    case kAdaptiveTip: tell(UIText(u"adpQTableTip")); return;
    case kOptimiseTip: tell(UIText(u"optMoreTip")); return;
    case kPolicyTip: tell(UIText(u"policyTip")); return;
    case kChromaAuto:
        // Reads the other fields first, since UpdateData(0) below rewrites all bound controls and
        // would drop a value just typed.
        if (!UpdateData(1)) return;
        highQualityChroma = CJpegOptimize::DecideHighQualityChroma(before8) ? 1 : 0;
        UpdateData(0);
        return;
    case kExifButton: ShowExifMenu(); return;
    case kSizeModeButton: ShowSizeModeMenu(); return;
    case kPolicyButton: ShowPolicyMenu(); return;
    default: break;
    }
    CFilterDialog::OnCommand(id);
}

// Turns control messages into previews. A handled menu choice stops here; the rest also reach the
// base class.
int CJpgSaveDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    switch (msg.id) {
    case SPM_MENU_COMMAND:
        if (OnMenuChoice(static_cast<int>(msg.wParam))) return 1;
        break;
    case SPM_EDIT_CHANGED:
        // Typing merely marks the value as pending, so half-typed numbers are not previewed;
        // ApplyTypedValues takes it up later.
        edited = true;
        break;
    case SPM_SLIDER_CHANGED:
    case SPM_CHECK_TOGGLE:
        PreviewNow();
        break;
    case SPM_EDIT_LEFT:
        // Tab or a click elsewhere ends the typing.
        ApplyTypedValues();
        break;
    case SPM_FOCUS:
        if (msg.wParam != 0) ApplyTypedValues();
        break;
    default:
        break;
    }
    return CFilterDialog::OnSpriteMessage(msg);
}

// Writes control positions and the run's figures to the trace. The positions are given once, at
// "open", in window coordinates; a missing control reports 0, 0.
void CJpgSaveDlg::TraceState(const char* what) const
{
    if (!trace::On()) return;
    auto centre = [this](int id) {
        CDialogControl* control = const_cast<CJpgSaveDlg*>(this)->GetDlgItem(id);
        if (!control) return std::pair<int, int>{0, 0};
        const Rect r = control->RectToWindow(Rect(0, 0, control->Width(), control->Height()));
        return std::pair<int, int>{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };
    if (std::string_view(what) == "open") {
        for (int id : {kQualitySlider, 1, kApplyId, 2, kPolicyButton, kTargetEdit}) {
            const auto [x, y] = centre(id);
            trace::Write(traceline::JpegControl(id, x, y));
        }
        if (auto* slider = dynamic_cast<CSSlider*>(const_cast<CJpgSaveDlg*>(this)->GetDlgItem(kQualitySlider))) {
            const Rect r = slider->RectToWindow(Rect(0, 0, slider->Width(), slider->Height()));
            trace::Write(traceline::JpegKnob(r.left + slider->ValueToX(slider->value), (r.top + r.bottom) / 2));
        }
        const Rect info = RectToWindow(infoRect);
        trace::Write(traceline::JpegInfo(info.Width(), info.Height(), info.left, info.top));
    }
    trace::Write(traceline::JpegState(what, int(job.settings.quality), lastCompressed));
}

// Shows the dialog modally and returns its result. A failed creation and a result of 0 both come
// back as -1, while a save that closed the dialog set the result to 1.
int RunJpegSaveDialog(CBVDoc* doc, PhotoMetadata* meta)
{
    CJpgSaveDlg dialog;
    dialog.SetDocument(doc, meta);
    if (!dialog.Create(CJpgSaveDlg::kTemplateId)) return -1;
    const int result = dialog.DoModal();
    return result == 0 ? -1 : result;
}
