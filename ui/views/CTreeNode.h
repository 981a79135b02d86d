#pragma once
// One node of a tree control: a text, an optional icon, owned children and an
// expanded flag.  Whoever builds a tree owns its nodes (a node owns its
// children); tree controls only show them.
//
// Every node carries a serial that is never reused.  Tree controls keep the
// serial beside each node they show and report nodes to their owners by
// serial, so a node deleted in the meantime is noticed (CTreeNode::FromSerial
// gives null) instead of being followed.  The text and its rendered image are
// read by the render thread: change them through SetText, SetTextImage and
// FreeTextImages, which take TreeNodeLock().
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/pixels/PixelBuffer8.h"
#include "platform/system/Event.h"

class CTreeNode {
public:
    CTreeNode();
    virtual ~CTreeNode();
    CTreeNode(const CTreeNode&) = delete;
    CTreeNode& operator=(const CTreeNode&) = delete;

    // Each child is cleared and deleted; the list is emptied.
    virtual void DeleteChildren();
    // DeleteChildren, then collapsed, the text image and the text freed.
    virtual void Clear();
    // The non-virtual twin of Clear: children are reset before deletion.
    void Reset();

    // Number of ancestors (0 for a node without parent).
    int GetDepth() const;
    // Frees the rendered text of this node and its whole subtree.
    void FreeTextImages();

    // Appends an owned child (parent set to this node); returns it.
    CTreeNode* AddChild(CTreeNode* child);
    // Replaces the text; the rendered image is dropped with the old text.
    void SetText(std::u16string_view newText);
    // Stores a freshly rendered text image (taken over) under TreeNodeLock(),
    // rendered at `density` pixels a unit.
    void SetTextImage(PixelBuffer8&& image, int density = 1);
    bool HasTextImage() const;
    // A text image rendered at that density (a tree drawing at another one
    // renders the text again).
    bool HasTextImageAt(int density) const;

    int64_t Serial() const { return serial_; }
    // The live node of a serial, or null when it has been deleted (or 0).
    // The pointer may be followed on the thread that deletes nodes.
    static CTreeNode* FromSerial(int64_t serial);
    static bool IsAlive(int64_t serial) { return FromSerial(serial) != nullptr; }

    CTreeNode* parent = nullptr;
    std::vector<CTreeNode*> children;  // owned, in display order
    int32_t expanded = 0;
    std::u16string text;         // guarded by TreeNodeLock(); set with SetText
    uint32_t key = 0;            // numeric sort key (CompareNodesByKey)
    PixelBuffer8 textImage;      // rendered text (coverage), guarded by TreeNodeLock()
    int textDensity = 1;         // pixels a unit of textImage, guarded by TreeNodeLock()
    PixelBuffer8* icon = nullptr;  // not owned; drawn before the text

private:
    void FreeOwnText();

    int64_t serial_ = 0;
};

// The lock of every node's text image and of the node serial table.  A leaf
// lock: nothing else is taken while it is held.
CriticalSection& TreeNodeLock();

// Comparators for qsort over an array of CTreeNode* (such as a children
// vector): by text, case-insensitive, a node without text first; by key,
// ascending.
int CompareNodesByText(const void* a, const void* b);
int CompareNodesByKey(const void* a, const void* b);
