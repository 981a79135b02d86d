/*
 * Gathers files and output settings in a dialog, then processes the whole list as one job while
 * the dialog keeps painting and can still take a cancel. OnOK stores the controls' values, builds
 * run_ from them, sizes the shared status and thumbnail arrays and starts job_. BatchRunJob::Run
 * hooks callbacks into that run, which pass progress back through atomics and, for the pictures,
 * through thumbs_ under thumbLock_. DrawProgress and RefillFileList turn that state into the strip
 * and the row icons. OnAlgorithmDone takes the result, drops the run and closes the dialog, so the
 * arrays must be ready before running_ turns true and run_ must live until the report is made.
 */
#include "output/batch/CBatchDlg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "algorithms/schemes/SchemeFolders.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "core/kernels/ImageResample.h"
#include "output/batch/BatchLaunch.h"
#include "output/batch/SchemePlaces.h"
#include "platform/system/WideString.h"
#include "ui/controls/CSButton.h"
#include "ui/controls/CSEditSprite.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/dialogs/FileRequest.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/skin/UITextOr.h"
#include "ui/views/CSTree.h"
#include "ui/window/window/CRenderWindow.h"
#include "platform/system/Trace.h"

namespace fs = std::filesystem;

namespace {

void TraceLine(const std::string& line) { trace::Write(line); }

// The icon list's images: add, remove, the five menu marks (tick, arrow,
// bullet, copy, paste), then the close cross.  A file at work shows the
// arrow, a finished one the tick, a failed one the cross.
enum : int { kIconAdd = 0, kIconRemove = 1, kIconDone = 2, kIconWorking = 3, kIconFailed = 7 };

// A status without a mark of its own gives -1, an index no image in the list has.
int IconOfStatus(int32_t status)
{
    switch (status) {
    case BatchFileRecord::kWorking: return kIconWorking;
    case BatchFileRecord::kDone: return kIconDone;
    case BatchFileRecord::kFailed: return kIconFailed;
    default: return -1;
    }
}

// Lengths are UTF-16 units. With cutFrom 63 and keep 61, a name of 62 units stays whole, and one
// of 63 or more becomes 61 units plus the two dots, so no result is longer than 63.
std::u16string CutName(std::u16string text, size_t cutFrom, size_t keep)
{
    if (text.size() >= cutFrom) text = text.substr(0, keep) + u"..";
    return text;
}

}  // namespace

// Runs on the algorithm thread. Whatever the callbacks hand to the dialog goes through atomics or,
// in ThumbnailOf, through a locked array, because painting reads it at the same time.
int BatchRunJob::Run()
{
    CBatchDlg& d = dialog_;
    BatchRun& run = *d.run_;
    const size_t count = d.files.size();
    auto report = [this, &d, count](size_t index, int32_t stage) {
        d.runIndex_ = index;
        d.stage_ = stage;
        d.progressChanged = 1;
        // The share of the whole list: each file one hundredth of its part.
        const int64_t overall = int64_t(index) * 100 + stage;
        // With 4 files, index 1 at stage 50 gives 150 / 4 = 37. The last file at stage 100 would
        // give 400 / 4 = 100 and is held at 99; an empty list reports 0 instead of dividing by
        // zero.
        SetProgress(count ? static_cast<int32_t>(std::min<int64_t>(overall / int64_t(count), 99)) : 0);
    };
    run.cancelRequested = [&d] { return d.cancelRequested_.load(); };
    run.stage = [&d, report](size_t index, int32_t stage) {
        // Stage 0 marks the start of a file. The index is held against runCount_ because that is
        // the length shownStatus_ was allocated with.
        if (stage == 0 && index < d.runCount_) {
            d.shownStatus_[index] = BatchFileRecord::kWorking;
            // Set after the status itself, so a reader that sees the flag also finds the new
            // value.
            d.statusChanged_ = true;
        }
        report(index, stage);
    };
    run.loaded = [&d](size_t index, const PixelBuffer16& image) { d.ThumbnailOf(index, image); };
    // Called when a file is over: its final status is copied from the record into the atomic
    // array, where the list can read it while the run goes on.
    run.progress = [&d, report](size_t index, int32_t) {
        if (index < d.runCount_) {
            d.shownStatus_[index] = d.files[index].status;
            d.statusChanged_ = true;
        }
        // A finished file counts for its full hundredth parts whatever its outcome, so a failed
        // one does not hold the percentage back.
        report(index, 100);
    };
    run.Run();
    // The callbacks hold references to the dialog and to this job, while the run object itself
    // lives on until OnAlgorithmDone has read its result; they are dropped as soon as they have no
    // more use.
    run.cancelRequested = nullptr;
    run.stage = nullptr;
    run.loaded = nullptr;
    run.progress = nullptr;
    return 1;
}

CBatchDlg::CBatchDlg()
{
    files.reserve(32);
    // Gives RunSettings usable JPEG values even before OnInitDialog has loaded and chosen a
    // preset.
    jpeg = DefaultPreset().settings;
}

