/*
 * Shows named values as tree rows, label left and value right, and lets the user change them in
 * place. The AddProp methods hang items into the tree with a kind, limits and text, and DrawRow
 * renders their label and value images and keeps them on the item. A click in the value column
 * leads to BeginEdit, which moves one shared edit box over the row or pops up a menu. CommitEdit
 * or OnSpriteMessage then stores the result and sends the parent SPM_PROPERTY_CHANGED. The item in
 * edit is held as pointer plus serial, so LiveCurrent has to be asked before the pointer is
 * followed.
 */
#include "ui/views/CSPropertyList.h"

#include <algorithm>
#include <climits>

#include "ui/window/window/CRenderWindow.h"
#include "ui/skin/CUIPainter.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/sprites/SpriteMessage.h"
#include "ui/text/TextFormat.h"

PropertyListHooks g_propertyListHooks;

namespace {

// These limits do double duty: the AddProp methods store them in items, and BeginEdit opens a
// number field only for items that carry them. Changing one changes what can be typed as well as
// what is editable.
constexpr int32_t kUIntHighest = 0xFFFFFE;
constexpr int32_t kIntLowest = -2147483647;
constexpr int32_t kIntHighest = 2147483647;
// Units per tree level. BeginEdit and DrawRow both use it, so the edit field follows the indent of
// the row it covers.
constexpr int kIndent = 12;
constexpr int kLeftMargin = 16;

// Longer text is cut to kValueUnits - 1 units, not refused. Stored values and text read back from
// the field both pass through here.
std::u16string Bounded(std::u16string_view text)
{
    return std::u16string(text.substr(0, std::min(text.size(), CPropItem::kValueUnits - 1)));
}

std::u16string Decimal(int64_t n)
{
    std::string s = std::to_string(n);
    // Widening char by char is enough because to_string yields only ASCII digits and a minus sign.
    return std::u16string(s.begin(), s.end());
}

// Paints a coverage image in one colour, clipped to [clipLeft, clipRight).
void PaintCoverage(PixelBuffer8& buf, const PixelBuffer8& image, int x, int y, uint32_t color, int clipLeft,
                   int clipRight)
{
    // An image that was never rendered, or a column clipped to nothing, paints nothing. The right
    // clip may lie beyond the buffer and is cut back to its width below.
    if (!image.pixels || clipRight <= clipLeft) return;
    BlendColorThroughMask(buf, image, x, y, color, clipLeft, 0, std::min(clipRight, buf.width), buf.height);
}

}  // namespace

// ------------------------------------------------------------------ items

void CPropItem::Clear()
{
    options.clear();
    CTreeNode::Clear();
}

// Replaces the whole list and returns the number of options parsed. Pointers handed out by
// FindOption before this call are no longer valid.
int CPropItem::SetChoices(std::u16string_view optionList)
{
    options = ParseOptionList(optionList);
    return static_cast<int>(options.size());
}

// The first option with the value wins when several share it; null when there is none. The pointer
// leads into `options`, so it lasts only until the list changes.
const PropOption* CPropItem::FindOption(int32_t value) const
{
    for (const PropOption& o : options)
        if (o.value == value) return &o;
    return nullptr;
}

void CPropItem::SetValue(std::u16string_view newText)
{
    std::u16string bounded = Bounded(newText);
    // Declared before the lock guard, so it is destroyed after it: the old image and the old text
    // swapped into `bounded` are freed once the lock is released.
    PixelBuffer8 old;
    CriticalLock g(TreeNodeLock());
    valueText.swap(bounded);
    old = std::move(valueImage);
    // The empty image makes the next DrawRow render the new text.
    valueImage = PixelBuffer8();
}

// ------------------------------------------------------------------- list

CSPropertyList::CSPropertyList()
{
    clickWave = 0;
}

