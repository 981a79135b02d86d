// The update-server client in the real program under a virtual X server with
// a window manager, against the tests' loopback server named in the test
// home's settings, driven by real keys and clicks: a newer version is asked
// about and No stores it; the server's message shows as the album's item
// with the short text as its hover tip; a click and Yes hand the link to
// the desktop's opener (a recording xdg-open first on PATH), as F1 hands it
// the help page; and with a silent server the program still ends at once.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

namespace serverendtoendtest {

using endtoend::InXvfb;
using testsupport::ShellQuote;

namespace {

// Starts the loopback server with a reply script, waits for its port and
// names it in the user's settings (with the editing wizard off).
std::string StartServer(const testsupport::ScopedTempDir& dir, const std::string& script)
{
    const std::string portFile = ShellQuote(dir.File("server.port"));
    return "rm -f " + portFile + " " + ShellQuote(dir.File("server.log")) + "\n"
           "python3 " + ShellQuote(std::string(BV_SOURCE_DIR) + "/tests/programs/update_server.py") +
           " --port-file " + portFile + " --log " + ShellQuote(dir.File("server.log")) + " --script " +
           ShellQuote(script) + " & srv=$!\n"
           "await 'the loopback server' '[ -s " + portFile + " ]'\n"
           "mkdir -p " + ShellQuote(dir.File(".config/Brisvane")) + "\n"
           "printf '[Program]\\nUpdateHost=sz:127.0.0.1:%s\\n[Editor]\\nAutoWizard=0\\n' $(cat " + portFile + ") > " +
           ShellQuote(dir.File(".config/Brisvane/registry.ini")) + "\n";
}

std::string Prologue(const testsupport::ScopedTempDir& dir)
{
    const std::string ready = dir.File("wm-ready"), bin = dir.File("bin");
    // The desktop's opener: records its arguments, one a line.
    return "unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME\n"
           "export BRISVANE_SCALE=1 BRISVANE_TRACE=1 HOME=" + ShellQuote(dir.Path()) + "\n"
           "mkdir -p " + ShellQuote(bin) + "\n"
           "printf '#!/bin/sh\\nfor a in \"$@\"; do echo \"$a\" >> %s; done\\n' " +
           ShellQuote(ShellQuote(dir.File("opened.txt"))) + " > " + ShellQuote(bin + "/xdg-open") + "\n"
           "chmod +x " + ShellQuote(bin + "/xdg-open") + "\n"
           "export PATH=" + ShellQuote(bin) + ":$PATH\n"
           "openbox --sm-disable --startup " + ShellQuote("touch " + ShellQuote(ready)) + " >/dev/null 2>&1 & wm=$!\n"
           "await 'the window manager' '[ -e " + ShellQuote(ready) + " ]'\n";
}

}  // namespace

TEST(ServerEndToEnd, NewVersionMessageItemLinkAndHelpWithRealInput)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox", "import", "convert", "compare", "python3");
    testsupport::ScopedTempDir dir;
    const std::string log = ShellQuote(dir.File("trace.log")), opened = ShellQuote(dir.File("opened.txt"));
    const std::string registry = ShellQuote(dir.File(".config/Brisvane/registry.ini"));
    const std::string before = ShellQuote(dir.File("before.png")), after = ShellQuote(dir.File("after.png"));
    const std::string script =
        Prologue(dir) +
        StartServer(dir, R"({"201": [{"version": 900, "text": "Faster saving"}],)"
                         R"( "205": [{"short": "Spring news", "message": "New brushes are here.",)"
                         R"( "link": "https://example.org/news"}]})") +
        "bv_log=" + log + "; " + ShellQuote(endtoend::Built("app/brisvane")) + " 2>" + log + " & pid=$!\n"
        "await_window Brisvane\n"
        // The newer version's question, answered No by a real key.
        "await 'the version question' 'grep -q \"question: newversionfind 900\" " + log + "'\n"
        "await 'the answer No' 'grep -q \"answer: no\" " + log + "'"
        " 'xdotool windowfocus --sync $wid key n' 2000\n"
        "await 'the declined version stored' 'grep -q \"LastCheckVersion=dword:900\" " + registry + "'\n"
        "echo STORED $(grep LastCheckVersion " + registry + ")\n"
        // The message item: its place, then the pointer resting on it.
        "await 'the message item' 'grep -q \"server message shown: \" " + log + "'\n"
        "line=$(grep 'server message shown: ' " + log + " | tail -1); echo \"$line\"\n"
        "num() { echo \"$2\" | sed \"s/.* $1=\\([0-9-]*\\).*/\\1/\"; }\n"
        "cx=$(( ($(num left \"$line\") + $(num right \"$line\")) / 2 )); cy=$(( ($(num top \"$line\") + $(num bottom \"$line\")) / 2 ))\n"
        // The window before the tip, the pointer away from the item: no tip
        // is shown until the pointer rests on the item.
        "xdotool mousemove --window $wid --sync 640 500\n"
        "bv_shot " + before + "\n"
        "await 'the tip of the message item' 'grep -q \"tip: Spring news \" " + log + "'"
        " 'xdotool mousemove --window $wid --sync $((cx - 3)) $cy; xdotool mousemove --window $wid --sync $cx $cy' 3000\n"
        "tip=$(grep 'tip: Spring news ' " + log + " | tail -1); echo \"$tip\"\n"
        "tl=$(num left \"$tip\"); tt=$(num top \"$tip\"); tw=$(( $(num right \"$tip\") - tl )); th=$(( $(num bottom \"$tip\") - tt ))\n"
        "crop=\"${tw}x${th}+${tl}+${tt}\"\n"
        // The screenshot shows the tip there: most of its box differs from
        // the same box before the pointer came.
        "differs() { bv_shot " + after + "; d=$(compare -metric AE -crop $crop " + before + " " + after +
        " null: 2>&1); d=${d%% *}; [ \"${d%.*}\" -gt $(( tw * th / 3 )) ]; }\n"
        "await 'the tip drawn' differs\n"
        "echo TIPBOX $crop DIFFERS $d COLOURS $(convert " + after + " -crop $crop +repage -format '%k' info:)\n"
        // A real click on the item, Yes by a real key: the link goes to xdg-open.
        "await 'the link question' 'grep -q \"server message clicked: ask\" " + log + "'"
        " 'xdotool mousemove --window $wid --sync $cx $cy click 1' 3000\n"
        "await 'the link opened' 'grep -qx \"https://example.org/news\" " + opened + " 2>/dev/null'"
        " 'xdotool key y' 2000\n"
        // F1 by a real key: the help page.
        "await 'the help opened' 'grep -qx \"https://brisvane.org/help/en\" " + opened + "'"
        " 'xdotool mousemove --window $wid --sync 640 500; xdotool key F1' 3000\n"
        "sed 's/^/OPENED /' " + opened + "\n"
        "close_program 'timeout 5 xdotool key alt+F4'\n" +
        endtoend::kAwaitExit + "kill $srv $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("STORED LastCheckVersion=dword:900"), std::string::npos) << out;
    EXPECT_NE(out.find("TIPBOX "), std::string::npos) << out;
    EXPECT_NE(out.find("OPENED https://example.org/news"), std::string::npos) << out;
    EXPECT_NE(out.find("OPENED https://brisvane.org/help/en"), std::string::npos) << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
    EXPECT_NE(out.find("EXIT=0"), std::string::npos) << out;
}

TEST(ServerEndToEnd, SilentServerDoesNotHoldTheExit)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox", "python3");
    testsupport::ScopedTempDir dir;
    const std::string log = ShellQuote(dir.File("trace.log"));
    const std::string script =
        Prologue(dir) + StartServer(dir, R"({"201": [{"silent": true}], "205": [{"silent": true}]})") +
        // The request waits longer than the close can take on a loaded
        // machine: only the exit ends it.
        "sed -i '/^UpdateHost=/a UpdateTimeoutMs=dword:600000' " + ShellQuote(dir.File(".config/Brisvane/registry.ini")) + "\n" +
        "bv_log=" + log + "; " + ShellQuote(endtoend::Built("app/brisvane")) + " 2>" + log + " & pid=$!\n"
        "await_window Brisvane\n"
        "await 'the version check at the server' 'grep -q \"^REQUEST 1 201 \" " + ShellQuote(dir.File("server.log")) + "'\n"
        // The close question by real keys while the request waits on the peer.
        "close_program 'timeout 5 xdotool key alt+F4'\n" +
        endtoend::kAwaitExit +
        "grep 'server: ' " + log + "\n"
        "kill $srv $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
    EXPECT_NE(out.find("EXIT=0"), std::string::npos) << out;
    // The exit woke the waiting request; it did not sit out its time-out.
    EXPECT_NE(out.find("server: request 201 no complete reply: cancelled"), std::string::npos) << out;
    EXPECT_EQ(out.find("timed out"), std::string::npos) << out;
}

}  // namespace serverendtoendtest
