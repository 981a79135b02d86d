/*
 * Asks an update host for a newer version or a message, on a thread of its own. PostRequest fills
 * a queue that Run empties one request at a time; each goes through Exchange, which sends one
 * packet and reads one bounded reply, and the decoded result is stored before the notify callback
 * is called. The lock covers the queue, the stop flag and the stored replies, and is not held
 * during network work. Settings and callbacks are set before the thread starts and stay unchanged
 * while it runs. Stop is final: a later Start returns 0.
 */
#include "shell/window/CServerThread.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/edition/Edition.h"
#include "platform/files/ByteStream.h"
#include "platform/files/Registry.h"
#include "platform/system/TcpClient.h"
#include "platform/system/WideString.h"

namespace {

constexpr char kMagic[4] = {'S', 'E', 'N', 'T'};

// A UTF-16 text of `units` units at `offset` of a zero-filled reply: it ends
// at its first 0, and at the latest one unit before the field's end.
std::u16string FieldText(const std::vector<uint8_t>& bytes, size_t offset, size_t units)
{
    std::u16string text;
    // The caller's buffer must hold units * 2 bytes from offset on; the decoders ensure this by
    // padding to the full layout first.
    ByteReader r(bytes.data() + offset, units * 2);
    for (size_t i = 0; i + 1 < units; ++i) {
        const char16_t c = static_cast<char16_t>(r.U16());
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

// Brings a payload to exactly `layout` bytes: a short or null one is padded with zeros, and what
// exceeds the layout is dropped. The decoders can then read fixed offsets without checking the
// size again.
std::vector<uint8_t> ZeroFilled(const uint8_t* payload, size_t size, size_t layout)
{
    std::vector<uint8_t> bytes(layout, 0);
    if (payload) std::memcpy(bytes.data(), payload, std::min(size, layout));
    return bytes;
}

}  // namespace

std::vector<uint8_t> EncodeServerPacket(uint16_t command, const uint8_t* payload, uint32_t length)
{
    ByteWriter w;
    w.Bytes(kMagic, 4);
    w.U16(command);
    // The length goes out twice, with a zero byte between; the header comes to 4 + 2 + 4 + 1 + 4 +
    // 2 = 17 bytes, which must match kServerPacketHeaderSize.
    w.U32(length);
    w.U8(0);
    w.U32(length);
    w.U16(0);
    if (length) w.Bytes(payload, length);
    return w.Take();
}

bool DecodeServerPacketHeader(const uint8_t* bytes, size_t size, ServerPacketHeader* out)
{
    if (!bytes || size < kServerPacketHeaderSize || std::memcmp(bytes, kMagic, 4) != 0) return false;
    // Only the command and the first length are read; the remaining 7 header bytes are ignored.
    ByteReader r(bytes + 4, 6);
    out->command = r.U16();
    out->length = r.U32();
    return true;
}

ServerVersionReply DecodeVersionReply(const uint8_t* payload, size_t size)
{
    const std::vector<uint8_t> bytes = ZeroFilled(payload, size, kVersionReplySize);
    ServerVersionReply reply;
    // The low byte comes first: 0x2B 0x03 gives 0x032B, which is 811. An empty payload gives
    // version 0.
    reply.version = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    reply.text = FieldText(bytes, 2, 200);
    return reply;
}

ServerMessageReply DecodeMessageReply(const uint8_t* payload, size_t size)
{
    const std::vector<uint8_t> bytes = ZeroFilled(payload, size, kMessageReplySize);
    ServerMessageReply reply;
    // The fields adjoin: 11 + 64 * 2 = 139, 139 + 512 * 2 = 1163, and 1163 + 256 * 2 = 1675, the
    // whole layout. Changing one size moves the offsets after it.
    reply.shortText = FieldText(bytes, 11, 64);
    reply.message = FieldText(bytes, 139, 512);
    reply.link = FieldText(bytes, 1163, 256);
    return reply;
}

bool UpdateServerSettings::ParseHost(std::u16string_view text, std::string* host, uint16_t* port)
{
    // The outputs are reset first and filled only at the end, so every failure leaves an empty
    // host, which RequestsEnabled treats as off.
    host->clear();
    *port = kDefaultUpdatePort;
    std::string t = ToUtf8(text);
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!t.empty() && blank(t.back())) t.pop_back();
    t.erase(0, std::find_if_not(t.begin(), t.end(), blank) - t.begin());
    if (t.empty()) return false;
    std::string name = t, portText;
    // Brackets keep the colons of an IPv6 address apart from the one before the port: "[::1]:8080"
    // gives "::1" and 8080. Empty brackets, or text after them that does not begin with a colon,
    // are refused.
    if (t[0] == '[') {
        const size_t close = t.find(']');
        if (close == std::string::npos || close == 1) return false;
        name = t.substr(1, close - 1);
        const std::string rest = t.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return false;
            portText = rest.substr(1);
            if (portText.empty()) return false;
        }
    } else {
        const size_t colon = t.find(':');
        if (colon != std::string::npos) {
            if (t.find(':', colon + 1) != std::string::npos) return false;  // a bare IPv6 address needs brackets
            name = t.substr(0, colon);
            portText = t.substr(colon + 1);
            if (portText.empty()) return false;
        }
    }
    if (name.empty()) return false;
    for (const char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == ':'))
            return false;
    uint32_t p = kDefaultUpdatePort;
    if (!portText.empty()) {
        // Five digits make at most 99999, so p cannot overflow below; 70000 gets through here and
        // is refused by the range check.
        if (portText.size() > 5) return false;
        p = 0;
        for (const char c : portText) {
            if (c < '0' || c > '9') return false;
            p = p * 10 + static_cast<uint32_t>(c - '0');
        }
        if (p == 0 || p > 65535) return false;
    }
    *host = name;
    *port = static_cast<uint16_t>(p);
    return true;
}

