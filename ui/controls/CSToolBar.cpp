/*
 * Keeps a list of toolbar items, turns them into square child buttons and passes their clicks on
 * to the parent. AddItem only records an item, Build gives it a button, and SetPosition places the
 * buttons that exist by then, so the calls belong in that order. The items' button pointers are
 * borrowed from the child list.
 */
#include "ui/controls/CSToolBar.h"

#include "platform/system/WideString.h"
#include "ui/skin/CUIResource.h"
#include "ui/sprites/SpriteRegistry.h"

void CSToolBar::AddItem(int iconIndex, int, const char16_t* tip, int, int gapBefore)
{
    if (items.size() >= kMaxItems) return;
    ToolBarItem item;
    item.iconIndex = iconIndex;
    if (tip) CopyStringTruncated(item.tip, ToolBarItem::kTipUnits, tip);
    item.gapBefore = gapBefore;
    items.push_back(item);
}

int CSToolBar::Build()
{
    const CUIPainter& painter = UIResource().Painter();
    ImageList loaded;
    if (!loaded.LoadStrip(painter.GetSkinPath(u"picviewtool.png"), kIconWidth) &&
        !loaded.LoadStrip(painter.GetBasicPath(u"picviewtool.png"), kIconWidth))
        return 0;
    // The strip at the bar's density (the 2x file, else the 1x one enlarged).
    ImageList dense;
    // Both strips are indexed by the same iconIndex, so a dense strip with a different cell count
    // is refused.
    if (density > 1 && (!painter.LoadSkinStrip(dense, u"picviewtool.png", kIconWidth, density) ||
                        dense.Count() != loaded.Count()))
        return 0;
    // The members change only after every needed strip has loaded; a failed load leaves the old
    // icons.
    icons = std::move(loaded);
    denseIcons = std::move(dense);
    const Rect first(0, 0, 20, 20);
    for (ToolBarItem& item : items) {
        // This lets Build run again after more AddItem calls; existing buttons keep the icons they
        // have.
        if (item.button) continue;
        auto* b = new CSButton;
        b->autoDelete = 1;
        if (!b->Create(this, nullptr, item.iconIndex + 1, 1, first) || !b->SetContent(nullptr, nullptr, 0, first)) {
            // The button is not in the child list yet, so it must be deleted here.
            delete b;
            return 0;
        }
        if (const PixelBuffer8* cell = icons.Get(item.iconIndex)) b->icon.CopyFrom(*cell);
        if (const PixelBuffer8* cell = denseIcons.Get(item.iconIndex)) b->denseIcon.CopyFrom(*cell);
        b->SetTipText(item.tip);
        AddChild(b);
        item.button = b;
    }
    wholeDirty = 1;
    return 1;
}

int CSToolBar::GetPreferredLength() const
{
    int total = 0;
    for (const ToolBarItem& item : items) total += item.gapBefore ? 30 + kGap : 30;
    return total;
}

void CSToolBar::SetPosition(int x, int y, int width, int height)
{
    CMessageSprite::SetPosition(x, y, width, height);
    // A square area counts as a column. With side 30 and a gap before the second of two items,
    // they start at 0 and 40 and `length` becomes 70.
    const bool row = height < width;
    const int side = row ? height : width;
    int at = 0;
    for (ToolBarItem& item : items) {
        if (item.gapBefore) at += kGap;
        if (item.button) {
            if (row) item.button->SetPosition(at, 0, side, side);
            else item.button->SetPosition(0, at, side, side);
        }
        at += side;
    }
    length = at;
}

int CSToolBar::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_COMMAND) {
        for (const ToolBarItem& item : items) {
            // Pointer and serial must both match, so a message carrying another serial is not
            // forwarded.
            if (!item.button || msg.sender != item.button || msg.senderSerial != item.button->serial) continue;
            // Bar id 5 and button id 3 give 0x50003.
            NotifyParent(SPM_COMMAND, (static_cast<intptr_t>(id) << 16) + item.button->id, 0);
            break;
        }
    }
    return CMessageSprite::OnSpriteMessage(msg);
}

void CSToolBar::Release(int flag)
{
    // The borrowed button pointers go before the base class releases the buttons themselves.
    items.clear();
    icons.Free();
    denseIcons.Free();
    CMessageSprite::Release(flag);  // the buttons are children marked auto-delete
}
