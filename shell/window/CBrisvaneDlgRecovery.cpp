// The main window's crash recovery: this run's status file kept current
// with the open editor pages, and the pages of a run that ended abruptly
// rebuilt at start.
#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/document/CBVDoc.h"
#include "core/document/CBVLayer.h"
#include "core/history/EditHistory.h"
#include "platform/files/FileSystem.h"
#include "platform/files/TempFolder.h"
#include "platform/system/WideString.h"
#include "shell/album/ApplicationData.h"
#include "shell/window/CBrisvaneDlg.h"
#include "shell/window/CrashStatusFile.h"
#include "ui/sprites/CMessageSprite.h"

CrashStatusFile& CBrisvaneDlg::StatusFile()
{
    if (!statusFile_) statusFile_ = std::make_unique<CrashStatusFile>();
    return *statusFile_;
}

void CBrisvaneDlg::WriteStatusFile()
{
    if (pluginMode || !editorPages || pagesKept_) return;
    std::vector<StatusPageRef> pages;
    const std::vector<CSTabPage*> editors = EditorPageList();
    for (CSTabPage* p : editors) {
        EditHistory* history = editorPages->History(p);
        // A page whose opening step is still being written is listed with
        // the step's length (known at once); the writing thread asks for a
        // rewrite when it ends, so a step that failed goes from the file.
        if (history) history->FinishPendingStepIfWritten();
        if (!history || history->SwapPath().empty() || history->steps.empty()) continue;
        // The page's saved masks and selection (no history step holds them)
        // in their own file.  A hidden page's document is out of memory: its
        // file stays as written before it went (the page writes it then).
        std::string masks;
        if (const CBVDoc* doc = editorPages->Document(p)) {
            SavedMasksFile& file = masksFiles_[p];
            if (editorPages->DocumentHeld(p) && !file.Update(*doc)) Log("saved masks of a page not written");
            masks = file.Path();
        }
        pages.push_back({history->SwapPath(), &history->steps, history->current, masks});
    }
    // Pages that closed take their masks file with them.
    std::erase_if(masksFiles_, [&](const auto& entry) {
        return std::find(editors.begin(), editors.end(), entry.first) == editors.end();
    });
    CrashStatusFile& file = StatusFile();
    if (!file.Write(pages)) Log("status file not written");
    statusFilePath = FromUtf8(file.Path());
}

void CBrisvaneDlg::StatusFileDue()
{
    if (mainTabFrame.serial) PostSpriteMessageToSerial(mainTabFrame.serial, SPM_STATUS_FILE_DUE, 0, 0);
}

int CBrisvaneDlg::RecoverFromStatusFile()
{
    if (pluginMode || !editorPages) return 0;
    // Our folder, and the fresh folders earlier runs had to take when ours
    // was open to others: a crash there left its pages there.
    std::vector<std::string> folders = {tempfolder::Path()};
    for (std::string& earlier : tempfolder::EarlierFreshFolders()) folders.push_back(std::move(earlier));
    std::vector<CrashStatusFile::LeftBehind> files;
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        for (CrashStatusFile::LeftBehind& file : StatusFile().ClaimLeftBehind(folder)) files.push_back(std::move(file));
    }
    if (files.empty()) return 0;
    Log("question: crashfound");
    const int answer = askQuestion ? askQuestion(u"crashfound") : 0;
    if (answer != IDYES) {
        Log("crash recovery declined");
        StatusFile().Decline(files);
        return 0;
    }
    int rebuilt = 0;
    std::vector<std::vector<StatusPage>> notRebuilt(files.size());
    for (size_t f = 0; f < files.size(); ++f) {
        const std::string folder = fsys::DirectoryOf(files[f].path);
        for (StatusPage& page : files[f].pages) {
            if (!CrashStatusFile::IsOwnSwapFile(page.swapPath, folder)) {
                Log("recovery: swap file refused: " + page.swapPath);
                continue;
            }
            if (RecoverPage(page)) {
                ++rebuilt;
            } else {
                Log("recovery: page not rebuilt from " + page.swapPath);
                notRebuilt[f].push_back(std::move(page));
            }
        }
    }
    // Pages that could not be rebuilt keep their swap files and stay named
    // for the next start: the swap file may be the only copy of that work.
    for (size_t f = files.size(); f-- > 0;)
        if (!notRebuilt[f].empty() && !CrashStatusFile::KeepForNextStart(files, f, notRebuilt[f]))
            Log("recovery: the pages not rebuilt could not be kept named");
    CrashStatusFile::Finish(files);
    Log("recovery: " + std::to_string(rebuilt) + " pages rebuilt");
    // At once, not only after the next step: a second crash keeps them too.
    if (rebuilt) WriteStatusFile();
    // What the ended runs left besides (their pages' tab-switch files, an
    // unfinished probe) is no one's any more; what a page not rebuilt still
    // needs stays named for the next start and is kept.
    const int removed = RemoveFilesLeftBehind(folders);
    if (removed) Log("recovery: " + std::to_string(removed) + " files left behind removed");
    return rebuilt;
}

