#pragma once
// The edition seam.  Brisvane and Tessivar are built from the same sources;
// where their behaviour differs the shared code asks the one installed
// `Edition` object, never a build flag.  Each program's main installs its
// edition before anything else runs (Brisvane's lives in shell/, Tessivar's
// in tessivar/).  Until one is installed (library tests) the base answers,
// which are the main program's shared behaviour.
//
// Adding a difference: add a virtual question here whose base answer is the
// shared behaviour, override it in the edition that differs, and list it in
// tessivar/README.md ("The edition's questions").
#include <memory>
#include <string>
#include <string_view>

class ImageEnlarger;

// How an edition offers a menu command.
enum class CommandOffer {
    Offered,   // shown and chosen as usual
    Disabled,  // shown greyed; choosing it does nothing
    LeftOut,   // not shown, and the command does nothing wherever it comes from
};

class Edition {
public:
    virtual ~Edition() = default;

    // --- Who the program is -------------------------------------------------
    // The program's short name: messages on standard error, --version, the
    // window class.
    virtual std::u16string_view ProgramName() const { return u"Brisvane"; }
    // The title of the main window and of message boxes when the text table
    // gives none.
    virtual std::u16string_view ProductTitle() const { return u"Brisvane"; }
    // True when ProductTitle is the title whatever the text table says: the
    // table's "title" entry is replaced by it when present (never added) and
    // the window title is always ProductTitle.  False: the table's "title"
    // wins, and is added as ProductTitle when missing.
    virtual bool FixedProductTitle() const { return false; }
    // The version the about box shows.
    virtual std::u16string AboutVersion() const { return u""; }

    // --- Files --------------------------------------------------------------
    // The name of the program's folder inside the XDG config, data and cache
    // folders.  Both editions share Brisvane's folders and settings.
    virtual std::string UserFolderName() const { return "Brisvane"; }
    // The text table the program loads from the program folder's basic/.
    virtual std::string TextTableName() const { return "resource.txt"; }
    // The folder of the program folder that holds the skin images besides
    // basic/.
    virtual std::string SkinFolderName() const { return "skin"; }
    // True: a ".bvtmp" file of an earlier run is stale when its day of the
    // month differs from today's.  False: when it is two or more days old.
    virtual bool StaleTempFilesByDayOfMonth() const { return false; }

    // --- Start-up and the main window --------------------------------------
    // The photo database, the photo-scan thread and "PhotoScan.db".
    virtual bool HasPhotoDatabase() const { return true; }
    // The free-space check of the temporary folder at start.
    virtual bool ChecksTempSpace() const { return true; }
    // The web-link texts ("homesite", "helppage", ...) added at start.
    virtual bool RegistersLinkTexts() const { return true; }
    // The help button beside the tab strip.
    virtual bool HasHelpButton() const { return true; }
    // True: the render thread starts drawing when the deferred start-up has
    // finished.  False: as soon as the window is set up.
    virtual bool ReadyAfterDeferredStartup() const { return false; }
    // The Ctrl-then-Alt compose state of the keyboard path.
    virtual bool HasComposeKeys() const { return true; }
    // Contact with the update server (version check, server messages).
    virtual bool ContactsUpdateServer() const { return true; }
    // "o PATH" and bare paths on the command line open those files; false:
    // they open nothing and the album page shows.
    virtual bool OpensFilesFromCommandLine() const { return true; }
    // Closing the window in plug-in mode closes the plug-in page as any page
    // is closed (its "pluginapplyask", Yes hands the image back); false: the
    // program ends at once and hands nothing back.
    virtual bool PluginCloseThroughPages() const { return false; }
    // The about box ignores input for a short grace after opening.
    virtual bool AboutBoxGrace() const { return true; }
    // The settings dialog offers "double click opens the editor".
    virtual bool SettingsOfferDoubleClickEdit() const { return true; }
    // The help may open the help PDF and tells when nothing could be opened;
    // false: it opens the web link only, silently.
    virtual bool HelpOpensPdf() const { return true; }
    // The help opens the target of the machine's Version\Help when one is
    // stored; false: it opens the text of "helppage" directly.
    virtual bool HelpFromStoredTarget() const { return true; }

