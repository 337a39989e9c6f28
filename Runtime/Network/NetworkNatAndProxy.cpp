// NAT punch-through, the internal-address connect, the relay proxy, the connection tester and pings,
// as the network manager drives them.
#include "Runtime/Network/NetworkManager.h"

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Network/ConnectionTester.h"
#include "Runtime/Network/NetworkManagerShared.h"
#include "Runtime/Network/NetworkPing.h"

using NetKit::BitStream;
using NetKit::Packet;
using NetKit::SystemAddress;
using namespace NetworkManagerShared;

// Unwraps a message the relay proxy forwards for one of its clients and hands the inner message to
// the handler a direct one would reach, with the client's own address as sender. The wrapper is 7
// bytes: the message ID at byte 0, the client's address in bytes 1 to 4 and its port in bytes 5
// and 6. The inner message therefore starts at byte 7, and anything shorter than 8 bytes has no
// inner ID to read.
void NetworkManager::HandleProxyMessage()
{
    // Only the proxy in use may speak for a client.
    NetworkGateRule rule;
    rule.what = "Proxy message";
    rule.from = NetworkGateRule::kProxy;
    rule.unhandledWhenNotTaken = true;
    NetworkGatePass pass;
    if (!Admit(m_Packet->systemAddress, rule, pass))
        return;
    BitStream stream(m_Packet->data, m_Packet->length);
    stream.IgnoreBytes(1);
    uint32_t inverted = 0;
    uint16_t port = 0;
    if (!stream.Read(inverted) || !stream.Read(port) || m_Packet->length < 8)
    {
        NetworkError("Truncated proxy message ignored");
        return;
    }
    SystemAddress client;
    // The address travels with its bits inverted, so 0xF5FFFFFE on the wire becomes 0x0A000001
    // here.
    client.binaryAddress = ~inverted;
    client.port = port;
    uint8_t embedded = m_Packet->data[7];
    if (embedded == NetKit::ID_TIMESTAMP)
    {
        // An inner timestamp moves the real message ID: its own ID is at byte 7, the 8-byte time
        // fills bytes 8 to 15, and the ID that selects the handler is at byte 16. The packet must
        // then be at least 17 bytes long.
        if (m_Packet->length < 17)
        {
            NetworkError("Truncated proxy message ignored");
            return;
        }
        embedded = m_Packet->data[16];
    }
    switch (embedded)
    {
    case kStateUpdate:
    case kStateInitial:
        NetworkLog(FormatString("State update from client %s, through proxy", client.ToString().c_str()));
        // The stream still stands at byte 7, because the inner ID was peeked from the raw data.
        // HandleStateUpdate reads that ID, and the timestamp if there is one, itself.
        HandleStateUpdate(stream, client);
        return;
    case kClientInitRequest:
    {
        // Unlike the state handler, this one gets the stream already past the inner ID.
        stream.IgnoreBytes(1);
        HandleClientInitRequest(client, true, stream);
        return;
    }
    case NetKit::ID_DISCONNECTION_NOTIFICATION:
        // The log line must come before RemovePlayer, while the client's address still leads to
        // its player index.
        NetworkInfo(FormatString("A proxied client has disconnected from this server. Player ID %d, IP %s",
                                 GetPlayerIndexFromAddress(client), client.ToString().c_str()));
        RemovePlayer(client);
        return;
    case NetKit::ID_RPC:
    {
        const std::string error = m_Peer.HandleRPCPacket(m_Packet->data + 7, m_Packet->length - 7, client);
        if (!error.empty())
            NetworkError(FormatString("Error receiving proxy RPC: %s", error.c_str()));
        return;
    }
    default:
        NetworkError(FormatString("Unhandled relayed message %d from %s", embedded,
                                  m_Packet->systemAddress.ToString().c_str()));
        return;
    }
}