int CSPropertyList::OnCreate()
{
    if (!CSTree::OnCreate()) return 0;
    UIResource().Painter().LoadSkinImage(editMark, u"propedit.png");
    // The dense mark is loaded only above density 1; DrawRow picks between the two by the same
    // test.
    if (density > 1) UIResource().Painter().LoadSkinImage(denseEditMark, u"propedit.png", density);
    // One box serves every row. It starts hidden with a placeholder rectangle, and BeginEdit
    // places it over the row being edited.
    if (!editBox.Create(this, window, kEditId, 1, Rect(0, 0, 100, 20))) return 0;
    if (!editBox.Init(u"")) return 0;
    editBox.Show(false);
    AddChild(&editBox);
    return 1;
}

// The edit state is dropped before the tree is released, so nothing here keeps pointing at a node
// that goes away with it. Text still in the field is discarded, not committed.
void CSPropertyList::Release(int flag)
{
    {
        CriticalLock g(lock);
        currentItem = nullptr;
        currentSerial = 0;
        activeEditor = nullptr;
        editMode = kNoEdit;
    }
    CSTree::Release(flag);
}

// A null parent means the root. Returns null when the tree has no root yet or memory runs out, and
// the AddProp methods turn that into 0.
CPropItem* CSPropertyList::NewItem(int32_t id, std::u16string_view label, CTreeNode* parent, uint8_t kind)
{
    if (!parent) parent = root;
    if (!parent) return nullptr;
    auto* item = new (std::nothrow) CPropItem;
    if (!item) return nullptr;
    item->SetText(label);
    item->key = static_cast<uint32_t>(id);
    item->kind = kind;
    parent->AddChild(item);
    return item;
}

// Returns 0 when no row was added, either because the value is the empty one or because the item
// could not be made. With `force` an empty value still gets a row: value 0 with emptyValue 0
// leaves hasValue false, so the row reads "Unknown", while valueText is "0" and that is what the
// edit field opens with.
int CSPropertyList::AddPropUInt(int32_t id, uint32_t value, std::u16string_view label, CTreeNode* parent,
                                uint32_t emptyValue, bool force)
{
    if (value == emptyValue && !force) return 0;
    CPropItem* item = NewItem(id, label, parent, CPropItem::kUnsigned);
    if (!item) return 0;
    item->minValue = 0;
    item->maxValue = kUIntHighest;
    item->hasValue = value != emptyValue;
    item->SetValue(Decimal(value));
    return 1;
}

// Works like AddPropUInt with signed limits. The lowest limit is -2147483647, so CommitEdit
// refuses a typed -2147483648.
int CSPropertyList::AddPropInt(int32_t id, int32_t value, std::u16string_view label, CTreeNode* parent,
                               int32_t emptyValue, bool force)
{
    if (value == emptyValue && !force) return 0;
    CPropItem* item = NewItem(id, label, parent, CPropItem::kSigned);
    if (!item) return 0;
    item->minValue = kIntLowest;
    item->maxValue = kIntHighest;
    item->hasValue = value != emptyValue;
    item->SetValue(Decimal(value));
    return 1;
}

int CSPropertyList::AddPropText(int32_t id, std::u16string_view text, std::u16string_view label, CTreeNode* parent,
                                bool force)
{
    if (text.empty() && !force) return 0;
    CPropItem* item = NewItem(id, label, parent, CPropItem::kText);
    if (!item) return 0;
    // Text items have no numeric range: minValue holds the longest length and maxValue the edit
    // filter, and BeginEdit reads them that way.
    item->minValue = 255;
    // Any letter of any script: the text is kept as typed (files store it
    // as UTF-8).  Control characters never reach a field.
    item->maxValue = kEditFilterNone;
    item->hasValue = !text.empty();
    item->SetValue(text);
    return 1;
}

// A date is an ordinary text item once added. CommitEdit does not check its form, so whoever
// receives SPM_PROPERTY_CHANGED has to parse what was typed.
int CSPropertyList::AddPropDate(int32_t id, const SystemTime& date, std::u16string_view label, CTreeNode* parent,
                                bool force)
{
    if (!date.IsSet() && !force) return 0;
    CPropItem* item = NewItem(id, label, parent, CPropItem::kText);
    if (!item) return 0;
    item->minValue = 255;
    item->maxValue = kEditFilterAscii;
    item->hasValue = date.IsSet();
    item->SetValue(FormatPropDate(date, UIText(u"Unknown")));
    return 1;
}