CBatchDlg::~CBatchDlg()
{
    if (running_) {
        // The window went away while the run goes: it ends after the file
        // in hand, before anything of the dialog goes.
        cancelRequested_ = true;
        // The cancel flag has to be set before this wait, or it would last for the whole remaining
        // list.
        GetAlgorithmThread().WaitWhileBusy();
        ListenToAlgorithm(false);
    }
    // Virtual calls in a destructor do not reach derived classes; the qualified name makes that
    // plain.
    CBatchDlg::Release(1);
}

void CBatchDlg::Release(int flag)
{
    menu.Release(flag);
    CAlgorithmDialog::Release(flag);
}

// The text is logged first in either case. With the say hook set no box opens and the icon is not
// used.
void CBatchDlg::Say(const std::u16string& text, int icon)
{
    Log("batch: message " + ToUtf8(text));
    if (say) say(text);
    else ShowMessageBox(text.c_str(), icon, kMessageButtonsOK);
}

void CBatchDlg::Log(const std::string& line)
{
    if (log) log(line);
    else TraceLine(line);
}

// Senders are matched by serial. A serial of 0 never matches, so a message without a sender cannot
// be taken for one from a control whose serial is still 0.
bool CBatchDlg::IsFrom(const SpriteMessage& msg, int controlId)
{
    const CDialogControl* c = GetDlgItem(controlId);
    return c && msg.senderSerial != 0 && msg.senderSerial == c->serial;
}

JpegPreset CBatchDlg::DefaultPreset()
{
    JpegPreset p;
    // Cut so that one of the kNameUnits units stays free.
    p.SetName(UITextOr(u"Defaultjpgpreset", u"Default").substr(0, JpegPreset::kNameUnits - 1));
    JpegSaveSettings& s = p.settings;
    s.kind = 2;
    s.quality = 95;
    s.highQualityChroma = 1;
    s.exifPolicy = 2;
    s.adaptiveQuantisation = 0;
    s.optimiseMore = 0;
    s.blur = 0;
    s.sizeMode = 0;
    s.imageSize = 0;
    s.sizePolicy = 0;
    s.targetKB = 0;
    s.operation = JPEG_OP_WRITE;
    return p;
}

std::u16string CBatchDlg::DisplayName(std::u16string_view path)
{
    return BatchFileRecord::DisplayNameOf(path);
}

// Copies the preset's settings into jpeg, which is what RunSettings reads; an index out of range
// leaves the present choice as it was.
void CBatchDlg::SelectPreset(size_t index)
{
    if (index >= presets.presets.size()) return;
    currentPreset = index;
    jpeg = presets.presets[index].settings;
}

// A 0 from here means that the base dialog, the menu, the icons or the panel could not be set up.
// The file list and the strip are optional, and their users check for them.
int CBatchDlg::OnInitDialog()
{
    if (!CAlgorithmDialog::OnInitDialog()) return 0;
    // Binding only ties a member to its control. The values reach the controls with UpdateData(0)
    // at the end and come back with UpdateData(1), in OnOK and when the source folder box is
    // toggled.
    BindValue(kOverwriteCheck, &overwriteSources, DataBinding::kUnsigned, 0, 0);
    BindValue(kKeepNameCheck, &keepSourceName, DataBinding::kUnsigned, 0, 0);
    BindValue(kNumberCheck, &numbering, DataBinding::kUnsigned, 0, 0);
    BindValue(kSourceFolderCheck, &useSourceFolder, DataBinding::kUnsigned, 0, 0);
    BindValue(kFolderEdit, &outputFolder);
    BindValue(kExtraEdit, &extraText);
    // The same limit to which ChooseOutputFolder cuts a chosen path, so typed and chosen folders
    // obey one length.
    if (auto* edit = dynamic_cast<CSEditSprite*>(GetDlgItem(kFolderEdit))) edit->maxLength = kFolderUnits;
    if (auto* edit = dynamic_cast<CSEditSprite*>(GetDlgItem(kExtraEdit))) edit->maxLength = kExtraUnits;
    if (!window || !menu.EnsureCreated(window, CSMenu::kDefaultZ)) return 0;
    menu.id = kMenuId;
    for (int id : {kFormatButton, kPresetButton, kNamingButton, kSchemeButton})
        if (auto* button = dynamic_cast<CSButton*>(GetDlgItem(id))) button->dropDownMark = 1;

    // The user's presets, then the default one, which is chosen unless the
    // stored name says otherwise.
    presets.Load();
    presets.Add(DefaultPreset());
    size_t chosen = presets.presets.size() - 1;
    // The default preset is last and is left out of the search: with three user presets chosen
    // starts at 3 and only 0 to 2 are compared. The loop does not stop at a match, so of several
    // equal names the last one wins.
    for (size_t i = 0; !presetName.empty() && i + 1 < presets.presets.size(); ++i)
        if (presets.presets[i].Name() == presetName) chosen = i;
    SelectPreset(chosen);

    const CUIPainter& painter = UIResource().Painter();
    // The icon constants are positions in this list, so the order of the appends matters. The
    // count is checked before the cross goes in: if the mark strip held more or fewer images, the
    // cross would not land at kIconFailed.
    if (!icons_.AppendStrip(painter.GetBasicPath(u"add.png"), 12) || !icons_.AppendFile(painter.GetBasicPath(u"sub.png")) ||
        !icons_.AppendStrip(painter.GetBasicPath(u"menuicon.png"), 16) ||
        icons_.Count() != kIconFailed || !icons_.AppendFile(painter.GetBasicPath(u"close.png")))
        return 0;

    // The template control only reserves the space: the panel is created over its rectangle, then
    // the control is hidden.
    CDialogControl* place = GetDlgItem(kPanelPlace);
    if (!place || !panel_.Create(this, window, kPanelId, 2, place->GetRect())) return 0;
    AddChild(&panel_);
    place->Show(false);
    const std::u16string add = UITextOr(u"Addfile", u"Add files"), remove = UITextOr(u"DelFile", u"Remove");
    if (!panel_.AddItem(kAddItem, 1, nullptr, add.c_str(), icons_.Get(kIconAdd), 0, 0, 30, 30) ||
        !panel_.AddItem(kRemoveItem, 1, nullptr, remove.c_str(), icons_.Get(kIconRemove), 30, 0, 60, 30))
        return 0;

    // Here too only the rectangle is kept; DrawProgress paints straight into the back buffer at
    // that place.
    if (CDialogControl* strip = GetDlgItem(kStrip)) {
        progressRect = strip->GetRect();
        strip->Show(false);
    }
    // Null when the control is missing or of another class; RefillFileList and SelectedRow both
    // allow for that.
    list_ = dynamic_cast<CFlatSimpleList*>(GetDlgItem(kFileList));
    UpdateControls();
    RefillFileList();
    UpdateData(0);
    TraceLayout();
    return 1;
}

