#pragma once
// The update-server client: a thread of its own with a request queue.  Each
// request (the version check, the server's message) opens one connection to
// the update host, sends one packet, reads one reply, keeps what it needs
// and tells the main window, which posts WM_SERVERMESSAGE to itself.
//
// Nothing connects unless a host is named (Program\UpdateHost, "host" or
// "host:port", in the machine's store, else the user's), the machine's
// Program\AllowUpgrade is not 0, and the edition contacts the server: a
// normal install makes no network traffic.  The reply is outside input: its
// magic is compared, an announced length above 4,096 bytes is refused before
// anything is stored, short replies are zero-filled and every text is cut
// within its field.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/album/ServerMessageReply.h"

namespace net {
class TcpCanceller;
}

// To the main window: wParam kServerNewVersion or kServerMessageArrived.
constexpr uint32_t WM_SERVERMESSAGE = 3112;
constexpr int kServerNewVersion = 0;
constexpr int kServerMessageArrived = 1;
// The requests (and the packets' commands).
constexpr int kServerVersionCheck = 201;
constexpr int kServerMessageRequest = 205;

constexpr uint16_t kServerProductNumber = 356;
// The version sent when the user has declined none newer (or an older one).
constexpr uint16_t kLowestCheckedVersion = 810;
constexpr uint16_t kDefaultUpdatePort = 1480;
constexpr size_t kServerPacketHeaderSize = 17;
// The most a reply's payload may announce.
constexpr size_t kServerPayloadLimit = 4096;
constexpr size_t kVersionRequestSize = 68;
constexpr size_t kVersionReplySize = 402;
constexpr size_t kMessageReplySize = 1675;
// Connecting, sending and the whole reply each have this long.
constexpr int kServerTimeoutMs = 10000;
constexpr uint32_t kServerTimeoutMinMs = 1000, kServerTimeoutMaxMs = 600000;

// A packet: "SENT", u16 command, u32 length, u8 0, u32 length, u16 0, then
// the payload; little-endian.
std::vector<uint8_t> EncodeServerPacket(uint16_t command, const uint8_t* payload, uint32_t length);
struct ServerPacketHeader {
    uint16_t command = 0;
    uint32_t length = 0;
};
// False when the bytes (at least 17) do not begin with the magic.
bool DecodeServerPacketHeader(const uint8_t* bytes, size_t size, ServerPacketHeader* out);

struct ServerVersionReply {
    uint16_t version = 0;
    std::u16string text;  // what follows the version: at most 199 units
};
// The replies' payloads, zero-filled when shorter than their layout.
ServerVersionReply DecodeVersionReply(const uint8_t* payload, size_t size);
ServerMessageReply DecodeMessageReply(const uint8_t* payload, size_t size);

struct UpdateServerSettings {
    std::string host;  // empty: no connection is ever made
    uint16_t port = kDefaultUpdatePort;
    bool allowUpgrade = true;  // the machine's Program\AllowUpgrade
    bool edition = true;       // the edition contacts the update server
    int timeoutMs = kServerTimeoutMs;

    bool RequestsEnabled() const { return edition && allowUpgrade && !host.empty(); }
    // "host", "host:port", "[v6 address]:port"; false (host left empty) for
    // anything else.
    static bool ParseHost(std::u16string_view text, std::string* host, uint16_t* port);
    // The program's settings and edition.
    static UpdateServerSettings Read();
};

class CServerThread {
public:
    // Called on the server thread when a reply was kept.
    using Notify = std::function<void(int what)>;
    using LogSink = std::function<void(const std::string& line)>;

    CServerThread();
    ~CServerThread();
    CServerThread(const CServerThread&) = delete;
    CServerThread& operator=(const CServerThread&) = delete;

    // Takes the settings and starts the thread, which then serves the
    // requests already queued, in order.  1 when it runs.
    int Start(const UpdateServerSettings& settings, Notify notify, LogSink log = {});
    // Queues a request (kServerVersionCheck, kServerMessageRequest); one
    // posted before Start waits for it.
    void PostRequest(int request);
    // Wakes a request that waits on the peer and joins the thread.
    void Stop();
    bool IsRunning() const { return thread_.joinable(); }
    bool RequestsEnabled() const { return settings_.RequestsEnabled(); }
    // Requests taken from the queue so far, served or ignored.
    int RequestsDone() const { return done_.load(); }

    // The last replies kept (read after the notice).
    ServerVersionReply VersionReply() const;
    ServerMessageReply MessageReply() const;

    // The version the check sends: LastCheckVersion of the user's store,
    // at least kLowestCheckedVersion.
    static uint16_t LastKnownVersion();

private:
    void Run();
    void OnServerRequest(int request);
    void CheckNewVersion();
    void FetchServerMessage();
    // One connection: the packet out, one reply in.  False (and a log line)
    // when no complete reply with the magic came.
    bool Exchange(uint16_t command, const uint8_t* payload, uint32_t length, ServerPacketHeader* header,
                  std::vector<uint8_t>* reply);
    void Log(const std::string& line) const;

    UpdateServerSettings settings_;
    Notify notify_;
    LogSink log_;
    std::unique_ptr<net::TcpCanceller> cancel_;
    std::thread thread_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<int> requests_;
    bool stopping_ = false;
    std::atomic<int> done_{0};
    ServerVersionReply versionReply_;
    ServerMessageReply messageReply_;
};