// A current value of -1 means nothing is chosen. hasValue is left alone because ValueTextOf judges
// a choice only by whether its option is found.
int CSPropertyList::AddPropChoice(int32_t id, std::u16string_view label, std::u16string_view optionList,
                                  int32_t current, CTreeNode* parent, bool force)
{
    if (current == -1 && !force) return 0;
    CPropItem* item = NewItem(id, label, parent, CPropItem::kChoice);
    if (!item) return 0;
    item->SetChoices(optionList);
    item->option = current;
    return 1;
}

// A zero denominator marks a missing value. A forced row then gets no value text, so it shows
// "Unknown" and its field opens without digits.
int CSPropertyList::AddPropRational(int32_t id, std::u16string_view label, CTreeNode* parent, bool force,
                                    int32_t numerator, int32_t denominator)
{
    if (denominator == 0 && !force) return 0;
    CPropItem* item = NewItem(id, label, parent, CPropItem::kRational);
    if (!item) return 0;
    item->hasValue = denominator != 0;
    item->rational = {numerator, denominator};
    if (denominator != 0) item->SetValue(FormatRationalValue(numerator, denominator));
    return 1;
}

// Null for a row out of use as a property: no node, a node with children, or a node of another
// type. Callers rely on this to tell property rows from groups.
CPropItem* CSPropertyList::ItemOfRow(int row) const
{
    CTreeNode* node = NodeOfRow(row);
    if (!node || !node->children.empty()) return nullptr;
    return dynamic_cast<CPropItem*>(node);
}

// What the row displays, which can differ from valueText: an item without a value, or a choice
// whose number is not in its list, reads "Unknown".
std::u16string CSPropertyList::ValueTextOf(const CPropItem& item)
{
    switch (item.kind) {
    case CPropItem::kUnsigned:
    case CPropItem::kSigned:
    case CPropItem::kRational:
    case CPropItem::kText:
        if (item.hasValue) return item.valueText;
        break;
    case CPropItem::kChoice:
        if (const PropOption* o = item.FindOption(item.option)) return o->label;
        break;
    default:
        break;
    }
    return std::u16string(UIText(u"Unknown"));
}

// Names the item whose value DrawRow leaves unpainted because the edit field lies over it; 0
// uncovers it. The exchange tells whether anything changed, so a repeated call causes no repaint.
void CSPropertyList::CoverValue(int64_t itemSerial)
{
    if (coveredSerial_.exchange(itemSerial) == itemSerial) return;
    wholeDirty = 1;
    InvalidateAll();
}

// The item may have been deleted since editing began, so its serial is checked before the pointer
// is handed out. The pointer itself must not be followed on its own.
CPropItem* CSPropertyList::LiveCurrent() const
{
    if (!currentItem || !CTreeNode::IsAlive(currentSerial)) return nullptr;
    return currentItem;
}

// ---------------------------------------------------------------- editing

