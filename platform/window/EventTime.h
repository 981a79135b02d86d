// The window system's time of an input event, where it has one.
#pragma once

#include <cstdint>
#include <optional>

// The X server stamps the events it makes with its time (milliseconds,
// wrapping at 32 bits).  An event another program sent (XSendEvent) carries
// whatever that program wrote, usually CurrentTime (0): no time.
inline std::optional<uint32_t> TimeOfServerEvent(unsigned long time, bool sentByAProgram)
{
    if (sentByAProgram || time == 0) return std::nullopt;
    return static_cast<uint32_t>(time);
}