UpdateServerSettings UpdateServerSettings::Read()
{
    UpdateServerSettings s;
    s.edition = CurrentEdition().ContactsUpdateServer();
    s.allowUpgrade = ReadRegistryDword(u"Program", u"AllowUpgrade", 1, 0) != 0;
    char16_t text[512] = {};
    if (!ReadRegistryString(u"Program", u"UpdateHost", u"", text, 512, 0))
        ReadRegistryString(u"Program", u"UpdateHost", u"", text, 512, 1);
    // The result needs no check, since a text that is refused or missing leaves the host empty and
    // so turns requests off.
    ParseHost(std::u16string_view(text, BoundedLength(text, 512)), &s.host, &s.port);
    // How long a request waits for its reply: the user's UpdateTimeoutMs,
    // kept within 1 s and 10 min.
    const uint32_t timeout = ReadRegistryDword(u"Program", u"UpdateTimeoutMs", kServerTimeoutMs, 1);
    s.timeoutMs = static_cast<int>(std::clamp<uint32_t>(timeout, kServerTimeoutMinMs, kServerTimeoutMaxMs));
    return s;
}

CServerThread::CServerThread() : cancel_(std::make_unique<net::TcpCanceller>()) {}

CServerThread::~CServerThread() { Stop(); }

int CServerThread::Start(const UpdateServerSettings& settings, Notify notify, LogSink log)
{
    // A second call while the thread exists changes nothing: the new settings and callbacks are
    // not taken.
    if (thread_.joinable()) return 1;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (stopping_) return 0;  // a stopped client stays stopped
        settings_ = settings;
        notify_ = std::move(notify);
        log_ = std::move(log);
    }
    try {
        // std::thread throws when no thread can be created; that becomes a 0, and the queue keeps
        // its requests.
        thread_ = std::thread([this] { Run(); });
    } catch (...) {
        return 0;
    }
    return 1;
}

void CServerThread::PostRequest(int request)
{
    {
        std::lock_guard<std::mutex> g(lock_);
        if (stopping_) return;
        requests_.push_back(request);
    }
    wake_.notify_one();
}