// Takes the proxy's answer to a relay request: a version, then the port it set aside for this
// server. Port 0 means that no port was available. Scripts get kOnServerInitialized either way and
// tell the outcomes apart by the code, -2 with a relay port and -1 without.
void NetworkManager::HandleProxyInit()
{
    NetworkGateRule rule;
    rule.what = "Proxy initialisation";
    rule.from = NetworkGateRule::kProxy;
    rule.unhandledWhenNotTaken = true;
    NetworkGatePass pass;
    if (!Admit(m_Packet->systemAddress, rule, pass))
        return;
    BitStream stream(m_Packet->data, m_Packet->length);
    stream.IgnoreBytes(1);
    int32_t version = 0;
    uint16_t port = 0;
    if (!stream.Read(version) || !stream.Read(port))
    {
        NetworkError("Truncated proxy init reply ignored");
        return;
    }
    NetworkLog(FormatString("Proxy version %d", version));
    if (port != 0)
    {
        m_RelayPort = port;
        NetworkLog(
            FormatString("Successfully initialized relay service from proxy server. Using port %u.", port));
        SendNetworkMessage(kOnServerInitialized, -2);
    }
    else
    {
        NetworkLog("Failed to initialize relay service from proxy server. No available ports reported.");
        SendNetworkMessage(kOnServerInitialized, -1);
    }
}

// Starts a connection to a server through a facilitator. A return of 0 means only that connecting
// to the facilitator has begun: the target and password are stored here, and HandleNatResult uses
// them later to check the arrangement and to connect to the server. Failures return -3.
int32_t NetworkManager::ConnectWithNat(const char* facilitatorHost, uint16_t facilitatorPort,
                                       NetKit::Guid target, const char* password)
{
    SystemAddress facilitator;
    // The address is parsed before Disconnect, so a bad one leaves the current session as it was.
    if (facilitatorHost == nullptr || !facilitator.FromString(facilitatorHost))
        return -3;
    facilitator.port = facilitatorPort;
    Disconnect(0, false);
    if (!m_Peer.Startup(1, 0).ok)
        return -3;
    // The old password is wiped in place before it is replaced; with a null password the stored
    // one is not set again.
    NetKit::WipeString(m_ServerPassword);
    if (password != nullptr)
        m_ServerPassword = password;
    m_UseNat = true;
    m_NATTarget = target;
    m_FacilitatorID = facilitator;
    if (!m_Peer.Connect(facilitatorHost, facilitatorPort, nullptr, 0))
    {
        // Undoes the startup and the NAT flag, so a failed call does not leave the peer running in
        // NAT mode.
        m_Peer.Shutdown(0);
        m_UseNat = false;
        return -3;
    }
    return 0;
}

// Tries several addresses of one server by pinging them all and leaving the connection pending. No
// connection is opened here: the targets, the pending flag and the start time are the state left
// for the later steps.
int32_t NetworkManager::ConnectInternal(const std::vector<std::string>& addresses, uint16_t port,
                                        const char* password)
{
    for (const std::string& address : addresses)
    {
        // All addresses are checked before anything changes, so one bad entry rejects the whole
        // list while the current session still stands.
        if (!IsDottedIPv4(address))
        {
            ErrorString(FormatString("Internal connect: \"%s\" is not a dotted IPv4 address", address.c_str())
                            .c_str());
            return -3;
        }
    }
    Disconnect(0, false);
    if (addresses.empty() || !m_Peer.Startup(1, 0).ok)
        return -3;
    NetKit::WipeString(m_ServerPassword);
    if (password != nullptr)
        m_ServerPassword = password;
    m_NATPingTargets.clear();
    for (const std::string& address : addresses)
    {
        SystemAddress target;
        // The result needs no check, since the first loop has already accepted every address as
        // dotted IPv4.
        target.FromString(address);
        target.port = port;
        m_NATPingTargets.push_back(target);
        m_Peer.Ping(address.c_str(), port);
    }
    m_NATConnectPending = true;
    m_NATConnectTime = Now();
    return 0;
}

// Stores the proxy settings for later use and contacts nobody. A null or empty host keeps the zero
// address with the given port, while an unreadable host returns before any member changes, so the
// earlier proxy settings stay in force.
void NetworkManager::SetProxy(const char* host, uint16_t port, const std::string& password, bool use)
{
    SystemAddress address = ZeroAddress(port);
    if (host != nullptr && *host != '\0' && !address.FromString(host))
    {
        ErrorString(FormatString("Proxy address \"%s\" is not a dotted IPv4 address", host).c_str());
        return;
    }
    address.port = port;
    m_ProxyAddress = address;
    NetKit::WipeString(m_ProxyPassword);
    m_ProxyPassword = password;
    m_UseProxy = use;
}

