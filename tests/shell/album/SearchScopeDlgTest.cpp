// The scan-scope dialog over fixture folders: checking and unchecking below a
// checked folder, stored folders finding their nodes, OK storing only the top
// checked folders in "config.dat" (read back byte by byte) and in the scan
// thread, a stored folder that is gone said with "pathnotfind", and a row
// checked with a real click on the program's template.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Registry.h"
#include "platform/files/TempFolder.h"
#include "platform/system/WideString.h"
#include "shell/album/ApplicationData.h"
#include "shell/catalog/CPhotoScanThread.h"
#include "shell/album/CSearchScopeDlg.h"
#include "support/TestSupport.h"
#include "ui/DialogHarness.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/dialogs/DialogControls.h"
#include "ui/text/TextFormat.h"

using namespace testsupport;

namespace {

struct SearchScopeDlgTest : ::testing::Test {
    void SetUp() override
    {
        RegisterToolkitDialogControls();
        ResetApplicationDataForTesting();
        setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
        setenv("TMPDIR", dir.File("tmp").c_str(), 1);
        fsys::MakeDirectories(dir.File("tmp"));
        tempfolder::ResetForTesting();
        registry::SetStorePathsForTesting(dir.File("registry.ini"), dir.File("machine.ini"));
        ASSERT_EQ(InitApplicationData(), 1);
        for (const char* f : {"r/Photos/2013", "r/Photos/2014", "r/Other/Deep"}) ASSERT_TRUE(fsys::MakeDirectories(dir.File(f)));
        roots = {{dir.File("r") + "/", "r", mounts::kRootFixed}};
        GetPhotoScanThread().SetScanFolders({});
    }
    void TearDown() override
    {
        ResetApplicationDataForTesting();
        testsupport::RestoreTestTmpdir();
        tempfolder::ResetForTesting();
        GetPhotoScanThread().SetScanFolders({});
    }
    std::u16string Folder(const std::string& f) const { return FromUtf8(dir.File(f) + "/"); }
    void Open(CSearchScopeDlg& d, std::vector<std::u16string> stored = {})
    {
        d.readRoots = [this] { return roots; };
        d.storedFolders = [stored] { return stored; };
        d.say = [this](const std::u16string& text, int icon) { said.emplace_back(text, icon); };
        ASSERT_EQ(1, d.Create(CSearchScopeDlg::kTemplateId));
        ASSERT_EQ(1, d.OnInitDialog());
    }
    // The node of a folder, or null (nothing is listed on the way).
    static CFolderNode* NodeOf(CFolderNode& from, const std::u16string& path)
    {
        std::vector<CFolderNode*> pending{&from};
        while (!pending.empty()) {
            CFolderNode* n = pending.back();
            pending.pop_back();
            if (n != &from && n->GetPath() == path) return n;
            for (CTreeNode* c : n->children) pending.push_back(static_cast<CFolderNode*>(c));
        }
        return nullptr;
    }
    // The scan folders "config.dat" holds, read field by field.
    std::vector<std::u16string> StoredInConfig() const
    {
        std::vector<std::u16string> folders;
        const auto bytes = fsys::ReadFileBytes(dir.File("config/Brisvane/config.dat"));
        EXPECT_TRUE(bytes.has_value());
        if (!bytes) return folders;
        ByteReader r(bytes->data(), bytes->size());
        r.U8();
        const uint16_t favourites = r.U16();
        r.Skip(size_t(favourites) * kFavoriteRecordBytes);
        r.Skip(size_t(r.U16()) * 2);
        const uint16_t n = r.U16();
        for (uint16_t i = 0; i < n && r.Ok(); ++i) folders.push_back(r.FixedU16(kPathUnits));
        EXPECT_TRUE(r.Ok());
        EXPECT_EQ(r.Remaining(), 0u);
        return folders;
    }
    std::vector<std::string> InScanThread() const { return GetPhotoScanThread().GetScanFolders(); }