// Drops requests still queued, breaks off the one in progress and waits for the thread to end. It
// must not be called from the notify or log callback, because those run on the server thread and a
// thread cannot join itself.
void CServerThread::Stop()
{
    {
        std::lock_guard<std::mutex> g(lock_);
        // Set under the lock, so that Run cannot test the flag, miss the change and then sleep
        // through the wake-up below.
        stopping_ = true;
        requests_.clear();
    }
    cancel_->Cancel();
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

ServerVersionReply CServerThread::VersionReply() const
{
    std::lock_guard<std::mutex> g(lock_);
    return versionReply_;
}

ServerMessageReply CServerThread::MessageReply() const
{
    std::lock_guard<std::mutex> g(lock_);
    return messageReply_;
}

uint16_t CServerThread::LastKnownVersion()
{
    const uint32_t stored = ReadRegistryDword(u"Program", u"LastCheckVersion", kLowestCheckedVersion, 1);
    // Clamped before the cast, which would otherwise wrap: a stored 70000 becomes 65535, not 4464.
    return static_cast<uint16_t>(std::clamp<uint32_t>(stored, kLowestCheckedVersion, 0xFFFF));
}

void CServerThread::Log(const std::string& line) const
{
    if (log_) log_("server: " + line);
}

void CServerThread::Run()
{
    for (;;) {
        int request = 0;
        {
            std::unique_lock<std::mutex> g(lock_);
            wake_.wait(g, [this] { return stopping_ || !requests_.empty(); });
            // Tested before the queue, so nothing more is started once Stop has been called.
            if (stopping_) return;
            request = requests_.front();
            requests_.pop_front();
        }
        // Runs with the lock released, so PostRequest and the reply getters do not wait for the
        // network.
        OnServerRequest(request);
        // Counted after the work: once the count includes a request, its reply has been stored and
        // its notice given.
        ++done_;
    }
}

// A request that is switched off is logged and makes no connection; an unknown number is dropped
// without a log line. Both still count as done.
void CServerThread::OnServerRequest(int request)
{
    if (!settings_.RequestsEnabled()) {
        Log("request " + std::to_string(request) + " ignored");
        return;
    }
    if (request == kServerVersionCheck) CheckNewVersion();
    else if (request == kServerMessageRequest) FetchServerMessage();
}

bool CServerThread::Exchange(uint16_t command, const uint8_t* payload, uint32_t length, ServerPacketHeader* header,
                             std::vector<uint8_t>* reply)
{
    const std::string what = "request " + std::to_string(command) + " ";
    const auto timeout = std::chrono::milliseconds(settings_.timeoutMs);
    std::unique_ptr<net::TcpConnection> connection;
    // Connecting, sending and receiving each get a fresh time-out, so at the default 10 s an
    // exchange can last about 30 s.
    net::TcpStatus status =
        net::TcpConnection::Connect(settings_.host, settings_.port, net::Clock::now() + timeout, cancel_.get(), &connection);
    if (status != net::TcpStatus::Ok) {
        Log(what + "not connected: " + net::TcpStatusName(status));
        return false;
    }
    const std::vector<uint8_t> packet = EncodeServerPacket(command, payload, length);
    status = connection->SendAll(packet.data(), packet.size(), net::Clock::now() + timeout);
    if (status != net::TcpStatus::Ok) {
        Log(what + "not sent: " + net::TcpStatusName(status));
        return false;
    }
    // The header, then the announced payload; the whole reply within the
    // time-out, never more than the largest payload a reply may have.
    std::vector<uint8_t> bytes(kServerPacketHeaderSize + kServerPayloadLimit);
    size_t have = 0, need = kServerPacketHeaderSize;
    bool headerRead = false;
    // One deadline for all Receive calls, so a reply that arrives in small pieces cannot stretch
    // the wait.
    const auto deadline = net::Clock::now() + timeout;
    while (have < need) {
        size_t got = 0;
        // Asks for no more than is still needed, so the first reads stop at the header's end and
        // `need` can then grow by the announced length. With length 0 the loop ends right there.
        status = connection->Receive(bytes.data() + have, need - have, &got, deadline);
        if (status != net::TcpStatus::Ok) {
            Log(what + "no complete reply: " + net::TcpStatusName(status));
            return false;
        }
        have += got;
        if (!headerRead && have >= kServerPacketHeaderSize) {
            headerRead = true;
            if (!DecodeServerPacketHeader(bytes.data(), have, header)) {
                Log(what + "refused: no magic");
                return false;
            }
            // Keeps `need` within the buffer: at most 17 + 4096 = 4113 bytes, its exact size.
            if (header->length > kServerPayloadLimit) {
                Log(what + "refused: announced length " + std::to_string(header->length));
                return false;
            }
            need = kServerPacketHeaderSize + header->length;
        }
    }
    reply->assign(bytes.begin() + kServerPacketHeaderSize, bytes.begin() + static_cast<std::ptrdiff_t>(need));
    return true;
}

void CServerThread::CheckNewVersion()
{
    const uint16_t sent = LastKnownVersion();
    ByteWriter payload;
    payload.U16(kServerProductNumber);
    payload.U16(sent);
    // The product number and the version take 4 bytes; zeros fill the request up to its fixed 68.
    payload.Zeros(kVersionRequestSize - 4);
    ServerPacketHeader header;
    std::vector<uint8_t> reply;
    if (!Exchange(kServerVersionCheck, payload.Data().data(), static_cast<uint32_t>(payload.Size()), &header, &reply))
        return;
    if (header.command != kServerVersionCheck) {
        Log("request 201 answered with command " + std::to_string(header.command));
        return;
    }
    ServerVersionReply version = DecodeVersionReply(reply.data(), reply.size());
    // Equal counts as not newer: with 810 sent, 810 is dropped and 811 is kept. An empty reply
    // decodes to 0 and ends here too.
    if (version.version <= sent) {
        Log("version " + std::to_string(version.version) + " is not newer than " + std::to_string(sent));
        return;
    }
    {
        std::lock_guard<std::mutex> g(lock_);
        versionReply_ = std::move(version);
    }
    Log("newer version posted");
    // Called after the lock is released, since the callback may call VersionReply, which takes the
    // same non-recursive mutex.
    if (notify_) notify_(kServerNewVersion);
}

void CServerThread::FetchServerMessage()
{
    ServerPacketHeader header;
    std::vector<uint8_t> reply;
    if (!Exchange(kServerMessageRequest, nullptr, 0, &header, &reply)) return;
    if (header.command != kServerMessageRequest) {
        Log("request 205 answered with command " + std::to_string(header.command));
        return;
    }
    // No text is required: an empty payload decodes to empty strings, and is stored and announced
    // like any other message.
    ServerMessageReply message = DecodeMessageReply(reply.data(), reply.size());
    {
        std::lock_guard<std::mutex> g(lock_);
        messageReply_ = std::move(message);
    }
    Log("message posted");
    if (notify_) notify_(kServerMessageArrived);
}