// Creates a tester for the given address and starts it, replacing the one held before. Returns
// false for a missing or unreadable host, for a test type of zero or less, or when the tester does
// not start.
bool NetworkManager::StartConnectionTest(const char* host, uint16_t port, int32_t testType)
{
    SystemAddress tester;
    if (host == nullptr || !tester.FromString(host) || testType <= 0)
        return false;
    tester.port = port;
    m_ConnTesterAddress = tester;
    m_ConnTester = std::make_unique<ConnectionTester>(*this, tester, testType, Now());
    if (!m_ConnTester->Start())
    {
        // A tester that did not start is dropped at once, so a non-null m_ConnTester after this
        // call means that a test began.
        m_ConnTester.reset();
        return false;
    }
    // The status is reset only once the new test has started; a failed start keeps the previous
    // value.
    m_ConnStatus = -1;
    return true;
}

// Queues a ping and returns the request that the queue also holds, so the caller can poll it while
// the worker fills it in. Returns null, with nothing queued, when the text is not dotted IPv4.
std::shared_ptr<PingTime> NetworkManager::QueuePing(const std::string& ip)
{
    if (!IsDottedIPv4(ip))
    {
        ErrorString(FormatString("Ping: \"%s\" is not a dotted IPv4 address", ip.c_str()).c_str());
        return nullptr;
    }
    auto request = std::make_shared<PingTime>();
    request->ip = ip;
    m_PingQueue.push_back(request);
    return request;
}

// Handles both ends of a punch-through. The facilitator's arrangement makes each side record a
// PendingPunch and punch the other; a punch that arrives and passes the gate then lets the asking
// side connect. The remaining IDs report failures. A punch is admitted by its nonce and the other
// results by their coming from the facilitator, hence the two separate gate rules.
void NetworkManager::HandleNatResult(uint8_t id)
{
    const Packet& packet = *m_Packet;
    const SystemAddress sender = packet.systemAddress;
    BitStream stream(packet.data, packet.length);
    stream.IgnoreBytes(1);
    if (id == NetKit::ID_NAT_PUNCHTHROUGH_SUCCEEDED)
    {
        // Byte 1 says whether this side asked for the punch, and the nonce follows from byte 2. A
        // packet too short for the nonce passes null to the gate instead of a pointer past its
        // end.
        const bool initiated = packet.length >= 2 && packet.data[1] != 0;
        NetworkGateRule rule;
        rule.what = "NAT punch";
        rule.from = NetworkGateRule::kPuncher;
        rule.punchNonce = packet.length >= 2 + NetKit::kNatNonceSize ? packet.data + 2 : nullptr;
        rule.punchSaysWeInitiated = initiated;
        rule.quiet = true; // a flood of forged punches gives one line per sender
        NetworkGatePass pass;
        if (!Admit(sender, rule, pass))
            return;
        if (!initiated)
        {
            // The asker may have had our first punch before the facilitator's answer: one more
            // now that its own punch shows it has the answer.
            for (const PendingPunch& punch : m_NATPunches)
                if (punch.peer == sender)
                    m_Peer.Punch(sender.ToString(false).c_str(), sender.port, true, punch.nonce);
            NetworkInfo(FormatString("Successfully accepted NAT punchthrough connection from %s\n",
                                     sender.ToString().c_str()));
            return;
        }
        NetworkInfo(
            FormatString("Successfully performed NAT punchthrough to %s\n", sender.ToString().c_str()));
        // The side that asked becomes the client, so the punched address is now the server's. The
        // address is the one the punch came from, and the password is the one ConnectWithNat
        // stored.
        m_ServerAddress = sender;
        m_ClientInitReceived = false;
        if (!m_Peer.Connect(sender.ToString(false).c_str(), sender.port, m_ServerPassword.data(),
                            (int32_t)m_ServerPassword.size()))
            ErrorString(
                "Failed to connect. This is caused by an incorrect parameters, internal error or too many "
                "existing connections.");
        return;
    }
    // 65, 69, 71 and 73 come only from the facilitator we asked (or, for a server, are registered with).
    NetworkGateRule rule;
    rule.what = "NAT punch-through result";
    rule.from = NetworkGateRule::kFacilitator;
    rule.unhandledWhenNotTaken = true;
    NetworkGatePass pass;
    if (!Admit(sender, rule, pass))
        return;
    switch (id)
    {
    case NetKit::ID_NAT_PUNCH_ARRANGED:
    {
        NetKit::Guid other;
        SystemAddress address;
        bool asked = false;
        PendingPunch punch;
        // A client must have asked and a server must not, so asked == IsServer() rejects both
        // mismatches. A client also needs a request under way for this very target; a zero or
        // unassigned address is rejected because it cannot be punched.
        if (!NetKit::Peer::ReadPunchArranged(stream, other, address, asked, punch.nonce) ||
            address.binaryAddress == 0 || address.IsUnassigned() || asked == IsServer() ||
            (asked && (!m_NATRequestSent || other != m_NATTarget)))
        {
            NetworkError(
                FormatString("Punch-through arrangement from %s that does not answer our request ignored",
                             sender.ToString().c_str()));
            return;
        }
        punch.peer = address;
        punch.weInitiated = asked;
        // A new arrangement replaces an older one for the same address, which leaves one valid
        // nonce per peer.
        for (auto it = m_NATPunches.begin(); it != m_NATPunches.end();)
            it = it->peer == address ? m_NATPunches.erase(it) : std::next(it);
        // New punches are added at the back, so the front is the oldest and gives way when the
        // list is full.
        if (m_NATPunches.size() >= kMaxPendingPunches)
            m_NATPunches.erase(m_NATPunches.begin());
        m_NATPunches.push_back(punch);
        // Both sides punch, so each side's translation lets the other's datagrams in.
        m_Peer.Punch(address.ToString(false).c_str(), address.port, !asked, punch.nonce);
        NetworkInfo(FormatString("NAT punch-through with %s (%s) arranged by %s\n", other.ToString().c_str(),
                                 address.ToString().c_str(), sender.ToString().c_str()));
        return;
    }
    case NetKit::ID_NAT_TARGET_NOT_CONNECTED:
    case NetKit::ID_NAT_TARGET_UNRESPONSIVE:
    {
        NetKit::Guid target;
        if (!stream.Read(target.g))
        {
            NetworkError(FormatString("Truncated punch-through result %d from %s ignored", id,
                                      sender.ToString().c_str()));
            return;
        }
        if (id == NetKit::ID_NAT_TARGET_NOT_CONNECTED)
            ErrorString(FormatString("NAT target %s not connected to NAT facilitator %s\n",
                                     target.ToString().c_str(), sender.ToString().c_str())
                            .c_str());
        else
            ErrorString(FormatString("Connection to target %s lost\n", target.ToString().c_str()).c_str());
        // The message ID doubles as the error code that scripts receive.
        SendNetworkMessage(kOnFailedToConnect, id);
        return;
    }
    default:
    {
        bool initiated = false;
        if (!stream.Read(initiated))
        {
            NetworkError(FormatString("Truncated punch-through result %d from %s ignored", id,
                                      sender.ToString().c_str()));
            return;
        }
        // Only the side that asked has a connection attempt to fail, so only it drops its pending
        // punches and tells scripts. The other side just logs the failure.
        if (initiated)
        {
            m_NATPunches.clear();
            ErrorString(FormatString("Initiating NAT punchthrough attempt to target %s failed\n",
                                     packet.guid.ToString().c_str())
                            .c_str());
            SendNetworkMessage(kOnFailedToConnect, id);
        }
        else
        {
            ErrorString(FormatString("Receiving NAT punchthrough attempt from target %s failed\n",
                                     packet.guid.ToString().c_str())
                            .c_str());
        }
        return;
    }
    }
}

