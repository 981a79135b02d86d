// The album's multi-photo actions: the chosen photos are gathered with
// their thumbnail checks, the reference is loaded at full size, every other
// shot is aligned to it on the algorithm thread behind the progress box, and
// then the album merges them itself (less noise) or hands them to the HDR
// or 3D dialog.  Nothing stays in the page once a command returns.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "algorithms/merge/CResampleAffine.h"
#include "algorithms/merge/CShakeMap.h"
#include "core/document/CBVDoc.h"
#include "core/codec/ImageFile.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/codec/Thumbnail.h"
#include "core/metadata/PhotoMetadata.h"
#include "platform/system/WideString.h"
#include "shell/album/CSAlbumPage.h"
#include "ui/dialogs/CProgDlg.h"
#include "ui/skin/UITextOr.h"
#include "ui/text/TextFormat.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

// Side of the check thumbnails.
constexpr int32_t kCheckThumbnailSide = 100;

// Told to the album from inside the progress box's loop: it notes the box
// that shows (for the trace).
constexpr int32_t SPM_MULTIPHOTO_BOX = 23101;

std::u16string TextOf(const char16_t* key, const char16_t* fallback) { return UITextOr(key, fallback); }

}  // namespace

void CSAlbumPage::SayText(const char16_t* key, const char16_t* fallback, bool error)
{
    Log("multi-photo: says " + ToUtf8(key));
    if (error && sayError) sayError(TextOf(key, fallback));
    else if (say) say(TextOf(key, fallback));
}

int32_t CSAlbumPage::AlignMinimumSide() const
{
    return multiPhoto.align ? multiPhoto.alignMinimumSide : CShakeMap::kMinimumSide;
}

bool CSAlbumPage::SelectionAlignable()
{
    const int32_t minimum = AlignMinimumSide();
    for (CListItem* it = photoList.GetNextSelectedItem(nullptr); it; it = photoList.GetNextSelectedItem(it)) {
        const auto* item = static_cast<const CPhotoItem*>(it);
        if (item->type == kPhotoItemFolder || !item->info.width || !item->info.height) continue;
        if (item->info.width < minimum || item->info.height < minimum) return false;
    }
    return true;
}

namespace {

constexpr const char16_t* kTooSmallFallback = u"Photos smaller than 1024 x 1024 pixels cannot be aligned for a merge.";

}  // namespace

void CSAlbumPage::SayCannotOpen(const MultiPhotoShot& shot)
{
    Log("multi-photo: says ErrOpeninbat " + ToUtf8(shot.name));
    const std::u16string format = TextOf(u"ErrOpeninbat", u"%s cannot be opened.");
    if (say) say(FormatText(format, {shot.name}));
}

void CSAlbumPage::ShowBusy(bool on)
{
    if (!window) return;
    // The ring in the middle of the window (a square of a fifth of its
    // height), with the wait cursor.
    if (on)
        window->ShowProgress(Rect());
    else
        window->HideProgress();
}

bool CSAlbumPage::GatherShots(bool sizeOnly, std::vector<MultiPhotoShot>& shots, std::vector<int>* luminances)
{
    shots.clear();
    if (luminances) luminances->clear();
    // Copied out first: a question below runs the window's loop, and the
    // folder may be listed again meanwhile.
    std::vector<MultiPhotoShot> chosen;
    for (CListItem* it = photoList.GetNextSelectedItem(nullptr); it; it = photoList.GetNextSelectedItem(it)) {
        auto* item = static_cast<CPhotoItem*>(it);
        chosen.push_back({item->path, item->text, item->type});
    }
    if (chosen.empty()) return false;

    // The first selected item is the first shot whatever it is.
    ShowBusy(true);
    PixelBuffer8 first;
    if (!LoadThumbnail(chosen[0].path, kCheckThumbnailSide, &first, true)) {
        ShowBusy(false);
        SayText(u"unexpect", u"An unexpected error occurred.", true);
        return false;
    }
    shots.push_back(chosen[0]);
    if (luminances) luminances->push_back(GetMeanLuminance(first));

    for (size_t i = 1; i < chosen.size(); ++i) {
        const MultiPhotoShot& shot = chosen[i];
        if (shot.type == kPhotoItemFolder) continue;
        if (shot.type == kImageTypeRaw) {
            ShowBusy(false);
            SayText(u"cannotmergeraw", u"RAW photos cannot be merged.", true);
            return false;
        }
        PixelBuffer8 thumbnail;
        if (!LoadThumbnail(shot.path, kCheckThumbnailSide, &thumbnail, true)) {
            ShowBusy(false);
            SayText(u"unexpect", u"An unexpected error occurred.", true);
            return false;
        }
        if (!IsSameScene(first, thumbnail, sizeOnly ? 1 : 0)) {
            ShowBusy(false);
            Log("multi-photo: asks photonotsame " + ToUtf8(shot.name));
            const std::u16string format =
                TextOf(u"photonotsame", u"%s does not have the size of the other photos. Use it anyway?");
            const bool yes = askYesNo && askYesNo(FormatText(format, {shot.name}));
            if (!yes) return false;
            ShowBusy(true);
        }
        shots.push_back(shot);
        if (luminances) luminances->push_back(GetMeanLuminance(thumbnail));
    }
    ShowBusy(false);
    return true;
}

