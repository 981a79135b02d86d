// The edit page's command table at work: every SPM_MENU_COMMAND id the page
// receives runs its row of EditorCommandTable, and the dialog launchers.
#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include "core/edition/Edition.h"
#include "editor/commands/ClipboardCommands.h"
#include "editor/commands/DirectCommands.h"
#include "editor/page/CSEditPage.h"
#include "editor/page/EditorCommands.h"
#include "editor/tools/base/CTool.h"
#include "editor/page/EditorDialogs.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

constexpr int kMessageAnswerNone = 0;

std::string CommandText(int command) { return std::to_string(command); }

// 1 when a launcher with the layer check may go on: one layer only
// ("freecropnolayer"), and a selection or saved mask asks "freecropwarning"
// first.
int CheckLayerAndMask(CSEditPage& page)
{
    const EditPageServices& services = page.services;
    if (page.document.LayerCount() > 1) {
        if (services.tell) services.tell(u"freecropnolayer");
        return 0;
    }
    if (page.document.GetSelectionMask() || !page.document.savedMasks.empty()) {
        const int answer = services.ask ? services.ask(u"freecropwarning") : kMessageAnswerNone;
        if (answer != kEditAnswerYes) return 0;
    }
    return 1;
}

// The tool pane selects the tool of a tool command, under its own busy and
// refusal rules.
void SelectToolOfCommand(CSEditPage& page, int command)
{
    const EditorCommandRow* row = FindEditorCommand(command);
    const int id = row && row->action == CommandAction::SelectTool ? row->argument : 0;
    CTool* tool = ToolById(id);
    if (!tool) {
        const char* name = ToolNameOfCommand(command);
        page.Log(std::string("editor: no ") + (name ? name : "?") + " tool");
        return;
    }
    page.toolPage.SelectTool(tool);
}

}  // namespace

EditCommandContext CSEditPage::Edits()
{
    EditCommandContext edit{document, history, runner};
    edit.log = [this](const std::string& line) { Log(line); };
    edit.tell = services.tell;
    edit.endTool = [this] { DeselectTool(); };
    edit.selectionChanged = [this] { maskPage.UpdateButtons(); };
    edit.masksChanged = [this] {
        maskPage.RefreshList();
        maskPage.UpdateButtons();
    };
    edit.window = window;
    return edit;
}

void CSEditPage::Log(const std::string& line) const
{
    if (services.log) services.log(line);
}

