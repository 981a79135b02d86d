// The main window's side of the update-server client: starting it, the
// newer version's question and handing the server's message to the album.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/system/ExternalLink.h"
#include "platform/files/Registry.h"
#include "platform/system/WideString.h"
#include "shell/window/CBrisvaneDlg.h"
#include "shell/album/CSAlbumPage.h"
#include "shell/window/CServerThread.h"
#include "ui/skin/UITextOr.h"
#include "ui/text/StringTable.h"
#include "ui/text/TextFormat.h"
#include "platform/system/Trace.h"

namespace {

constexpr size_t kQuestionUnits = 1024;

// The client's lines come from its own thread: they go to standard error
// only (BRISVANE_TRACE=1), never into the window's log.
void TraceServer(const std::string& line) { trace::Write(line); }

}  // namespace

void CBrisvaneDlg::StartServerThread()
{
    if (serverThread) return;
    serverThread = std::make_unique<CServerThread>();
    const UpdateServerSettings settings = UpdateServerSettings::Read();
    serverThread->Start(
        settings, [this](int what) { PostWindowMessage(WM_SERVERMESSAGE, what, 0); }, TraceServer);
    Log(settings.RequestsEnabled() ? "update server: " + settings.host + ":" + std::to_string(settings.port)
                                   : "update server: none");
    serverThread->PostRequest(kServerVersionCheck);
    if (!requestServerMessage)
        requestServerMessage = [this] {
            if (serverThread) serverThread->PostRequest(kServerMessageRequest);
        };
    // Stopped with the other workers; a request waiting on a silent peer is
    // woken, so the exit never waits for its time-out.
    AddShutdownHook([this] {
        if (serverThread) serverThread->Stop();
    });
}

int CBrisvaneDlg::OnServerMessage(intptr_t wParam)
{
    if (!serverThread) return 0;
    if (wParam == kServerNewVersion) {
        const ServerVersionReply reply = serverThread->VersionReply();
        if (reply.version == 0) return 0;
        const std::u16string format = UITextOr(
            u"newversionfind", u"A new version (%.2f) is available.\n%s\nDo you want to open the download page?");
        std::u16string text = FormatText(format, {reply.version / 100.0, reply.text});
        if (text.size() >= kQuestionUnits) text.resize(kQuestionUnits - 1);
        Log("question: newversionfind " + std::to_string(reply.version));
        const int answer = askText ? askText(text) : 0;
        Log("answer: " + std::string(answer == IDYES ? "yes" : answer == IDNO ? "no" : "none"));
        if (answer == IDYES) {
            const std::string page = ToUtf8(UITextOr(u"productpage", u"https://brisvane.org/download"));
            desktop::OpenExternalLink(page, desktop::LinkKind::Web, openTarget);
        } else if (answer == IDNO) {
            // The next check sends this version: the user hears of it no more.
            WriteRegistryDword(u"Program", u"LastCheckVersion", reply.version);
        }
    } else if (wParam == kServerMessageArrived) {
        const ServerMessageReply message = serverThread->MessageReply();
        CSAlbumPage* album = AlbumPage();
        if (album && !message.Empty()) album->ShowServerMessage(message);
    }
    return 0;
}
