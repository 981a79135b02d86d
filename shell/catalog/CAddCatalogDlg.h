#pragma once
// The user catalogue dialog: a catalogue's name and its conditions on the
// photos of the photo database, set in a property list of three groups
// (file, tags and dates, photo information).  It edits a SearchCriteria
// block: the rows are filled from the block and OK rebuilds the block from
// the rows.
//
// A range the user types includes its "To": the block keeps A <= value < B,
// so B is stored as To + 1 in the slot's unit (a date as the next day, an
// ISO speed in units of 50, an f-number in tenths, an exposure time in
// 1/10,000 s) and shown back as To.  From equal to To is a valid range.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "shell/catalog/SearchCriteria.h"
#include "ui/dialogs/CDialogSprite.h"
#include "ui/views/CSPropertyList.h"

class CAddCatalogDlg : public CDialogSprite {
public:
    static constexpr int kTemplateId = 134;
    static constexpr int kListId = 100;
    static constexpr int kNameEditId = 1003;
    static constexpr int kNameLabelId = 1012;
    static constexpr int kLabelWidth = 130;
    static constexpr int kNameChars = 30;

    // Row ids: the groups, then the items.
    enum : int32_t {
        kGroupBasic = 1001, kGroupExif = 1002, kGroupTagTime = 1003,
        kFileName = 1, kFileType = 2, kLengthRange = 3, kLengthFrom = 4, kLengthTo = 5, kShape = 6,
        kShapeFrom = 71, kShapeTo = 72,
        kHaveExif = 9, kTimeRange = 10, kTimeFrom = 11, kTimeTo = 12, kMaker = 13, kModel = 14, kFlash = 15,
        kIsoRange = 16, kIsoFrom = 17, kIsoTo = 18, kFNumberRange = 19, kFNumberFrom = 20, kFNumberTo = 21,
        kShutterRange = 22, kShutterFrom = 23, kShutterTo = 24, kTagWords = 25, kTagAllWords = 26,
    };
    // Option values of "FileTypeEnum" and "FileShapeEnum".
    static constexpr int32_t kOtherTypes = 100;

    CAddCatalogDlg();
    ~CAddCatalogDlg() override;

    // The list (child 100) from the block, the name bound to edit 1003
    // (file-name characters, at most 30); 0 when the rows cannot be made.
    int OnInitDialog() override;
    // Commits the open edit, rebuilds the block from the rows and closes
    // with 1 only when every range is valid, a condition is set and the
    // catalogue has a name.
    void OnOK() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void Release(int flag) override;

    // The rows from `criteria`, then which of them are editable.  0 when a
    // group cannot be made.
    int BuildPropertyList();
    // Makes the rows editable that the choices above them switch on.
    void UpdateRangeFields();
    // Rebuilds `criteria` from the rows; says what is wrong and gives 0 when
    // a range is invalid, nothing is set or the name is empty.
    int FillCriteria();

    // A date typed as up to three numbers (year, month, day) separated by
    // blanks, '-', '/', ':', '\' or '_': year x 10,000 + month x 100 + day,
    // or 0 when the year is not 1980 to 2100, the month not 1 to 12, the day
    // 32 or more, or the text holds anything else.  A missing day is 0.
    // Safe for any length.
    static int32_t ParseDate(std::u16string_view text);
    // The day after / before a date number (a day of 0, a whole month, steps
    // a month); 0 for a date number that is no date.
    static int32_t NextDay(int32_t date);
    static int32_t PreviousDay(int32_t date);
    // A date number as the dialog shows it: "2013-05-04", "2013-05" for day 0.
    static std::u16string FormatDate(int32_t date);

    // The item of a row id, or null.
    CPropItem* FindItem(int32_t id) const;

    CSPropertyList list;
    CPropItem rootItem;
    CTreeNode* basicGroup = nullptr;
    CTreeNode* exifGroup = nullptr;
    CTreeNode* tagTimeGroup = nullptr;
    SearchCriteria criteria;  // the block being edited
    std::u16string name;      // bound to edit 1003
    // How the dialog tells the user (text, icon); the message box unless set.
    std::function<void(const std::u16string& text, int icon)> say;
    // Where the dialog reports where its rows lie (the program's trace).
    std::function<void(const std::string&)> log;

private:
    void Say(const std::u16string& text);
    void LogLayout();
    CTreeNode* NewGroup(int32_t id, std::u16string_view labelKey, bool expanded);
};

// Runs the catalogue dialog over `parent` (redrawn afterwards; may be null)
// on a copy of `block` and `name`; on OK (1) both are replaced by what the
// user set.  Other results (2 Cancel, 0 not shown) leave them as they were.
int RunAddCatalogDialog(CSprite* parent, SearchCriteria& block, std::u16string& name);
