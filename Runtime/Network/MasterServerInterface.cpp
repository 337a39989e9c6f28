/*
 * Registers the running game with a master server, keeps its row current and fetches lists of
 * other hosts. Host messages go out through the NetworkManager's peer, list queries through
 * m_QueryPeer. A request made without a connection starts one and leaves a pending flag, and
 * ProcessPacket repeats the request when the acceptance arrives. NetworkUpdate must be called
 * regularly: it resends a changed row and drains the query peer. Both routes share
 * m_MasterServerID and m_GameType, and a redirect replaces the address for both.
 */
#include "Runtime/Network/MasterServerInterface.h"

#include <arpa/inet.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

using NetKit::BitStream;
using NetKit::Database::Cell;

namespace
{
// First bytes of the messages ProcessPacket handles beside the library's own ids.
constexpr uint8_t kIdentifier = 200;
constexpr uint8_t kRedirect = 201;
constexpr uint8_t kMessage = 202;
// ReadHostList uses columns up to index 12, so a usable row has at least 13.
constexpr size_t kHostColumns = 13;

// Text of a peer as a log may show it: printable ASCII as is, every other byte escaped.
std::string EscapeForLog(const uint8_t* data, size_t size)
{
    std::string out;
    for (size_t i = 0; i < size; ++i)
    {
        const uint8_t c = data[i];
        // The backslash is escaped too, so text that already looks like an escape stays distinct.
        // A line break becomes \x0A, while a typed \x0A becomes \x5Cx0A.
        if (c >= 0x20 && c < 0x7F && c != '\\')
        {
            out += (char)c;
        }
        else
        {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

// Looked up on each use and may be null, so callers test it.
NetworkManager* Manager()
{
    return GetNetworkManagerPtr();
}

void Info(const std::string& text)
{
    if (NetworkManager* manager = Manager())
        manager->NetworkInfo(text);
}

void SendEvent(const MessageIdentifier& message, int32_t value)
{
    if (NetworkManager* manager = Manager())
        manager->SendNetworkMessage(message, value);
}
} // namespace

std::vector<std::string> GetIPs()
{
    std::vector<std::string> ips;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
    {
        perror("Error getting interface addresses");
        return ips;
    }
    // The limit counts addresses kept, not interfaces visited.
    for (ifaddrs* entry = list; entry != nullptr && ips.size() < 10; entry = entry->ifa_next)
    {
        // An interface without an address has a null ifa_addr, so that test must come before the
        // family is read.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
            (entry->ifa_flags & IFF_UP) == 0)
            continue;
        char text[INET_ADDRSTRLEN];
        const in_addr addr = reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr;
        if (inet_ntop(AF_INET, &addr, text, sizeof(text)) == nullptr)
        {
            printf("%s: inet_ntop failed!\n", entry->ifa_name);
            continue;
        }
        // Other machines cannot reach this one through its loopback address, so it is not offered.
        if (std::strcmp(text, "127.0.0.1") != 0)
            ips.push_back(text);
    }
    // The list belongs to the caller once getifaddrs succeeds. The early return above has nothing
    // to free.
    freeifaddrs(list);
    return ips;
}

MasterServerInterface* GetMasterServerInterfacePtr()
{
    return static_cast<MasterServerInterface*>(GetManagerPtrFromContext(kManagerMasterServerInterface));
}

MasterServerInterface::MasterServerInterface(MemoryLabel label, ObjectCreationMode) : GlobalGameManager(label)
{
    ResetState();
    // Idle time for the query peer counts from here until the first query.
    m_LastQueryTime = NetworkManager::Now();
}

MasterServerInterface::~MasterServerInterface() = default;

IMPLEMENT_OBJECT_TRANSFERS(MasterServerInterface)

void MasterServerInterface::RegisterClass()
{
    // The parent class must be registered first, since the registration below names its id.
    if (GetClassRTTI(GlobalGameManager::kClassID) == nullptr)
        GlobalGameManager::RegisterClass();
    RegisterClassRTTI(
        kClassID, GlobalGameManager::kClassID, "MasterServerInterface",
        (int32_t)sizeof(MasterServerInterface),
        [](MemoryLabel label, ObjectCreationMode mode) -> Object*
        { return VexelNew<MasterServerInterface>(label, label, mode); },
        false);
}

void MasterServerInterface::CleanupBeforeDestroy()
{
    // The peer is closed while the object is still whole, before the base class cleans up.
    m_QueryPeer.Shutdown(0);
    GlobalGameManager::CleanupBeforeDestroy();
}

// Returns to the unregistered state with the default port. Closing the peer and clearing the
// pending flags means that no earlier request is repeated later.
void MasterServerInterface::ResetState()
{
    m_QueryPeer.Shutdown(100);
    m_HostList.clear();
    m_MasterServerID = NetKit::SystemAddress();
    // Zero marks the address as not set; ResolveMasterServer fills it in on first use.
    m_MasterServerID.binaryAddress = 0;
    m_MasterServerID.port = kDefaultPort;
    m_GameType.clear();
    m_GameName.clear();
    m_Comment.clear();
    m_PendingConnect = m_PendingQuery = m_PendingUpdate = false;
    // -1 means that the master server has given no identifier for our row.
    m_HostIdentifier = -1;
    m_Registered = false;
    m_UpdateRate = 10;
    m_DedicatedServer = false;
}

void MasterServerInterface::NetworkOnApplicationQuit()
{
    ResetState();
}

// Parses into a local first, so a bad host leaves the current address in place. An existing
// connection is not closed here; the next request checks for a link to the new address.
void MasterServerInterface::SetMasterServerAddress(const char* host, uint16_t port)
{
    NetKit::SystemAddress address;
    if (host == nullptr || !address.FromString(host))
    {
        ErrorString(
            FormatString("Master server address \"%s\" is not a dotted IPv4 address", host ? host : "")
                .c_str());
        return;
    }
    address.port = port;
    m_MasterServerID = address;
}

bool MasterServerInterface::ResolveMasterServer()
{
    // The default endpoint is this machine: no public service is assumed.
    if (m_MasterServerID.binaryAddress == 0)
    {
        // The port is put back after the parse, so one set earlier survives whatever FromString
        // does to it.
        const uint16_t port = m_MasterServerID.port;
        m_MasterServerID.FromString("127.0.0.1");
        m_MasterServerID.port = port;
    }
    return true;
}

// Returns true only when the link is already up. Starting an attempt also returns false, with
// m_PendingConnect set, so callers simply stop and ProcessPacket resumes the registration later.
// False therefore means not yet, and not necessarily failed.
bool MasterServerInterface::ConnectToMasterServer()
{
    NetworkManager* manager = Manager();
    if (manager == nullptr || !ResolveMasterServer())
        return false;
    NetKit::Peer& peer = manager->GetPeer();
    if (peer.IsActive() && peer.IsConnected(m_MasterServerID))
        return true;
    // Success here means that the attempt has begun; its outcome arrives later as a packet.
    if (!peer.Connect(m_MasterServerID.ToString(false).c_str(), m_MasterServerID.port, nullptr, 0))
    {
        ErrorString("Internal error while attempting to connect to master server\n");
        SendEvent(kOnFailedToConnectToMasterServer, -5);
        return false;
    }
    Info(FormatString("Attempting to connect to master server at %s:%d",
                      m_MasterServerID.ToString(false).c_str(), (int32_t)m_MasterServerID.port)
             .c_str());
    m_PendingConnect = true;
    return false;
}

// Builds the row from the manager's current state, stores it in m_RowCells and tells whether it
// differs from the last one stored. SendHostUpdate relies on that result to avoid sending an
// identical row.
bool MasterServerInterface::PopulateUpdate(const std::string& gameName, const std::string& comment)
{
    NetworkManager* manager = Manager();
    const std::vector<std::string> ips = GetIPs();
    if (ips.empty())
        ErrorString("Could not retrieve internal IP address. Host registration failed.");
    std::string ipCell;
    for (const std::string& ip : ips)
    {
        char padded[16] = {};
        std::memcpy(padded, ip.data(), std::min<size_t>(ip.size(), 15));
        ipCell.append(padded, 16);
    }
    // A server that is not dedicated has a player of its own. With 3 connected and a limit of 7,
    // the row says 4 of 8.
    const int32_t extra = m_DedicatedServer ? 0 : 1;
    // The order must match kColumns in SendUpdateRow, and RegisterHost logs cells 2 and 3 by
    // index.
    std::vector<Cell> cells = {
        Cell::Numeric(manager != nullptr && manager->UsesNat() ? 1 : 0),
        Cell::Text(gameName),
        Cell::Numeric((double)((manager != nullptr ? (int32_t)manager->GetPlayers().size() : 0) + extra)),
        Cell::Numeric((double)((manager != nullptr ? manager->GetMaxConnections() : 0) + extra)),
        Cell::Numeric(manager != nullptr && manager->IsPasswordProtected() ? 1 : 0),
        Cell::Text(ipCell, Cell::kBinary),
        Cell::Numeric(manager != nullptr ? (double)manager->GetExternalPort() : 0),
        Cell::Text(comment),
    };
    if (cells == m_RowCells)
        return false;
    m_RowCells = std::move(cells);
    return true;
}

void MasterServerInterface::SendUpdateRow()
{
    static const char* const kColumns[8] = {
        "NAT",  "Game name", "Connected players", "Player limit", "Password protected", "IP address",
        "Port", "Comment"};
    std::vector<NetKit::Database::NamedCell> cells;
    for (size_t i = 0; i < m_RowCells.size() && i < 8; ++i)
        cells.push_back({kColumns[i], m_RowCells[i]});
    BitStream stream;
    // The cast turns -1 into 0xFFFFFFFF, so the flag beside it tells whether there is an
    // identifier at all.
    NetKit::Database::WriteUpdateRow(stream, m_DatabaseVersion, m_GameType, m_HostIdentifier != -1,
                                     (uint32_t)m_HostIdentifier, cells);
    if (NetworkManager* manager = Manager())
        manager->GetPeer().Send(stream, NetKit::RELIABLE_ORDERED, m_MasterServerID, false);
}

// Validates and stores the details, then sends a complete row if the link is up. If it is not, the
// call ends after starting the connection, and ProcessPacket calls again with the stored details.
void MasterServerInterface::RegisterHost(const std::string& gameType, const std::string& gameName,
                                         const std::string& comment)
{
    const double now = NetworkManager::Now();
    // Returns silently while a connection is pending or within 2.0 of the last update. The repeat
    // from ProcessPacket resets both conditions first.
    if (m_PendingConnect || now - m_LastUpdateTime < 2.0)
        return;
    if (gameType.empty())
    {
        ErrorString("Empty game type given during host registration, aborting");
        SendEvent(kOnMasterServerEvent, kRegistrationFailedGameType);
        return;
    }
    if (gameName.empty())
    {
        ErrorString("Empty game name given during host registration, aborting");
        SendEvent(kOnMasterServerEvent, kRegistrationFailedGameName);
        return;
    }
    NetworkManager* manager = Manager();
    // An external port of 0 is taken to mean that no server is running.
    if (manager == nullptr || manager->GetExternalPort() == 0)
    {
        ErrorString("It's not possible to register a host until it is running.");
        SendEvent(kOnMasterServerEvent, kRegistrationFailedNoServer);
        return;
    }
    // Stored before connecting, because the repeated call takes its arguments from these members.
    // In that call each string is assigned to itself, which std::string allows.
    m_GameType = gameType;
    m_GameName = gameName;
    m_Comment = comment;
    if (!ConnectToMasterServer())
        return;
    // The result is ignored on purpose: a registration sends its row even when nothing changed.
    PopulateUpdate(m_GameName, m_Comment);
    m_LastUpdateTime = now;
    // Forgetting the identifier makes SendUpdateRow send the row without one, as a new host.
    m_HostIdentifier = -1;
    SendUpdateRow();
    manager->NetworkLog(FormatString(
        "Sent host registration to master server, registering a %sNAT assisted game "
        "as\n \"%s\", %d, %d, %s, \"%s\"",
        manager->UsesNat() ? "" : "non-", m_GameName.c_str(), (int32_t)m_RowCells[2].number,
        (int32_t)m_RowCells[3].number,
        manager->IsPasswordProtected() ? "password protected" : "not password protected", m_Comment.c_str()));
    // From now on NetworkUpdate sends updates at the update rate.
    m_Registered = true;
}

void MasterServerInterface::SendHostUpdate()
{
    if (m_PendingUpdate)
    {
        Info("Still waiting for a master server reponse to another host update, ignoring this update.");
        return;
    }
    // The order matters. PopulateUpdate stores the new row, so running it without a link would
    // make the next call see no change and send nothing. An unchanged row also leaves
    // m_LastUpdateTime alone, so NetworkUpdate looks again on its next call and a later change
    // goes out promptly.
    if (!ConnectToMasterServer() || !PopulateUpdate(m_GameName, m_Comment))
        return;
    m_LastUpdateTime = NetworkManager::Now();
    SendUpdateRow();
    if (m_HostIdentifier != -1)
        Info(FormatString("Sent host update to master server with identifier %d", m_HostIdentifier).c_str());
    else
        Info("Sent new host update to master server");
    m_Registered = true;
}

// Asks for removal only if the link is up and an identifier is known. The local registration is
// cleared either way.
void MasterServerInterface::UnregisterHost()
{
    NetworkManager* manager = Manager();
    if (manager != nullptr && manager->GetPeer().IsConnected(m_MasterServerID) && m_HostIdentifier != -1)
    {
        BitStream stream;
        // Written before the clearing below, since it needs the game type and the identifier.
        NetKit::Database::WriteRemoveRow(stream, m_GameType, (uint32_t)m_HostIdentifier);
        manager->GetPeer().Send(stream, NetKit::RELIABLE_ORDERED, m_MasterServerID, false);
    }
    m_HostIdentifier = -1;
    m_GameType.clear();
    m_GameName.clear();
    m_Comment.clear();
    m_Registered = false;
    // With no stored row, the next PopulateUpdate reports a change and the row is sent.
    m_RowCells.clear();
}

void MasterServerInterface::DisconnectQueryPeer()
{
    m_QueryPeer.Shutdown(200);
}

// Sends the query at once over an open link. Otherwise it connects and sets m_PendingQuery, and
// the acceptance runs it again. The hosts arrive later through ReadHostList.
void MasterServerInterface::QueryHostList(const std::string& gameType)
{
    // Set before the early returns, so even an ignored call puts off the idle shutdown in
    // NetworkUpdate.
    m_LastQueryTime = NetworkManager::Now();
    if (m_PendingQuery)
        return;
    if (gameType.empty())
    {
        ErrorString("Empty game type given in QueryHostList(), aborting query.");
        return;
    }
    // RegisterHost uses the same field, so a query for another type also changes the type that
    // later host updates carry.
    m_GameType = gameType;
    ResolveMasterServer();
    if (m_QueryPeer.IsActive() && m_QueryPeer.IsConnected(m_MasterServerID))
    {
        BitStream stream;
        NetKit::Database::WriteQueryTable(stream, m_DatabaseVersion, m_GameType);
        m_QueryPeer.Send(stream, NetKit::RELIABLE_ORDERED, m_MasterServerID, false);
        return;
    }
    if (!m_QueryPeer.IsActive() && !m_QueryPeer.Startup(1, 0).ok)
        SendEvent(kOnFailedToConnectToMasterServer, -2);
    if (!m_QueryPeer.Connect(m_MasterServerID.ToString(false).c_str(), m_MasterServerID.port, nullptr, 0))
    {
        // A peer with no room left is only logged; any other failure also sends an event with -3.
        if (m_QueryPeer.NumberOfConnections() >= m_QueryPeer.GetMaximumNumberOfPeers() &&
            m_QueryPeer.GetMaximumNumberOfPeers() > 0)
            ErrorString("Internal error while connecting to master server. Too many connected peers.");
        else
        {
            ErrorString("Internal error while attempting to connect to master server.");
            SendEvent(kOnFailedToConnectToMasterServer, -3);
        }
    }
    m_PendingQuery = true;
}

void MasterServerInterface::NetworkUpdate()
{
    const double now = NetworkManager::Now();
    // A rate below 1 turns the periodic updates off, and a name of one character gets none. With a
    // rate of 10 and the last update at 100, the first call after 110 sends. A pending connection
    // holds this back, because its acceptance registers the host anyway.
    if (m_UpdateRate >= 1 && m_Registered && now - m_LastUpdateTime > (double)m_UpdateRate &&
        m_GameName.size() >= 2 && !m_PendingConnect)
        SendHostUpdate();
    if (!m_QueryPeer.IsActive())
        return;
    // Closes an unused query link after 20.0. A registered host or a waiting query keeps it open.
    if (!m_Registered && !m_PendingQuery && now - m_LastQueryTime > 20.0)
    {
        m_QueryPeer.Shutdown(50);
        return;
    }
    for (NetKit::Packet* packet = m_QueryPeer.Receive(); packet != nullptr; packet = m_QueryPeer.Receive())
    {
        ProcessPacket(*packet);
        m_QueryPeer.DeallocatePacket(packet);
        // Handling a packet can shut this peer down, so it is tested before the next Receive.
        if (!m_QueryPeer.IsActive())
            break;
    }
}

// Acts on one message by its first byte: it resumes waiting requests, reports failures as events,
// or reads data from the master server. Payloads are checked in full before they change the
// address, the identifier or the host list.
void MasterServerInterface::ProcessPacket(const NetKit::Packet& packet)
{
    const std::string from = packet.systemAddress.ToString();
    // Comes first because the switch reads data[0].
    if (packet.length == 0 || packet.data == nullptr)
    {
        ErrorString(FormatString("Empty packet from the master server at %s ignored", from.c_str()).c_str());
        return;
    }
    NetworkManager* manager = Manager();
    BitStream stream(packet.data, packet.length);
    // Skips the id byte, so the cases below start at the payload.
    stream.IgnoreBytes(1);
    switch (packet.data[0])
    {
    case NetKit::ID_CONNECTION_REQUEST_ACCEPTED:
        Info(FormatString("Connected to master server at %s", from.c_str()).c_str());
        if (m_PendingConnect)
        {
            // Cleared before the call because RegisterHost returns at once while it is set. The
            // two blocks below do the same for their own flags.
            m_PendingConnect = false;
            // Gets the repeat past the 2.0 limit even when the clock has just started: at 0.5 the
            // difference is 1000.5.
            m_LastUpdateTime = -1000.0;
            RegisterHost(m_GameType, m_GameName, m_Comment);
        }
        if (m_PendingQuery)
        {
            m_PendingQuery = false;
            QueryHostList(m_GameType);
        }
        if (m_PendingUpdate)
        {
            m_PendingUpdate = false;
            SendHostUpdate();
        }
        return;
    case NetKit::ID_CONNECTION_ATTEMPT_FAILED:
        ErrorString(FormatString("Failed to connect to master server at %s", from.c_str()).c_str());
        SendEvent(kOnFailedToConnectToMasterServer, 15);
        m_PendingConnect = m_PendingUpdate = false;
        return;
    case NetKit::ID_ALREADY_CONNECTED:
        if (manager != nullptr)
            manager->NetworkError(
                "Already connected to the master server, the server probably hasn't cleaned up "
                "because of an abrupt disconnection.");
        SendEvent(kOnFailedToConnectToMasterServer, 16);
        m_PendingQuery = false;
        return;
    case NetKit::ID_DISCONNECTION_NOTIFICATION:
        Info("Disconnected from master server");
        SendEvent(kOnDisconnectedFromMasterServer, 19);
        m_PendingQuery = false;
        return;
    case NetKit::ID_CONNECTION_LOST:
        if (manager != nullptr && manager->IsServer())
        {
            Info("Lost connection to master server, reconnecting and resending host info");
            // Cleared so that SendHostUpdate is not turned away. With the link gone it starts a
            // new connection, and the acceptance then registers the host afresh under a new
            // identifier.
            m_PendingConnect = m_PendingUpdate = false;
            SendHostUpdate();
        }
        else
        {
            ErrorString("Connection with master server lost");
            SendEvent(kOnDisconnectedFromMasterServer, 20);
            m_PendingQuery = false;
        }
        return;
    case NetKit::ID_CONNECTION_BANNED:
        ErrorString("Temporarily banned from the master server");
        SendEvent(kOnFailedToConnectToMasterServer, 22);
        return;
    case NetKit::Database::ID_DATABASE_QUERY_REPLY:
        ReadHostList(packet);
        return;
    case NetKit::Database::ID_DATABASE_UNKNOWN_TABLE:
        ErrorString("Unkown game type");
        return;
    case NetKit::Database::ID_DATABASE_INCORRECT_PASSWORD:
        ErrorString("Incorrect master server password");
        return;
    case kIdentifier:
    {
        uint32_t identifier = 0;
        // m_HostIdentifier is signed and uses -1 for none. Without the upper bound, 0xFFFFFFFF
        // would be stored as -1 and read as no identifier.
        if (!stream.Read(identifier) || identifier > 0x7FFFFFFFu)
        {
            ErrorString(
                FormatString("Malformed identifier message from the master server at %s", from.c_str())
                    .c_str());
            return;
        }
        Info(FormatString("Received identifier %u from master server", identifier).c_str());
        SendEvent(kOnMasterServerEvent, kRegistrationSucceeded);
        // Later updates and the removal name our row by this number.
        m_HostIdentifier = (int32_t)identifier;
        return;
    }
    case kRedirect:
    {
        uint32_t master = 0, facilitator = 0;
        uint16_t masterPort = 0, facilitatorPort = 0;
        // All four fields are read before anything changes, so a truncated message leaves the
        // current addresses in use.
        if (!stream.Read(master) || !stream.Read(masterPort) || !stream.Read(facilitator) ||
            !stream.Read(facilitatorPort))
        {
            ErrorString(
                FormatString("Malformed redirection from the master server at %s", from.c_str()).c_str());
            return;
        }
        NetKit::SystemAddress newMaster;
        // Addresses arrive with their bits inverted: 0x80FFFFFE stands for 0x7F000001, and the
        // complement restores it.
        newMaster.binaryAddress = ~master;
        newMaster.port = masterPort;
        NetKit::SystemAddress newFacilitator;
        newFacilitator.binaryAddress = ~facilitator;
        newFacilitator.port = facilitatorPort;
        if (manager != nullptr)
        {
            manager->ChangeFacilitator(newFacilitator);
            // Must run before the assignment below, while m_MasterServerID still holds the old
            // address.
            manager->SetOldMasterServerAddress(m_MasterServerID);
        }
        m_MasterServerID = newMaster;
        // Waiting host work belonged to the old address. A set m_PendingUpdate would also make
        // SendHostUpdate return without doing anything.
        m_PendingConnect = m_PendingUpdate = false;
        if (manager != nullptr && manager->IsServer())
        {
            manager->GetPeer().CloseConnection(packet.systemAddress, true);
            Info(FormatString("Redirecting master server host updates to %s", newMaster.ToString().c_str())
                     .c_str());
            Info(FormatString("Changing facilitator location to %s", newFacilitator.ToString().c_str())
                     .c_str());
            // Unless the manager's peer is already connected to the new address, this only starts
            // the connection. RegisterHost then sends the full row, changed or not, once it is
            // accepted.
            SendHostUpdate();
        }
        else
        {
            Info(FormatString("Redirecting master server host list queries to %s",
                              newMaster.ToString().c_str())
                     .c_str());
            Info(FormatString("Changing facilitator location to %s", newFacilitator.ToString().c_str())
                     .c_str());
            // Closed first, so that QueryHostList starts the peer again and connects to the new
            // address.
            m_QueryPeer.Shutdown(200);
            QueryHostList(m_GameType);
        }
        return;
    }
    case kMessage:
    {
        int32_t length = 0;
        if (!stream.Read(length))
        {
            ErrorString(FormatString("Truncated message from the master server at %s", from.c_str()).c_str());
            return;
        }
        // Zero and negative lengths end here, so the cast to size_t below cannot turn a negative
        // value into a huge one.
        if (length < 1)
            return;
        const size_t left = stream.GetNumberOfUnreadBits() / 8;
        // Checked before the string is allocated, so the claimed length cannot demand more memory
        // than the packet justifies. A claim of 1000000 with 20 bytes left is refused.
        if ((size_t)length > left)
        {
            ErrorString(
                FormatString("Message from the master server at %s claims %d bytes but holds %u; ignored",
                             from.c_str(), length, (unsigned)left)
                    .c_str());
            return;
        }
        std::string text((size_t)length, '\0');
        stream.ReadBytes(text.data(), (size_t)length);
        // The text comes from the network, so control characters are escaped before they reach the
        // log.
        LogString(
            FormatString("Message from master server: %s",
                         EscapeForLog(reinterpret_cast<const uint8_t*>(text.data()), text.size()).c_str())
                .c_str());
        return;
    }
    default:
        if (manager != nullptr)
            manager->NetworkError(
                FormatString("Unknown message from master server (%s) %d", from.c_str(), packet.data[0]));
        return;
    }
}

// Turns a query reply into m_HostList. A table that cannot be parsed leaves the previous list
// alone, while a bad row in a good table is skipped and the rest are kept.
void MasterServerInterface::ReadHostList(const NetKit::Packet& packet)
{
    Info("Incoming host list query response from master server.");
    BitStream stream(packet.data, packet.length);
    stream.IgnoreBytes(1);
    NetKit::Database::Table table;
    std::string error;
    if (!NetKit::Database::ReadTable(stream, table, error))
    {
        ErrorString(FormatString("Received malformed data in the host list from the master server: %s\n",
                                 error.c_str())
                        .c_str());
        return;
    }
    // Emptied only after the parse succeeded, so each good reply replaces the list instead of
    // adding to it.
    m_HostList.clear();
    for (const NetKit::Database::Row& row : table)
    {
        // The index is tested before the cell is touched, so a short row gives false.
        auto isText = [&](size_t column) { return column < row.size() && row[column].type == Cell::kString; };
        auto numeric = [&](size_t column) -> double
        {
            // A missing, mistyped or non-finite cell counts as 0. Converting NaN or infinity to
            // int32_t below would be undefined.
            if (column >= row.size() || row[column].type != Cell::kNumeric ||
                !std::isfinite(row[column].number))
                return 0;
            return row[column].number;
        };
        const bool ipCell = row.size() > 9 && row[9].type == Cell::kBinary && !row[9].bytes.empty();
        // The eight columns from SendUpdateRow appear here four places later: the name moves from
        // 1 to 5, the addresses from 5 to 9 and the port from 6 to 10. A port of 0 rejects the
        // row, which also covers a port cell of the wrong type.
        if (row.size() < kHostColumns || !isText(5) || !ipCell || numeric(10) == 0 || !isText(12))
        {
            ErrorString("Received malformed data in the host list from the master server\n");
            continue;
        }
        HostData host;
        host.useNat = (int32_t)numeric(4);
        // Taken from the current query, not from the row.
        host.gameType = m_GameType;
        host.gameName = row[5].bytes;
        host.connectedPlayers = (int32_t)numeric(6);
        host.playerLimit = (int32_t)numeric(7);
        host.passwordProtected = numeric(8) != 0;
        host.port = (int32_t)numeric(10);
        // The comment is optional; a cell of another type gives an empty string and the host is
        // kept.
        host.comment = isText(11) ? row[11].bytes : std::string();
        host.guid = row[12].bytes;
        const std::string& ips = row[9].bytes;
        // A cell of 40 bytes leaves 8 over and is not split. The host still enters the list, but
        // without addresses.
        if (ips.size() % 16 != 0)
        {
            ErrorString(
                FormatString("Malformed data inside IP information packet. Size was %f", (double)ips.size())
                    .c_str());
        }
        else
        {
            for (size_t at = 0; at + 16 <= ips.size(); at += 16)
            {
                // Each address is NUL-padded within its 16 bytes; a cell without a NUL ends at 16.
                const size_t length = strnlen(ips.data() + at, 16);
                // An empty slot marks the end of the addresses, so later slots are not read.
                if (length == 0)
                    break;
                // Built with an explicit length, because a full 16-byte slot has no NUL to stop
                // at.
                host.ip.emplace_back(ips.data() + at, length);
            }
        }
        m_HostList.push_back(std::move(host));
    }
    // Sent once the list is complete, and also when it came out empty, so a waiting script learns
    // that the query was answered.
    SendEvent(kOnMasterServerEvent, kHostListReceived);
}
