#pragma once
// A breadcrumb bar: the path from a tree node up through its ancestors as
// clickable segments (the current node at the right), with a drop-down of
// the sibling nodes when the pointer rests on a segment.
//
// Nodes are held with their serials and followed only while alive; the
// chosen node reaches the input parent as SPM_TAG_CHOSEN with the node's
// serial in lParam (CTreeNode::FromSerial gives the node back).
#include <cstdint>
#include <string>
#include <vector>

#include "core/pixels/PixelBuffer8.h"
#include "ui/sprites/CMessageSprite.h"

class CTreeNode;
class CSMenu;

struct TagSegment {
    CTreeNode* node = nullptr;
    int64_t nodeSerial = 0;
    PixelBuffer8 textImage;  // coverage of the segment text (its width in units measures the segment)
    PixelBuffer8 denseText;  // the same at the bar's density, when it draws dense
    int width = 0;           // text width + 10, possibly squeezed
    int x = 0;               // set by drawing
    int level = 0;           // hover brightness 0..160
};

class CSTreeTag : public CMessageSprite {
public:
    static constexpr int kSegmentPad = 10;
    static constexpr int kSqueezeStep = 4;
    static constexpr int kHoverLevel = 100;
    static constexpr int kPressedLevel = 160;
    static constexpr int kLevelStep = 10;
    static constexpr int kMenuId = 100;

    CSTreeTag();
    ~CSTreeTag() override;

    // The node shown at the right (null: none); the owner then calls
    // RebuildSegments.
    void SetCurrentNode(CTreeNode* node);
    CTreeNode* CurrentNode() const;
    // Renders the path from the current node to the root into segments
    // and decides how many are shown.  The old segments are dropped first.
    void RebuildSegments();
    // The text a node is shown with: its own, or one blank when empty.
    virtual std::u16string GetNodeText(const CTreeNode* node);

    // Levels of the shown segments, one step a frame; true when any changed.
    bool UpdateLevels();
    // The shown segment at a local point, else -1.
    int SegmentFromPoint(int x, int y) const;

    int OnCreate() override;
    // The bar draws at device pixels; segments are placed in units.
    bool DrawsAtDeviceDensity() const override { return true; }
    void Release(int flag) override;
    void SetPosition(int x, int y, int width, int height) override;
    int Draw(uint32_t tick) override;
    int OnMouseMove(int x, int y, uint32_t flags) override;
    int OnLButtonDown(int x, int y, uint32_t flags) override;
    int OnLButtonUp(int x, int y, uint32_t flags) override;
    void OnCaptureReleased() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;

    std::vector<TagSegment> segments;  // 0 the current node, last the root
    int visibleCount = 0;
    std::atomic<int> hoveredSegment{-1};
    std::atomic<int> pressedSegment{-1};
    CSMenu* menu = nullptr;      // the sibling drop-down (owned)
    int64_t menuNodeSerial = 0;  // the node whose children the drop-down lists

private:
    void DrawSegment(const TagSegment& s, bool isCurrent);
    void FreeSegments();
    void PostChosen(CTreeNode* node);
    void OpenSiblingMenu(int index, int64_t nodeSerial);
    // Hands the drop-down back: deleted here, or by the window when listed.
    void ReleaseMenu(int flag);

    int64_t currentSerial_ = 0;
};
