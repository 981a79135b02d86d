/*
 * Turns a tree node and its ancestors into a row of text segments that light up under the pointer.
 * SetCurrentNode stores a serial, and RebuildSegments renders the path and decides how much of it
 * fits. Draw then steps the hover levels, lays the segments out and stores the x of those it
 * shows, which the mouse handlers use for hit tests. A level that climbs to its hover peak posts
 * SPM_TAG_HOVER, and that message opens the sibling menu. A click or a menu pick ends in
 * PostChosen, which tells the parent but leaves the current node as it is, so the owner must set
 * it and rebuild.
 */
#include "ui/views/CSTreeTag.h"

#include <algorithm>
#include <cstring>

#include "ui/window/window/CRenderWindow.h"
#include "ui/controls/CSMenu.h"
#include "ui/views/CTreeNode.h"
#include "ui/skin/CUIPainter.h"
#include "ui/skin/CUIResource.h"

namespace {
// Points outside the buffer are dropped, so a segment may run past the bar's edges. Only the upper
// end of grey is clamped; callers must not pass a negative value.
void PutGrey(PixelBuffer8& b, int x, int y, int grey)
{
    if (x < 0 || y < 0 || x >= b.width || y >= b.height) return;
    uint8_t* p = b.At(x, y);
    p[0] = p[1] = p[2] = static_cast<uint8_t>(std::min(grey, 255));
    p[3] = 255;
}

// The d x d pixels of the unit at (x, y).
void PutGreyUnit(PixelBuffer8& b, int x, int y, int grey, int d)
{
    for (int dy = 0; dy < d; ++dy)
        for (int dx = 0; dx < d; ++dx) PutGrey(b, x * d + dx, y * d + dy, grey);
}
}  // namespace

CSTreeTag::CSTreeTag() { kind = SPK_INPUT | 1; }

CSTreeTag::~CSTreeTag()
{
    if (window) window->CaptureControl(this, false);
    // Finds nothing to do after Release, which has already cleared the menu pointer.
    ReleaseMenu(1);
}

void CSTreeTag::ReleaseMenu(int flag)
{
    // The member is cleared first, so a second call returns at once. Whether the window lists the
    // menu then decides who deletes it.
    CSMenu* m = menu;
    menu = nullptr;
    if (!m) return;
    bool listed = false;
    if (window) {
        CriticalLock g(window->windowLock);
        listed = std::find(window->layers.begin(), window->layers.end(), m) != window->layers.end();
    }
    if (!listed) {
        m->Release(flag);
        delete m;
        return;
    }
    // Opened at least once: the window drops and deletes it at its next frame.
    if (m->visible && !m->closed) window->PopModal(m);
    // Set before RemoveLayer, so that the flag is in place by the time the window drops the menu.
    m->autoDelete = 1;
    window->RemoveLayer(m);
}

// The segments on show stay those of the old node until RebuildSegments runs.
void CSTreeTag::SetCurrentNode(CTreeNode* node) { currentSerial_ = node ? node->Serial() : 0; }

CTreeNode* CSTreeTag::CurrentNode() const { return CTreeNode::FromSerial(currentSerial_); }

std::u16string CSTreeTag::GetNodeText(const CTreeNode* node)
{
    // The text is copied under the node lock, so the caller can render it after the lock is gone.
    CriticalLock g(TreeNodeLock());
    return node->text.empty() ? std::u16string(u" ") : node->text;
}

void CSTreeTag::FreeSegments()
{
    // Window lock first, then the bar's own: RebuildSegments keeps the same order. Without a
    // window the own lock is taken twice, which counts on it being re-entrant.
    CriticalLock w(window ? window->windowLock : lock);
    CriticalLock g(lock);
    segments.clear();  // every bitmap goes with its segment
    visibleCount = 0;
    wholeDirty = 1;
}