void CSPropertyList::BeginEdit(int row)
{
    CPropItem* item = row >= 0 ? ItemOfRow(row) : nullptr;
    // A call for the item already in edit changes nothing, so text typed so far survives another
    // click on its row.
    if (item && item == LiveCurrent() && editMode != kNoEdit && editMode != kNotEditable) return;
    if (currentItem) {
        editBox.Show(false);
        // Has to run before the state below is cleared, as CommitEdit needs the item, the editor
        // and the mode. Its result is not used: after a refused entry the field still closes and
        // the item keeps its old value.
        CommitEdit();
        currentItem = nullptr;
        currentSerial = 0;
        activeEditor = nullptr;
        editMode = kNoEdit;
        CoverValue(0);
    }
    if (!item) return;

    editMode = kNoEdit;
    if (!item->editable || !item->enabled) {
        editMode = kNotEditable;
    } else {
        switch (item->kind) {
        case CPropItem::kUnsigned:
        case CPropItem::kSigned: {
            // Only items with the limits the AddProp methods set, or signed ones starting at 0,
            // get a number field. A signed item limited to 0..100 would become kNotEditable.
            const bool standard =
                item->kind == CPropItem::kUnsigned
                    ? item->minValue == 0 && item->maxValue == kUIntHighest
                    : (item->minValue == kIntLowest || item->minValue == 0) && item->maxValue == kIntHighest;
            if (standard) {
                editMode = kEditBox;
                editBox.filterMode = kEditFilterAllowed;
                editBox.SetAllowedChars(u"0123456789-+");
                editBox.maxLength = 16;
            } else {
                editMode = kNotEditable;
            }
            break;
        }
        case CPropItem::kRational:
            editMode = kEditBox;
            editBox.filterMode = kEditFilterAllowed;
            editBox.SetAllowedChars(u"0123456789-+./");
            editBox.maxLength = 32;
            break;
        case CPropItem::kText:
            editMode = kEditBox;
            // An allowed-characters filter needs a list, and text items supply none. The box would
            // still hold the list of the last number edited, so such an item is opened unfiltered.
            editBox.filterMode = item->maxValue == kEditFilterAllowed ? kEditFilterNone : item->maxValue;
            // A stored length outside 1..4095 counts as no limit of its own, and the cap is
            // kValueUnits - 1. The 255 set by AddPropText is used unless that cap is smaller.
            editBox.maxLength = item->minValue > 0 && item->minValue < 4096
                                    ? std::min<int32_t>(item->minValue, int32_t(CPropItem::kValueUnits) - 1)
                                    : int32_t(CPropItem::kValueUnits) - 1;
            break;
        case CPropItem::kChoice:
            editMode = kChoiceMenu;
            break;
        default:
            break;
        }
    }

    int top;
    {
        // The scroll offset is shared with drawing, so the row's top is worked out under the
        // list's lock.
        CriticalLock g(lock);
        top = row * rowHeight - scrollY;
    }
    if (editMode == kEditBox) {
        // The tip of a cut value (shown while the pointer rested on the row)
        // would lie over the field and show the old value behind the new.
        if (window) window->HideControlTip();
        // With labelWidth 120, depth 1 and a list 300 wide, x is 120 + 12 + 1 = 133 and the width
        // 300 - 17 - 133 = 150. The field stands 2 units out above and below the row, and its
        // width never falls under 1.
        const int x = labelWidth + kIndent * item->GetDepth() + 1;
        const Rect r = GetRect();
        editBox.SetPosition(x, top - 2, std::max(1, r.Width() - 17 - x), rowHeight + 4);
        editBox.Show(true);
        std::u16string shown;
        {
            // The text is copied under the node lock and handed to the edit box after it is
            // released, so the box is not called with the lock held.
            CriticalLock n(TreeNodeLock());
            shown = item->valueText;
        }
        editBox.SetText(shown);
        CoverValue(item->Serial());
        activeEditor = &editBox;
        editBox.SetChainState(1);
    } else if (editMode == kChoiceMenu) {
        // Options that share a value are offered once, under the first label. FindOption returns
        // that same entry, so the label picked is the label stored.
        std::vector<PropOption> choices;
        for (const PropOption& o : item->options) {
            const bool seen = std::any_of(choices.begin(), choices.end(),
                                          [&](const PropOption& c) { return c.value == o.value; });
            if (!seen) choices.push_back(o);
        }
        activeEditor = nullptr;
        // Set before the popup opens, so a choice that arrives while the call is still running
        // finds its item. The return below keeps the lines at the end from setting the item again
        // after OnSpriteMessage has cleared it.
        currentItem = item;
        currentSerial = item->Serial();
        const SPoint p = PointToWindow({labelWidth + kIndent * item->GetDepth(), top});
        PopupChoices(choices, p.x, p.y);
        return;
    }
    currentItem = item;
    currentSerial = item->Serial();
}

