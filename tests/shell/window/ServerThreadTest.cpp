// The update-server client against the tests' loopback server: the packets
// it sends byte for byte, the replies it keeps and refuses, its time-outs
// and its stop; then the main window's side (the newer version's question,
// the album's message item, the help's failure text).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "shell/UpdateServerPeer.h"
#include "core/edition/Edition.h"
#include "platform/files/ByteStream.h"
#include "platform/system/ExternalLink.h"
#include "support/FakeWindowBackend.h"
#include "platform/files/Registry.h"
#include "platform/system/WideString.h"
#include "shell/window/CBrisvaneDlg.h"
#include "shell/album/CSAlbumPage.h"
#include "shell/window/CServerThread.h"
#include "shell/WindowTestHome.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"
#include "ui/skin/CUIResource.h"
#include "ui/text/StringTable.h"
#include "ui/text/TextFormat.h"

using namespace testsupport;

namespace {

// Writes the high half of each byte first, in lower case, so expected strings must be lower case
// as well: 0xCD becomes "cd".
std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (const uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// The version request the client must send for a last known version.
std::string VersionRequestHex(uint16_t version)
{
    // The first 17 bytes are the packet header: magic, command, payload length, one byte, the
    // length again and two more bytes. The 68 is the payload that follows, 2 + 2 + 64 bytes; a
    // change to the payload must change both lengths.
    ByteWriter w;
    w.Bytes("SENT", 4);
    w.U16(201);
    w.U32(68);
    w.U8(0);
    w.U32(68);
    w.U16(0);
    w.U16(356);
    w.U16(version);
    w.Zeros(64);
    return Hex(w.Data());
}

// A bare header of 17 bytes: the magic, 205 as the little-endian cd00, and zeros, since both
// lengths are 0 without a payload.
const std::string kMessageRequestHex = "53454e54cd000000000000000000000000";

// Peak resident memory of this process, in KiB.
long PeakResidentKiB()
{
    // The kernel's VmHWM line holds the highest value so far and never falls when memory is freed.
    // The number is read after the six characters of the label; stol skips the blanks before it
    // and stops at the unit.
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// One client with its notices and trace lines recorded.
struct Client {
    // Only fills in the settings. Until Start a test may still replace them or post requests.
    explicit Client(uint16_t port, int timeoutMs = kServerTimeoutMs)
    {
        settings.host = "127.0.0.1";
        settings.port = port;
        settings.timeoutMs = timeoutMs;
    }
    void Start()
    {
        // Both callbacks take the lock because the lists they fill are read by the test while the
        // client may still be running.
        ASSERT_EQ(thread.Start(
                      settings,
                      [this](int what) {
                          std::lock_guard<std::mutex> g(lock);
                          notices.push_back(what);
                      },
                      [this](const std::string& line) {
                          std::lock_guard<std::mutex> g(lock);
                          lines.push_back(line);
                      }),
                  1);
    }
    ::testing::AssertionResult Served(int count)
    {
        // Counts requests the client has finished with, not successes: a time-out, a refused reply
        // or a request that never connected counts too. The count runs over the client's whole
        // life, so a second request is awaited with 2.
        return WaitUntil(std::to_string(count) + " requests served", [&] { return thread.RequestsDone() >= count; });
    }
    std::vector<int> Notices()
    {
        // Returns a copy made under the lock, so the caller can compare it while more notices
        // arrive.
        std::lock_guard<std::mutex> g(lock);
        return notices;
    }
    bool Traced(const std::string& part)
    {
        // Looks for a part of a line, so tests need not know the whole wording of the trace.
        std::lock_guard<std::mutex> g(lock);
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    UpdateServerSettings settings;
    CServerThread thread;
    std::mutex lock;
    std::vector<int> notices;
    std::vector<std::string> lines;
};

// Gives each test a user's and a machine's store of its own in a fresh folder, so no value stored
// by one test reaches the next.
struct ServerThreadTest : ::testing::Test {
    void SetUp() override { registry::SetStorePathsForTesting(dir.File("registry.ini"), dir.File("machine.ini")); }
    void WriteMachine(std::u16string_view name, uint32_t value)
    {
        // Registry writes go to the user's store, the first path. To fill the machine's store,
        // that path is pointed at the machine's file for one write and then put back; without the
        // last step later user settings would land in the machine's file.
        registry::SetStorePathsForTesting(dir.File("machine.ini"), dir.File("machine.ini"));
        ASSERT_EQ(WriteRegistryDword(u"Program", name, value), 1);
        registry::SetStorePathsForTesting(dir.File("registry.ini"), dir.File("machine.ini"));
    }
    void WriteMachineHost(std::u16string_view host)
    {
        // The same switch of paths as in WriteMachine, for a text value.
        registry::SetStorePathsForTesting(dir.File("machine.ini"), dir.File("machine.ini"));
        ASSERT_EQ(WriteRegistryString(u"Program", u"UpdateHost", host), 1);
        registry::SetStorePathsForTesting(dir.File("registry.ini"), dir.File("machine.ini"));
    }
    ScopedTempDir dir;
};

}  // namespace

TEST(ServerPacket, HeaderAndPayloadAreByteExact)
{
    EXPECT_EQ(Hex(EncodeServerPacket(205, nullptr, 0)), kMessageRequestHex);
    const uint8_t payload[3] = {1, 2, 3};
    // Read in groups: the magic, c900 for 201, 03000000 for the length, one zero byte, the length
    // again, two zero bytes, then the payload 010203.
    EXPECT_EQ(Hex(EncodeServerPacket(201, payload, 3)), "53454e54c9000300000000030000000000010203");
    ServerPacketHeader h;
    const std::vector<uint8_t> packet = EncodeServerPacket(205, payload, 3);
    ASSERT_TRUE(DecodeServerPacketHeader(packet.data(), packet.size(), &h));
    EXPECT_EQ(h.command, 205);
    EXPECT_EQ(h.length, 3u);
    std::vector<uint8_t> wrong = packet;
    // One wrong letter in the magic is enough for the header to be refused, though the rest is
    // intact.
    wrong[0] = 'X';
    EXPECT_FALSE(DecodeServerPacketHeader(wrong.data(), wrong.size(), &h));
    // The header takes 17 bytes, so 16 are one too few even with a right magic.
    EXPECT_FALSE(DecodeServerPacketHeader(packet.data(), 16, &h));
}

TEST(ServerPacket, RepliesAreZeroFilledAndTextsEndInTheirFields)
{
    // A reply of two bytes: the version, no text at all.
    const uint8_t shortReply[2] = {0x84, 0x03};
    // The bytes 84 03 are little-endian 0x0384, which is 900. The text field lies wholly past the
    // end of the reply and reads as empty.
    const ServerVersionReply v = DecodeVersionReply(shortReply, 2);
    EXPECT_EQ(v.version, 900);
    EXPECT_TRUE(v.text.empty());
    // Every field filled to its end with no terminator: each text stops one
    // unit before its field ends, never in the next field.
    std::vector<uint8_t> full(kMessageReplySize, 0xFF);
    // The short text has bytes 11 to 138, which is 64 units, so 63 letters are expected; the next
    // two fields have 512 and 256 units and give 511 and 255. A different letter in each field
    // would show a text running into its neighbour.
    for (size_t i = 11; i + 1 < 139; i += 2) full[i] = 'a', full[i + 1] = 0;
    for (size_t i = 139; i + 1 < 1163; i += 2) full[i] = 'b', full[i + 1] = 0;
    for (size_t i = 1163; i + 1 < 1675; i += 2) full[i] = 'c', full[i + 1] = 0;
    const ServerMessageReply m = DecodeMessageReply(full.data(), full.size());
    EXPECT_EQ(m.shortText, std::u16string(63, u'a'));
    EXPECT_EQ(m.message, std::u16string(511, u'b'));
    EXPECT_EQ(m.link, std::u16string(255, u'c'));
    // Fifty bytes more than a version reply holds. Two 'x' bytes make the unit 0x7878, never a
    // terminator, so only the field's end can stop the text, at 199 units.
    std::vector<uint8_t> longVersion(kVersionReplySize + 50, 'x');
    EXPECT_EQ(DecodeVersionReply(longVersion.data(), longVersion.size()).text.size(), 199u);
    // A null pointer with length 0 is accepted and decodes as a reply of zeros.
    EXPECT_TRUE(DecodeMessageReply(nullptr, 0).Empty());
}

TEST(ServerPacket, UpdateHostIsAHostWithAnOptionalPort)
{
    struct Case {
        std::u16string text;
        bool ok;
        std::string host;
        uint16_t port;
    };
    // An IPv6 address needs brackets, since its own colons could not be told from the one before a
    // port. Port 0 and 65536 fall outside the range, and 12a is refused whole, not read as 12.
    // Blanks around the text are dropped.
    const std::vector<Case> cases = {
        {u"updates.example.org", true, "updates.example.org", 1480},
        {u" 127.0.0.1:5000 ", true, "127.0.0.1", 5000},
        {u"[::1]:81", true, "::1", 81},
        {u"[::1]", true, "::1", 1480},
        {u"", false, "", 1480},
        {u"host:", false, "", 1480},
        {u"host:0", false, "", 1480},
        {u"host:65536", false, "", 1480},
        {u"host:12a", false, "", 1480},
        {u"::1", false, "", 1480},
        {u"-oProxy=x host", false, "", 1480},
        {u"a/b", false, "", 1480},
    };
    for (const Case& c : cases) {
        // Both outputs start with values no case expects, which shows that a refused text
        // overwrites them too: the host becomes empty and the port 1480.
        std::string host = "before";
        uint16_t port = 1;
        EXPECT_EQ(UpdateServerSettings::ParseHost(c.text, &host, &port), c.ok) << ToUtf8(c.text);
        EXPECT_EQ(host, c.host) << ToUtf8(c.text);
        EXPECT_EQ(port, c.port) << ToUtf8(c.text);
    }
}

TEST_F(ServerThreadTest, SettingsComeFromTheMachineThenTheUserAndAreOffByDefault)
{
    UpdateServerSettings s = UpdateServerSettings::Read();
    EXPECT_TRUE(s.host.empty());
    EXPECT_FALSE(s.RequestsEnabled()) << "no host named: never connects";
    ASSERT_EQ(WriteRegistryString(u"Program", u"UpdateHost", u"user.example.org:2000"), 1);
    s = UpdateServerSettings::Read();
    EXPECT_EQ(s.host, "user.example.org");
    EXPECT_EQ(s.port, 2000);
    EXPECT_TRUE(s.RequestsEnabled());
    WriteMachineHost(u"machine.example.org");
    s = UpdateServerSettings::Read();
    EXPECT_EQ(s.host, "machine.example.org");
    // The machine's entry replaces the user's as a whole. It names no port, so the default applies
    // and not the 2000 from the user's entry.
    EXPECT_EQ(s.port, kDefaultUpdatePort);
    // AllowUpgrade counts only from the machine's store.
    ASSERT_EQ(WriteRegistryDword(u"Program", u"AllowUpgrade", 0), 1);
    // The user's 0 has just been stored and changes nothing; the same 0 in the machine's store
    // turns requests off.
    EXPECT_TRUE(UpdateServerSettings::Read().RequestsEnabled());
    WriteMachine(u"AllowUpgrade", 0);
    EXPECT_FALSE(UpdateServerSettings::Read().RequestsEnabled());
}

TEST_F(ServerThreadTest, TheReplyTimeoutIsTheUsersSettingWithinItsBounds)
{
    EXPECT_EQ(UpdateServerSettings::Read().timeoutMs, kServerTimeoutMs);
    // Values outside 1000 to 600000 move to the nearer bound. The last case must be bounded while
    // still unsigned: as an int 0xFFFFFFFF would be -1 and end at 1000 instead of 600000.
    const struct {
        uint32_t stored;
        int used;
    } cases[] = {{30000, 30000}, {600000, 600000}, {600001, 600000}, {999, 1000}, {0, 1000}, {0xFFFFFFFFu, 600000}};
    for (const auto& c : cases) {
        ASSERT_EQ(WriteRegistryDword(u"Program", u"UpdateTimeoutMs", c.stored), 1);
        EXPECT_EQ(UpdateServerSettings::Read().timeoutMs, c.used) << c.stored;
    }
}

TEST_F(ServerThreadTest, NewerVersionInSegmentsIsKeptAndPosted)
{
    // The script maps a command number to the replies for it. Sending this one in five segments
    // means the client has to go on reading until the announced length is there.
    UpdateServerPeer peer(dir, R"({"201": [{"version": 900, "text": "Faster saving", "segments": 5}]})");
    ASSERT_TRUE(peer.Start());
    Client c(peer.Port());
    c.Start();
    c.thread.PostRequest(kServerVersionCheck);
    // The checks below rely on the client storing the reply and giving its notice before it counts
    // the request as done.
    ASSERT_TRUE(c.Served(1));
    EXPECT_EQ(c.Notices(), std::vector<int>{kServerNewVersion});
    const ServerVersionReply r = c.thread.VersionReply();
    EXPECT_EQ(r.version, 900);
    EXPECT_EQ(r.text, u"Faster saving");
    // Nothing is stored as the last known version, so the request carries the lowest one, 810.
    EXPECT_EQ(peer.Requests(), std::vector<std::string>{VersionRequestHex(810)});
}

TEST_F(ServerThreadTest, LastDeclinedVersionIsSentAtLeastAsTheLowest)
{
    UpdateServerPeer peer(dir, R"({"201": [{"version": 810}]})");
    ASSERT_TRUE(peer.Start());
    std::vector<std::string> expected;
    // 500 is raised to 810, 900 is sent as it is, and 70000 does not fit the packet's 16 bits and
    // becomes 65535. Plain truncation would send 4464.
    for (const uint32_t stored : {500u, 900u, 70000u}) {
        ASSERT_EQ(WriteRegistryDword(u"Program", u"LastCheckVersion", stored), 1);
        Client c(peer.Port());
        c.Start();
        c.thread.PostRequest(kServerVersionCheck);
        ASSERT_TRUE(c.Served(1));
        EXPECT_TRUE(c.Notices().empty()) << "810 is never newer than what was sent";
        expected.push_back(VersionRequestHex(stored == 500 ? 810 : stored == 900 ? 900 : 0xFFFF));
    }
    EXPECT_EQ(peer.Requests(), expected);
}

TEST_F(ServerThreadTest, RepliesThatAreNotKept)
{
    struct Case {
        const char* name;
        int request;
        const char* reply;
    };
    // A version must be strictly newer to be kept. The cuts fall at different depths: 9 bytes end
    // inside the 17-byte header, while 400 end inside a message reply, whose link field alone
    // reaches to byte 1675. A reply must also carry the command that was asked for.
    const std::vector<Case> cases = {
        {"an equal version", kServerVersionCheck, R"({"version": 810, "text": "same"})"},
        {"an older version", kServerVersionCheck, R"({"version": 700})"},
        {"a version reply to the message request", kServerMessageRequest, R"({"command": 201, "version": 999})"},
        {"a closed connection before the announced length", kServerMessageRequest,
         R"({"short": "News", "close_after": 400})"},
        {"a closed connection inside the header", kServerVersionCheck, R"({"version": 999, "close_after": 9})"},
        {"another magic", kServerMessageRequest, R"({"short": "News", "magic": "SEND"})"},
        {"no reply at all", kServerMessageRequest, R"({"close_after": 0})"},
    };
    for (const Case& k : cases) {
        const std::string command = std::to_string(k.request);
        // Files the reply under the number of the request being made, so the reply's own "command"
        // can differ from it.
        UpdateServerPeer peer(dir, "{\"" + command + "\": [" + k.reply + "]}");
        ASSERT_TRUE(peer.Start()) << k.name;
        Client c(peer.Port());
        c.Start();
        c.thread.PostRequest(k.request);
        ASSERT_TRUE(c.Served(1)) << k.name;
        EXPECT_TRUE(c.Notices().empty()) << k.name;
        // Version 0 stands for no reply kept.
        EXPECT_EQ(c.thread.VersionReply().version, 0) << k.name;
        EXPECT_TRUE(c.thread.MessageReply().Empty()) << k.name;
        // Exactly one request reached the server: a bad reply is not followed by another try.
        EXPECT_EQ(peer.Lines("REQUEST ").size(), 1u) << k.name;
    }
}

TEST_F(ServerThreadTest, MessageInSegmentsAndShortMessageAreKept)
{
    UpdateServerPeer peer(dir, R"({"205": [
        {"short": "Spring news", "message": "New brushes are here.", "link": "https://example.org/n", "segments": 7},
        {"short": "Cut", "message": "Short reply", "payload_size": 200}]})");
    ASSERT_TRUE(peer.Start());
    Client c(peer.Port());
    c.Start();
    c.thread.PostRequest(kServerMessageRequest);
    ASSERT_TRUE(c.Served(1));
    ServerMessageReply m = c.thread.MessageReply();
    EXPECT_EQ(m.shortText, u"Spring news");
    EXPECT_EQ(m.message, u"New brushes are here.");
    EXPECT_EQ(m.link, u"https://example.org/n");
    // 200 payload bytes: the short text and the start of the message; the
    // rest reads as zeros.
    c.thread.PostRequest(kServerMessageRequest);
    ASSERT_TRUE(c.Served(2));
    m = c.thread.MessageReply();
    EXPECT_EQ(m.shortText, u"Cut");
    // The message starts at payload byte 139 and its 11 letters take 22 bytes, so it ends at 161,
    // inside the 200 that were sent.
    EXPECT_EQ(m.message, u"Short reply");
    // The first reply's link must not show through: a new reply replaces the old one whole,
    // including the fields it did not send.
    EXPECT_TRUE(m.link.empty());
    EXPECT_EQ(c.Notices(), (std::vector<int>{kServerMessageArrived, kServerMessageArrived}));
    EXPECT_EQ(peer.Requests(), (std::vector<std::string>{kMessageRequestHex, kMessageRequestHex}));
}

TEST_F(ServerThreadTest, AnnouncedFourGibibytesAreRefusedBeforeAnythingIsStored)
{
    // The announced length is the largest a 32-bit field can hold, and 256 MiB of data really
    // follow it.
    UpdateServerPeer peer(dir, R"({"205": [{"announce": 4294967295, "flood": 268435456}]})");
    ASSERT_TRUE(peer.Start());
    // The peak is compared, not the present use, so data stored and freed again would still show.
    const long before = PeakResidentKiB();
    Client c(peer.Port());
    c.Start();
    c.thread.PostRequest(kServerMessageRequest);
    ASSERT_TRUE(c.Served(1));
    EXPECT_TRUE(c.Notices().empty());
    EXPECT_TRUE(c.Traced("refused: announced length 4294967295"));
    // The client hung up: the server's flood ends with the connection.
    ASSERT_TRUE(WaitUntil("the server to see the client go", [&] { return !peer.Lines("CLIENT-CLOSED").empty(); }));
    // The bound is 16 MiB, a sixteenth of the flood, which leaves room for ordinary growth while
    // the test runs.
    EXPECT_LT(PeakResidentKiB() - before, 16 * 1024) << "memory grew with the flood";
}

TEST_F(ServerThreadTest, SilentPeerTimesOutAndAStopWakesAWaitingRequest)
{
    UpdateServerPeer peer(dir, R"({"201": [{"silent": true}], "205": [{"silent": true}]})");
    ASSERT_TRUE(peer.Start());
    {
        // A short time-out of 300 ms lets the silent server run into it quickly.
        Client c(peer.Port(), 300);
        c.Start();
        c.thread.PostRequest(kServerVersionCheck);
        ASSERT_TRUE(c.Served(1));
        EXPECT_TRUE(c.Traced("request 201 no complete reply: timed out"));
        EXPECT_TRUE(c.Notices().empty());
    }
    // A time-out far longer than any test: only the stop can end the wait.
    Client c(peer.Port(), 24 * 3600 * 1000);
    c.Start();
    c.thread.PostRequest(kServerMessageRequest);
    c.thread.PostRequest(kServerVersionCheck);  // never served
    // The server's log still holds the first client's request, hence 2. Waiting for it makes sure
    // the stop meets a request already in progress and not one still in the queue.
    ASSERT_TRUE(WaitUntil("the request at the server", [&] { return peer.Lines("REQUEST ").size() == 2; }));
    // Stop blocks its caller, so it runs on another thread while this one measures it against the
    // deadline.
    auto stopped = std::async(std::launch::async, [&] { c.thread.Stop(); });
    ASSERT_EQ(stopped.wait_until(Deadline().When()), std::future_status::ready) << "the stop waited for the peer";
    EXPECT_FALSE(c.thread.IsRunning());
    EXPECT_TRUE(c.Traced("request 205 no complete reply: cancelled"));
    EXPECT_EQ(c.thread.RequestsDone(), 1) << "the request cut short; the one behind it dropped";
    // One line for each of the two clients: the stop closes the connection as well as ending the
    // wait.
    ASSERT_TRUE(WaitUntil("the server to see the client go", [&] { return peer.Lines("CLIENT-CLOSED").size() == 2; }));
    // A stopped client takes no more requests.
    c.thread.PostRequest(kServerVersionCheck);
    EXPECT_EQ(peer.Lines("REQUEST ").size(), 2u);
}

TEST_F(ServerThreadTest, NoHostOrAllowUpgradeZeroNeverConnects)
{
    UpdateServerPeer peer(dir, R"({"201": [{"version": 999}], "205": [{"short": "x"}]})");
    ASSERT_TRUE(peer.Start());
    // The host is named properly in the user's store, so in the first case AllowUpgrade alone
    // keeps the client from connecting.
    ASSERT_EQ(WriteRegistryString(u"Program", u"UpdateHost", u"127.0.0.1:" + FromUtf8(std::to_string(peer.Port()))),
              1);
    WriteMachine(u"AllowUpgrade", 0);
    struct Case {
        const char* name;
        UpdateServerSettings settings;
    };
    UpdateServerSettings noHost;
    // Starts from the stored settings, which say AllowUpgrade 0, and turns that back on, so that
    // the edition is the one thing left against connecting.
    UpdateServerSettings notThisEdition = UpdateServerSettings::Read();
    notThisEdition.allowUpgrade = true;
    notThisEdition.edition = false;
    for (const Case& k : {Case{"AllowUpgrade 0", UpdateServerSettings::Read()}, Case{"no host", noHost},
                          Case{"an edition without the server", notThisEdition}}) {
        Client c(peer.Port());
        // Replaces everything the constructor set, and has to happen before Start, which hands the
        // settings to the thread.
        c.settings = k.settings;
        c.Start();
        c.thread.PostRequest(kServerVersionCheck);
        c.thread.PostRequest(kServerMessageRequest);
        // Requests are taken from the queue and counted even when nothing may be sent, so a caller
        // waiting on the count does not hang.
        ASSERT_TRUE(c.Served(2)) << k.name;
        EXPECT_FALSE(c.thread.RequestsEnabled()) << k.name;
        EXPECT_TRUE(c.Notices().empty()) << k.name;
    }
    // The same settings with AllowUpgrade 1 do connect, so the server was there to be reached.
    WriteMachine(u"AllowUpgrade", 1);
    Client c(peer.Port());
    c.settings = UpdateServerSettings::Read();
    c.Start();
    c.thread.PostRequest(kServerVersionCheck);
    ASSERT_TRUE(c.Served(1));
    EXPECT_EQ(c.Notices(), std::vector<int>{kServerNewVersion});
    // The log covers all four clients, so a single connection here also proves that the three
    // before made none.
    EXPECT_EQ(peer.Lines("CONNECT").size(), 1u) << "only the last client connected";
}

TEST_F(ServerThreadTest, RequestsQueuedBeforeTheThreadRunsAreServedInOrder)
{
    UpdateServerPeer peer(dir, R"({"201": [{"version": 820, "text": "t"}], "205": [{"short": "s"}]})");
    ASSERT_TRUE(peer.Start());
    Client c(peer.Port());
    // Posted before Start, so the queue has to hold requests while no thread runs. The higher
    // command number goes first, which tells posting order from numeric order.
    c.thread.PostRequest(kServerMessageRequest);
    c.thread.PostRequest(kServerVersionCheck);
    c.Start();
    ASSERT_TRUE(c.Served(2));
    EXPECT_EQ(c.Notices(), (std::vector<int>{kServerMessageArrived, kServerNewVersion}));
    EXPECT_EQ(peer.Requests(), (std::vector<std::string>{kMessageRequestHex, VersionRequestHex(810)}));
}

namespace {

// The main window as the program sets it up (no render thread), with its
// questions, messages and opened links recorded.
struct ServerWindowTest : ::testing::Test {
    void SetUp() override
    {
        windowtest::PrepareHome(dir);
        ASSERT_EQ(InitApplicationData(), 1);
        // The shipped English texts (other tests may have left a table of their own).
        UIResource().SetProgramFolder(FromUtf8(BV_APP_DATA_DIR));
        ASSERT_EQ(UIResource().LoadResourceFile(), 1);
        UIResource().Table().Clear();
        ASSERT_EQ(UIResource().LoadStringTable(), 1);
        // The launcher is shared by the whole process. The test's own only records the target and
        // reports success, so no browser opens; the previous one is kept for TearDown.
        previousLauncher = desktop::SetLinkLauncher([this](const std::string& target) {
            std::lock_guard<std::mutex> g(lock);
            links.push_back(target);
            return 1;
        });
    }
    void TearDown() override
    {
        // The window goes first, while the fixture its callbacks point to and the replaced
        // launcher and edition are still in place. Only then are the shared settings put back.
        dlg.reset();
        desktop::SetLinkLauncher(previousLauncher);
        InstallEdition(nullptr);
        windowtest::RestoreHome();
    }
    void NameServer(const UpdateServerPeer& peer)
    {
        // Has to be called before Start, which queues the version check at once.
        ASSERT_EQ(WriteRegistryString(u"Program", u"UpdateHost",
                                      u"127.0.0.1:" + FromUtf8(std::to_string(peer.Port()))),
                  1);
    }
    void Start()
    {
        dlg = std::make_unique<CBrisvaneDlg>(&backend);
        // The handlers are set before OnCreate so that nothing raised during start-up can reach a
        // real dialog or browser. They read the answer when asked, so a test can change it after
        // Start.
        dlg->askText = [this](std::u16string_view text) {
            questions.emplace_back(text);
            return answer;
        };
        dlg->showMessage = [this](std::u16string_view text) { messages.emplace_back(text); };
        dlg->openTarget = [this](const std::string& target) {
            opened.push_back(target);
            return 1;
        };
        ASSERT_EQ(dlg->OnCreate(), 1);
        ASSERT_EQ(dlg->OnInitDialog(false), 1);
        ASSERT_NE(dlg->serverThread, nullptr);
    }
    // Handles the window's messages until `done` holds.
    ::testing::AssertionResult PumpUntil(const std::string& what, const std::function<bool()>& done)
    {
        // Pumps before each check, because the client's notices take effect only when the window
        // handles its messages; waiting alone would never see them.
        return WaitUntil(what, [&] {
            dlg->PumpMessages();
            return done();
        });
    }
    std::vector<std::string> Links()
    {
        std::lock_guard<std::mutex> g(lock);
        return links;
    }