void CSTreeTag::RebuildSegments()
{
    FreeSegments();
    CTreeNode* node = CurrentNode();
    if (!node) return;

    // Render outside the locks; the render thread sees only the finished list.
    CUIPainter& painter = UIResource().Painter();
    std::vector<TagSegment> built;
    // Climbing from the node to the root puts the current node first and the root last. A text
    // that fails to render drops its segment, so code that needs the node goes by the serial and
    // not by the position.
    for (CTreeNode* n = node; n; n = n->parent) {
        TagSegment s;
        const std::u16string text = GetNodeText(n);
        if (!painter.RenderText(text, s.textImage)) continue;  // left out
        if (density > 1 && !painter.RenderText(text, s.denseText, {}, 0, 0, nullptr, density)) continue;
        s.node = n;
        s.nodeSerial = n->Serial();
        s.width = s.textImage.width + kSegmentPad;
        built.push_back(std::move(s));
    }

    const int tagWidth = Width();
    // Counting stops at the first segment that overflows, so what is shown is an unbroken stretch
    // from the current node upward and the far ancestors are the ones left out.
    int fit = 0, run = 0;
    for (const TagSegment& s : built) {
        run += s.width;
        if (run > tagWidth) break;
        ++fit;
    }
    int shown = fit;
    if (fit < 3 && built.size() > static_cast<size_t>(fit)) {
        // Squeeze the first three (or all) into the bar, widest first.
        const size_t n = std::min<size_t>(3, built.size());
        // Starts below zero so that the sum ends as the units too many. With a bar of 200 and
        // widths 80, 70 and 90, two fit and the excess is 40; ten steps of 4, each off the widest
        // at that moment, leave 68, 66 and 66.
        int excess = -tagWidth;
        for (size_t i = 0; i < n; ++i) excess += built[i].width;
        while (excess > 0) {
            size_t widest = 0;
            for (size_t i = 1; i < n; ++i)
                if (built[i].width > built[widest].width) widest = i;
            // If the widest has nothing left, none has, and squeezing ends even with excess
            // remaining.
            if (built[widest].width <= 0) break;
            built[widest].width -= kSqueezeStep;
            excess -= kSqueezeStep;
        }
        shown = static_cast<int>(n);
    }

    CriticalLock w(window ? window->windowLock : lock);
    CriticalLock g(lock);
    segments = std::move(built);
    visibleCount = shown;
    wholeDirty = 1;
}

bool CSTreeTag::UpdateLevels()
{
    bool changed = false;
    // Both are read once, as the mouse handlers can change them during the loop.
    const int hot = hoveredSegment, pressed = pressedSegment;
    for (size_t i = 0; i < segments.size(); ++i) {
        TagSegment& s = segments[i];
        const int index = static_cast<int>(i);
        int level = s.level;
        if (index >= visibleCount) {
            level = 0;
        } else if (index == pressed && index != 0) {
            // A press jumps to 160 at once instead of climbing. Segment 0 is excluded because it
            // is the current node, which a click does not choose.
            level = std::max(level, kPressedLevel);
        } else {
            // After a release the level falls from 160 straight to 100, then fades by 10 a frame
            // or stays there while hovered. Being at 100 already, it does not post the hover
            // message again.
            if (index != 0) level = std::min(level, kHoverLevel);
            if (index == hot) {
                if (level < kHoverLevel) {
                    level = std::min(kHoverLevel, level + kLevelStep);
                    // Rested long enough: the UI thread opens the siblings.
                    if (level == kHoverLevel) PostSpriteMessage(SPM_TAG_HOVER, index, static_cast<intptr_t>(s.nodeSerial), this);
                }
            } else {
                level = std::max(0, level - kLevelStep);
            }
        }
        if (level != s.level) {
            s.level = level;
            changed = true;
        }
    }
    if (changed) wholeDirty = 1;
    return changed;
}

