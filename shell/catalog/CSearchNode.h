#pragma once
// One node of the catalogue tree: a CTreeNode with search conditions.  A
// node with the criteria flag lists the photos that pass its conditions and
// those of its ancestors up to the first node without the flag; a tag-word
// node takes files dropped on it; container nodes (the catalogue root and
// every user catalogue) may hold user catalogues and are the ones stored in
// "UserSearchTree.db".
#include <cstdint>

#include "shell/catalog/SearchCriteria.h"
#include "ui/views/CTreeNode.h"

class CSearchNode : public CTreeNode {
public:
    CSearchNode() = default;

    // The combined conditions of a node: each slot of the node, then of its
    // parent and further up while the nodes carry the criteria flag, merged
    // into `out` (the nearest condition wins, words add up).  The tag words
    // of `out` stay empty: they are tested on the nodes themselves.
    static void CollectCriteria(const CSearchNode* node, SearchCriteria& out);

    // The parent as a search node (every node of the catalogue tree is one).
    CSearchNode* Parent() const { return static_cast<CSearchNode*>(parent); }
    CSearchNode* Child(size_t i) const { return static_cast<CSearchNode*>(children[i]); }

    uint8_t criteriaFlag = 0;
    uint8_t tagFlag = 0;
    SearchCriteria criteria;
    uint32_t matchCount = 0;
    uint8_t containerFlag = 0;
};