// Returns 1 when the value was stored or there was nothing to commit, and 0 when the text was
// refused. A refused number or fraction is reported, and the item is left as it was.
int CSPropertyList::CommitEdit()
{
    CPropItem* item = LiveCurrent();
    if (!item || !activeEditor || editMode != kEditBox) return 1;

    const char16_t* raw = activeEditor->GetText();
    const std::u16string typed = Bounded(raw ? std::u16string_view(raw) : std::u16string_view());

    std::u16string shown;
    switch (item->kind) {
    case CPropItem::kUnsigned:
    case CPropItem::kSigned: {
        int64_t n = 0;
        // Parsed over the full 64-bit range first, so that text which is no number and a number
        // beyond the item's limits get different messages.
        const IntParse parsed = ParseBoundedInt(typed, INT64_MIN, INT64_MAX, &n);
        if (parsed == IntParse::NotANumber) {
            ReportInvalid(std::u16string(UIText(u"propUpdateErr")));
            return 0;
        }
        if (parsed == IntParse::OutOfRange || n < item->minValue || n > item->maxValue) {
            // A number too long even for 64 bits has no usable n, so a minus sign decides which
            // end it stands for. The clamp then fits it to the message: typing 20000000 for an
            // unsigned item reports 0, 16777214 and 20000000, while 4294967296 is shown as
            // 2147483647.
            if (parsed == IntParse::OutOfRange) n = typed.find(u'-') != std::u16string::npos ? INT64_MIN : INT64_MAX;
            const int shownTyped = static_cast<int>(std::clamp<int64_t>(n, INT_MIN, INT_MAX));
            ReportInvalid(FormatUIText(u"dlgUpdateRange", {int(item->minValue), int(item->maxValue), shownTyped}));
            return 0;
        }
        shown = Decimal(n);
        break;
    }
    case CPropItem::kRational: {
        Rational value;
        if (!ParseRationalText(typed, &value)) {
            ReportInvalid(std::u16string(UIText(u"propUpdateErr")));
            return 0;
        }
        item->rational = value;
        shown = FormatRationalValue(value.numerator, value.denominator);
        break;
    }
    case CPropItem::kText:
        shown = typed;
        break;
    default:
        return 0;
    }
    {
        // Held across all three writes so that drawing never sees the flag without its text.
        // SetValue takes the same lock again, so it must be one its holder can re-enter.
        CriticalLock n(TreeNodeLock());
        item->hasValue = 1;
        item->SetValue(shown);
        item->typedText = typed;
    }
    InvalidateAll();
    // Sent after the lock is released. It carries the id and serial, not a pointer, and the item
    // is not touched afterwards.
    NotifyParent(SPM_PROPERTY_CHANGED, item->Id(), static_cast<intptr_t>(item->Serial()));
    return 1;
}

void CSPropertyList::ReportInvalid(const std::u16string& message)
{
    if (g_propertyListHooks.complain) g_propertyListHooks.complain(message);
}

void CSPropertyList::PopupChoices(const std::vector<PropOption>& choices, int x, int y)
{
    // An installed hook replaces the menu altogether. Its answer is accepted if it comes back as
    // SPM_MENU_COMMAND with the value offset by kChoiceIdBase.
    if (g_propertyListHooks.popupChoices) {
        g_propertyListHooks.popupChoices(this, choices, x, y);
        return;
    }
    if (!window || !choiceMenu.EnsureCreated(window, 201)) return;
    for (const PropOption& o : choices) {
        // Command ids are the option values shifted by kChoiceIdBase, and OnSpriteMessage
        // subtracts it again. An option with the separator value becomes an entry without text or
        // id.
        if (o.value == CPropItem::kSeparatorValue) choiceMenu.AddItem(nullptr, 0, nullptr, nullptr);
        else choiceMenu.AddItem(nullptr, o.value + kChoiceIdBase, o.label.c_str(), nullptr);
    }
    window->PopupMenu(&choiceMenu, true, true, this, x, y);
}

