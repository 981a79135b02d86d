/*
 * Feeds and draws the trees of folder nodes: photo-count badges and file drops for the album,
 * check boxes for the scan scope, and the captions of the breadcrumb. Both trees first let the
 * base lay out its rows, then fill a second vector, `badges` or `checks`, with one value per row
 * at the same index. Row drawing here works from those vectors and does not go back to the nodes,
 * so a changed count shows only after the next rebuild. Drags and drops turn a point into a row's
 * folder path and hand it to the installed handlers.
 */
#include "shell/album/CSFolderTree.h"

#include "ui/window/window/CRenderWindow.h"

#include "shell/album/CFolderNode.h"
#include "ui/skin/CUIPainter.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"

// ---------------------------------------------------------------- the tree

std::u16string CSFolderTree::BadgeText(int count)
{
    if (count <= 0) return u"";
    if (count >= 100) return u"+";
    std::u16string text;
    for (const char c : std::to_string(count)) text += static_cast<char16_t>(c);
    return text;
}

void CSFolderTree::RebuildRowsAndBadges()
{
    RebuildRows();
    CriticalLock g(lock);
    badges.assign(rows.size(), 0);
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto* node = static_cast<const CFolderNode*>(rows[i].node);
        // Roots keep the 0 set above, and so show no badge whatever their photoCount is.
        if (node && !node->IsRoot()) badges[i] = node->photoCount;
    }
}

void CSFolderTree::DrawRowExtra(int row, int top)
{
    if (row < 0 || static_cast<size_t>(row) >= badges.size() || row >= static_cast<int>(rows.size())) return;
    const std::u16string text = BadgeText(badges[size_t(row)]);
    if (text.empty()) return;
    // Placed in units; the digits come at the tree's density.
    const int d = Dens();
    const ImageList& digits = UIResource().Painter().Shared(d).smallDigitStrip;
    // With buttonEnd 20, a count of 7 is drawn at 26, and 42 at 23 and 28; the density is
    // multiplied in only when a cell is drawn.
    int x = rows[size_t(row)].buttonEnd + 3 + (text.size() == 1 ? 3 : 0);
    for (const char16_t c : text) {
        const PixelBuffer8* cell = digits.Get(c == u'+' ? 10 : c - u'0');
        if (cell) BlendColorThroughMask(backBuffer, *cell, x * d, (top + 7) * d, 0x000000);
        x += 5;
    }
}

std::u16string CSFolderTree::FolderAtPoint(int x, int y)
{
    if (OverScrollBar(x, y)) return u"";
    const int row = RowFromPoint(x, y);
    const auto* node = static_cast<const CFolderNode*>(NodeOfRow(row));
    return node ? node->GetPath() : u"";
}

// The hot row is updated even when the drop is refused, so that the mark leaves the row pointed at
// before. Only a change of row asks for a redraw, as the query may repeat over the same one.
int CSFolderTree::OnDragQuery(int x, int y)
{
    const int row = OverScrollBar(x, y) ? -1 : RowFromPoint(x, y);
    const bool takes = row >= 0 && NodeOfRow(row) != nullptr && onDrop;
    {
        CriticalLock g(lock);
        const int hot = takes ? row : -1;
        if (hot != hotRow) {
            hotRow = hot;
            wholeDirty = 1;
        }
    }
    if (!takes) return 0;
    if (!dropAction || !window) return 1;
    return dropAction(FolderAtPoint(x, y), window->DraggedFiles());
}

int CSFolderTree::OnDropFiles(int x, int y, const std::vector<std::u16string>& files)
{
    const std::u16string folder = FolderAtPoint(x, y);
    if (folder.empty() || !onDrop) return 0;
    return onDrop(folder, files);
}

// ------------------------------------------------------ the check-box tree

int CSCheckFolderTree::OnCreate()
{
    if (!CSTree::OnCreate()) return 0;
    // The check marks are the selection: every click on a row is reported,
    // also a second one on the same row.
    showSelection = 0;
    if (!checkIcons.LoadStrip(UIResource().Painter().GetBasicPath(u"checkbox.png"), 20)) return 0;
    // Its cells are the first of the shared strip, whose cells at the
    // tree's density are drawn.
    if (density > 1) AddDenseIconStrip(&checkIcons, &UIResource().Painter().Shared(density).controlStrip);
    return 1;
}

void CSCheckFolderTree::RebuildRowsAndChecks()
{
    RebuildRows();
    CriticalLock g(lock);
    checks.assign(rows.size(), 0);
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto* node = static_cast<const CFolderNode*>(rows[i].node);
        checks[i] = node && node->IsCheckedOrAncestor() ? 1 : 0;
        rows[i].icon = checkIcons.Get(checks[i]);
    }
}

int CSCheckFolderTree::DrawRow(int row)
{
    {
        // The icon is taken from `checks` again at each drawing, so the box follows a state
        // changed after the rebuild.
        CriticalLock g(lock);
        if (row >= 0 && static_cast<size_t>(row) < checks.size() && row < static_cast<int>(rows.size()))
            rows[size_t(row)].icon = checkIcons.Get(checks[size_t(row)]);
    }
    return CSTree::DrawRow(row);
}

void CSCheckFolderTree::DrawRowExtra(int row, int)
{
    if (row < 0 || static_cast<size_t>(row) >= checks.size() || !checks[size_t(row)]) return;
    BrightenBand(row * rowHeight, 64, rowHeight);
}

// -------------------------------------------------------------- breadcrumb

std::u16string CSFolderTag::GetNodeText(const CTreeNode* node)
{
    const auto* folder = static_cast<const CFolderNode*>(node);
    if (!folder) return u" ";
    std::u16string text = folder->pathPiece.substr(0, 127);
    // "/media/usb/" becomes "/media/usb", while a lone "/" keeps its only character.
    if (text.size() > 1 && text.back() == u'/') text.pop_back();
    return text.empty() ? u" " : text;
}