void CBatchDlg::TraceLayout()
{
    // Control centres from the dialog's top left corner, for the
    // end-to-end tests (where the window places the dialog is traced too).
    const SPoint origin = PointToWindow(SPoint{0, 0});
    // A missing control is traced as -1,-1, so the line keeps its fields.
    auto centre = [&origin](CSprite* s) {
        if (!s) return std::string("-1,-1");
        const SPoint p = s->PointToWindow(SPoint{s->Width() / 2, s->Height() / 2});
        return std::to_string(p.x - origin.x) + "," + std::to_string(p.y - origin.y);
    };
    Log("batch: go=" + centre(GetDlgItem(1)));
    Log("batch: controls scheme=" + centre(GetDlgItem(kSchemeButton)) + " format=" + centre(GetDlgItem(kFormatButton)) +
        " folder=" + centre(GetDlgItem(kFolderEdit)) + " browse=" + centre(GetDlgItem(kBrowseButton)) +
        " strip=" + std::to_string(progressRect.left) + "," + std::to_string(progressRect.top) + "," +
        std::to_string(progressRect.right) + "," + std::to_string(progressRect.bottom));
}

// With fade a disabled control is also drawn at opacity 100 of 255. Without it the opacity is left
// alone and only the enabled flag changes.
void CBatchDlg::SetEnabled(int controlId, bool enabled, bool fade)
{
    CDialogControl* c = GetDlgItem(controlId);
    if (!c) return;
    c->enabled = enabled ? 1 : 0;
    if (fade) c->opacity = enabled ? 255 : 100;
    c->wholeDirty = 1;
    c->InvalidateAll();
}

// Works everything out afresh from the members and running_, so it can be called after any change
// and in any order. Code that changes one of those values must call it, or captions and enabled
// states go stale.
void CBatchDlg::UpdateControls()
{
    const bool idle = !running_;
    auto caption = [this](int id, const std::u16string& text) {
        if (auto* button = dynamic_cast<CSButton*>(GetDlgItem(id))) button->SetCaption(text.c_str());
    };
    static const char16_t* const kFormatKeys[] = {u"fmtJpg", u"fmtBmp", u"fmtPng"};
    // The clamp keeps a format outside 0 to 2 from reading past the key table. The key itself
    // serves as the text when no translation is found.
    caption(kFormatButton, UITextOr(kFormatKeys[std::clamp(format, 0, 2)], kFormatKeys[std::clamp(format, 0, 2)]));
    caption(kNamingButton, namingPosition == kPrefix ? UITextOr(u"AsPrefix", u"as prefix")
                                                     : UITextOr(u"AsSubfix", u"as suffix"));
    caption(kSchemeButton, scheme ? CutName(scheme->name, 63, 61) : UITextOr(u"Noscheme", u"No scheme"));
    if (currentPreset < presets.presets.size()) caption(kPresetButton, presets.presets[currentPreset].Name());
    SetEnabled(kFormatButton, idle, true);
    SetEnabled(kNamingButton, idle, true);
    SetEnabled(kSchemeButton, idle, true);
    // Presets hold JPEG settings only, so the button is of use for that format alone.
    SetEnabled(kPresetButton, idle && format == kJpeg, true);
    // The tips say nothing while a run goes: drawn disabled then too.
    SetEnabled(kSchemeTip, idle, true);
    SetEnabled(kPresetTip, idle, true);
    // A typed folder has no effect when the results go beside their sources.
    SetEnabled(kFolderEdit, idle && !useSourceFolder, false);
    SetEnabled(kBrowseButton, idle && !useSourceFolder, true);
    for (int id : {kOverwriteCheck, kSourceFolderCheck, kKeepNameCheck, kNumberCheck, kExtraEdit})
        SetEnabled(id, idle, false);
    // Control 1 is the Go button; with an empty list OnOK would return at once.
    SetEnabled(1, idle && !files.empty(), false);
    SetEnabled(kDropScheme, idle && scheme != nullptr, true);
    bool changed = false;
    // Touches the panel only when an item's state really differs, so that the redraw below happens
    // once for both items and not at all when nothing changed.
    auto item = [this, &changed](int id, bool enable) {
        PanelItem* it = panel_.FindItem(id);
        if (!it || (it->enabled != 0) == enable) return;
        panel_.EnableItem(id, enable);
        changed = true;
    };
    item(kRemoveItem, idle && SelectedRow() >= 0);
    item(kAddItem, idle);
    if (changed) {
        panel_.wholeDirty = 1;
        panel_.InvalidateAll();
    }
}

