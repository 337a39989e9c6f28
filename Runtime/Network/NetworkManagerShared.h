#pragma once
// What the network manager's source files share: the built-in call names, the group mask test and
// the addresses with IPv4 0.
#include <cstdint>

#include "Platform/NetKit/NetKit.h"

namespace NetworkManagerShared
{
inline const char* const kRPCNetworkInstantiate = "__RPCNetworkInstantiate";
inline const char* const kRPCNetworkDestroy = "__RPCNetworkDestroy";
inline const char* const kRPCRequestViewIDBatch = "__RPCRequestViewIDBatch";
inline const char* const kRPCReceiveViewIDBatch = "__RPCReceiveViewIDBatch";
inline constexpr uint32_t kAllGroups = 0xFFFFFFFFu;

inline NetKit::SystemAddress ZeroAddress(uint16_t port)
{
    NetKit::SystemAddress address;
    address.binaryAddress = 0;
    address.port = port;
    return address;
}

// Bit `group` mod 32 of a group mask.
inline bool GroupIn(uint32_t mask, int32_t group)
{
    return (mask & (1u << ((uint32_t)group & 31u))) != 0;
}
} // namespace NetworkManagerShared