    ScopedTempDir dir;
    // The window is given this object's address. Declared before the window, it is also destroyed
    // after it.
    FakeWindowBackend backend{1280, 800};
    std::unique_ptr<CBrisvaneDlg> dlg;
    std::vector<std::u16string> questions, messages;
    std::vector<std::string> opened;
    // No unless a test says otherwise, so an unexpected question opens nothing.
    int answer = IDNO;
    std::mutex lock;
    std::vector<std::string> links;
    desktop::LinkLauncher previousLauncher;
};

}  // namespace

TEST_F(ServerWindowTest, NewerVersionIsAskedNoStoresItAndYesOpensTheProductPage)
{
    UpdateServerPeer peer(dir, R"({"201": [{"version": 815, "text": "Sharper RAW files"}]})");
    ASSERT_TRUE(peer.Start());
    NameServer(peer);
    Start();  // queues the version check at once
    ASSERT_TRUE(PumpUntil("the newer version's question", [&] { return !questions.empty(); }));
    // The version number counts hundredths: 815 is shown as 8.15.
    EXPECT_EQ(questions[0], FormatText(std::u16string(UIText(u"newversionfind")), {8.15, u"Sharper RAW files"}));
    EXPECT_NE(questions[0].find(u"8.15"), std::u16string::npos);
    EXPECT_NE(questions[0].find(u"Sharper RAW files"), std::u16string::npos);
    // The answer was No, which stores the offered version, so the next check asks only for
    // something newer than 815.
    EXPECT_EQ(ReadRegistryDword(u"Program", u"LastCheckVersion", 0, 1), 815u);
    EXPECT_TRUE(opened.empty());
    // The next start sends 815 and hears nothing new; Yes on a newer one opens the product page.
    dlg.reset();
    questions.clear();
    // 816 is one above the declined version, the smallest step that must bring the question back.
    // Its text is empty, and the question is still asked.
    UpdateServerPeer newer(dir, R"({"201": [{"version": 816, "text": ""}]})");
    ASSERT_TRUE(newer.Start());
    NameServer(newer);
    answer = IDYES;
    Start();
    ASSERT_TRUE(PumpUntil("the question about 8.16", [&] { return !questions.empty(); }));
    EXPECT_EQ(newer.Requests(), std::vector<std::string>{VersionRequestHex(815)});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], ToUtf8(UIText(u"productpage")));
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(opened[0].rfind("https://", 0), 0u);
    EXPECT_EQ(ReadRegistryDword(u"Program", u"LastCheckVersion", 0, 1), 815u) << "Yes stores nothing";
}