    ScopedTempDir dir;
    DialogHarness h;
    std::vector<mounts::Root> roots;
    std::vector<std::pair<std::u16string, int>> said;
};

TEST_F(SearchScopeDlgTest, AFolderInsideACheckedFolderCannotBeLeftOut)
{
    CSearchScopeDlg d;
    Open(d);
    CFolderNode* photos = NodeOf(d.root, Folder("r/Photos"));
    ASSERT_NE(photos, nullptr);
    ListSubFolders(photos, 1, d.icons);
    CFolderNode* y2013 = NodeOf(d.root, Folder("r/Photos/2013"));
    ASSERT_NE(y2013, nullptr);

    d.ToggleCheck(photos);
    EXPECT_TRUE(photos->checked);
    EXPECT_TRUE(y2013->checked);
    d.ToggleCheck(y2013);  // trying to leave the sub-folder out
    EXPECT_TRUE(y2013->checked);
    EXPECT_TRUE(y2013->IsCheckedOrAncestor());
    d.ToggleCheck(photos);
    EXPECT_FALSE(photos->checked);
    EXPECT_FALSE(y2013->IsCheckedOrAncestor());

    // A sub-folder checked alone can be unchecked again.
    d.ToggleCheck(y2013);
    EXPECT_TRUE(y2013->checked);
    EXPECT_FALSE(photos->checked);
    d.ToggleCheck(y2013);
    EXPECT_FALSE(y2013->checked);
    // Folders listed later take their parent's state.
    d.ToggleCheck(photos);
    ListSubFolders(photos, 1, d.icons);
    for (CTreeNode* c : photos->children) EXPECT_TRUE(static_cast<CFolderNode*>(c)->checked);
    // The rows show it.
    d.tree.RebuildRowsAndChecks();
    for (int row = 0; row < d.tree.RowCount(); ++row) {
        const auto* node = static_cast<const CFolderNode*>(d.tree.NodeOfRow(row));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(d.tree.checks[size_t(row)], node->IsCheckedOrAncestor() ? 1 : 0) << ToUtf8(node->GetPath());
    }
}

TEST_F(SearchScopeDlgTest, StoredFoldersOpenTheWayAndOkStoresOnlyTheTopOne)
{
    CSearchScopeDlg d;
    Open(d, {Folder("r/Photos"), Folder("r/Photos/2013")});
    EXPECT_TRUE(said.empty());
    CFolderNode* photos = NodeOf(d.root, Folder("r/Photos"));
    CFolderNode* y2013 = NodeOf(d.root, Folder("r/Photos/2013"));
    ASSERT_NE(photos, nullptr);
    ASSERT_NE(y2013, nullptr);
    EXPECT_TRUE(photos->checked);
    EXPECT_TRUE(y2013->checked);
    EXPECT_TRUE(photos->expanded);  // the way to the sub-folder is open
    EXPECT_TRUE(static_cast<CFolderNode*>(photos->parent)->expanded);
    EXPECT_FALSE(NodeOf(d.root, Folder("r/Other"))->checked);

    d.OnOK();
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.chosen, std::vector<std::u16string>{Folder("r/Photos")});
    EXPECT_EQ(StoredInConfig(), std::vector<std::u16string>{Folder("r/Photos")});
    EXPECT_EQ(InScanThread(), std::vector<std::string>{dir.File("r/Photos") + "/"});
    ASSERT_EQ(said.size(), 1u);  // the scan starts at once, and the user is told
    EXPECT_EQ(said[0].first, UIText(u"ScopeScanning"));
}

TEST_F(SearchScopeDlgTest, AStoredFolderThatIsGoneIsSaidAndDropped)
{
    CSearchScopeDlg d;
    Open(d, {Folder("r/Gone"), Folder("r/Other/Deep")});
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].first, FormatUIText(u"pathnotfind", {FormatArg(Folder("r/Gone"))}));
    EXPECT_NE(said[0].first.find(Folder("r/Gone")), std::u16string::npos);
    EXPECT_EQ(said[0].second, kMessageIconError);
    ASSERT_NE(NodeOf(d.root, Folder("r/Other/Deep")), nullptr);
    EXPECT_TRUE(NodeOf(d.root, Folder("r/Other/Deep"))->checked);

    d.OnOK();
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(StoredInConfig(), std::vector<std::u16string>{Folder("r/Other/Deep")});
}