void CSTreeTag::DrawSegment(const TagSegment& s, bool isCurrent)
{
    // Placed in units (s.x, s.width and the unit text's width); painted at
    // d pixels a unit.
    PixelBuffer8& b = backBuffer;
    const int d = density > 1 ? density : 1;
    const PixelBuffer8& unitText = s.textImage;
    const PixelBuffer8& t = d > 1 ? s.denseText : unitText;
    const bool squeezed = s.width - kSegmentPad < unitText.width;
    // The 18 units are the 10 of padding and 8 for two dots. A text of 80 squeezed into a segment
    // of 66 shows 48 units, with dots 52 and 56 units from its start.
    const int shownWidth = squeezed ? std::max(0, s.width - 18) : unitText.width;
    const int textX = s.x + (s.width - kSegmentPad - shownWidth - (squeezed ? 8 : 0)) / 2;
    const int textY = (b.height / d - CUIPainter::kDefaultTextSize) / 2;
    for (int ty = 0; ty < t.height; ++ty) {
        for (int tx = 0; tx < shownWidth * d && tx < t.width; ++tx) {
            const int coverage = t.At(tx, ty)[2];
            // Blank pixels are skipped only at level 0; above that the whole text box is filled
            // with the level's grey. Full coverage gives 127 at rest, 227 when hovered and a
            // clamped 255 when pressed.
            if (coverage == 0 && s.level == 0) continue;
            PutGrey(b, textX * d + tx, textY * d + ty, s.level + coverage / 2);
        }
    }
    const int accent = std::min(255, s.level + 128);
    if (squeezed) {
        const int row = textY + unitText.height - 1;
        PutGreyUnit(b, textX + shownWidth + 4, row, accent, d);
        PutGreyUnit(b, textX + shownWidth + 8, row, accent, d);
    }
    if (!isCurrent) {
        // ">" 4 units wide, 6 high, in pairs of units.
        const int left = textX + s.width - 7, top = (b.height / d - 6) / 2;
        for (int row = 0; row < 6; ++row) {
            const int col = (row == 2 || row == 3) ? 2 : 0;
            PutGreyUnit(b, left + col, top + row, accent, d);
            PutGreyUnit(b, left + col + 1, top + row, accent, d);
        }
    }
}

int CSTreeTag::Draw(uint32_t)
{
    // Must come before the dirty test, since a level that moved is what marks the bar for
    // redrawing.
    UpdateLevels();
    if (!wholeDirty || !backBuffer.pixels) return 0;
    std::memset(backBuffer.pixels, 0, backBuffer.size);
    if (currentSerial_) {
        int x = 0;
        // Runs backwards so the farthest shown ancestor lands at the left and the current node at
        // the right.
        for (int i = std::min<int>(visibleCount, static_cast<int>(segments.size())) - 1; i >= 0; --i) {
            TagSegment& s = segments[static_cast<size_t>(i)];
            s.x = x;
            DrawSegment(s, i == 0);
            x += s.width;
        }
    }
    InvalidateAll();
    return 1;
}

int CSTreeTag::SegmentFromPoint(int x, int y) const
{
    const Rect r = GetRect();
    if (x < 0 || y < 0 || x >= r.Width() || y >= r.Height()) return -1;
    CriticalLock g(lock);  // x is written by drawing
    // Positions are those of the last Draw; segments past visibleCount were not placed and are not
    // tested.
    for (int i = 0; i < visibleCount && i < static_cast<int>(segments.size()); ++i) {
        const TagSegment& s = segments[static_cast<size_t>(i)];
        if (s.x < x && x < s.x + s.width) return i;
    }
    return -1;
}

int CSTreeTag::OnCreate()
{
    menu = new CSMenu;
    return menu->Create(nullptr, window, kMenuId, CSMenu::kDefaultZ, Rect(0, 0, 100, 100)) ? 1 : 0;
}

void CSTreeTag::Release(int flag)
{
    // Later messages are harmless to the menu code, because OpenSiblingMenu returns when the menu
    // pointer is null.
    FreeSegments();
    ReleaseMenu(flag);
    CMessageSprite::Release(flag);
}

void CSTreeTag::SetPosition(int x, int y, int width, int height)
{
    // The new size has to be in place first, as the rebuild fits the segments to Width().
    CMessageSprite::SetPosition(x, y, width, height);
    RebuildSegments();
}