// Row numbers serve as indexes into files, so a row past the end of the list counts as no
// selection.
int CBatchDlg::SelectedRow()
{
    const int row = list_ ? list_->SelectedItemIndex() : -1;
    return row >= 0 && static_cast<size_t>(row) < files.size() ? row : -1;
}

// The rows are rebuilt in the order of files, which keeps row and record index the same.
// RemoveSelectedFile depends on this.
int CBatchDlg::RefillFileList()
{
    if (!list_) return static_cast<int>(files.size());
    list_->DeleteAllItems();
    // While shownStatus_ exists, statuses come from its atomic copies and not from the records,
    // which the run is writing on another thread. Without it shown is 0 and every row reads its
    // record.
    const size_t shown = shownStatus_ ? runCount_.load() : 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const int32_t status = i < shown ? shownStatus_[i].load() : files[i].status;
        list_->AddItem(files[i].name, icons_.Get(IconOfStatus(status)));
    }
    list_->RebuildRows();
    list_->wholeDirty = 1;
    list_->InvalidateAll();
    return static_cast<int>(files.size());
}

void CBatchDlg::AddFiles()
{
    if (running_) return;
    FileRequest request;
    request.mode = kFileOpenSeveral;
    request.filter = std::u16string(UIText(u"AllSupportFile"));
    request.rememberKey = u"Batch";
    const FileAnswer answer = ChooseFiles(request);
    size_t added = 0;
    // An unanswered chooser gives an empty list here, so the refill and the log line below still
    // happen, with 0 added. Since each new record goes straight into files, the check also catches
    // a path that occurs twice in one answer.
    for (const std::u16string& path : answer.Chosen() ? answer.paths : std::vector<std::u16string>{}) {
        // Names differing in letter case are different files here.
        if (std::any_of(files.begin(), files.end(), [&path](const BatchFileRecord& r) { return r.path == path; }))
            continue;
        BatchFileRecord record;
        record.name = DisplayName(path);
        record.path = path;
        files.push_back(std::move(record));
        ++added;
    }
    RefillFileList();
    UpdateControls();
    Log("batch: " + std::to_string(added) + " files added, " + std::to_string(files.size()) + " listed");
}

void CBatchDlg::RemoveSelectedFile()
{
    const int row = SelectedRow();
    // Erasing moves the later records down by one, which would put the run's indexes on the wrong
    // files, so nothing is removed while it goes.
    if (running_ || row < 0) return;
    files.erase(files.begin() + row);
    RefillFileList();
    UpdateControls();
    Log("batch: file " + std::to_string(row) + " removed, " + std::to_string(files.size()) + " listed");
}

void CBatchDlg::ShowFormatMenu()
{
    CDialogControl* button = GetDlgItem(kFormatButton);
    if (!window || !button || !menu.serial) return;
    // One menu object serves three buttons, so the entries of the last one shown must go before
    // new ones are added.
    menu.Release(0);
    menu.AddItem(u"fmtJpg", kMenuJpeg, UITextOr(u"fmtJpg", u"JPEG").c_str(), nullptr);
    menu.AddItem(u"fmtBmp", kMenuBmp, UITextOr(u"fmtBmp", u"BMP").c_str(), nullptr);
    menu.AddItem(u"fmtPng", kMenuPng, UITextOr(u"fmtPng", u"PNG").c_str(), nullptr);
    const Rect r = button->RectToWindow(Rect(0, 0, button->Width(), button->Height()));
    window->PopupMenu(&menu, true, true, this, r.right, r.top);
    const Rect m = menu.GetRect();
    const MenuItem* first = menu.Item(0);
    Log("batch: format menu: left=" + std::to_string(m.left) + " top=" + std::to_string(m.top) + " right=" +
        std::to_string(m.right) + " bottom=" + std::to_string(m.bottom) + " first=" +
        std::to_string(first ? first->targetY : -1));
}