int CSPropertyList::OnSpriteMessage(const SpriteMessage& msg)
{
    // A menu command is taken only while a live choice item waits for one; otherwise it goes on to
    // the tree. A value missing from the list changes nothing, but the choice still ends and the
    // message counts as handled.
    if (msg.id == SPM_MENU_COMMAND) {
        CPropItem* item = LiveCurrent();
        if (item && item->kind == CPropItem::kChoice && editMode == kChoiceMenu) {
            const int32_t value = static_cast<int32_t>(msg.wParam) - kChoiceIdBase;
            if (const PropOption* o = item->FindOption(value)) {
                {
                    CriticalLock n(TreeNodeLock());
                    item->option = value;
                    item->hasValue = 1;
                    item->SetValue(o->label);
                }
                InvalidateAll();
                NotifyParent(SPM_PROPERTY_CHANGED, item->Id(), static_cast<intptr_t>(item->Serial()));
            }
            currentItem = nullptr;
            currentSerial = 0;
            editMode = kNoEdit;
            return 1;
        }
    }
    return CSTree::OnSpriteMessage(msg);
}

// ------------------------------------------------------------------ input

int CSPropertyList::OnLButtonDown(int x, int y, uint32_t flags)
{
    if (!OverScrollBar(x, y) && x > labelWidth) {
        const int row = RowFromPoint(x, y);
        CPropItem* item = ItemOfRow(row);
        if (item && item->enabled && item->editable) {
            SelectRow(row, 0, 1);
            const bool open = LiveCurrent() != nullptr && editMode == kEditBox;
            // With a field open on another row, the click only commits and closes it, and a
            // further click opens the new row. With no field open, the row is edited at once.
            BeginEdit(open && item != currentItem ? -1 : row);
            // The row was already selected above, so the tree's own click handling is bypassed
            // here.
            return CMessageSprite::OnLButtonDown(x, y, flags);
        }
    }
    // A click anywhere else, including labels, groups and the scroll bar, commits the open field
    // before the tree reacts to it.
    BeginEdit(-1);
    return CSTree::OnLButtonDown(x, y, flags);
}

int CSPropertyList::OnMouseMove(int x, int y, uint32_t flags)
{
    const int handled = CSTree::OnMouseMove(x, y, flags);
    if (!window || OverScrollBar(x, y)) return handled;
    std::u16string tip;
    SPoint at{};
    if (x > labelWidth) {
        CPropItem* item = ItemOfRow(RowFromPoint(x, y));
        if (item && item->enabled && item != LiveCurrent()) {
            CriticalLock n(TreeNodeLock());
            // valueCut and the position were left by the last DrawRow, so a tip appears only for a
            // value whose drawn text was shortened. It is placed 4 units up and left of that text.
            if (item->valueCut) {
                tip = item->valueText;
                at = {item->valueX - 4, item->valueY - 4};
            }
        }
    }
    if (!tip.empty()) {
        const SPoint p = PointToWindow(at);
        window->ShowControlTip(tip.c_str(), p.x, p.y);
    } else {
        window->HideControlTip();
    }
    return handled;
}

int CSPropertyList::OnSetCursor(int x, int y)
{
    // The open edit field lies over the rows, so it is asked first, with the point moved into its
    // own coordinates.
    if (CMessageSprite* child = ChildFromPoint(x, y)) {
        const Rect r = child->GetRect();
        return child->OnSetCursor(x - r.left, y - r.top);
    }
    const int row = RowFromPoint(x, y);
    CTreeNode* node = NodeOfRow(row);
    CPropItem* item = ItemOfRow(row);
    if ((item && item->editable && item->enabled) || (node && !node->children.empty())) {
        if (window) window->SetClickCursor();
        return 1;
    }
    if (window) window->Cursor().Arrow();
    return 0;
}