int CSTreeTag::OnMouseMove(int x, int y, uint32_t flags)
{
    CMessageSprite::OnMouseMove(x, y, flags);
    const int s = SegmentFromPoint(x, y);
    if (s < 0) {
        hoveredSegment = -1;
        pressedSegment = -1;
        if (window) {
            window->CaptureControl(this, false);
            window->Cursor().Arrow();
        }
        return 1;
    }
    if (s != hoveredSegment) {
        hoveredSegment = s;
        if (window) window->CaptureControl(this, true);
    }
    // Sliding off the pressed segment cancels the press for good; coming back does not restore it.
    if (pressedSegment != -1 && pressedSegment != s) pressedSegment = -1;
    if (window) {
        if (s >= 1) window->SetClickCursor();
        else window->Cursor().Arrow();
    }
    return 1;
}

int CSTreeTag::OnLButtonDown(int x, int y, uint32_t)
{
    const int s = SegmentFromPoint(x, y);
    if (s != pressedSegment) {
        pressedSegment = s;
        wholeDirty = 1;
    }
    return 1;
}

void CSTreeTag::PostChosen(CTreeNode* node)
{
    if (node) NotifyParent(SPM_TAG_CHOSEN, 0, static_cast<intptr_t>(node->Serial()));
}

int CSTreeTag::OnLButtonUp(int, int, uint32_t)
{
    // The release point is not tested, because OnMouseMove has already cleared the press if the
    // pointer left the segment.
    const int pressed = pressedSegment;
    if (pressed > 0) {
        int64_t serial = 0;
        {
            CriticalLock g(lock);
            if (pressed < static_cast<int>(segments.size())) serial = segments[static_cast<size_t>(pressed)].nodeSerial;
        }
        PostChosen(CTreeNode::FromSerial(serial));
        if (window) window->PlayClickWave();
    }
    pressedSegment = -1;
    wholeDirty = 1;
    return 1;
}

void CSTreeTag::OnCaptureReleased()
{
    hoveredSegment = -1;
    pressedSegment = -1;
}

void CSTreeTag::OpenSiblingMenu(int index, int64_t nodeSerial)
{
    CTreeNode* node = CTreeNode::FromSerial(nodeSerial);
    CTreeNode* above = node ? node->parent : nullptr;
    // A root has no siblings and an only child has none to offer, so neither opens a menu.
    if (!menu || !window || !above || above->children.size() < 2) return;
    menu->Release(0);  // empties the drop-down
    // Ids are positions among the parent's children counted from 1, which keeps 0 for the
    // separator. For the second of three children the menu gets 1 and 3, the separator, then 2.
    const int ownPosition = static_cast<int>(
        std::find(above->children.begin(), above->children.end(), node) - above->children.begin()) + 1;
    for (size_t i = 0; i < above->children.size(); ++i) {
        if (above->children[i] == node) continue;
        menu->AddItem(nullptr, static_cast<int32_t>(i + 1), GetNodeText(above->children[i]).c_str(), nullptr);
    }
    menu->AddItem(nullptr, 0, nullptr, nullptr);  // separator
    menu->AddItem(nullptr, ownPosition, GetNodeText(node).c_str(), nullptr);

    // Under the segment, preferring upward and to the right.
    int left = 0;
    {
        CriticalLock g(lock);
        // The segments may have been rebuilt since the message was posted, so the index is checked
        // and the left edge is the fallback.
        if (index >= 0 && index < static_cast<int>(segments.size())) left = segments[static_cast<size_t>(index)].x;
    }
    const SPoint at = PointToWindow(SPoint{left, Height()});
    if (window->PopupMenu(menu, false, true, this, at.x, at.y)) {
        menuNodeSerial = above->Serial();
        // Lets the segment fade, so that resting on it later can climb to the peak and post again.
        hoveredSegment = -1;
    }
}

int CSTreeTag::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_TAG_HOVER) {
        OpenSiblingMenu(static_cast<int>(msg.wParam), static_cast<int64_t>(msg.lParam));
    } else if (msg.id == SPM_MENU_COMMAND) {
        const CTreeNode* listed = CTreeNode::FromSerial(menuNodeSerial);
        const intptr_t k = msg.wParam;
        // An id of 3 picks children[2]; the separator's 0 and ids past the list choose nothing.
        if (listed && k >= 1 && static_cast<size_t>(k) <= listed->children.size())
            PostChosen(listed->children[static_cast<size_t>(k - 1)]);
    }
    return CMessageSprite::OnSpriteMessage(msg);
}