TEST_F(ServerWindowTest, NoVersionKeptShowsNothing)
{
    // No server is named, so no reply can be kept and the notices below find nothing to show.
    Start();
    EXPECT_EQ(dlg->OnServerMessage(kServerNewVersion), 0);
    EXPECT_EQ(dlg->OnServerMessage(kServerMessageArrived), 0);
    EXPECT_EQ(dlg->OnServerMessage(7), 0);
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(messages.empty());
    // The message notice above found an empty message, so the album's item must have stayed
    // hidden.
    CSAlbumPage* album = dlg->AlbumPage();
    ASSERT_NE(album, nullptr);
    EXPECT_FALSE(album->toolbar.FindItem(kToolMessage)->visible) << "an empty message shows nothing";
}

TEST_F(ServerWindowTest, MessageShowsItem27WithItsTipAndAClickOpensOnlyWebLinks)
{
    struct Case {
        const char* link;
        bool asked;  // else shown alone
    };
    const std::vector<Case> cases = {
        {"https://example.org/news", true},
        {"http://example.org/a", true},
        {"", false},
        {"http", false},  // four characters
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://example.org/a b", false},
    };
    for (const Case& k : cases) {
        // The link is pasted into the JSON as it stands, so a new case must not hold quotes or
        // backslashes. Version 810 is not newer, which keeps the start-up check from asking a
        // question of its own.
        UpdateServerPeer peer(dir, std::string(R"({"201": [{"version": 810}], "205": [{"short": "Spring news", )") +
                                       R"("message": "Brushes are here.", "link": ")" + k.link + "\"}]}");
        ASSERT_TRUE(peer.Start()) << k.link;
        NameServer(peer);
        Start();
        CSAlbumPage* album = dlg->AlbumPage();
        ASSERT_NE(album, nullptr);
        // The pointer is fetched once and its visible flag read again on each pump below. It
        // belongs to this window and must not be used after the reset at the end of the loop.
        const PanelItem* item = album->toolbar.FindItem(kToolMessage);
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(item->visible);
        ASSERT_TRUE(dlg->requestServerMessage);
        dlg->requestServerMessage();  // the album step's request
        ASSERT_TRUE(PumpUntil("the message item", [&] { return item->visible != 0; })) << k.link;
        EXPECT_EQ(std::u16string(item->tooltip), u"Spring news");
        // Emptied just before the click, so that both lists hold only what the click brings up.
        questions.clear();
        messages.clear();
        answer = IDYES;
        album->OnServerMessageItem();
        if (k.asked) {
            EXPECT_EQ(questions, std::vector<std::u16string>{u"Brushes are here."}) << k.link;
            EXPECT_TRUE(messages.empty()) << k.link;
            EXPECT_EQ(Links(), std::vector<std::string>{k.link});
        } else {
            EXPECT_TRUE(questions.empty()) << k.link;
            EXPECT_EQ(messages, std::vector<std::u16string>{u"Brushes are here."}) << k.link;
            EXPECT_TRUE(Links().empty()) << k.link << " was handed on";
        }
        // No keeps the link closed.
        if (k.asked) {
            // A second click on the same message: the count staying at 1 shows that No added no
            // link to the one from Yes.
            answer = IDNO;
            album->OnServerMessageItem();
            EXPECT_EQ(Links().size(), 1u);
        }
        {
            // The fixture lives through all the cases, so links left here would be counted in the
            // next one.
            std::lock_guard<std::mutex> g(lock);
            links.clear();
        }
        // Ends the window and its client before this case's server goes out of scope.
        dlg.reset();
    }
}