// ---------------------------------------------------------------- drawing

int CSPropertyList::DrawRow(int row)
{
    // The list's lock is taken first and the node lock inside it. Code that needs both has to keep
    // this order, or the two threads could block each other.
    CriticalLock g(lock);
    if (row < 0 || row >= static_cast<int>(rows.size()) || !backBuffer.pixels) return 1;
    const TreeRow r = rows[size_t(row)];
    // Rows and columns in units; painted at d pixels a unit.
    const int d = Dens();
    PixelBuffer8& buf = backBuffer;
    const int bw = buf.width, bh = buf.height;  // pixels
    const int top = row * rowHeight - scrollY;  // units
    // The result is 1 when the row starts below the buffer, which holds for all later rows too,
    // and 0 when only this row needs no more work, as when it is scrolled off above.
    if (top * d >= bh) return 1;
    if (top + rowHeight <= 0) return 0;
    if (r.hasChildren) {
        BrightenBand(row * rowHeight, 45, rowHeight);
        return CSTree::DrawRow(row);
    }

    CriticalSection& nodeLock = TreeNodeLock();
    std::u16string label, value;
    bool renderLabel = false, renderValue = false;
    {
        // First pass: find out which images are missing or made for another density, and copy
        // their text. The rendering itself then runs without the node lock, so other users of the
        // nodes need not wait for it.
        CriticalLock n(nodeLock);
        auto* item = dynamic_cast<CPropItem*>(CTreeNode::FromSerial(r.nodeSerial));
        if (!item) return 0;
        renderLabel = !item->textImage.HasPixels() || item->textDensity != d;
        renderValue = !item->valueImage.HasPixels() || item->valueDensity != d;
        if (renderLabel) label = item->text;
        if (renderValue) value = ValueTextOf(*item);
    }
    // In units: a buffer 600 pixels wide at density 2 with labelWidth 120 leaves 300 - 120 - 40 =
    // 140 for the value. RenderText reports in `cut` whether it had to shorten the text.
    const int valueLimit = std::max(1, bw / d - labelWidth - 40);
    PixelBuffer8 labelImage, valueImage;
    int cut = 0;
    if (renderLabel && !UIResource().Painter().RenderText(label, labelImage, {}, 0, 0, nullptr, d)) return 0;
    if (renderValue && !UIResource().Painter().RenderText(value, valueImage, {}, 0, valueLimit, &cut, d)) return 0;
    if (row == selectedRow) BrightenBand(row * rowHeight, 20, rowHeight);

    CriticalLock n(nodeLock);
    // Looked up again by serial because the item may have been deleted while the node lock was
    // free. The pointer from the first pass must not be reused.
    auto* item = dynamic_cast<CPropItem*>(CTreeNode::FromSerial(r.nodeSerial));
    if (!item) return 0;
    if (renderLabel && (!item->textImage.HasPixels() || item->textDensity != d)) {
        item->textImage = std::move(labelImage);
        item->textDensity = d;
    }
    if (renderValue && (!item->valueImage.HasPixels() || item->valueDensity != d)) {
        item->valueImage = std::move(valueImage);
        item->valueDensity = d;
        item->valueCut = cut;
    }
    const uint32_t labelColor = item->enabled ? 0xEBEBEB : 0x808080;
    const uint32_t valueColor = !item->enabled ? 0x808080 : item->editable ? 0xEBEBEB : 0xC8C8C8;

    int x = kLeftMargin + kIndent * r.depth;
    PixelBuffer8 enlarged;
    if (const PixelBuffer8* icon = IconToDraw(r.icon, enlarged); icon && icon->pixels) {
        // Images are centred in pixels: a row of 20 units at density 2 is 40 pixels, so a 24 pixel
        // image starts 8 below the row's top. The clip at labelWidth keeps icon and label out of
        // the value column.
        AlphaBlendImage(buf, *icon, x * d, top * d + (rowHeight * d - icon->height) / 2, 1, 256, 0, 0,
                        labelWidth * d, bh);
        x += r.icon->width + 4;
    }
    const PixelBuffer8& li = item->textImage;
    PaintCoverage(buf, li, x * d, top * d + (rowHeight * d - li.height) / 2, labelColor, 0, labelWidth * d);

    // The column rule, a unit wide.
    const int lineBottom = std::min((top + rowHeight) * d, bh - 1);
    // Draws d lines side by side; with labelWidth 120 and density 2 they are at pixel columns 242
    // and 243.
    for (int k = 0; k < d; ++k) {
        const int lx = (labelWidth + 1) * d + k;
        DrawGradientLine(buf, 0x202020, 0x181818, 1, lx, top * d, lx, lineBottom, 2.0);
    }

    // For labelWidth 120 and depth 1 this is 120 + 1 + 16 + 12 = 149, and the text starts 5 units
    // further on at 154.
    const int valueLeft = labelWidth + 1 + kLeftMargin + kIndent * r.depth;
    const PixelBuffer8& vi = item->valueImage;
    const int valueTop = top * d + (rowHeight * d - vi.height) / 2;  // pixels
    // Kept in units for OnMouseMove, which places the tip of a cut value by them.
    item->valueX = valueLeft + 5;
    item->valueY = valueTop / d;
    // Under an open edit field only the field shows the value: the field
    // fades in and out with the hover, and the old value would show
    // through it behind what is typed.
    if (item->Serial() != coveredSerial_.load())
        PaintCoverage(buf, vi, item->valueX * d, valueTop, valueColor, valueLeft * d, bw);
    const PixelBuffer8& mark = d > 1 ? denseEditMark : editMark;
    if (item->editable && mark.pixels)
        AlphaBlendImage(buf, mark, bw - 32 * d, top * d + (rowHeight * d - mark.height) / 2, 1, 256);
    // The separator lies in the unit just below the row, so it is skipped when that falls outside
    // the buffer.
    if ((top + rowHeight) * d < bh)
        FillRect(buf, 0, (top + rowHeight) * d, bw, (top + rowHeight + 1) * d, 0xFF202020, 255);
    return 0;
}

