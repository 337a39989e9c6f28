/*
 * Lets a client learn how its address is translated: the request carries the socket's bound
 * address, and the detector compares it with the packet's source and sends the type back there.
 */
#include <arpa/inet.h>

#include "Platform/NetKit/NetKit.h"

namespace NetKit
{
void WriteNatTypeRequest(BitStream& out, const SystemAddress& bound)
{
    out.Write((uint8_t)ID_NAT_TYPE_DETECTION_RESULT);
    out.Write((uint32_t)ntohl(bound.binaryAddress));
    out.Write(bound.port);
}

NatType ClassifyNat(const SystemAddress& claimed, const SystemAddress& seen)
{
    // The port decides first: claimed 5000 but seen as 61000 is symmetric even if the addresses
    // match.
    if (claimed.port != seen.port)
        return NAT_TYPE_SYMMETRIC;
    // A socket bound to any address is reached at whichever one the request left from.
    if (claimed.binaryAddress == seen.binaryAddress || claimed.binaryAddress == htonl(INADDR_ANY))
        return NAT_TYPE_NONE;
    return NAT_TYPE_PORT_RESTRICTED;
}

bool AnswerNatTypeRequest(Peer& detector, const Packet& request)
{
    BitStream in(request.data, request.length);
    uint8_t id = 0;
    uint32_t address = 0;
    SystemAddress claimed;
    if (!in.Read(id) || id != ID_NAT_TYPE_DETECTION_RESULT || !in.Read(address) || !in.Read(claimed.port))
        return false;
    claimed.binaryAddress = htonl(address);
    const uint8_t reply[2] = {ID_NAT_TYPE_DETECTION_RESULT, ClassifyNat(claimed, request.systemAddress)};
    // False can therefore also mean that a valid request's reply was not sent.
    return detector.Send(reply, sizeof(reply), RELIABLE_ORDERED, request.systemAddress, false);
}
} // namespace NetKit
