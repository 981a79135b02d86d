/*
 * Lists saved schemes with a rendered thumbnail each and runs the chosen one on the photo at a set
 * strength. FillList loads a folder's schemes into entries and gives every list item the index of
 * its entry as its value; the dialog timer then renders one missing thumbnail per tick. A
 * selection leads through ChooseEntry to RunAlgorithm, which copies the scheme, so the chosen one
 * survives a change of folder. OK records it as a history step.
 */
#include "dialogs/enhance/CInstantFilterDlg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "algorithms/geometry/CImageSize.h"
#include "algorithms/steps/SchemeNesting.h"
#include "algorithms/steps/StepIds.h"
#include "algorithms/schemes/SchemeFolders.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "core/pixels/ColorTables.h"
#include "core/history/EditHistory.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "ui/controls/CSSlider.h"
#include "ui/skin/CUIResource.h"
#include "ui/sprites/SpriteMessage.h"
#include "ui/views/CHelpLoaderThread.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"

namespace {

// A run that reports nowhere: the scheme pictures are rendered on the UI
// thread and must not move the dialog's progress bar.
CAlgorithm& QuietParent()
{
    // One shared object, made on first use, which outlives every thumbnail run that names it as
    // parent.
    static CAlgorithm quiet;
    return quiet;
}

bool InsideRoot(const std::string& resolved, const std::string& root)
{
    if (root.empty()) return false;
    const std::string r = SchemeFolders::Resolve(root);
    // The character after the root must be a slash, otherwise a neighbour would match: with root
    // /a/Schemes, /a/Schemes/x is inside but /a/SchemesOld is not.
    return resolved == r || (resolved.size() > r.size() + 1 && resolved.compare(0, r.size(), r) == 0 &&
                             resolved[r.size()] == '/');
}

// A listed folder counts only when it still lies inside one of the two
// Schemes folders once its links are resolved.
bool FolderInside(const std::string& path)
{
    const std::string resolved = SchemeFolders::Resolve(path);
    return InsideRoot(resolved, SchemeFolders::UserFolder()) || InsideRoot(resolved, SchemeFolders::ShippedFolder());
}

// "a/b" leads up to "a", "a" to the top ("").
std::string ParentOf(const std::string& subFolder)
{
    return std::filesystem::path(subFolder).parent_path().string();
}

}  // namespace

CInstantFilterDlg::CInstantFilterDlg() = default;

CInstantFilterDlg::~CInstantFilterDlg() { CInstantFilterDlg::Release(1); }

void CInstantFilterDlg::Release(int flag)
{
    // Stops the thumbnail timer first. The list then goes before the entries, because its items
    // hold indexes into them.
    framePeriod = 0;
    RemoveChild(&list);
    list.Release(flag);
    entries.clear();
    workingScheme.ClearSteps();
    CFilterDialog::Release(flag);
}

Rect CInstantFilterDlg::ListRect() const
{
    // GetDlgItem is not a const method, hence the cast; nothing is changed through it.
    auto* self = const_cast<CInstantFilterDlg*>(this);
    int top = 60;
    if (CDialogControl* sep = self->GetDlgItem(kSeparator)) top = sep->GetRect().bottom + 10;
    // Keeps at least 20 units of height: with the top at 60, a dialog 600 high gives a bottom of
    // 540, one 100 high gives 80 instead of 40.
    const int bottom = std::max(top + 20, Height() - 60);
    return Rect(10, top, std::max(20, ColumnWidth() - 10), bottom);
}

int CInstantFilterDlg::OnInitDialog()
{
    if (!CFilterDialog::OnInitDialog()) return 0;
    CSSlider* strength = SliderItem(kStrengthSlider);
    if (!strength || !window) return 0;
    strength->SetRange(1, 100, 100, 1, u"%");
    if (!list.Create(this, window, kListId, 2, ListRect())) return 0;
    AddChild(&list);
    list.SetViewMode(kListViewThumbnails);
    chosenPath.clear();
    chosenName.clear();
    // The small copy of the photo must exist before the list is filled, since FillList may start
    // the timer that renders from it. No filter run is started here; the first one waits for a
    // selection.
    if (!PrepareThumbnails()) return 0;
    FillList(std::string());
    return 1;
}