// For the owner to pass on messages it receives; returns 1 when the rows were rebuilt. The
// sender's serial is compared as well as its address, since a new sprite could occupy the address
// of a deleted one.
int CSPropertyList::FollowGroupMessage(const SpriteMessage& msg, const CTreeNode& groups)
{
    if (msg.sender != this || msg.senderSerial != serial) return 0;
    if (msg.id == SPM_TREE_EXPAND) {
        RebuildRows();
        return 1;
    }
    if (msg.id != SPM_TREE_SELCHANGE) return 0;
    CTreeNode* node = CTreeNode::FromSerial(msg.lParam);
    // Only direct children of `groups` toggle on selection; a property row or a node deleted
    // meanwhile is ignored.
    if (!node || node->parent != &groups) return 0;
    {
        CriticalLock g(TreeNodeLock());
        node->expanded = node->expanded ? 0 : 1;
    }
    // Runs after the node lock is released, since it walks the tree again to apply the new state.
    RebuildRows();
    return 1;
}

// Lists a point in the value column for property rows, as " row<id>=x,y", offset by `left` and
// `top`. With labelWidth 120 and width 300 the x is (120 + 300) / 2 = 210 from the list's left
// edge, the middle of that column. Group rows add no entry.
std::string CSPropertyList::RowPlaces(int left, int top) const
{
    std::string line;
    const Rect l = GetRect();
    const int valueX = left + l.left + (labelWidth + l.Width()) / 2;
    for (int row = 0; row < RowCount(); ++row) {
        const int y = top + l.top + row * rowHeight - scrollY + rowHeight / 2;
        if (y >= top + l.bottom) break;
        if (const CPropItem* item = ItemOfRow(row))
            line += " row" + std::to_string(item->Id()) + "=" + std::to_string(valueX) + "," + std::to_string(y);
    }
    return line;
}