void CSEditPage::RunCommand(int command)
{
    const EditorCommandRow* row = FindEditorCommand(command);
    if (!row) return;
    Log("editor command: " + CommandText(command));
    // A command the edition leaves out does nothing, whoever sends it.
    if (CurrentEdition().OffersCommand(command) == CommandOffer::LeftOut) {
        Log("editor: command " + CommandText(command) + " is left out");
        return;
    }
    // While a long edit runs, the command waits for it, is refused, or runs,
    // by its rule; a queued one comes back here once the edit is applied.
    if (runner.Busy()) {
        const WhileBusy rule = BusyRuleOfCommand(command);
        if (rule != WhileBusy::Run) {
            runner.Offer("command " + CommandText(command), rule, [this, command] { RunCommand(command); });
            return;
        }
    }
    // Nor does one whose dialog the program has not registered (greyed
    // wherever it is offered); a bar's button still lets go of the mouse.
    const bool hasItsDialog = HasItsDialog(command);
    if (!hasItsDialog && row->action != CommandAction::ViewAction) return;
    switch (row->action) {
    case CommandAction::Nothing: break;
    case CommandAction::SelectTool: SelectToolOfCommand(*this, command); break;
    case CommandAction::RotateOrFlip: commands::RotateOrFlip(Edits(), command); break;
    case CommandAction::AutoLevel: commands::AutoLevel(Edits(), command); break;
    case CommandAction::Direct:
        switch (row->argument) {
        case kDirectAutoWhiteBalance: commands::AutoWhiteBalance(Edits()); break;
        case kDirectSharpen: commands::Sharpen(Edits()); break;
        case kDirectShrinkEdges: commands::ShrinkEdges(Edits()); break;
        case kDirectBlur: commands::Blur(Edits()); break;
        case kDirectSmartErase:
            // The view's smart erase of the selection; without one, the
            // message says what it needs.
            if (MaskBuffer8* selection = document.GetSelectionMask()) view.SmartEraseSelection(selection);
            else if (services.tell) services.tell(u"smartEraseNeedSelection");
            break;
        case kDirectSharpenTexture: commands::SharpenTexture(Edits()); break;
        case kDirectCopy: commands::CopyToClipboard(Edits()); break;
        case kDirectPaste: commands::PasteAsLayer(Edits()); break;
        default: break;
        }
        break;
    case CommandAction::Launcher: RunLauncher(command); break;
    case CommandAction::ViewAction: {
        // Only where a bar of the view carries the button; the tool bar lets
        // go of the mouse and redraws either way.
        const int button = row->argument;
        const bool carried = view.toolbar.FindItem(button) || view.selectionBar.FindItem(button);
        if (carried && hasItsDialog) {
            switch (command) {
            case CMD_WIZARD:
                view.RunWizard();
                DeselectTool();
                break;
            case CMD_PHOTO_INFO:
                DeselectTool();
                view.ShowExifInfo();
                break;
            case CMD_SAVE:
                DeselectTool();
                view.ShowSaveDialog();
                break;
            case CMD_PRINT:
                DeselectTool();
                view.ShowSinglePrintDialog();
                break;
            default: break;
            }
        }
        if (window) window->Captures().Release(&view.toolbar);
        view.toolbar.pressed = -1;
        view.toolbar.wholeDirty = 1;
        break;
    }
    case CommandAction::ClosePage:
        // The window may delete this page while it closes it: the call runs
        // from a copy, and nothing of the page is touched afterwards.
        if (const auto close = services.closePage) close(*this);
        else Log("editor: no window to close the page");
        return;
    case CommandAction::AppCommand:
        if (services.appCommand) services.appCommand(command);
        else Log("editor: no window for command " + CommandText(command));
        break;
    case CommandAction::HistoryClick:
        historyPage.PostSpriteMessage(SPM_PANEL_CLICK, row->argument, 0, this);
        break;
    case CommandAction::LoadLayer:
        if (!pluginMode) layerPage.LoadLayerFromFile();
        break;
    case CommandAction::ToView: view.PostSpriteMessage(SPM_MENU_COMMAND, command, 0, this); break;
    }
}

int CSEditPage::RunLauncher(int command, int value)
{
    const EditorLauncherRow* row = FindEditorLauncher(command);
    if (!row) return -1;
    if (row->check == LaunchCheck::LayerAndMask && !CheckLayerAndMask(*this)) return -1;
    const DialogOpener* open = RegisteredLauncher(command);
    if (!open) return -1;  // greyed wherever it is offered
    DialogLaunch launch;
    launch.command = command;
    launch.value = value >= 0 ? value : row->valueArgument;
    DialogWork work;
    if (row->value == LaunchValue::CanvasAfterCreate) {
        launch.document = &document;
        launch.work = &work;
    }
    const int result = (*open)(launch);
    if (result == 1 && work) RunDialogWork("canvas size", std::move(work));
    return result;
}

void CSEditPage::RunDialogWork(const std::string& name, DialogWork work)
{
    const auto placed = [this, name](const std::function<bool()>& place) {
        if (place && place()) return;
        Log(name + ": failed, the photo stays as it was");
        if (services.tell) services.tell(u"unexpect");
    };
    const bool started = runner.Start(name, [work, placed](const std::atomic<bool>& stop) {
        std::function<bool()> place = work(stop);
        return EditRunner::Apply([place, placed] { placed(place); });
    });
    if (started) return;
    const std::atomic<bool> never{false};
    placed(work(never));
}

void CSEditPage::RunFilmDialog() { RunLauncher(CMD_FILM); }

void CSEditPage::RunWizard() { view.RunWizard(); }

int CSEditPage::SaveDocument()
{
    // A hidden page's document, or one still being read, is had first; one
    // that cannot be read (the read has said so) is never saved empty.
    if (!DocumentAtHand()) return 0;
    if (services.save) return services.save(*this);
    if (const auto& save = EditorDialogs().save) {
        SaveDialogRequest request;
        request.document = &document;
        request.metadata = &metadata;
        request.pathFromProject = document.pathFromProject;
        return save(request) == 1 ? 1 : 0;
    }
    return 0;  // no save dialog: the command is greyed
}

bool CSEditPage::HasItsDialog(int command) const
{
    return CommandHasItsDialog(command) || (command == CMD_SAVE && services.save);
}