void CBatchDlg::ShowNamingMenu()
{
    CDialogControl* button = GetDlgItem(kNamingButton);
    if (!window || !button || !menu.serial) return;
    menu.Release(0);
    menu.AddItem(u"AsSubfix", kMenuSuffix, UITextOr(u"AsSubfix", u"as suffix").c_str(), nullptr);
    menu.AddItem(u"AsPrefix", kMenuPrefix, UITextOr(u"AsPrefix", u"as prefix").c_str(), nullptr);
    const Rect r = button->RectToWindow(Rect(0, 0, button->Width(), button->Height()));
    window->PopupMenu(&menu, true, true, this, r.right, r.top);
}

void CBatchDlg::ShowPresetMenu()
{
    CDialogControl* button = GetDlgItem(kPresetButton);
    if (!window || !button || !menu.serial) return;
    menu.Release(0);
    for (size_t i = 0; i < presets.presets.size(); ++i) {
        // The key is built from the index because two presets may bear the same name. The command
        // carries the index too: preset 2 sends 602.
        const std::u16string key = u"preset" + FromUtf8(std::to_string(i));
        menu.AddItem(key.c_str(), kMenuPreset + static_cast<int32_t>(i),
                     CutName(presets.presets[i].Name(), 63, 61).c_str(), nullptr);
    }
    const Rect r = button->RectToWindow(Rect(0, 0, button->Width(), button->Height()));
    window->PopupMenu(&menu, true, true, this, r.right, r.top);
}

void CBatchDlg::ChooseScheme()
{
    FileRequest request;
    request.mode = kFileOpenOne;
    request.title = u"dlgScheme";
    // The user's own folder first when it holds schemes (a scheme just made
    // from the history is there), else the shipped one.
    const std::vector<SchemeEntry> listed = SchemeFolders::List();
    const bool userHasSchemes =
        std::any_of(listed.begin(), listed.end(), [](const SchemeEntry& e) { return e.inUserFolder; });
    const std::string start = userHasSchemes ? SchemeFolders::UserFolder() : SchemeFolders::ShippedFolder();
    // The start path ends in a pattern, so it names both the folder and the kind of file to show.
    if (!start.empty()) request.initialPath = FromUtf8(start) + u"/*.bvscm";
    request.defaultExtension = u"bvscm";
    request.filter = u"*.bvscm|*.bvscm||";
    FileAnswer answer;
    {
        // Lives in its own block so that it is gone as soon as the chooser returns.
        SchemePlaces places;
        answer = ChooseFiles(request);
    }
    // Leaving the chooser without an answer keeps the scheme chosen before; past this point the
    // old one is given up, even if the new file fails to load.
    if (!answer.Chosen()) return;
    scheme = std::make_unique<BatchScheme>();
    schemePath.clear();
    if (!scheme->Load(ToUtf8(answer.paths.front()))) {
        scheme.reset();
        Say(UITextOr(u"FailedToLoadScheme", u"The scheme could not be read."), kMessageIconError);
    } else {
        schemePath = answer.paths.front();
        // A scheme without a name takes that of its file: Warm.bvscm becomes Warm.
        if (scheme->name.empty()) scheme->name = FromUtf8(fs::path(ToUtf8(schemePath)).stem().string());
        Log("batch: scheme " + ToUtf8(scheme->name) + " with " + std::to_string(scheme->steps.size()) + " steps");
    }
    UpdateControls();
}

void CBatchDlg::ChooseOutputFolder()
{
    FileRequest request;
    request.mode = kFileChooseFolder;
    request.title = u"SelectFolder";
    // The folder stored by the last exchange, not unsaved typing.
    request.initialPath = outputFolder;
    const FileAnswer answer = ChooseFiles(request);
    if (!answer.Chosen()) return;
    // Member and edit get the same cut text, so the next UpdateData(1) reads back what is stored
    // here.
    outputFolder = answer.paths.front().substr(0, kFolderUnits);
    // Only the folder's edit: what is typed elsewhere stays.
    if (CDialogControl* edit = GetDlgItem(kFolderEdit)) edit->SetValueText(outputFolder);
    Log("batch: output folder " + ToUtf8(outputFolder));
}

BatchSettings CBatchDlg::RunSettings() const
{
    BatchSettings s;
    // Any value other than BMP or PNG is taken as JPEG.
    s.format = format == kBmp ? kBatchBmp : format == kPng ? kBatchPng : kBatchJpeg;
    s.jpeg = jpeg;
    s.overwriteSources = overwriteSources != 0;
    s.useSourceFolder = useSourceFolder != 0;
    s.folder = outputFolder;
    // Parts joined with dots: [text.]name[.001][.text].ext
    s.separator = u".";
    // The extra text goes to one side only; the other part stays empty.
    if (namingPosition == kPrefix) s.prefix = extraText;
    else s.suffix = extraText;
    // With both boxes off the name is kept all the same, since nothing else would tell the results
    // of different files apart. It is left out only when numbering is on and keeping is off.
    s.keepName = keepSourceName != 0 || numbering == 0;
    s.numbered = numbering != 0;
    s.firstNumber = 1;
    s.digits = 3;
    // Borrowed, not owned: the dialog's scheme must stay in place until the run is over.
    // OnSpriteMessage helps by passing over the scheme buttons while running_ is set.
    s.scheme = scheme.get();
    return s;
}