ProgressRunOutcome CSAlbumPage::RunInProgressBox(CAlgorithm* algorithm, const std::u16string& caption)
{
    if (multiPhoto.run) return multiPhoto.run(algorithm, caption);
    // Noted once the box's own loop runs.
    PostSpriteMessage(SPM_MULTIPHOTO_BOX, 0, 0, nullptr);
    ProgressRunOutcome outcome = ProgressRunOutcome::kNotShown;
    RunAlgorithmWithProgress(algorithm, nullptr, caption.c_str(), nullptr, &outcome, ProgressTarget::kNone);
    return outcome;
}

AlignOutcome CSAlbumPage::AlignShot(const PixelBuffer8& reference, const PixelBuffer8& shot,
                                    const std::u16string& caption, AlignTransform* transform)
{
    if (multiPhoto.align) return multiPhoto.align(reference, shot, caption, transform);
    CShakeMap map;
    map.SetShots(&reference, &shot);
    const ProgressRunOutcome outcome = RunInProgressBox(&map, caption);
    if (outcome == ProgressRunOutcome::kApplied) *transform = map.Transform();
    return {outcome, outcome == ProgressRunOutcome::kFailed && map.Outcome() == CShakeMap::Status::kNoMatch};
}

bool CSAlbumPage::AlignShots(const std::vector<MultiPhotoShot>& shots, size_t reference,
                             std::vector<AlignTransform>& transforms)
{
    transforms.clear();
    PixelBuffer8 referenceImage;
    if (!LoadImageFile(shots[reference].path, &referenceImage)) {
        SayCannotOpen(shots[reference]);
        return false;
    }
    // The aligner needs room for its blocks: smaller photos are refused
    // with the reason, before any progress box.
    const int32_t minimum = AlignMinimumSide();
    const auto tooSmall = [minimum](const PixelBuffer8& image) { return image.width < minimum || image.height < minimum; };
    if (tooSmall(referenceImage)) {
        SayText(u"mergetoosmall", kTooSmallFallback, true);
        return false;
    }
    for (size_t i = 0; i < shots.size(); ++i) {
        if (i == reference) {
            transforms.push_back(AlignTransform());  // the identity
            continue;
        }
        PixelBuffer8 image;
        if (!LoadImageFile(shots[i].path, &image)) {
            SayCannotOpen(shots[i]);
            return false;
        }
        if (tooSmall(image)) {
            SayText(u"mergetoosmall", kTooSmallFallback, true);
            return false;
        }
        const std::u16string caption = FormatText(TextOf(u"BuildMap", u"Aligning %s"), {shots[i].name});
        AlignTransform transform;
        Log("multi-photo: aligning " + ToUtf8(shots[i].name));
        const AlignOutcome outcome = AlignShot(referenceImage, image, caption, &transform);
        std::string values;
        for (const double v : transform.t) values += " " + std::to_string(v);
        Log("multi-photo: aligned " + ToUtf8(shots[i].name) + " outcome=" + std::to_string(static_cast<int>(outcome.run)) +
            " transform" + values + (outcome.noMatch ? " no match" : ""));
        if (outcome.run == ProgressRunOutcome::kCancelled) return false;  // the user's choice: nothing to say
        if (outcome.run != ProgressRunOutcome::kApplied) {
            // Shots that do not match are the photos' matter, not an error
            // of the program.
            if (outcome.noMatch) SayText(u"Cannotalign", u"The photos could not be aligned.", true);
            else SayText(u"unexpect", u"An unexpected error occurred.", true);
            return false;
        }
        transforms.push_back(transform);
    }
    return true;
}

void CSAlbumPage::MergeForNoiseReduction()
{
    std::vector<MultiPhotoShot> shots;
    if (!GatherShots(false, shots, nullptr)) return;
    Log("multi-photo: noise reduction of " + std::to_string(shots.size()) + " shots");
    if (shots.size() < 2) {
        SayText(u"2photoatleast", u"Select at least two photos of one scene.", true);
        return;
    }
    const size_t reference = NoiseReferenceIndex(shots.size());
    std::vector<AlignTransform> transforms;
    if (!AlignShots(shots, reference, transforms)) return;
    MergeAligned(shots, transforms, shots.size());
}