// Connects a running server to the facilitator so that clients can ask for it. Returns false when
// this is not a server, when the host is missing or unreadable, or when the connect call fails, in
// which case NAT use is switched off again.
bool NetworkManager::RegisterWithFacilitator(const char* host, uint16_t port)
{
    SystemAddress facilitator;
    if (!IsServer() || host == nullptr || !facilitator.FromString(host))
        return false;
    facilitator.port = port;
    m_FacilitatorID = facilitator;
    m_UseNat = true;
    if (!m_Peer.Connect(host, port, nullptr, 0))
    {
        m_UseNat = false;
        return false;
    }
    return true;
}

// Moves to another facilitator, reconnecting only if the old one was connected; otherwise just the
// stored address changes.
void NetworkManager::ChangeFacilitator(const SystemAddress& address)
{
    // Must be read before CloseConnection, which would change the answer.
    const bool wasConnected = m_Peer.IsConnected(m_FacilitatorID);
    m_Peer.CloseConnection(m_FacilitatorID, true);
    m_OldFacilitatorID = m_FacilitatorID;
    m_FacilitatorID = address;
    if (wasConnected && !m_Peer.Connect(address.ToString(false).c_str(), address.port, nullptr, 0))
        ErrorString("Internal problem connecting to new facilitator address");
}
