/*
 * Keeps a table from serial to live node: the constructor enters a node, the destructor takes it
 * out and then tears down the subtree. One lock covers that table and changes to a node's text and
 * image; the child list and the expanded flag are changed without relying on it. Clearing,
 * resetting and replacing the text drop the image rendered from it.
 */
#include "ui/views/CTreeNode.h"

#include <atomic>
#include <cwctype>
#include <unordered_map>

namespace {

std::unordered_map<int64_t, CTreeNode*>& NodeTable()
{
    static std::unordered_map<int64_t, CTreeNode*> table;
    return table;
}

// Starts at 1, so a lookup of serial 0 finds no node.
std::atomic<int64_t> g_nextNodeSerial{1};

}  // namespace

CriticalSection& TreeNodeLock()
{
    static CriticalSection lock;
    return lock;
}

CTreeNode::CTreeNode() : serial_(g_nextNodeSerial++)
{
    CriticalLock hold(TreeNodeLock());
    NodeTable().emplace(serial_, this);
}

CTreeNode::~CTreeNode()
{
    {
        CriticalLock hold(TreeNodeLock());
        // Taken out first, so FromSerial does not hand out this node while its subtree is being
        // deleted.
        NodeTable().erase(serial_);
    }
    CTreeNode::Clear();
}

CTreeNode* CTreeNode::FromSerial(int64_t serial)
{
    CriticalLock hold(TreeNodeLock());
    auto it = NodeTable().find(serial);
    return it == NodeTable().end() ? nullptr : it->second;
}

void CTreeNode::DeleteChildren()
{
    std::vector<CTreeNode*> old;
    // The list is emptied first, so code run by a child's teardown finds no deleted sibling in it.
    old.swap(children);
    for (CTreeNode* child : old) {
        // Cleared before the delete, because an override of Clear in a derived class is not
        // reached from this class's destructor.
        child->Clear();
        delete child;
    }
}

void CTreeNode::Clear()
{
    DeleteChildren();
    expanded = 0;
    FreeOwnText();
}

void CTreeNode::Reset()
{
    std::vector<CTreeNode*> old;
    old.swap(children);
    for (CTreeNode* child : old) {
        child->Reset();
        delete child;
    }
    expanded = 0;
    FreeOwnText();
}

int CTreeNode::GetDepth() const
{
    int depth = 0;
    for (const CTreeNode* p = parent; p; p = p->parent) ++depth;
    return depth;
}

void CTreeNode::FreeTextImages()
{
    CriticalLock hold(TreeNodeLock());
    textImage.Free();
    // The child takes the same lock again on this thread, so the lock must be re-entrant.
    for (CTreeNode* child : children) child->FreeTextImages();
}

CTreeNode* CTreeNode::AddChild(CTreeNode* child)
{
    if (!child) return nullptr;
    child->parent = this;
    children.push_back(child);
    return child;
}

void CTreeNode::SetText(std::u16string_view newText)
{
    CriticalLock hold(TreeNodeLock());
    text.assign(newText);
    textImage.Free();
}

void CTreeNode::SetTextImage(PixelBuffer8&& image, int density)
{
    CriticalLock hold(TreeNodeLock());
    textImage = std::move(image);
    textDensity = density > 1 ? density : 1;
}

void CTreeNode::FreeOwnText()
{
    CriticalLock hold(TreeNodeLock());
    textImage.Free();
    text.clear();
}

bool CTreeNode::HasTextImage() const
{
    CriticalLock hold(TreeNodeLock());
    return textImage.HasPixels();
}

bool CTreeNode::HasTextImageAt(int density) const
{
    CriticalLock hold(TreeNodeLock());
    // Clamped as in SetTextImage, so densities 0 and 1 both match an image stored at 1.
    return textImage.HasPixels() && textDensity == (density > 1 ? density : 1);
}

namespace {

const CTreeNode* NodeAt(const void* element)
{
    return *static_cast<const CTreeNode* const*>(element);
}

char16_t Fold(char16_t c)
{
    if (c >= 0xD800 && c <= 0xDFFF) return c;  // surrogate halves compare as they are
    return static_cast<char16_t>(std::towlower(static_cast<wint_t>(c)));
}

}  // namespace

int CompareNodesByText(const void* a, const void* b)
{
    const std::u16string& x = NodeAt(a)->text;
    const std::u16string& y = NodeAt(b)->text;
    const size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
        const char16_t cx = Fold(x[i]);
        const char16_t cy = Fold(y[i]);
        if (cx != cy) return cx < cy ? -1 : 1;
    }
    // The common part is equal, so length decides: "ab" sorts before "ABC".
    if (x.size() == y.size()) return 0;
    return x.size() < y.size() ? -1 : 1;
}

int CompareNodesByKey(const void* a, const void* b)
{
    const uint32_t x = NodeAt(a)->key;
    const uint32_t y = NodeAt(b)->key;
    // Compared, not subtracted: 1 - 0xFFFFFFFF wraps to 2, which would put the larger key first.
    return x < y ? -1 : (x > y ? 1 : 0);
}
