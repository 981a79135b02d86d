#pragma once
// The photo information dialog: a photo's file facts and camera data in a
// property list, grouped under File, General, Camera and GPS.  For a JPEG
// file, Edit makes the camera texts and the main exposure values editable
// and OK writes the values the user changed into the file (the pixels and
// every other item stay as they are) and rebuilds the photo's database
// record.  "Show on map" opens the photo's GPS position in a web map, and
// only when the user presses it.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/pixels/ImageList.h"
#include "core/metadata/PhotoMetadata.h"
#include "ui/dialogs/CDialogSprite.h"
#include "ui/views/CSPropertyList.h"

class CExifDlg : public CDialogSprite {
public:
    static constexpr int kTemplateId = 131;
    static constexpr int kListId = 100;
    static constexpr int kMapButtonId = 1126;
    static constexpr int kIconCell = 16;
    static constexpr int kLabelWidth = 200;
    static constexpr size_t kMaxLinkUnits = 512;

    // Row ids: the groups, then the items.
    enum : int32_t {
        kGroupFile = 1001, kGroupGeneral = 1002, kGroupCamera = 1003, kGroupGps = 1004,
        kName = 1, kWidth = 2, kHeight = 3, kLength = 4, kFileTime = 5,
        kMake = 6, kModel = 7, kSoftware = 8, kDescription = 9, kArtist = 10, kCopyright = 11,
        kTime = 12, kColorSpace = 14, kFNumber = 15, kShutter = 16, kIso = 17, kProgram = 18,
        kBias = 19, kMeter = 20, kFlash = 21, kFlashEnergy = 22, kLight = 23, kFocal = 24,
        kDistance = 25, kLatitude = 26, kLongitude = 27,
    };

    CExifDlg();
    ~CExifDlg() override;

    // 0 without metadata or path, or when "exiftag.png" or the rows cannot
    // be made; else the list (child 100) is filled and the buttons set.
    int OnInitDialog() override;
    // Not editing: the editable rows open for editing.  Editing: the open
    // edit is committed and the changes written; the dialog closes with 1
    // only when both succeed.
    void OnOK() override;
    void OnCommand(int id) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void Release(int flag) override;

    // Builds the groups and rows from the metadata; 0 when none could be made.
    int FillProperties();
    // Button 1: "Edit" / "OK" for a JPEG file, disabled for others; the map
    // button is enabled only when the photo has a latitude.
    void UpdateButtons();
    // Puts the values the user changed into the metadata and writes them
    // into the file; the database record follows.  1 or 0.
    int WriteBack();
    // Opens the map link through the desktop's browser; 1 when it was handed
    // on.  When no browser could be started the user is told so.
    int OpenMapLink();

    // The item of a row id, or null.
    CPropItem* FindItem(int32_t id);
    // Whether the file is a JPEG (the only kind edited here).
    bool IsEditableFile() const;

    // The web map's address for the photo's position: the "mapsite" text
    // followed by "?q=<lat><N|S>,<lon><E|W>" in degrees with six decimals.
    // Empty without a usable position (or reference letters other than N, S,
    // E and W, which would be outside input in an address).
    static std::u16string MapLink(const PhotoMetadata& meta);
    static bool HasLatitude(const PhotoMetadata& meta);

    CSPropertyList list;
    CPropItem rootItem;
    ImageList icons;
    int editing = 0;
    CTreeNode* generalGroup = nullptr;
    CTreeNode* cameraGroup = nullptr;
    PhotoMetadata* metadata = nullptr;  // set by the opener
    std::u16string path;                // set by the opener
    // Where the dialog reports where it stands once it is laid out (the
    // buttons and rows in window coordinates, for the program's trace).
    std::function<void(const std::string&)> log;
    // Tells the user a message (OK); unset, a message box.
    std::function<void(const std::u16string&)> say;

private:
    // An editable row's value as the dialog filled it in: WriteBack takes
    // only rows that differ from it.
    struct Filled {
        std::u16string text;
        int32_t option = -1;
        Rational rational;
        uint8_t hasValue = 0;
    };
    bool Changed(const CPropItem& item) const;
    void LogLayout();
    CTreeNode* NewGroup(int32_t id, std::u16string_view labelKey, int cell, bool expanded);
    std::map<int32_t, Filled> filled_;
};

// Opens the photo information dialog for a file: reads its metadata and runs
// the dialog.  The result of the dialog (1 when changes were written), or 0
// when the metadata cannot be read or the dialog cannot be made.  `owner`
// is redrawn afterwards (may be null).  A plain function, so that the editor
// can be handed it for its document's file.
int RunPhotoInformationDialog(CSprite* owner, std::u16string_view path);
// The same with the dialog's trace lines sent to `log`.
int RunPhotoInformationDialogTraced(CSprite* owner, std::u16string_view path,
                                    const std::function<void(const std::string&)>& log);