int CInstantFilterDlg::PrepareThumbnails()
{
    const CUIPainter& painter = UIResource().Painter();
    if (!folderPicture.LoadFile(painter.GetSkinPath(u"folderthumb.png", 1))) return 0;
    if (!schemePicture.LoadFile(painter.GetSkinPath(u"unknownthumb.png", 1))) return 0;
    const int d = list.density;
    // The dense pictures are optional and come as a pair: if either fails to load, both are
    // dropped and the plain ones are used.
    if (d > 1 && (!painter.LoadSkinImage(denseFolderPicture, u"folderthumb.png", d) ||
                  !painter.LoadSkinImage(denseSchemePicture, u"unknownthumb.png", d))) {
        denseFolderPicture.Free();
        denseSchemePicture.Free();
    }
    return MakePreviewSource();
}

int CInstantFilterDlg::MakePreviewSource()
{
    if (!beforeImage.HasPixels()) return 0;
    // 64-bit, so that the side times kPreviewSide cannot overflow.
    const int64_t w = beforeImage.width, h = beforeImage.height;
    int32_t tw, th;
    if (h < w) {
        // The longer side gets kPreviewSide and the other follows in proportion, at least 1: a
        // 4000 x 3000 photo becomes three quarters as high as it is wide.
        tw = kPreviewSide;
        th = static_cast<int32_t>(std::max<int64_t>(1, h * kPreviewSide / w));
    } else {
        tw = static_cast<int32_t>(std::max<int64_t>(1, w * kPreviewSide / h));
        th = kPreviewSide;
    }
    CImageSize sizer;
    sizer.rangeLow = -1;  // no reports, no cancel: this runs on the UI thread
    return sizer.ResizeSmooth(&beforeImage, &previewSource, tw, th) ? 1 : 0;
}

bool CInstantFilterDlg::FillList(const std::string& folder)
{
    // A copy: the caller's string may belong to an entry this replaces.
    const std::string subFolder = folder;
    const std::string user = SchemeFolders::UserFolder();
    const std::string shipped = SchemeFolders::ShippedFolder();
    const std::string tail = subFolder.empty() ? std::string() : "/" + subFolder;
    auto isFolder = [&](const std::string& root) {
        return !root.empty() && fsys::IsDirectory(root + tail) && FolderInside(root + tail);
    };
    // A refused folder returns before anything is replaced, so the list keeps showing the old one.
    // The top folder, an empty name, passes without this test and may simply turn out empty.
    if (!subFolder.empty() && (subFolder.find("..") != std::string::npos || !(isFolder(user) || isFolder(shipped))))
        return false;

    std::vector<std::unique_ptr<Entry>> made;
    for (const SchemeEntry& e : SchemeFolders::List(subFolder)) {
        auto entry = std::make_unique<Entry>();
        entry->name = e.name;
        if (e.isFolder) {
            if (!FolderInside(e.path)) continue;  // a link leading out
            const bool twin = std::any_of(made.begin(), made.end(), [&](const std::unique_ptr<Entry>& m) {
                return m->folder && m->name == e.name;
            });
            // Nothing is lost by the single entry: its path is relative, and opening it lists that
            // sub-folder by the same relative path.
            if (twin) continue;  // the same sub-folder in both places: one entry
            entry->folder = true;
            entry->subFolder = (std::filesystem::path(subFolder) / ToUtf8(e.name)).string();
        } else {
            std::string resolved;
            if (!SchemeFolders::IsSchemeFileInside(e.path, &resolved)) continue;
            // The whole scheme is loaded now, so thumbnails and runs later need no file access for
            // its steps.
            if (!entry->scheme.Load(resolved)) continue;  // unreadable: left out
            entry->scheme.name = e.name;
        }
        made.push_back(std::move(entry));
    }
    // Folders before schemes, each by name; ties keep the user's first.
    std::stable_sort(made.begin(), made.end(), [](const std::unique_ptr<Entry>& a, const std::unique_ptr<Entry>& b) {
        if (a->folder != b->folder) return a->folder;
        return CompareLabels(a->name, b->name) < 0;
    });
    // Added after the sort, so the way up stays in first place whatever the names are.
    if (!subFolder.empty()) {
        auto up = std::make_unique<Entry>();
        up->folder = true;
        up->parent = true;
        up->name = u"..";
        up->subFolder = ParentOf(subFolder);
        made.insert(made.begin(), std::move(up));
    }

    // The items go before the entries they index are replaced.
    list.DeleteAllItems();
    entries = std::move(made);
    currentFolder = subFolder;
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry& e = *entries[i];
        const int index = list.AddItem(e.name, nullptr, static_cast<int32_t>(i));
        // An entry whose item could not be added stays in entries, so positions in the list and in
        // entries may differ; look entries up by the item's value.
        if (index < 0) continue;
        CriticalLock g(list.lock);
        CListItem* item = list.items[static_cast<size_t>(index)];
        // The items only point at these pictures, which are members of the dialog and must outlive
        // the list's items.
        item->placeholder = e.folder ? &folderPicture : &schemePicture;
        PixelBuffer8& dense = e.folder ? denseFolderPicture : denseSchemePicture;
        item->densePlaceholder = dense.HasPixels() ? &dense : nullptr;
    }
    list.LayoutItems(true);
    list.UpdateScrollBar();
    list.InvalidateAll();
    // The timer runs only while there are thumbnails to make; a folder with nothing but
    // sub-folders leaves it off.
    framePeriod = PendingPictures() > 0 ? kTimerFrames : 0;
    // For the end-to-end tests: each item's centre inside the dialog.
    if (trace::On()) {
        const Rect r = list.GetRect();
        CriticalLock g(list.lock);
        for (const CListItem* item : list.items)
            trace::Write(traceline::InstantFilterItem(ToUtf8(item->text), r.left + item->target.x + list.itemWidth / 2,
                                                      r.top + item->target.y - list.scrollY + list.itemHeight / 2));
    }
    return true;
}

