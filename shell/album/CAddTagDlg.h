#pragma once
// The tag dialog of a JPEG photo: the words already used in the catalogue on
// the left, the photo's own words on the right.  Words move across with the
// arrow buttons or are typed; OK writes the joined words into the file's tag
// item and puts a record rebuilt from the file in place of the photo's old
// database record.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/pixels/ImageList.h"
#include "ui/dialogs/CDialogSprite.h"

class CFlatSimpleList;
class CTreeNode;

class CAddTagDlg : public CDialogSprite {
public:
    static constexpr int kTemplateId = 135;
    static constexpr int kKnownListId = 1013;
    static constexpr int kNewTagId = 1014;
    static constexpr int kAddKnownId = 1015;
    static constexpr int kAddTypedId = 1017;
    static constexpr int kPhotoListId = 1018;
    static constexpr int kRemoveId = 1020;
    static constexpr int kIconCell = 16;
    // Words longer than 30 characters keep their first 29 and "..".
    static constexpr size_t kWordUnits = 30;
    static constexpr size_t kJoinedUnits = 255;

    enum AddResult { kNotAdded = 0, kAdded = 1, kHasBlank = 2 };

    CAddTagDlg();
    ~CAddTagDlg() override;

    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void OnCommand(int id) override;
    // Takes a word still typed in the new-tag field (as the Add button
    // does), joins and writes the words; the dialog stays open with a message
    // when they are too long or cannot be written.  Words equal to the file's
    // own leave the file untouched.
    void OnOK() override;
    void Release(int flag) override;

    void LoadPhotoTags();
    void LoadKnownTags();
    void FillLists();
    void UpdateButtons();
    // Appends a word to the photo's words: one holding a blank is refused
    // with "Tagnoblank", one already there (in any case) is refused quietly.
    AddResult AddTagWord(std::u16string_view word);
    // The typed word (edit 1014); the edit is emptied once it was taken.
    int AddEnteredTag();
    void RemoveSelectedTag();

    // Tells the user a text of the text table (a warning with OK).
    virtual void Tell(std::u16string_view key);

    // A word as the lists keep it: longer than 30 characters, its first 29
    // and "..".
    static std::u16string CutWord(std::u16string_view word);
    // The words of a tag text, in order, without repeats (in any case).
    static std::vector<std::u16string> SplitWords(std::u16string_view text);
    // The words joined by single blanks; false when that passes 255
    // characters.
    static bool JoinWords(const std::vector<std::u16string>& words, std::u16string* joined);
    // Writes a tag text into a JPEG file (only its tag item changes) and
    // rebuilds the photo's database record.  1, or 0 when the file is no
    // JPEG or cannot be read or written (file and database unchanged).
    static int SaveTags(std::u16string_view path, std::u16string_view joined);

    ImageList icons;
    ImageList denseIcons;  // the same strip at the buttons' density, when above 1
    std::vector<std::u16string> knownTags;
    std::vector<std::u16string> photoTags;
    CFlatSimpleList* knownList = nullptr;
    CFlatSimpleList* photoList = nullptr;
    std::u16string path;                  // set by the opener
    const CTreeNode* tagSource = nullptr;  // set by the opener; its children name the known tags
    std::u16string newTag;                // bound to edit 1014
    std::u16string fileTags;              // the tag text as the file held it when the dialog opened
    // Set by the opener: where the controls stand (a trace line), for the
    // end-to-end tests' clicks.
    std::function<void(const std::string&)> log;

private:
    // The chosen row of a list, or -1.
    static int ChosenRow(CFlatSimpleList* list);
};

// Opens the tag dialog for a JPEG file; the known words come from the
// children of tagSource (may be null).  The dialog's result, or 0 when it
// cannot be made.
int RunTagDialog(CSprite* owner, std::u16string_view path, const CTreeNode* tagSource,
                 const std::function<void(const std::string&)>& log = {});