    // --- Album ---------------------------------------------------------------
    virtual bool HasCatalogueSearch() const { return true; }
    virtual bool HasServerNewsButton() const { return true; }
    virtual bool HasMultiPhotoActions() const { return true; }
    // Entries a folder listing shows at most; 0 for no limit.
    virtual int MaxFolderListing() const { return 0; }
    // The album's reduced toolbar: six small items without captions (menu,
    // view, the edit picture with its caption drawn in, batch, sort, size),
    // the edit item running the photo list's edit command and the album menu
    // opening under the edit picture.  False: the full bar of 70-pixel items
    // with captions.
    virtual bool ReducedAlbumToolbar() const { return false; }
    // A press in the album preview's previous or next zone steps at once (no
    // click or swipe is told apart; release and a lost capture only end a
    // pan).  False: short presses there are clicks and long drags swipes.
    virtual bool PreviewStepsOnPress() const { return false; }
    // Tips on controls whose picture says enough (the folder panel's
    // favourites button; the editor's tips ask it too).
    virtual bool ShowsDetailTips() const { return true; }

    // --- Commands, algorithms and saving -------------------------------------
    // Whether the menus show a command and whether it can be chosen.  A
    // command left out does nothing even when a key or a bar sends it.
    virtual CommandOffer OffersCommand(int /*command*/) const { return CommandOffer::Offered; }
    // Help threads of the algorithm thread; 0: one per processor, at most 8.
    virtual int AlgorithmHelpThreads() const { return 0; }
    // Each help thread lowers itself to below-normal priority when it starts.
    virtual bool HelpThreadsBelowNormal() const { return false; }
    // Saving a layer writes PNG only.
    virtual bool SavesLayersAsPngOnly() const { return false; }
    // How images are enlarged by the best-quality resize (above 1x) and by
    // exact doubling (algorithms/geometry/CImageSize.h); null: the main program's
    // edge-directed enlargers answer.
    virtual const ImageEnlarger* Enlarger() const { return nullptr; }
    // The image size dialog asks ("X2Warning") before an exact doubling.
    virtual bool WarnsBeforeDoubling() const { return false; }
    // The edit view pans with Space held while a tool is current.
    virtual bool EditViewSpacePans() const { return true; }
    // A click on the tool palette selects that tool (else only commands do).
    virtual bool PaletteSelectsTools() const { return true; }
    // Releasing a dragged crop-frame part (not a new frame) drags it once
    // more to the release point, clamped into the image.  False: the frame
    // stays where the last mouse move left it.
    virtual bool CropReleaseDragsToPoint() const { return false; }
    // The layer pane's full form: seven buttons (with move up and down), the
    // new-layer menu (blank, from a file, paste) and tips with long names.
    // False: five buttons stacked 30 px apart, new layer asks for a blank
    // layer at once, no menu commands and no name tips.
    virtual bool FullLayerPane() const { return true; }

    // --- Editor page, view and panels -----------------------------------------
    // The adjust page's fifth category button, "masking" (menu 26), below
    // "enhancement"; never in plug-in mode.
    virtual bool HasMaskingCategory() const { return false; }
    // The pixels best fit leaves free around the image on each side.
    virtual int EditViewFitMargin() const { return 10; }
    // The view's scroll bars show only while a tool is current (without one
    // the image pans by dragging).  False: whenever the image is larger.
    virtual bool ScrollBarsOnlyWithTool() const { return false; }
    // The histogram counts every pixel of the active layer and is drawn only
    // when at least a quarter of them (and 1280) are opaque.  False: it
    // samples with a stride and is drawn for any layer.
    virtual bool FullHistogram() const { return false; }
    // Closing an edit page with unsaved changes brings its tab forward before
    // asking.
    virtual bool QueryCloseShowsPage() const { return true; }
    // The units a tool's title keeps (longer titles are cut).
    virtual int ToolTitleUnits() const { return 128; }
    // The right end of the plug-in apply item of the view's tool bar.
    virtual int PluginApplyItemRight() const { return 250; }
    // The make-batch dialog sets its remove button by the list's selection
    // as it opens.  False: the button keeps its template state until the
    // selection first changes (a press without a selected row does nothing).
    virtual bool MakeBatchSetsRemoveButton() const { return true; }
};

// The installed edition (the base answers when none is installed).
Edition& CurrentEdition();
// Installs the program's edition; call first in main, before any thread
// starts.  Null goes back to the base answers (tests).  Also hands the user
// folder name to platform/.
void InstallEdition(std::unique_ptr<Edition> edition);