TEST_F(ServerWindowTest, HelpByF1AndItsFailureText)
{
    Start();
    // No Help value in the machine's store: F1 opens the online help page.
    dlg->PostWindowMessage(WM_KEYDOWN, 0x70 /* F1 */, 1);
    // The key was only posted; it is handled here.
    dlg->PumpMessages();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], ToUtf8(UIText(u"helppage")));
    // A target that cannot be opened is said in the current language.
    dlg->openTarget = [](const std::string&) { return 0; };
    // Called directly, without the key, since only the failed opening matters now.
    dlg->OnHelpInfo();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], UIText(u"Helpnotopened"));
    // The literal is checked besides the table entry, because the line above would also pass if
    // both sides were the same wrong or empty text.
    EXPECT_EQ(messages[0], u"The help could not be opened.");
}

namespace {

// Turns off the two features under test and leaves the rest of the edition as its base class has
// it.
struct HelpAndServerOfAnotherEdition : Edition {
    bool HelpFromStoredTarget() const override { return false; }
    bool ContactsUpdateServer() const override { return false; }
};

}  // namespace

TEST_F(ServerWindowTest, AnEditionWithoutTheServerAndStoredHelpIgnoresBoth)
{
    // The server offers a newer version and a message, so any contact would have something to
    // show.
    UpdateServerPeer peer(dir, R"({"201": [{"version": 999}], "205": [{"short": "x"}]})");
    ASSERT_TRUE(peer.Start());
    NameServer(peer);
    // The user's path is pointed at the machine's file for one write, as WriteMachine does in the
    // other fixture, because the help target belongs in the machine's store.
    registry::SetStorePathsForTesting(dir.File("machine.ini"), dir.File("machine.ini"));
    ASSERT_EQ(WriteRegistryString(u"Version", u"Help", u"https://example.org/stored-help"), 1);
    registry::SetStorePathsForTesting(dir.File("registry.ini"), dir.File("machine.ini"));
    // Installed before Start, so the window is set up under this edition; TearDown takes it out
    // again.
    InstallEdition(std::make_unique<HelpAndServerOfAnotherEdition>());
    Start();
    dlg->requestServerMessage();
    // Start queued the version check and the call above the message request, which makes two. Both
    // count as done although neither connects.
    ASSERT_TRUE(WaitUntil("both requests taken", [&] { return dlg->serverThread->RequestsDone() == 2; }));
    // Lets the window handle any notice that was posted, since otherwise the empty list below
    // would prove nothing.
    dlg->PumpMessages();
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(peer.Lines("CONNECT").empty());
    dlg->OnHelpInfo();
    ASSERT_EQ(opened.size(), 1u);
    // The online page is opened and not the address stored above, which the edition tells the
    // window to ignore.
    EXPECT_EQ(opened[0], ToUtf8(UIText(u"helppage")));
}