void CBatchDlg::OnOK()
{
    if (running_ || files.empty()) return;
    // Must come before the checks and RunSettings, which would otherwise see the old values
    // instead of what was just typed.
    CDialogSprite::UpdateData(1);
    if (!overwriteSources && !useSourceFolder && outputFolder.empty()) {
        Say(UITextOr(u"batNoFolder", u"Choose the output folder."), kMessageIconInfo);
        return;
    }
    // Built before the question because the run works out the destinations that the question is
    // about.
    run_ = std::make_unique<BatchRun>(files, RunSettings());
    bool replace = false;
    if (run_->AnyDestinationExists()) {
        // Asked once for the whole run; No leaves the dialog as it was.
        const std::u16string text = UITextOr(u"Askoverwrite", u"The file already exists. Replace it?");
        Log("batch: question Askoverwrite");
        replace = ask ? ask(text)
                      : ShowMessageBox(text.c_str(), kMessageIconQuestion, kMessageButtonsYesNo) == kMessageYes;
        if (!replace) {
            run_.reset();
            return;
        }
    }
    // The answer is fixed here, so the algorithm thread never has to open a window. If nothing
    // existed and nothing was asked, it is false.
    run_->askOverwrite = [replace] { return replace; };
    const size_t count = files.size();
    runCount_ = count;
    shownStatus_ = std::make_unique<std::atomic<int32_t>[]>(count);
    // Starts from the records' present statuses, so the icons do not change until a file is taken
    // up.
    for (size_t i = 0; i < count; ++i) shownStatus_[i] = files[i].status;
    {
        std::lock_guard<std::mutex> g(thumbLock_);
        thumbs_.clear();
        // Sized for the whole list now, so that ThumbnailOf only fills places and never grows the
        // array.
        thumbs_.resize(count);
    }
    // Leaves 5 units free above and below the pictures, in pixels of the back buffer: a strip 60
    // units high at density 2 gives (60 - 10) * 2 = 100.
    thumbHeight_ = std::max(1, (progressRect.Height() - 10) * std::max(1, int(density)));
    runIndex_ = 0;
    stage_ = 0;
    cancelRequested_ = false;
    written = 0;
    cancelled = false;
    report.clear();
    // Set once the arrays and counters are ready, because DrawProgress starts to use them as soon
    // as it sees this.
    running_ = true;
    UpdateControls();
    progressChanged = 1;
    Log("batch: run of " + std::to_string(count) + " files" + (scheme ? " with " + ToUtf8(scheme->name) : ""));
    // Listening begins before the start, so that even a very short job is heard when it ends.
    ListenToAlgorithm(true);
    if (!StartAlgorithm(&job_, nullptr, nullptr, nullptr, 1)) {
        running_ = false;
        run_.reset();
        UpdateControls();
    }
}

// While a run goes this only leaves a request behind; the dialog itself is closed by
// OnAlgorithmDone.
void CBatchDlg::OnCancel()
{
    if (running_) {
        cancelRequested_ = true;
        Log("batch: cancel asked");
        return;
    }
    CAlgorithmDialog::OnCancel();
}

void CBatchDlg::OnAlgorithmDone(int code, intptr_t)
{
    // run_ is reset further down, so a second notice for the same run ends here.
    if (code != 1 || !run_) return;
    running_ = false;
    cancelled = run_->WasCancelled();
    written = 0;
    for (const BatchFileRecord& r : files) written += r.status == BatchFileRecord::kDone ? 1 : 0;
    // Made while run_ still exists, since the text is drawn from it.
    report = BatchReportText(*run_);
    // With the copies gone, the refill below shows the final statuses from the records.
    shownStatus_.reset();
    runCount_ = 0;
    RefillFileList();
    progressChanged = 1;
    const std::u16string folder = useSourceFolder || overwriteSources ? u"the source folders" : outputFolder;
    Log("batch run: " + std::to_string(written) + " of " + std::to_string(files.size()) + " written into " +
        ToUtf8(folder) + (cancelled ? " (cancelled)" : ""));
    if (!report.empty()) Say(report, kMessageIconWarning);
    run_.reset();
    // The base versions are called by name: this class's own OnOK would start another run instead
    // of closing.
    if (cancelled) {
        CAlgorithmDialog::OnCancel();
    } else {
        CAlgorithmDialog::OnOK();
    }
}

