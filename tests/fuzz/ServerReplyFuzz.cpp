// The update server's reply (header, then a version or a message payload)
// and the update host setting, as the client reads them.
#include "FuzzSupport.h"
#include "shell/window/CServerThread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ServerPacketHeader header;
    if (DecodeServerPacketHeader(data, size, &header) && header.length <= kServerPayloadLimit) {
        const size_t have = size - kServerPacketHeaderSize;
        const size_t length = header.length < have ? header.length : have;
        DecodeVersionReply(data + kServerPacketHeaderSize, length);
        DecodeMessageReply(data + kServerPacketHeaderSize, length);
    }
    DecodeVersionReply(data, size);
    DecodeMessageReply(data, size);
    std::string host;
    uint16_t port = 0;
    UpdateServerSettings::ParseHost(fuzzsupport::Units(data, size), &host, &port);
    return 0;
}
