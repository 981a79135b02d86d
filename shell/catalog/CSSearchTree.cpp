/*
 * Turns mouse and drag events on the tree into work on catalogue nodes. A drag only marks a row; a
 * drop finds the node under the point and goes through AddTagToFiles to AddTagToFilesOfNode, which
 * writes the word into the files and then rebuilds their database records. Messages, the busy
 * state and the final count go out through callbacks that may be left unset.
 */
#include "shell/catalog/CSSearchTree.h"

#include "core/codec/ImageFile.h"
#include "core/metadata/PhotoMetadata.h"
#include "shell/catalog/CSearchNode.h"
#include "shell/catalog/PhotoDatabase.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/skin/UITextOr.h"
#include "ui/window/window/CRenderWindow.h"

void CSSearchTree::Release(int flag)
{
    menu.Withdraw();  // a released tree may stay alive a while: its open menu goes now
    CSTree::Release(flag);
}

// A click where no node lies, or with no contextMenu set, still returns 1; only clicks on the
// scroll bar go on to CSTree.
int CSSearchTree::OnRButtonDown(int x, int y, uint32_t flags)
{
    if (OverScrollBar(x, y)) return CSTree::OnRButtonDown(x, y, flags);
    auto* node = static_cast<CSearchNode*>(NodeOfRow(RowFromPoint(x, y)));
    if (!node || !contextMenu) return 1;
    const SPoint p = PointToWindow({x, y});
    contextMenu(node, p.x, p.y);
    return 1;
}

CSearchNode* CSSearchTree::TagNodeOfRow(int row) const
{
    auto* node = static_cast<CSearchNode*>(NodeOfRow(row));
    return node && node->tagFlag ? node : nullptr;
}

int CSSearchTree::OnDragQuery(int x, int y)
{
    const int row = OverScrollBar(x, y) ? -1 : RowFromPoint(x, y);
    const int target = TagNodeOfRow(row) ? row : -1;
    CriticalLock g(lock);
    // Repaints only when the marked row changes; leaving the tag rows gives -1, which clears the
    // mark.
    if (target != dropRow) {
        dropRow = target;
        hotRow = target;
        wholeDirty = 1;
    }
    return target >= 0 ? 1 : 0;
}

int CSSearchTree::OnDropFiles(int x, int y, const std::vector<std::u16string>& files)
{
    {
        // The lock is let go before the tagging below, which reads files and may show a message
        // box.
        CriticalLock g(lock);
        dropRow = -1;
        wholeDirty = 1;
    }
    if (OverScrollBar(x, y)) return 1;
    return AddTagToFiles(RowFromPoint(x, y), files) > 0 ? 1 : 0;
}

int CSSearchTree::AddTagToFiles(int row, const std::vector<std::u16string>& files)
{
    return AddTagToFilesOfNode(static_cast<CSearchNode*>(NodeOfRow(row)), files);
}

int CSSearchTree::AddTagToFilesOfNode(const CSearchNode* node, const std::vector<std::u16string>& files)
{
    auto tell = [this](const std::u16string& text) {
        if (say) say(text);
        else ShowMessageBox(text.c_str(), 3, 0);
    };
    char16_t words[kTagWordSlots][kTagWordUnits];
    if (!node || !node->tagFlag || SplitTagWords(node->criteria.TagWords(), words) != 1) {
        tell(UITextOr(u"AddTagFailed", u"Tags can only be added to a single tag word."));
        return 0;
    }
    const std::u16string word(words[0]);
    if (busy) busy(true);
    int done = 0;
    bool skipped = false;
    for (const std::u16string& path : files) {
        if (GetImageFileType(path) != kImageTypeJpeg) {
            skipped = true;
            continue;
        }
        PhotoMetadata meta;
        // A file that has the word already counts as tagged.
        bool has = false;
        if (meta.ReadFile(path)) {
            char16_t own[kTagWordSlots][kTagWordUnits];
            const int n = SplitTagWords(meta.tags, own);
            for (int i = 0; i < n && !has; ++i) has = EqualIgnoringCase(own[i], word);
        }
        // The first failed write ends the loop; files done before it stay tagged and are still
        // reported below.
        if (!has && !PhotoMetadata().AddTag(path, word)) {
            tell(UITextOr(u"AddTagFailed", u"Tags can only be added to a single tag word.") + u"\n" + path);
            break;
        }
        // Runs also for a file that had the word already, so its record is made anew from the
        // file.
        GetPhotoDatabase().RebuildRecord(path);
        ++done;
    }
    if (busy) busy(false);
    if (skipped) tell(UITextOr(u"Cannotaddtag", u"Some files were skipped: tags can only be written into JPEG files."));
    if (done && tagged) tagged(done);
    return done;
}
