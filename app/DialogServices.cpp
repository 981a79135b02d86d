#include "app/DialogServices.h"

#include <string>
#include <string_view>

#include "core/print/CPrintManage.h"
#include "output/print/CSPrinterDialog.h"
#include "output/services/CSStringDialog.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/views/CSPropertyList.h"
#include "ui/controls/CSSlider.h"
#include "ui/skin/CUIResource.h"
#include "ui/dialogs/DialogControls.h"
#include "ui/dialogs/TextPrompt.h"

namespace {

bool AskSliderValue(std::u16string_view titleKey, const std::u16string& prompt, std::u16string& text, int maxChars,
                    int x, int y)
{
    return AskString(text, maxChars, UIText(titleKey), prompt, x, y) == 1;
}

void ComplainWithKey(std::u16string_view key)
{
    ShowMessageBox(std::u16string(UIText(key)).c_str(), kMessageIconError, kMessageButtonsOK);
}

void Complain(const std::u16string& message)
{
    ShowMessageBox(message.c_str(), kMessageIconError, kMessageButtonsOK);
}

}  // namespace

void InstallDialogServices()
{
    RegisterToolkitDialogControls();
    g_textPrompt = AskString;
    g_sliderValuePrompt.ask = AskSliderValue;
    g_sliderValuePrompt.complain = ComplainWithKey;
    // The property list's choices open in its own menu; only its complaints
    // need the message box.
    g_propertyListHooks.complain = Complain;
    // Every print of both programs chooses its printer in our chooser.
    CPrintManage::SetPrinterChooser(&CSPrinterDialog::Chooser());
}