// A picture state of 0 means not tried yet, 1 rendered and -1 failed; failed ones do not count and
// are not tried again.
int CInstantFilterDlg::PendingPictures() const
{
    int n = 0;
    for (const auto& e : entries)
        if (!e->folder && e->picture == 0) ++n;
    return n;
}

bool CInstantFilterDlg::RenderThumbnail(size_t index, PixelBuffer8* picture)
{
    if (index >= entries.size() || entries[index]->folder || !previewSource.HasPixels()) return false;
    CAutomationScheme thumb;
    thumb.SetParent(&QuietParent(), 0, 0);
    PixelBuffer16 result;
    // Thumbnails show the scheme at full strength, whatever the slider says, and with its resizing
    // skipped.
    thumb.SetStrength(100);
    thumb.SetSkipResize(true);
    thumb.SetImages(&previewSource, &result, &entries[index]->scheme);
    if (!thumb.Run() || !result.HasPixels()) return false;
    PixelBuffer8 out;
    // The caller's picture is written only after this last step that can fail.
    if (!out.Create(result.width, result.height)) return false;
    ConvertImage16To8(result, out);
    *picture = std::move(out);
    return true;
}

bool CInstantFilterDlg::RenderNextThumbnail()
{
    // Gives way to a running algorithm. False therefore means either busy or nothing left, and the
    // timer's handler tells the two apart with PendingPictures.
    if (GetAlgorithmThread().IsBusy()) return false;
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry& e = *entries[i];
        if (e.folder || e.picture != 0) continue;
        PixelBuffer8 picture;
        if (!RenderThumbnail(i, &picture)) {
            // Marked as failed, with true returned, so the next tick moves on to the following
            // entry.
            e.picture = -1;
            return true;
        }
        e.picture = 1;
        {
            CriticalLock g(list.lock);
            for (CListItem* item : list.items) {
                // Found by value, not by position, because the list may hold fewer items than
                // there are entries.
                if (item->value != static_cast<int32_t>(i)) continue;
                ThumbnailLoaderLocks l;
                item->icon = std::move(picture);
                // The scaled copy was made for the old icon; dropping it and its size makes the
                // new one count.
                item->scaled.Free();
                item->scaledFor = 0;
                item->changed = 1;
                // The picture has been moved from, so the loop must not reach a second item.
                break;
            }
            list.wholeDirty = 1;
        }
        list.InvalidateAll();
        return true;
    }
    return false;
}

int CInstantFilterDlg::Strength()
{
    CSSlider* s = SliderItem(kStrengthSlider);
    if (!s) return 100;
    // Limited to 1 to 100 after the division; a missing slider counts as 100.
    return std::clamp(s->value / s->Divisor(), 1, 100);
}

int CInstantFilterDlg::EntryOfMessage(const SpriteMessage& msg)
{
    // An unknown serial or a value outside entries gives -1, which ChooseEntry ignores.
    CListItem* item = list.ItemOfSerial(msg.lParam);
    if (!item) return -1;
    const int32_t v = item->value;
    return v >= 0 && static_cast<size_t>(v) < entries.size() ? v : -1;
}

void CInstantFilterDlg::ChooseEntry(int index, bool open)
{
    if (index < 0 || static_cast<size_t>(index) >= entries.size()) return;
    Entry& e = *entries[static_cast<size_t>(index)];
    if (e.folder) {
        // FillList destroys the entry that e refers to, so nothing may use it after this call. A
        // folder opens on activation only; a mere selection does nothing.
        if (open) FillList(e.subFolder);
        return;
    }
    RerunPreview();
}