int CBrisvaneDlg::RemoveFilesLeftBehind(const std::vector<std::string>& folders)
{
    // This run's pages' swap and masks files stay.
    std::set<std::string> keep;
    for (CSTabPage* p : EditorPageList())
        if (EditHistory* history = editorPages->History(p); history && !history->SwapPath().empty())
            keep.insert(history->SwapPath());
    for (const auto& [page, file] : masksFiles_)
        if (!file.Path().empty()) keep.insert(file.Path());
    int removed = 0;
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        std::set<std::string> kept = keep;
        for (const std::string& offered : CrashStatusFile::SwapFilesOnOffer(folder)) kept.insert(offered);
        removed += DeleteTempFilesLeftBehindIn(folder, kept);
    }
    return removed;
}

bool CBrisvaneDlg::RecoverPage(const StatusPage& page)
{
    // The state of the last step, rebuilt beside the page first: a damaged
    // swap file opens no page.
    // The page comes back as the user last saw it: at the step it showed
    // (steps undone after it stay to be redone), with its saved masks.
    const int last = static_cast<int>(page.steps.size()) - 1;
    const int shownStep = page.current >= 0 && page.current <= last ? page.current : last;
    CBVDoc document;
    {
        EditHistory replay;
        if (!replay.Attach(&document, page.swapPath, page.steps) || !replay.GoToStep(shownStep, 0)) return false;
    }
    if (!page.masksPath.empty()) {
        const std::string folder = fsys::DirectoryOf(page.swapPath);
        bool selection = false;
        const int masks = CrashStatusFile::IsOwnSwapFile(page.masksPath, folder)
                              ? SavedMasksFile::Restore(page.masksPath, document, &selection)
                              : 0;
        Log("recovery: " + std::to_string(masks) + " saved masks back" + (selection ? ", the selection back" : ""));
    }
    if (!OpenInEditor(std::u16string(document.Path()), kOpenRecovered, &document, 0)) return false;
    CSTabPage* shown = lastOpenedPage;
    EditHistory* history = shown ? editorPages->History(shown) : nullptr;
    CBVDoc* pageDoc = shown ? editorPages->Document(shown) : nullptr;
    if (!history || !pageDoc) return true;
    {
        // The steps name their layers by id: the page's copy keeps the
        // replayed ids, or a later undo or redo finds no layer.
        std::scoped_lock hold(pageDoc->lock, document.lock);
        for (size_t i = 0; i < pageDoc->layers.size() && i < document.layers.size(); ++i)
            pageDoc->layers[i]->id = document.layers[i]->id;
    }
    // The page takes over the recorded steps and their swap file, so that
    // they can be undone and redone and the work is asked about before it
    // closes.
    if (history->Attach(pageDoc, page.swapPath, page.steps)) {
        history->current = shownStep;
        history->AdoptSwapFile();
    } else if (history->Open(pageDoc)) {
        // The old swap file stays where it is; the page starts a history of its own.
        history->AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0);
    }
    editorPages->MarkUnsaved(shown);
    editorPages->RefreshHistoryPanel(shown);
    // The masks file has given what it held: the page's own file takes over.
    if (!page.masksPath.empty()) fsys::RemoveFile(page.masksPath);
    Log("recovery: history of " + std::to_string(history->steps.size()) + " steps, at step " +
        std::to_string(history->current + 1));
    return true;
}

void CBrisvaneDlg::FinishMasksFiles()
{
    // Said only for a run with masks files, each write awaited within its
    // bound: a write hanging on the disk is left to end on its own.
    bool any = false;
    bool finished = true;
    for (auto& [page, file] : masksFiles_) {
        if (file.Path().empty()) continue;
        any = true;
        finished = file.Finish(SavedMasksFile::kFinishBoundMs) && finished;
    }
    if (!any) return;
    if (finished) LogExit("masks files written");
    else LogExit("masks files given up: a write did not end within " +
                 std::to_string(SavedMasksFile::kFinishBoundMs / 1000) + " s");
}

bool CBrisvaneDlg::KeepPagesForRecovery()
{
    if (pluginMode || !editorPages) return false;
    const std::vector<CSTabPage*> editors = EditorPageList();
    bool unsaved = false;
    for (CSTabPage* p : editors) unsaved = unsaved || editorPages->HasUnsavedSteps(p);
    if (!unsaved) return false;
    WriteStatusFile();
    if (StatusFile().Path().empty() || !fsys::IsRegularFile(StatusFile().Path())) return false;
    for (CSTabPage* p : editors)
        if (EditHistory* history = editorPages->History(p)) history->KeepSwapFile();
    for (auto& [page, file] : masksFiles_) file.Keep();
    pagesKept_ = true;
    return true;
}
