// The main window's crash recovery: this run's status file kept current
// with the open editor pages, and the pages of a run that ended abruptly
// rebuilt at start.
#include <string>
#include <vector>

#include "core/CBVDoc.h"
#include "core/EditHistory.h"
#include "platform/FileSystem.h"
#include "platform/TempFolder.h"
#include "platform/WideString.h"
#include "shell/window/CBrisvaneDlg.h"
#include "shell/window/CrashStatusFile.h"

CrashStatusFile& CBrisvaneDlg::StatusFile()
{
    if (!statusFile_) statusFile_ = std::make_unique<CrashStatusFile>();
    return *statusFile_;
}

void CBrisvaneDlg::WriteStatusFile()
{
    if (pluginMode || !editorPages) return;
    std::vector<StatusPageRef> pages;
    for (CSTabPage* p : EditorPageList()) {
        const EditHistory* history = editorPages->History(p);
        if (history && !history->SwapPath().empty() && !history->steps.empty())
            pages.push_back({history->SwapPath(), &history->steps});
    }
    CrashStatusFile& file = StatusFile();
    if (!file.Write(pages)) Log("status file not written");
    statusFilePath = FromUtf8(file.Path());
}

int CBrisvaneDlg::RecoverFromStatusFile()
{
    if (pluginMode || !editorPages) return 0;
    const std::string folder = tempfolder::Path();
    std::vector<CrashStatusFile::LeftBehind> files = StatusFile().ClaimLeftBehind(folder);
    if (files.empty()) return 0;
    Log("question: crashfound");
    const int answer = askQuestion ? askQuestion(u"crashfound") : 0;
    if (answer != IDYES) {
        Log("crash recovery declined");
        StatusFile().Decline(files);
        return 0;
    }
    int rebuilt = 0;
    std::vector<std::string> usedSwapFiles;
    for (CrashStatusFile::LeftBehind& file : files) {
        for (StatusPage& page : file.pages) {
            if (!CrashStatusFile::IsOwnSwapFile(page.swapPath, folder)) {
                Log("recovery: swap file refused: " + page.swapPath);
                continue;
            }
            CBVDoc document;
            EditHistory history;
            const int last = static_cast<int>(page.steps.size()) - 1;
            if (!history.Attach(&document, page.swapPath, std::move(page.steps)) || !history.GoToStep(last, 0)) {
                Log("recovery: page not rebuilt from " + page.swapPath);
                continue;
            }
            if (OpenInEditor(std::u16string(document.Path()), kOpenRecovered, &document, 0)) {
                ++rebuilt;
                usedSwapFiles.push_back(page.swapPath);
            }
        }
    }
    CrashStatusFile::Finish(files);
    // The rebuilt pages have histories of their own now.
    for (const std::string& path : usedSwapFiles) fsys::RemoveFile(path);
    Log("recovery: " + std::to_string(rebuilt) + " pages rebuilt");
    // At once, not only after the next step: a second crash keeps them too.
    if (rebuilt) WriteStatusFile();
    return rebuilt;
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
    return true;
}