void CInstantFilterDlg::RunAlgorithm()
{
    // The selected scheme; with a folder or nothing selected (after opening
    // a folder) the scheme chosen before runs again.
    const int first = list.GetFirstSelected();
    CListItem* item = first >= 0 ? list.ItemAt(first) : nullptr;
    const Entry* e = nullptr;
    if (item && item->value >= 0 && static_cast<size_t>(item->value) < entries.size())
        e = entries[static_cast<size_t>(item->value)].get();
    // The scheme is copied because opening a folder can destroy the entry while the runner still
    // works with it.
    if (e && !e->folder) {
        // No run is outstanding here: the runner's scheme may change.
        workingScheme = e->scheme;
        workingScheme.folderFlag = 0;
        chosenPath = e->scheme.path;
        chosenName = e->scheme.name;
    } else if (chosenPath.empty()) {
        // Nothing has been chosen since the dialog opened, so a moved slider starts no run.
        return;
    }
    // Kept for WriteSchemeStep, which has to know the strength the run used and not where the
    // slider stands later.
    runStrength = Strength();
    runner.SetStrength(runStrength);
    runner.SetSkipResize(false);
    StartFilterRun(&runner, &workingScheme);
}

void CInstantFilterDlg::OnAlgorithmDone(int code, intptr_t result)
{
    // A scheme that turns or resizes the photo cannot stand in for the
    // layer's pixels: such a run fails like any other.
    if (result != 0 && !RunWasStopped() && resultImage.HasPixels() &&
        (resultImage.width != beforeImage.width || resultImage.height != beforeImage.height)) {
        // Must come before the base class sees the result: with the picture freed and a result of
        // 0 it treats the run as failed. A 400 x 300 layer that comes back as 300 x 400 ends here;
        // a stopped run is passed on untouched.
        resultImage.Free();
        result = 0;
    }
    CFilterDialog::OnAlgorithmDone(code, result);
}

int CInstantFilterDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    switch (msg.id) {
    case SPM_DIALOG_TIMER:
        // While an algorithm is busy nothing is rendered but pictures are still pending, so the
        // timer keeps ticking. The test of framePeriod makes the trace line appear once.
        if (!RenderNextThumbnail() && PendingPictures() == 0 && framePeriod != 0) {
            framePeriod = 0;
            trace::Write(traceline::InstantFilterPicturesDone());
        }
        return 1;
    case SPM_SLIDER_CHANGED:
        RerunPreview();
        return 1;
    case SPM_LIST_SELCHANGE:
    case SPM_LIST_ACTIVATE:
        // Only this dialog's own list is handled here; the same messages from another sender go to
        // the base class.
        if (msg.sender == &list) {
            ChooseEntry(EntryOfMessage(msg), msg.id == SPM_LIST_ACTIVATE);
            return 1;
        }
        break;
    default:
        break;
    }
    return CFilterDialog::OnSpriteMessage(msg);
}

void CInstantFilterDlg::WriteSchemeStep()
{
    if (!historyEnabled || !history || chosenPath.empty()) return;
    // The step's data holds the path but no strength, so a run below 100 is recorded by name only,
    // without step id or block.
    const bool replayable = Replayable() && runStrength >= 100;
    const std::vector<uint8_t> block = WriteSchemePath(chosenPath);
    if (!history->AddStep(kStepLayer, -1, chosenName, replayable ? 1 : 0, replayable ? STEP_SCHEME : 0,
                          replayable ? block.data() : nullptr, replayable ? block.size() : 0))
        return;
    // The step is named by the scheme itself, never looked up as a text key.
    if (history->current >= 0 && static_cast<size_t>(history->current) < history->steps.size()) {
        HistoryStep& step = history->steps[static_cast<size_t>(history->current)];
        step.nameKey.clear();
        CopyStringTruncated(step.name, 32, chosenName);
        if (trace::On())
            trace::Write(traceline::InstantFilterStep(ToUtf8(std::u16string(step.name, BoundedLength(step.name, 32))),
                                                      replayable, step.stepId, step.paramLength));
    }
}

void CInstantFilterDlg::OnOK()
{
    if (chosenPath.empty()) return;  // nothing chosen: the dialog stays open
    CFilterDialog::OnOK();
    // Runs after the base class, whose outcome decides: only an accepted dialog with a changed
    // layer writes a step.
    if (result == 1 && layerChanged) WriteSchemeStep();
}

int RunInstantFilterDialog()
{
    CInstantFilterDlg dialog;
    // -1 tells the caller that the dialog could not be created, as distinct from what DoModal
    // returns.
    if (!dialog.Create(CInstantFilterDlg::kTemplateId)) return -1;
    return dialog.DoModal();
}