// Called on the algorithm thread. An image that gives no usable picture just leaves its place in
// thumbs_ empty, and DrawProgress passes over it.
void CBatchDlg::ThumbnailOf(size_t index, const PixelBuffer16& image)
{
    if (!image.HasPixels() || image.width <= 0 || image.height <= 0) return;
    const int h = thumbHeight_;
    // The height is fixed and the width follows the proportions: 6000 x 4000 at height 50 gives
    // 75. The product is taken in 64 bits, and a very narrow image can come out at 0 and gets no
    // picture.
    const int w = static_cast<int>(int64_t(h) * image.width / image.height);
    if (w <= 0) return;
    // A reduced copy first (every step-th pixel): the photo may be large.
    const int step = std::max(1, std::min(image.width / w, image.height / h) / 2);
    PixelBuffer16 reduced;
    PixelBuffer8 small, thumb;
    // Rounded up, so a partial last step still gives a pixel: width 4001 at step 40 makes 101
    // columns, the last read at x = 4000, which is still inside.
    if (!reduced.Create((image.width + step - 1) / step, (image.height + step - 1) / step)) return;
    for (int y = 0; y < reduced.height; ++y) {
        const uint16_t* src = image.Row(y * step);
        uint16_t* dst = reduced.Row(y);
        // A pixel is four 16-bit channels, hence 4 in the offset and 8 bytes in the copy.
        for (int x = 0; x < reduced.width; ++x, dst += 4) std::memcpy(dst, src + size_t(x) * step * 4, 8);
    }
    if (!reduced.ConvertTo8(&small)) return;
    if (!ResizeImage8(small, thumb, w, h, 3)) return;
    // Locked only for the hand-over, so painting never waits for the scaling.
    std::lock_guard<std::mutex> g(thumbLock_);
    if (index < thumbs_.size()) thumbs_[index] = std::move(thumb);
}

// Coordinates are back buffer pixels, with d pixels to a unit.
void CBatchDlg::PaintPercent(int percent, int right, int top, int height, int d)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02d", std::clamp(percent, 0, 100));
    // The whole figure, digits and sign, fits inside the strip with a
    // margin: its right end stands kPercentMargin units in from the strip's.
    const int digitCount = static_cast<int>(std::strlen(text));
    // For right = 400 and d = 1, two digits start at 400 - (40 + 32 + 8) = 320 and three at 300.
    const int x0 = right - (digitCount * 20 + kPercentSignWidth + kPercentMargin) * d;
    const int y0 = top + (height - 27 * d) / 2;
    const ImageList& digits = UIResource().Painter().Shared(d).digitStrip;
    constexpr uint8_t kGrey = 0xE6;
    // Mixes the grey into the three colour bytes by coverage a and leaves the fourth byte alone.
    // Each pixel is clipped to the buffer and to the strip's top, right and bottom, so the callers
    // may run past those edges.
    auto blend = [this, right, top, height](int x, int y, int a) {
        if (x < 0 || y < top || x >= std::min(backBuffer.width, right) || y >= std::min(backBuffer.height, top + height) ||
            a <= 0)
            return;
        uint8_t* p = backBuffer.At(x, y);
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((kGrey * a + p[c] * (255 - a)) / 255);
    };
    int x = x0;
    for (const char* c = text; *c; ++c, x += 20 * d) {
        const PixelBuffer8* frame = digits.Get(*c - '0');
        if (!frame || !frame->pixels) continue;
        // Only the digit image's alpha is used, as a mask for the grey. A missing image leaves a
        // gap, but x still moves on, so the other digits keep their places.
        for (int yy = 0; yy < frame->height; ++yy)
            for (int xx = 0; xx < frame->width; ++xx) blend(x + xx, y0 + yy, frame->At(xx, yy)[3]);
    }
    // The percent sign after the digits: two small squares and a slanted bar
    // (px + 43 .. px + 71, its thickness included).
    const int px = x0 + (digitCount - 2) * 20 * d;
    for (int yy = 0; yy < 4 * d; ++yy)
        for (int xx = 0; xx < 4 * d; ++xx) {
            blend(px + 45 * d + xx, y0 + 2 * d + yy, 255);
            blend(px + 65 * d + xx, y0 + 22 * d + yy, 255);
        }
    const double ax = px + 45.0 * d, ay = y0 + 26.0 * d, bx = px + 69.0 * d, by = y0 + 2.0 * d;
    const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy, half = 2.0 * d;
    for (int y = static_cast<int>(by - half) - 1; y <= static_cast<int>(ay + half) + 1; ++y)
        for (int xx = static_cast<int>(ax - half) - 1; xx <= static_cast<int>(bx + half) + 1; ++xx) {
            // t is the nearest point on the bar's centre line, clamped to its two ends, which
            // rounds them off.
            const double t = std::clamp(((xx + 0.5 - ax) * dx + (y + 0.5 - ay) * dy) / len2, 0.0, 1.0);
            const double ex = ax + t * dx - (xx + 0.5), ey = ay + t * dy - (y + 0.5);
            // Coverage falls from full to none across one pixel at the edge. At d = 1 the half
            // width is 2, so a distance of 1.5 gives 1, 2 gives 0.5 and 2.5 gives 0.
            const double cover = std::clamp(half + 0.5 - std::sqrt(ex * ex + ey * ey), 0.0, 1.0);
            blend(xx, y, static_cast<int>(cover * 255));
        }
}

void CBatchDlg::PaintFigure(int percent)
{
    if (progressRect.IsEmpty() || !backBuffer.pixels) return;
    const int d = std::max(1, int(density));
    const int top = progressRect.top * d, right = progressRect.right * d, bottom = progressRect.bottom * d;
    // A strip that does not fit the back buffer is not painted at all.
    if (right > backBuffer.width || bottom > backBuffer.height) return;
    PaintPercent(percent, right, top, bottom - top, d);
}

