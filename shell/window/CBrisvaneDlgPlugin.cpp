// The main window's side of plug-in mode: the host's image read into a
// plug-in page at start, and the edited image handed back at the end.
#include <string>

#include "core/document/CBVDoc.h"
#include "core/document/CBVLayer.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "shell/window/CBrisvaneDlg.h"
#include "shell/window/PluginExchangeFile.h"
#include "ui/skin/CUIResource.h"

namespace {

const char* Why(PluginReadResult result)
{
    switch (result) {
    case PluginReadResult::Read: return "read";
    case PluginReadResult::CannotOpen: return "cannot be opened";
    case PluginReadResult::Refused: return "not an exchange file";
    case PluginReadResult::Short: return "shorter than its header says";
    case PluginReadResult::NoMemory: return "too large for the memory";
    }
    return "unknown";
}

void SayUnexpected(const CBrisvaneDlg::MessageSink& showMessage)
{
    const std::u16string_view text = UIText(u"unexpect");
    if (showMessage) showMessage(text.empty() ? u"An unexpected error occurred." : text);
}

}  // namespace

int CBrisvaneDlg::ReadPluginImage(PixelBuffer16* image)
{
    const PluginReadResult result = PluginExchangeFile::Read(ToUtf8(argumentPath), image);
    Log("plug-in image " + std::string(Why(result)) + ": " + ToUtf8(argumentPath));
    return result == PluginReadResult::Read ? 1 : 0;
}

int CBrisvaneDlg::OpenPluginImage()
{
    auto unexpected = [this] {
        SayUnexpected(showMessage);
        return 0;
    };
    PixelBuffer16 image;
    if (!ReadPluginImage(&image)) return unexpected();  // the file stays for the host
    CBVDoc document;
    char16_t name[kLayerNameUnits] = {};
    const std::u16string_view text = UIText(u"pluginLayer");
    CopyStringTruncated(name, 32, text.empty() ? std::u16string_view(u"Image") : text);
    if (!document.AddLayerFromImage(image, name)) return unexpected();
    image.Free();
    document.SetPath(argumentPath);
    if (!OpenInEditor(argumentPath, kOpenCopy, &document, 0)) return 0;  // it has said why
    // The image is in a page now: the file goes, so that a host whose user
    // cancels finds none.
    if (!fsys::RemoveFile(ToUtf8(argumentPath))) Log("plug-in image not deleted: " + ToUtf8(argumentPath));
    Log("plug-in page opened; tabs: " + std::to_string(mainTabFrame.pages.size()));
    return 1;
}

int CBrisvaneDlg::WritePluginImage(const PixelBuffer16& image)
{
    if (!PluginExchangeFile::Write(ToUtf8(argumentPath), image)) {
        Log("plug-in image not written: " + ToUtf8(argumentPath));
        SayUnexpected(showMessage);
        return 0;
    }
    Log("plug-in image written: " + ToUtf8(argumentPath));
    if (editorPages) editorPages->ReleaseTools();
    if (pluginExit) pluginExit();
    else if (pluginEndDeferred_) pluginEndPending_ = true;  // ClosePage ends once the page is gone
    else EndDialog();
    return 1;
}