int CSAlbumPage::MergeAligned(const std::vector<MultiPhotoShot>& shots, const std::vector<AlignTransform>& transforms,
                              size_t count)
{
    count = std::min({count, shots.size(), transforms.size()});
    if (count < 1) {
        SayText(u"Cannotalign", u"The photos could not be aligned.", true);
        return 0;
    }
    ShowBusy(true);
    CResampleAffine merge;
    merge.SetJob(
        count, [&shots](size_t i, PixelBuffer8& image) { return LoadImageFile(shots[i].path, &image); },
        transforms.data());
    const ProgressRunOutcome outcome = RunInProgressBox(&merge, TextOf(u"menuMultiNr", u"Merge for less noise"));
    ShowBusy(false);
    const CResampleAffine::Status status = merge.Outcome();
    Log("multi-photo: merged " + std::to_string(merge.MergedCount()) + " of " + std::to_string(count) +
        " status=" + std::to_string(static_cast<int>(status)) + " outcome=" + std::to_string(static_cast<int>(outcome)));
    if (outcome == ProgressRunOutcome::kCancelled) return 0;
    if (status == CResampleAffine::Status::kTooFew) {
        SayText(u"Cannotalign", u"The photos could not be aligned.", true);
        return 0;
    }
    if (status != CResampleAffine::Status::kMerged || outcome != ProgressRunOutcome::kApplied) {
        SayText(u"unexpect", u"An unexpected error occurred.", true);
        return 0;
    }
    SayText(u"Sharpensuggest", u"The merge is done. Sharpening the result is recommended.");

    auto doc = std::make_unique<CBVDoc>();
    if (!doc->AddLayerFromImage(merge.Merged(), shots[0].name.c_str())) {
        SayText(u"unexpect", u"An unexpected error occurred.", true);
        return 0;
    }
    merge.Merged().Free();
    doc->activeLayer = 0;
    const std::u16string path = MergedPhotoPath(shots[0].path, TextOf(u"merge", u"merged"));
    doc->SetPath(path);
    doc->changed = 0;
    Log("multi-photo: opens " + ToUtf8(path) + " " + std::to_string(doc->width) + "x" + std::to_string(doc->height));
    return multiPhoto.openMerged && multiPhoto.openMerged(path, *doc) ? 1 : 0;
}

void CSAlbumPage::MergeHdr()
{
    std::vector<MultiPhotoShot> shots;
    std::vector<int> luminances;
    if (!GatherShots(true, shots, &luminances)) return;
    if (shots.size() != 2 && shots.size() != 3) {
        SayText(u"2or3photo", u"Select two or three exposures of one scene.", true);
        return;
    }
    if (!multiPhoto.makeHdrDialog) {
        Log("multi-photo: no HDR dialog");
        return;
    }
    const size_t reference = HdrReferenceIndex(luminances);
    std::vector<AlignTransform> transforms;
    if (!AlignShots(shots, reference, transforms)) return;
    std::unique_ptr<HdrMergeHandOff> dialog = multiPhoto.makeHdrDialog();
    if (!dialog) {
        SayText(u"unexpect", u"An unexpected error occurred.", true);
        return;
    }
    ShowBusy(true);
    for (size_t i = 0; i < shots.size(); ++i) {
        if (!dialog->AddExposure(shots[i].path, shots[i].name, luminances[i], transforms[i])) {
            ShowBusy(false);
            SayText(u"unexpect", u"An unexpected error occurred.", true);
            return;
        }
    }
    ShowBusy(false);
    CBVDoc result;
    if (dialog->DoModal(result) != 1) return;
    const std::u16string path = MergedPhotoPath(shots[reference].path, TextOf(u"merge", u"merged"));
    result.SetPath(path);
    if (multiPhoto.openMerged) multiPhoto.openMerged(path, result);
}

void CSAlbumPage::Merge3D()
{
    std::vector<MultiPhotoShot> shots;
    if (!GatherShots(false, shots, nullptr)) return;
    if (shots.size() != 2) {
        SayText(u"leftright", u"Select exactly two photos: the left and the right view.", true);
        return;
    }
    if (!multiPhoto.makeStereoDialog) {
        Log("multi-photo: no 3D dialog");
        return;
    }
    std::unique_ptr<StereoMergeHandOff> dialog = multiPhoto.makeStereoDialog();
    if (!dialog) {
        SayText(u"unexpect", u"An unexpected error occurred.", true);
        return;
    }
    ShowBusy(true);
    const int loaded = dialog->LoadPair(shots[0].path, shots[1].path);  // the first selected is the left one
    ShowBusy(false);
    if (!loaded) {
        // A pair of two sizes (kept at the size question) cannot be laid
        // over each other: the photos do not align.  Anything else is an
        // error of the program.
        PhotoMetadata left, right;
        const bool twoSizes = left.ReadFile(shots[0].path) && right.ReadFile(shots[1].path) &&
                              (left.width != right.width || left.height != right.height);
        if (twoSizes) SayText(u"Cannotalign", u"The photos could not be aligned.", true);
        else SayText(u"unexpect", u"An unexpected error occurred.", true);
        return;
    }
    dialog->DoModal();
}

int CSAlbumPage::OnMultiPhotoMessage(const SpriteMessage& msg)
{
    if (msg.id != SPM_MULTIPHOTO_BOX) return 0;
    const auto* box = window ? dynamic_cast<const CProgDlg*>(window->Modals().Top()) : nullptr;
    if (box) {
        const Rect r = box->GetRect();
        Log("multi-photo: progress box shows \"" + ToUtf8(box->caption) + "\" at " + std::to_string(r.left) + "," +
            std::to_string(r.top) + " " + std::to_string(r.Width()) + "x" + std::to_string(r.Height()));
    }
    return 1;
}