void CBatchDlg::DrawProgress()
{
    // Cleared before the state is read, so a change that comes in during the drawing sets it again
    // and gets its own redraw.
    progressChanged = 0;
    if (progressRect.IsEmpty() || !backBuffer.pixels) return;
    const int d = std::max(1, int(density));
    const int left = progressRect.left * d, top = progressRect.top * d;
    const int right = progressRect.right * d, bottom = progressRect.bottom * d;
    if (right > backBuffer.width || bottom > backBuffer.height) return;
    // Wipes the last picture; when no run goes, the strip stays plain black.
    FillRect(backBuffer, left, top, right, bottom, 0x000000, 255);
    const size_t count = runCount_;
    if (running_ && count > 0) {
        const size_t current = std::min<size_t>(runIndex_, count - 1);
        const int stage = std::clamp(stage_.load(), 0, 100);
        int x = right;
        const int y = top + 5 * d;
        // Held through the loop, because the algorithm thread may put a new picture into thumbs_
        // at any moment.
        std::lock_guard<std::mutex> g(thumbLock_);
        // Goes from the current file back to the first, placing pictures from the right edge
        // leftwards until the strip is full. Testing k before lowering it lets the unsigned index
        // end at 0 without wrapping.
        for (size_t k = current + 1; k-- > 0 && x >= left;) {
            if (k >= thumbs_.size() || !thumbs_[k].pixels) continue;
            const PixelBuffer8& t = thumbs_[k];
            // The current file's picture slides in as its work goes on.
            x -= k == current ? t.width * stage / 100 : t.width;
            AlphaBlendImage(backBuffer, t, x, y, 0, 100, left, top, right, bottom);
            x -= 10 * d;
        }
        const int64_t overall = int64_t(runIndex_.load()) * 100 + stage;
        // The same share as in the job's report, but without the cap at 99: file 1 of 4 at stage
        // 50 gives 150 * 100 / 400 = 37.
        PaintFigure(static_cast<int>(overall * 100 / (int64_t(count) * 100)));
    }
    InvalidateRect(progressRect);
}

int CBatchDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    switch (msg.id) {
    case SPM_COMMAND:
        // During a run the buttons' commands are left to the base class, so the settings, scheme
        // and list in use do not change.
        if (running_) break;
        if (IsFrom(msg, kFormatButton)) ShowFormatMenu();
        else if (IsFrom(msg, kPresetButton)) ShowPresetMenu();
        else if (IsFrom(msg, kNamingButton)) ShowNamingMenu();
        else if (IsFrom(msg, kSchemeButton)) ChooseScheme();
        else if (IsFrom(msg, kBrowseButton)) ChooseOutputFolder();
        else if (IsFrom(msg, kPresetTip) || IsFrom(msg, kSchemeTip)) {
            const char16_t* key = IsFrom(msg, kPresetTip) ? u"jpgpresettip" : u"schemetip";
            Say(UITextOr(key, key), kMessageIconInfo);
        } else if (IsFrom(msg, kDropScheme)) {
            scheme.reset();
            schemePath.clear();
            UpdateControls();
            Log("batch: no scheme");
        } else break;
        return 1;
    // The remove item depends on the selection.
    case SPM_TREE_SELCHANGE: UpdateControls(); break;
    case SPM_MENU_COMMAND: {
        const int command = static_cast<int>(msg.wParam);
        // Commands are laid out so that subtracting the group's first gives the enum value: 402 -
        // 400 is kPng, 501 - 500 is kPrefix. The presets come last because their range has no
        // fixed end.
        if (command >= kMenuJpeg && command <= kMenuPng) format = command - kMenuJpeg;
        else if (command == kMenuSuffix || command == kMenuPrefix) namingPosition = command - kMenuSuffix;
        else if (command >= kMenuPreset && size_t(command - kMenuPreset) < presets.presets.size())
            SelectPreset(size_t(command - kMenuPreset));
        else break;
        UpdateControls();
        Log("batch: format " + std::to_string(format) + " naming " + std::to_string(namingPosition) + " preset " +
            std::to_string(currentPreset));
        return 1;
    }
    case SPM_PANEL_CLICK:
        if (msg.wParam == kAddItem) AddFiles();
        else if (msg.wParam == kRemoveItem) RemoveSelectedFile();
        else break;
        return 1;
    case SPM_CHECK_TOGGLE:
        // Only this box changes what other controls allow, so it is stored at once; the others can
        // wait for OnOK.
        if (msg.wParam == kSourceFolderCheck) {
            CDialogSprite::UpdateData(1);
            UpdateControls();
        }
        break;
    default:
        // The cast to unsigned makes a negative wParam fail the test as well. exchange clears the
        // flag before the refill, so a status that changes meanwhile raises it again and is shown
        // at the next progress message.
        if (msg.id == static_cast<int32_t>(SPM_PROGRESS) && static_cast<uintptr_t>(msg.wParam) < 1000 &&
            statusChanged_.exchange(false))
            RefillFileList();
        break;
    }
    return CAlgorithmDialog::OnSpriteMessage(msg);
}