TEST_F(SearchScopeDlgTest, OkWithNothingCheckedSaysSoAndStaysOpen)
{
    ApplyScanScope({Folder("r/Other")});
    said.clear();
    CSearchScopeDlg d;
    Open(d);
    d.OnOK();
    EXPECT_EQ(d.result, 0);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].first, UIText(u"nopathset"));
    // What was stored before stays.
    EXPECT_EQ(StoredInConfig(), std::vector<std::u16string>{Folder("r/Other")});
}

TEST_F(SearchScopeDlgTest, ARootInsideAnotherCheckedRootIsNotStoredTwice)
{
    // "/" and the home folder are both roots; checking both stores "/" only.
    roots = {{dir.File("r") + "/", "r", mounts::kRootFixed}, {dir.File("r/Photos") + "/", "home", mounts::kRootFixed}};
    CSearchScopeDlg d;
    Open(d, {Folder("r/Photos/2014")});
    // The stored folder is found below the root that is its longest prefix.
    CFolderNode* home = static_cast<CFolderNode*>(d.root.children[1]);
    ASSERT_NE(NodeOf(*home, Folder("r/Photos/2014")), nullptr);
    EXPECT_TRUE(NodeOf(*home, Folder("r/Photos/2014"))->checked);
    d.ToggleCheck(static_cast<CFolderNode*>(d.root.children[0]));
    EXPECT_EQ(CSearchScopeDlg::CollectCheckedFolders(d.root), std::vector<std::u16string>{Folder("r")});
}

TEST_F(SearchScopeDlgTest, RealClicksCheckAFolderAndOkStoresIt)
{
    CSearchScopeDlg d;
    d.readRoots = [this] { return roots; };
    d.storedFolders = [] { return std::vector<std::u16string>{}; };
    d.say = [this](const std::u16string& text, int icon) { said.emplace_back(text, icon); };
    std::vector<std::string> lines;
    d.log = [&lines](const std::string& line) { lines.push_back(line); };
    ASSERT_EQ(1, d.Create(CSearchScopeDlg::kTemplateId));
    // The row of a folder where the trace says it lies.
    const auto rowPoint = [&lines](const std::string& path, int* x, int* y, int* button = nullptr) {
        int b = 0;
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (it->rfind("scope row:", 0) == 0 && it->ends_with(" path=" + path)) {
                if (!button) button = &b;
                return std::sscanf(it->c_str(), "scope row: x=%d y=%d button=%d", x, y, button) == 3;
            }
        return false;
    };
    int okX = 0, okY = 0;
    h.Script({
        [&] {
            // The root opens with a click on its expand button.
            int x = 0, y = 0, button = 0;
            h.window.RenderFrame(h.tick += 50);  // the rows know where their buttons are once drawn
            ASSERT_TRUE(rowPoint(dir.File("r") + "/", &x, &y, &button));
            h.Click(button, y);
        },
        [&] {
            int x = 0, y = 0;
            h.window.RenderFrame(h.tick += 50);
            ASSERT_TRUE(rowPoint(dir.File("r/Photos") + "/", &x, &y));
            h.Click(x, y);
        },
        [&] {
            // The tree stays inside the dialog, above the buttons.
            const Rect tree = d.tree.GetRect(), ok = d.GetDlgItem(1)->GetRect();
            EXPECT_LT(tree.bottom, ok.top);
            EXPECT_GT(tree.top, d.GetDlgItem(CSearchScopeDlg::kTextId)->GetRect().bottom);
            EXPECT_TRUE(NodeOf(d.root, Folder("r/Photos"))->checked);
            const Rect dr = d.GetRect();
            okX = dr.left + (ok.left + ok.right) / 2;
            okY = dr.top + (ok.top + ok.bottom) / 2;
            h.Click(okX, okY);
        },
    });
    EXPECT_EQ(d.DoModal(), 1);
    EXPECT_EQ(StoredInConfig(), std::vector<std::u16string>{Folder("r/Photos")});
    EXPECT_EQ(InScanThread(), std::vector<std::string>{dir.File("r/Photos") + "/"});
}

}  // namespace
