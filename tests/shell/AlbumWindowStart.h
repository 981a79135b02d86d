#pragma once
// The main window opened in memory on a folder, for the album's tests: the
// folder becomes the settings' last folder, questions are answered No and
// messages dropped unless the test hands its own, and the album page is
// given a folder watch that is never started.
#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "support/FakeWindowBackend.h"
#include "shell/album/ApplicationData.h"
#include "shell/window/CBrisvaneDlg.h"
#include "shell/catalog/CFolderWatchThread.h"
#include "shell/album/CSAlbumPage.h"

inline CSAlbumPage* StartAlbumWindow(std::unique_ptr<CBrisvaneDlg>& dlg, FakeWindowBackend& backend,
                                     std::u16string_view folder, CFolderWatchThread& watch,
                                     CBrisvaneDlg::QuestionBox ask = {}, CBrisvaneDlg::MessageSink show = {})
{
    CopyStringTruncated(AppData().lastFolder, kPathUnits, folder);
    dlg = std::make_unique<CBrisvaneDlg>(&backend);
    dlg->askQuestion = ask ? std::move(ask) : [](std::u16string_view) { return IDNO; };
    dlg->showMessage = show ? std::move(show) : [](std::u16string_view) {};
    EXPECT_EQ(dlg->OnCreate(), 1);
    EXPECT_EQ(dlg->OnInitDialog(false), 1);
    CSAlbumPage* album = dlg->AlbumPage();
    EXPECT_NE(album, nullptr);
    if (album) album->folderWatch = &watch;
    return album;
}
