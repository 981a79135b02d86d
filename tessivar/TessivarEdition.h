#pragma once
// Tessivar's edition: the reduced program.  It keeps no photo database,
// never contacts the update server, draws nothing before its deferred
// start-up has finished, has a fixed title and one algorithm help thread;
// it shares Brisvane's folders and settings.
#include "core/edition/Edition.h"

class TessivarEdition : public Edition {
public:
    std::u16string_view ProgramName() const override { return u"Tessivar"; }
    std::u16string_view ProductTitle() const override { return u"Varnock Tessivar"; }
    bool FixedProductTitle() const override { return true; }
    std::u16string AboutVersion() const override;

    bool StaleTempFilesByDayOfMonth() const override { return true; }

    bool HasPhotoDatabase() const override { return false; }
    bool ChecksTempSpace() const override { return false; }
    bool RegistersLinkTexts() const override { return false; }
    bool HasHelpButton() const override { return false; }
    bool ReadyAfterDeferredStartup() const override { return true; }
    bool HasComposeKeys() const override { return false; }
    bool ContactsUpdateServer() const override { return false; }
    bool OpensFilesFromCommandLine() const override { return false; }
    bool PluginCloseThroughPages() const override { return true; }
    bool AboutBoxGrace() const override { return false; }
    bool SettingsOfferDoubleClickEdit() const override { return false; }
    bool HelpOpensPdf() const override { return false; }
    bool HelpFromStoredTarget() const override { return false; }

    bool HasCatalogueSearch() const override { return false; }
    bool HasServerNewsButton() const override { return false; }
    bool HasMultiPhotoActions() const override { return false; }
    int MaxFolderListing() const override { return 512; }
    bool ReducedAlbumToolbar() const override { return true; }
    bool PreviewStepsOnPress() const override { return true; }
    bool ShowsDetailTips() const override { return false; }

    // No batch printing, multi-shot merges or tags, no editor start modes;
    // the album's batch item still batches (it does not go through a menu).
    // Most of the editor's commands are shown greyed.
    CommandOffer OffersCommand(int command) const override;
    int AlgorithmHelpThreads() const override { return 1; }
    bool HelpThreadsBelowNormal() const override { return true; }
    bool SavesLayersAsPngOnly() const override { return true; }
    // No edge-directed enlarger: Tessivar's own (tessivar/TessivarEnlarger.h).
    const ImageEnlarger* Enlarger() const override;
    bool EditViewSpacePans() const override { return false; }
    bool PaletteSelectsTools() const override { return false; }
    bool FullLayerPane() const override { return false; }

    bool HasMaskingCategory() const override { return true; }
    int EditViewFitMargin() const override { return 0; }
    bool ScrollBarsOnlyWithTool() const override { return true; }
    bool FullHistogram() const override { return true; }
    bool QueryCloseShowsPage() const override { return false; }
    int ToolTitleUnits() const override { return 64; }
    int PluginApplyItemRight() const override { return 200; }
    bool CropReleaseDragsToPoint() const override { return true; }
    bool WarnsBeforeDoubling() const override { return true; }
    bool MakeBatchSetsRemoveButton() const override { return false; }
};
