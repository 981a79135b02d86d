/*
 * Builds small CTreeNode trees and checks depth, lookup by serial, clearing, cached text images
 * and sort order. Roots live on the stack while the nodes below them are heap objects handed to
 * AddChild, so a test deletes them only through the tree. Serials are plain numbers and can still
 * be queried after their nodes are gone.
 */
#include "ui/views/CTreeNode.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

CTreeNode* Child(CTreeNode& parent, std::u16string_view text, uint32_t key = 0)
{
    auto* node = parent.AddChild(new CTreeNode);
    node->SetText(text);
    node->key = key;
    return node;
}

TEST(TreeNode, DepthCountsAncestors)
{
    CTreeNode root;
    CTreeNode* a = Child(root, u"a");
    CTreeNode* b = Child(*a, u"b");
    EXPECT_EQ(root.GetDepth(), 0);
    EXPECT_EQ(a->GetDepth(), 1);
    EXPECT_EQ(b->GetDepth(), 2);
    EXPECT_EQ(b->parent, a);
}

TEST(TreeNode, DeletedNodesAreNoLongerFoundBySerial)
{
    CTreeNode root;
    CTreeNode* a = Child(root, u"a");
    CTreeNode* b = Child(*a, u"b");
    // Both serials are read before DeleteChildren, since a and b dangle afterwards.
    const int64_t sa = a->Serial();
    const int64_t sb = b->Serial();
    EXPECT_NE(sa, sb);
    EXPECT_EQ(CTreeNode::FromSerial(sb), b);
    root.DeleteChildren();
    EXPECT_TRUE(root.children.empty());
    EXPECT_FALSE(CTreeNode::IsAlive(sa));
    EXPECT_FALSE(CTreeNode::IsAlive(sb));
    EXPECT_FALSE(CTreeNode::IsAlive(0));
    // A new node never takes an old serial.
    CTreeNode* c = Child(root, u"c");
    EXPECT_GT(c->Serial(), sb);
}

TEST(TreeNode, ClearAndResetEmptyTheNode)
{
    for (bool viaReset : {false, true}) {
        CTreeNode root;
        root.SetText(u"root");
        root.expanded = 1;
        PixelBuffer8 image;
        ASSERT_EQ(image.Create(3, 2), 1);
        root.SetTextImage(std::move(image));
        CTreeNode* a = Child(root, u"a");
        // Keeps only the grandchild's serial: its death shows that clearing reaches below the
        // direct children.
        const int64_t sg = Child(*a, u"g")->Serial();
        viaReset ? root.Reset() : root.Clear();
        EXPECT_TRUE(root.children.empty());
        EXPECT_EQ(root.expanded, 0);
        EXPECT_TRUE(root.text.empty());
        EXPECT_FALSE(root.HasTextImage());
        EXPECT_FALSE(CTreeNode::IsAlive(sg));
        EXPECT_TRUE(CTreeNode::IsAlive(root.Serial()));
    }
}

TEST(TreeNode, FreeTextImagesCoversTheSubtree)
{
    CTreeNode root;
    CTreeNode* a = Child(root, u"a");
    CTreeNode* b = Child(*a, u"b");
    for (CTreeNode* n : {&root, a, b}) {
        PixelBuffer8 image;
        ASSERT_EQ(image.Create(2, 2), 1);
        n->SetTextImage(std::move(image));
    }
    // Called on a rather than root, so root's image shows that the call does not climb to the
    // parent.
    a->FreeTextImages();
    EXPECT_TRUE(root.HasTextImage());
    EXPECT_FALSE(a->HasTextImage());
    EXPECT_FALSE(b->HasTextImage());
    // A new text drops the old rendering.
    PixelBuffer8 image;
    ASSERT_EQ(image.Create(2, 2), 1);
    root.SetTextImage(std::move(image));
    root.SetText(u"other");
    EXPECT_FALSE(root.HasTextImage());
}

TEST(TreeNode, ComparatorsSortChildrenWithQsort)
{
    CTreeNode root;
    Child(root, u"beta", 30);
    Child(root, u"Alpha", 7);
    // This key exceeds the signed 32-bit range: 4000000000 - 1 taken as an int is -294967297, so a
    // comparator that subtracts would put it before 1.
    Child(root, u"", 4000000000u);
    Child(root, u"alp", 1);
    std::qsort(root.children.data(), root.children.size(), sizeof(CTreeNode*), CompareNodesByText);
    std::vector<std::u16string> texts;
    for (auto* n : root.children) texts.push_back(n->text);
    // Case is ignored: by code unit "Alpha" would precede "alp", as 'A' is 65 and 'a' is 97.
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"", u"alp", u"Alpha", u"beta"}));

    // The text order left the keys as 4000000000, 1, 7, 30, so this sort must move the first node
    // to the end.
    std::qsort(root.children.data(), root.children.size(), sizeof(CTreeNode*), CompareNodesByKey);
    std::vector<uint32_t> keys;
    for (auto* n : root.children) keys.push_back(n->key);
    EXPECT_EQ(keys, (std::vector<uint32_t>{1, 7, 30, 4000000000u}));
}

}  // namespace
