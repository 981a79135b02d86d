/*
 * Combines conditions by climbing the parent links until a node lacks criteriaFlag.
 */
#include "shell/catalog/CSearchNode.h"

void CSearchNode::CollectCriteria(const CSearchNode* node, SearchCriteria& out)
{
    out.Clear();
    for (const CSearchNode* n = node; n && n->criteriaFlag; n = n->Parent()) out.Merge(n->criteria);
}
