#pragma once
// A two-column list of named values on top of the tree control: group rows
// are plain tree nodes with children and show as headers; every leaf is a
// CPropItem with its label on the left and its formatted value on the right.
// Numbers, fractions and texts are edited in place with an embedded edit
// field, a choice is picked from a menu.  A value the user changed and that
// passed validation is reported to the input parent as SPM_PROPERTY_CHANGED
// (wParam the property id, lParam the item's node serial, which the owner
// turns back into the item with CTreeNode::FromSerial).  A rejected value is
// reported to the user and leaves the item as it was; nothing is posted.
//
// Values are formatted and parsed by PropertyValues: fractions are kept
// exactly (a typed 1/60 stays 1/60), dates keep their time after midnight.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/pixels/PixelBuffer8.h"
#include "core/metadata/Rational.h"
#include "platform/system/SystemTime.h"
#include "ui/controls/CSEditSprite.h"
#include "ui/controls/CSMenu.h"
#include "ui/views/CSTree.h"
#include "ui/text/PropertyValues.h"

class CPropItem : public CTreeNode {
public:
    enum Kind : uint8_t { kUnsigned = 1, kSigned = 3, kRational = 4, kText = 6, kChoice = 7 };
    static constexpr size_t kValueUnits = 256;  // valueText holds at most 255 characters
    static constexpr int32_t kSeparatorValue = -1000;

    // Empties the options, then the node.
    void Clear() override;
    // Replaces the options from "label^value|..."; the number of options.
    int SetChoices(std::u16string_view optionList);
    // The option with a value, or null.
    const PropOption* FindOption(int32_t value) const;
    // Replaces the shown value (at most 255 characters) and drops its image.
    void SetValue(std::u16string_view text);
    // The property id given by the caller.
    int32_t Id() const { return static_cast<int32_t>(key); }

    uint8_t kind = kText;
    int32_t minValue = 0;
    int32_t maxValue = 0;
    int32_t option = -1;
    std::vector<PropOption> options;
    uint8_t editable = 0;
    uint8_t enabled = 1;
    uint8_t hasValue = 1;
    std::u16string valueText;  // guarded by TreeNodeLock(); set with SetValue
    Rational rational;         // the exact value of a rational item
    std::u16string typedText;  // the last accepted value as the user typed it
    PixelBuffer8 valueImage;   // rendered value, guarded by TreeNodeLock()
    int valueDensity = 1;      // pixels a unit of valueImage, guarded likewise
    int valueCut = 0;
    int valueX = 0, valueY = 0;
};

class CSPropertyList : public CSTree {
public:
    static constexpr int kEditId = 1;
    static constexpr int kMenuId = 2;
    static constexpr int kChoiceIdBase = 1000;
    enum EditMode { kNoEdit = 0, kEditBox = 1, kChoiceMenu = 2, kNotEditable = 3 };

    CSPropertyList();

    int OnCreate() override;
    int DrawRow(int row) override;
    int OnLButtonDown(int x, int y, uint32_t flags) override;
    int OnMouseMove(int x, int y, uint32_t flags) override;
    int OnSetCursor(int x, int y) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void Release(int flag) override;

    // Adding items: 1 when an item was appended to parent (null: the root),
    // else 0.  An empty value (equal to emptyValue, an empty text, year 0, no
    // current option, a zero denominator) adds nothing unless force is set;
    // a forced empty value shows "Unknown".  The caller rebuilds the rows.
    int AddPropUInt(int32_t id, uint32_t value, std::u16string_view label, CTreeNode* parent, uint32_t emptyValue,
                    bool force);
    int AddPropInt(int32_t id, int32_t value, std::u16string_view label, CTreeNode* parent, int32_t emptyValue,
                   bool force);
    int AddPropText(int32_t id, std::u16string_view text, std::u16string_view label, CTreeNode* parent, bool force);
    int AddPropDate(int32_t id, const SystemTime& date, std::u16string_view label, CTreeNode* parent, bool force);
    int AddPropChoice(int32_t id, std::u16string_view label, std::u16string_view optionList, int32_t current,
                      CTreeNode* parent, bool force);
    int AddPropRational(int32_t id, std::u16string_view label, CTreeNode* parent, bool force, int32_t numerator,
                        int32_t denominator);

    // Opens the editor of a row's item (or, with -1, closes the open one and
    // commits it).
    void BeginEdit(int row);
    // Validates and stores the open edit: 1 when there was nothing to commit
    // or the value was accepted, 0 when it was rejected (old value kept).
    int CommitEdit();

    // The item of a row, or null for a group row or a bad row.
    CPropItem* ItemOfRow(int row) const;
    // For an owner's OnSpriteMessage: SPM_TREE_EXPAND from this list rebuilds
    // the rows; SPM_TREE_SELCHANGE on a group row (a child of `groups`) opens
    // or closes the group and rebuilds them.  1 when the rows were rebuilt.
    int FollowGroupMessage(const SpriteMessage& msg, const CTreeNode& groups);
    // Where each visible item's value lies, for an owner's trace: " rowID=x,y"
    // per item row (group rows are left out), in the coordinates of the list's parent placed at (left, top).
    std::string RowPlaces(int left, int top) const;
    // The text shown for an item's value.
    static std::u16string ValueTextOf(const CPropItem& item);

    int labelWidth = 100;
    PixelBuffer8 editMark;
    PixelBuffer8 denseEditMark;  // the mark at the list's density, when it draws dense
    CSEditSprite editBox;
    CSMenu choiceMenu;  // made on the render window when first needed
    CPropItem* currentItem = nullptr;
    int64_t currentSerial = 0;  // currentItem is followed only while this is alive
    CSEditSprite* activeEditor = nullptr;
    int editMode = kNoEdit;

protected:
    // The item whose value the open edit field covers (0: none); its row
    // leaves the value out.  Marks the list for a redraw when it changes.
    void CoverValue(int64_t itemSerial);
    // Tells the user that a typed value was refused (the message text).
    virtual void ReportInvalid(const std::u16string& message);
    // Shows the options of the current choice item at (x, y) in window
    // coordinates; the pick comes back as SPM_MENU_COMMAND with id value + 1000
    // (a value of -1000 is a separator).
    virtual void PopupChoices(const std::vector<PropOption>& choices, int x, int y);

private:
    CPropItem* NewItem(int32_t id, std::u16string_view label, CTreeNode* parent, uint8_t kind);
    CPropItem* LiveCurrent() const;
    std::atomic<int64_t> coveredSerial_{0};  // read by the render thread
};

// How a property list tells the user about a refused value and shows a choice
// menu.  Without the first a refused value is only kept from being stored;
// without the second the choices open in the list's own menu.
struct PropertyListHooks {
    void (*complain)(const std::u16string& message) = nullptr;
    void (*popupChoices)(CSPropertyList* list, const std::vector<PropOption>& choices, int x, int y) = nullptr;
};
extern PropertyListHooks g_propertyListHooks;
