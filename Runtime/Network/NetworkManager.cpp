/*
 * Runs one network session for the engine, either as a server that accepts players or as a client
 * of one server. InitializeServer and Connect both begin by tearing down the previous session
 * through Disconnect, and a client becomes connected only later, when the handshake packets
 * arrive. NetworkUpdate is the pump: it drains the peer, hands packets to ProcessPacketWithID, and
 * at the configured rate sends the state of the registered views. Handlers read the packet being
 * processed from m_Packet, which is set only while ProcessPacket runs. The player table, player ID
 * and view-ID allocator are filled by the handshake and used by sending and lookup.
 */
#include "Runtime/Network/NetworkManager.h"

#include <algorithm>
#include <arpa/inet.h>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Network/ConnectionTester.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkManagerShared.h"
#include "Runtime/Network/NetworkPing.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/Input/InputManager.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

using NetKit::BitStream;
using NetKit::Packet;
using NetKit::SystemAddress;
using namespace NetworkManagerShared;

namespace
{
// A peer's batch count can only be as large as the batches one player may hold.
constexpr uint32_t kMaxClientInitBatches = (uint32_t)NetworkViewIDAllocator::kMaxBatchesPerPlayer;

// While this is null, Now() uses the engine's time manager or the system timer; SetClock replaces
// both for the whole process, not for one manager.
double (*gClock)() = nullptr;
} // namespace

void NetworkManager::SetClock(double (*clock)())
{
    gClock = clock;
}

// Tries the installed clock, then the time manager, then the raw millisecond timer, where 2500 ms
// gives 2.5. Stored times such as m_LastSendTime are compared with later results of this call, so
// changing the source during a session shifts those intervals.
double NetworkManager::Now()
{
    if (gClock != nullptr)
        return gClock();
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetRealtimeSinceStart() : (double)NetKit::GetTimeMS() / 1000.0;
}

// Dividing as double keeps the fraction: 1500 ms becomes 1.5 s, where integer division would give
// 1.
double NetworkTimestampSeconds(uint64_t timestampMS)
{
    return (double)timestampMS / 1000.0;
}

NetworkManager* GetNetworkManagerPtr()
{
    return static_cast<NetworkManager*>(GetManagerPtrFromContext(kManagerNetworkManager));
}

NetworkManager::NetworkManager(MemoryLabel label, ObjectCreationMode) : GlobalGameManager(label)
{
    // The last two arguments are the server's player ID and our own. Ours is -1 until a role is
    // known; InitializeServer and HandleClientInit then set up the allocator again with real IDs.
    m_NetworkViewIDAllocator.Initialize(kDefaultBatchSize, kDefaultMinimumAllocatable, 0, -1);
    m_FacilitatorID = ZeroAddress(kDefaultFacilitatorPort);
    m_OldMasterServerID = ZeroAddress(0);
    m_OldFacilitatorID = ZeroAddress(0);
    RegisterRPCs();
    // Disconnect doubles as the initialiser of the session fields, giving for example player ID
    // -1, no sending groups and an empty player table.
    Disconnect(0, true);
    m_ConnTesterAddress = ZeroAddress(kDefaultTesterPort);
    m_ProxyAddress = ZeroAddress(kDefaultProxyPort);
}

NetworkManager::~NetworkManager()
{
    // Destroying a std::thread that is still joinable terminates the process, and the worker also
    // writes to m_PingRunning in this object, so it must have ended before the members go.
    JoinPingThread();
    WipePasswords();
}

// Blocks the caller until the worker has returned. The joinable test makes repeated calls
// harmless, which matters because cleanup, the quit path and the destructor can all get here in
// turn.
void NetworkManager::JoinPingThread()
{
    // The worker waits at most its one-second receive time-out.
    if (m_PingThread.joinable())
        m_PingThread.join();
    m_PingRunning = false;
}

IMPLEMENT_OBJECT_TRANSFERS(NetworkManager)

void NetworkManager::RegisterClass()
{
    // The base class has to be known before it is named as the parent below; the lookup avoids
    // registering it a second time.
    if (GetClassRTTI(GlobalGameManager::kClassID) == nullptr)
        GlobalGameManager::RegisterClass();
    RegisterClassRTTI(
        kClassID, GlobalGameManager::kClassID, "NetworkManager", (int32_t)sizeof(NetworkManager),
        [](MemoryLabel label, ObjectCreationMode mode) -> Object*
        { return VexelNew<NetworkManager>(label, label, mode); },
        false);
}

void NetworkManager::RegisterClassCallbacksEntry()
{
    // Only function pointers are handed over here. The view and master server classes are entered
    // along with the manager, so this one entry covers all three.
    RegisterClassCallbacks(kClassID, &NetworkManager::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(NetworkView::kClassID, &NetworkView::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(MasterServerInterface::kClassID, &MasterServerInterface::RegisterClass, nullptr,
                           nullptr, nullptr);
}

void NetworkManager::CleanupBeforeDestroy()
{
    // Unlike Disconnect, this closes the peer without waiting and without sending a disconnect
    // message to scripts.
    m_Peer.Shutdown(0);
    m_ConnTester.reset();
    // Emptying the queue drops requests that have not started; one already running is waited for
    // by the join below.
    m_PingQueue.clear();
    // A manager destroyed without the quit flag still leaves no worker running.
    JoinPingThread();
    WipePasswords();
    // The source lists hold plain pointers, so clearing them forgets the views without deleting
    // them.
    m_Sources.clear();
    m_NonSyncSources.clear();
    m_AllSources.clear();
    GlobalGameManager::CleanupBeforeDestroy();
}

void NetworkManager::Reset()
{
    GlobalGameManager::Reset();
    m_DebugLevel = 0;
    m_Sendrate = 15.0f;
    // The two prefab tables mirror each other and must be cleared together, or FindPrefabGUID
    // would still answer for removed entries.
    m_AssetToPrefab.entries.clear();
    m_PrefabToAsset.clear();
}

void NetworkManager::PostLoadAwake(int32_t awakeMode)
{
    GlobalGameManager::PostLoadAwake(awakeMode);
    // A key stored twice keeps its first value.
    std::vector<std::pair<StoredNetworkGUID, PPtr<GameObject>>> unique;
    // With the stored pairs (A, p1), (A, p2), (B, p1), the second is dropped and A stays with p1.
    // Each entry is compared with all those kept so far, so the stored order is preserved.
    for (const auto& entry : m_AssetToPrefab.entries)
    {
        const bool seen =
            std::any_of(unique.begin(), unique.end(),
                        [&](const auto& other) { return other.first.value == entry.first.value; });
        if (!seen)
            unique.push_back(entry);
    }
    m_AssetToPrefab.entries.swap(unique);
    m_PrefabToAsset.clear();
    // The reverse table is derived data, rebuilt from the cleaned list. When two GUIDs name the
    // same prefab, the later one wins: (A, p1), (B, p1) leaves p1 mapped to B.
    for (const auto& entry : m_AssetToPrefab.entries)
        m_PrefabToAsset[entry.second.GetInstanceID()] = entry.first.value;
    // A NaN rate would make the send test in NetworkUpdate false forever, and an infinite one
    // would give an interval of 0 and a send on nearly every frame.
    if (!std::isfinite(m_Sendrate))
        m_Sendrate = 15.0f;
}

void NetworkManager::AddPrefab(const GUID& guid, GameObject* prefab)
{
    if (prefab == nullptr)
        return;
    // The first prefab registered under a GUID stays, matching the rule PostLoadAwake applies to
    // loaded data. Returning here also leaves the reverse table untouched.
    for (const auto& entry : m_AssetToPrefab.entries)
        if (entry.first.value == guid)
            return;
    m_AssetToPrefab.entries.emplace_back(StoredNetworkGUID{guid}, PPtr<GameObject>(prefab));
    m_PrefabToAsset[prefab->GetInstanceID()] = guid;
}

// On failure guid keeps whatever the caller had in it, so the return value must be tested first.
bool NetworkManager::FindPrefabGUID(int32_t prefabInstanceID, GUID& guid) const
{
    auto it = m_PrefabToAsset.find(prefabInstanceID);
    if (it == m_PrefabToAsset.end())
        return false;
    guid = it->second;
    return true;
}

// --- logging and messages -------------------------------------------------------------------------

void NetworkManager::NetworkError(const char* text, int32_t instanceID) const
{
    // The debug level sets how much is heard: errors from 0, information from 1, detailed logging
    // from 2. Reset picks 0, so only errors show by default, and a negative level silences these
    // three helpers. Direct ErrorString calls ignore the level.
    if (m_DebugLevel >= 0)
        ErrorStringObject(text, instanceID);
}

void NetworkManager::NetworkInfo(const char* text, int32_t instanceID) const
{
    if (m_DebugLevel >= 1)
        VEXEL_LOG_MODE(kLogModeLog, text, instanceID);
}

void NetworkManager::NetworkLog(const char* text, int32_t instanceID) const
{
    if (m_DebugLevel >= 2)
        VEXEL_LOG_MODE(kLogModeLog, text, instanceID);
}

void NetworkManager::SendNetworkMessage(const MessageIdentifier& message, int32_t value)
{
    MessageData data;
    data.SetData(value, kMessageParameterInt);
    SendMessageToAllActiveGameObjects(message, data);
}

void NetworkManager::SendNetworkMessage(const MessageIdentifier& message)
{
    MessageData data;
    SendMessageToAllActiveGameObjects(message, data);
}

// --- players ----------------------------------------------------------------------------------------

int32_t NetworkManager::GetPlayerIndexFromAddress(const SystemAddress& address) const
{
    for (const PlayerTable& player : m_Players)
        if (player.playerAddress == address)
            return player.playerIndex;
    return -1;
}

// The result points into the player table itself, so use it at once and do not keep it across
// anything that may add or remove players, script messages included.
PlayerTable* NetworkManager::FindPlayer(const SystemAddress& address)
{
    for (PlayerTable& player : m_Players)
        if (player.playerAddress == address)
            return &player;
    return nullptr;
}

PlayerTable* NetworkManager::FindPlayerByID(int32_t id)
{
    for (PlayerTable& player : m_Players)
        if (player.playerIndex == id)
            return &player;
    return nullptr;
}

// An unknown ID yields a default-constructed address and no log line, so callers have to recognise
// that value themselves.
SystemAddress NetworkManager::GetPlayerAddress(int32_t id) const
{
    for (const PlayerTable& player : m_Players)
        if (player.playerIndex == id)
            return player.playerAddress;
    return SystemAddress();
}

bool NetworkManager::IsSendingEnabledForPlayer(const SystemAddress& address, int32_t group)
{
    PlayerTable* player = FindPlayer(address);
    // An address with no table entry counts as not enabled. This is reported at information level
    // only, since a packet can still refer to a player who has just left.
    if (player == nullptr)
    {
        NetworkInfo(FormatString("NetworkPlayer instance not found for address %s, probably not connected",
                                 address.ToString().c_str())
                        .c_str());
        return false;
    }
    return GroupIn(player->maySendGroups, group);
}

bool NetworkManager::WasViewIDAllocatedByMe(const NetworkViewID& id) const
{
    // Ownership follows from the allocator's record of which player holds the ID's batch, compared
    // with our own ID: 0 on a server, positive on an initialised client.
    return m_NetworkViewIDAllocator.FindOwner(id) == m_PlayerID;
}

bool NetworkManager::IsPasswordProtected() const
{
    return m_Peer.GetIncomingPasswordLength() > 0;
}

void NetworkManager::SetIncomingPassword(const std::string& password)
{
    // An empty string becomes a null pointer with length 0, the same pair Disconnect uses to
    // remove the password. The size is passed along, so the peer is not left to look for a
    // terminator.
    m_Peer.SetIncomingPassword(password.empty() ? nullptr : password.data(), (int32_t)password.size());
}

void NetworkManager::WipePasswords()
{
    NetKit::WipeString(m_ServerPassword);
    NetKit::WipeString(m_ProxyPassword);
}

// Hands out the lowest free slot, so with used flags {1, 0, 1} the result is 1 and with {1, 1} it
// is 2. The index is separate from the player ID: slots are reused within a session, while player
// IDs keep rising.
int32_t NetworkManager::AllocateInitIndex()
{
    for (size_t i = 0; i < m_UsedInitIndices.size(); ++i)
    {
        if (m_UsedInitIndices[i] == 0)
        {
            m_UsedInitIndices[i] = 1;
            // The slot's former holder may have been sent the initial state of these views.
            // Without clearing that mark the new player would be taken to have it already.
            for (NetworkView* view : m_AllSources)
            {
                view->SetInitialStateSent((int32_t)i, false);
                view->SetScope((int32_t)i, true);
            }
            return (int32_t)i;
        }
    }
    const int32_t index = (int32_t)m_UsedInitIndices.size();
    m_UsedInitIndices.push_back(1);
    // A brand-new slot has no earlier holder, and Disconnect clears the views' initial state
    // together with the slot list, so only the scope needs setting here.
    for (NetworkView* view : m_AllSources)
        view->SetScope(index, true);
    return index;
}

void NetworkManager::RemovePlayer(const SystemAddress& address)
{
    auto it = std::find_if(m_Players.begin(), m_Players.end(),
                           [&](const PlayerTable& player) { return player.playerAddress == address; });
    if (it == m_Players.end())
    {
        ErrorString("A client which was not in the connected player list disconnected. ???");
        return;
    }
    // The ID and slot are copied out now because the script message below may change the table and
    // leave the iterator dangling.
    it->isDisconnected = true;
    const int32_t id = it->playerIndex;
    const int32_t initIndex = it->initIndex;
    // Scripts see the player while it is still in the table.
    SendNetworkMessage(kOnPlayerDisconnected, id);
    // Looked up again by ID, since a handler may have removed players or ended the session. Not
    // finding the entry is then normal.
    it = std::find_if(m_Players.begin(), m_Players.end(),
                      [&](const PlayerTable& player) { return player.playerIndex == id; });
    // The size check also covers a handler that called Disconnect, which empties the slot list.
    if (initIndex >= 0 && (size_t)initIndex < m_UsedInitIndices.size())
        m_UsedInitIndices[(size_t)initIndex] = 0;
    if (it != m_Players.end())
        m_Players.erase(it);
}

// --- start, connect, disconnect -------------------------------------------------------------------

uint16_t NetworkManager::InitializeServer(int32_t connections, uint16_t port, bool loopbackOnly)
{
    // A return value of 0 means failure. The range is checked before the old session is touched,
    // so a bad count leaves a running session alone.
    if (connections < 0 || connections > 4095)
    {
        ErrorString(
            FormatString("Network server connection count %d is outside 0 to 4095", connections).c_str());
        return 0;
    }
    // Passing false keeps the incoming password and security settings, which may have been set up
    // just before this call; true would erase them.
    Disconnect(0, false);
    const NetKit::StartupResult started = m_Peer.Startup((uint16_t)connections, port, loopbackOnly);
    if (!started.ok)
    {
        ErrorString(
            FormatString("Failed to initialize network interface. Is the listen port already in use? (%u)",
                         (unsigned)port)
                .c_str());
        return 0;
    }
    m_MaxConnections = connections;
    m_PeerType = kServer;
    m_PlayerID = 0;
    // A server is both the allocator's server and its own player, so both IDs are 0.
    m_NetworkViewIDAllocator.Initialize(kDefaultBatchSize, (uint32_t)m_MinimumAllocatableViewIDs, 0, 0);
    m_SendingEnabled = kAllGroups;
    NetworkInfo(FormatString("Server initialized on port %u", (unsigned)started.port));
    // The port comes from the startup result, not from the argument, so callers should use this
    // value when they tell others where to connect.
    return started.port;
}

// Returns 0 once the request is under way, -2 when the proxy cannot be contacted and -3 for other
// failures. Zero does not mean connected: the accept packet triggers our initialisation request,
// and only the server's reply makes this manager a client.
int32_t NetworkManager::Connect(const char* host, uint16_t port, const char* password)
{
    if (host == nullptr)
        return -3;
    // This wipes m_ServerPassword, so the password argument must not point into that string. The
    // pong handler passes a copy for this reason.
    Disconnect(0, false);
    if (!m_Peer.Startup(1, 0).ok)
        return -3;
    SystemAddress target;
    if (!target.FromString(host))
    {
        ErrorString(FormatString("Connect: \"%s\" is not a dotted IPv4 address", host).c_str());
        m_Peer.Shutdown(0);
        return -3;
    }
    target.port = port;
    NetKit::WipeString(m_ServerPassword);
    if (password != nullptr)
        m_ServerPassword = password;
    if (m_UseNat)
        m_UseNat = false;
    // Through a proxy the peer connects to the proxy, while the real target is kept in
    // m_ServerAddress so that HandleConnectionAccepted can name it in the relay request.
    if (m_UseProxy)
    {
        // A zero address means no proxy was configured, and the local machine is tried instead.
        if (m_ProxyAddress.binaryAddress == 0)
            m_ProxyAddress.FromString("127.0.0.1");
        if (!m_Peer.Connect(m_ProxyAddress.ToString(false).c_str(), m_ProxyAddress.port,
                            m_ProxyPassword.data(), (int32_t)m_ProxyPassword.size()))
        {
            ErrorString(
                FormatString("Failed to connect to proxy server at %s\n", m_ProxyAddress.ToString().c_str())
                    .c_str());
            m_Peer.Shutdown(0);
            return -2;
        }
        NetworkInfo(FormatString("Sent connect request to proxy at %s\n", m_ProxyAddress.ToString().c_str()));
        m_ServerAddress = target;
        m_ClientInitReceived = false;
        return 0;
    }
    if (!m_Peer.Connect(host, port, m_ServerPassword.data(), (int32_t)m_ServerPassword.size()))
    {
        m_Peer.Shutdown(0);
        NetKit::WipeString(m_ServerPassword);
        return -3;
    }
    // Only this address may initialise us.
    m_ServerAddress = target;
    m_ClientInitReceived = false;
    return 0;
}

// Ends the session and returns its fields to idle values; it also runs when nothing is connected.
// With reset, the peer's security and incoming password go too. A negative timeout counts as 0.
void NetworkManager::Disconnect(int32_t timeoutMS, bool reset)
{
    if (MasterServerInterface* master = GetMasterServerInterfacePtr())
    {
        master->UnregisterHost();
        master->DisconnectQueryPeer();
    }
    // Scripts hear of a disconnect only if there was an established role, so a connection attempt
    // that never completed ends silently here.
    const bool wasConnected = m_PeerType == kServer || m_PeerType == kClient;
    m_Peer.Shutdown(timeoutMS > 0 ? (uint32_t)timeoutMS : 0);
    // Handlers run with the peer already shut down but with the player table and role still in
    // place, so they can see who was connected.
    if (wasConnected)
        SendNetworkMessage(kOnDisconnectedFromServer, NetKit::ID_DISCONNECTION_NOTIFICATION);
    if (reset)
    {
        m_Peer.DisableSecurity();
        m_Peer.SetIncomingPassword(nullptr, 0);
    }
    m_Players.clear();
    m_PeerType = kDisconnected;
    m_SendingEnabled = 0;
    m_RPCBuffer.clear();
    m_BufferUse.clear();
    m_BufferUseAll = BufferUse();
    m_ServerAddress = SystemAddress();
    NetKit::WipeString(m_ServerPassword);
    m_PlayerID = -1;
    m_HighestPlayerID = 0;
    // With -1 the first send is due at once: at 15 sends per second the test is now > -1 + 0.067,
    // which a clock counting up from 0 already meets.
    m_LastSendTime = -1.0;
    m_NATConnectPending = false;
    m_NATPingTargets.clear();
    m_NATRequestSent = false;
    m_NATPunches.clear();
    m_ClientInitReceived = false;
    m_UsedInitIndices.clear();
    m_QuietRefusals.clear();
    // Marks from this session would otherwise suppress initial state for players who get the same
    // slots in the next one.
    for (NetworkView* view : m_AllSources)
        view->ClearInitialState();
}

void NetworkManager::NetworkOnApplicationQuit()
{
    // The callback does nothing unless a quit was really requested. When it was, the peer gets up
    // to 100 ms to shut down, and the settings return to their defaults.
    InputManager* input = GetInputManager();
    if (input == nullptr || !input->GetQuitRequested())
        return;
    Disconnect(100, true);
    m_MinimumAllocatableViewIDs = kDefaultMinimumAllocatable;
    m_UseNat = false;
    m_FacilitatorID = ZeroAddress(kDefaultFacilitatorPort);
    m_ConnTesterAddress = ZeroAddress(kDefaultTesterPort);
    m_ConnTester.reset();
    m_ConnStatus = -1;
    m_MaxConnections = 0;
    JoinPingThread();
    m_ProxyAddress = ZeroAddress(kDefaultProxyPort);
    m_UseProxy = false;
    NetKit::WipeString(m_ProxyPassword);
}

// --- the frame --------------------------------------------------------------------------------------

int32_t NetworkManager::PacketIdentifier(const Packet& packet) const
{
    if (packet.length == 0)
        return -1;
    // A timestamped packet holds its marker in byte 0, eight bytes of time, and the real
    // identifier in byte 9, hence the minimum of 10 bytes. A shorter one keeps the marker as its
    // identifier and ends up reported as unhandled.
    if (packet.data[0] == NetKit::ID_TIMESTAMP && packet.length >= 10)
        return packet.data[9];
    return packet.data[0];
}

void NetworkManager::NetworkUpdate()
{
    m_Packet = nullptr;
    // An idle manager has no socket: nothing to receive, nothing to send.
    if (!m_Peer.IsActive() && m_ConnTester == nullptr && m_PingQueue.empty() && !m_NATConnectPending)
        return;
    // Whole seconds of the wall clock: "more than 5" is 6.
    if (m_NATConnectPending && (int64_t)Now() - (int64_t)m_NATConnectTime > 5)
    {
        // Both times are cut to whole seconds first, so the real wait varies: a start at 10.0
        // expires at 16.0 after 6 s, and a start at 10.9 also at 16.0 after 5.1 s.
        m_NATConnectPending = false;
        NetworkError("Unable to connect internally to NAT target(s), no response.");
        SendNetworkMessage(kOnFailedToConnect, -5);
    }
    if (m_ConnTester != nullptr)
        m_ConnStatus = m_ConnTester->Update(Now());
    if (!m_PingQueue.empty() && !m_PingRunning.load())
    {
        // The previous worker has finished but its thread object is still joinable, and assigning
        // over a joinable std::thread terminates the process.
        JoinPingThread();
        std::shared_ptr<PingTime> request = m_PingQueue.front();
        m_PingQueue.pop_front();
        // Set after the join, which clears it, and before the thread starts, so that a very quick
        // worker cannot have its false overwritten. The flag limits pings to one at a time.
        m_PingRunning = true;
        // The request is captured by value, so the shared pointer keeps it alive after it has left
        // the queue.
        m_PingThread = std::thread(
            [this, request]
            {
                PingWorker(request);
                m_PingRunning = false;
            });
    }
    for (Packet* packet = m_Peer.IsActive() ? m_Peer.Receive() : nullptr; packet != nullptr;
         packet = m_Peer.Receive())
    {
        // Fetched for each packet, and compared by sender address: traffic from the master server
        // goes to its own interface and never reaches the handlers here.
        MasterServerInterface* master = GetMasterServerInterfacePtr();
        if (master != nullptr && packet->systemAddress == master->GetMasterServerAddress())
            master->ProcessPacket(*packet);
        else
            ProcessPacket(packet);
        // The packet belongs to the peer and is given back once handling is over, even if a
        // handler shut the peer down. Nothing may keep pointers into its data beyond this point.
        m_Peer.DeallocatePacket(packet);
        // A handler may have shut the peer down.
        if (!m_Peer.IsActive())
            break;
    }
    m_Packet = nullptr;
    if (!m_Peer.IsActive())
        return;
    const double now = Now();
    // A rate of 15 gives about 0.067 s between sends. A rate of 0 gives an infinite interval, so
    // state is never sent periodically.
    const double interval = m_Sendrate == 0.0f ? INFINITY : 1.0 / (double)m_Sendrate;
    if (now > m_LastSendTime + interval && !m_Players.empty())
    {
        // Views can be destroyed by nothing here, but a copy keeps the walk safe against re-linking.
        const std::vector<NetworkView*> sources = m_Sources;
        for (NetworkView* view : sources)
        {
            // A view without an ID (a prefab's, or one never assigned) has no name on the wire.
            if (!GroupIn(m_SendingEnabled, view->GetGroup()) || view->GetViewID().IsZero())
                continue;
            // A client sends only the views it owns, and only to its server. A server passes on
            // all views in enabled groups, whoever owns them.
            if (IsClient())
            {
                if (view->GetOwnerAddress() == m_Peer.GetInternalID())
                    SendState(*view, m_ServerAddress, false);
            }
            else
            {
                SendState(*view, view->GetOwnerAddress(), true);
            }
        }
        // Set to the current time instead of advancing by one interval, so a long frame leads to
        // one send and not to a burst that catches up.
        m_LastSendTime = now;
    }
    NetKit::SleepMS(0);
}

void NetworkManager::ReportUnhandled(const Packet& packet) const
{
    // Shows the first byte as it stands, so for a timestamped packet the number is that of the
    // timestamp marker, not of the message inside.
    NetworkError(FormatString("Unhandled message %d from %s", packet.length > 0 ? packet.data[0] : -1,
                              packet.systemAddress.ToString().c_str()));
}

void NetworkManager::ProcessPacket(Packet* packet)
{
    if (packet == nullptr)
        return;
    m_Packet = packet;
    // Empty packets must stop here: PacketIdentifier returns -1 for them, which the cast below
    // would turn into the valid-looking identifier 255.
    if (packet->length == 0 || packet->data == nullptr)
    {
        NetworkError(FormatString("Empty packet from %s ignored", packet->systemAddress.ToString().c_str()));
        m_Packet = nullptr;
        return;
    }
    ProcessPacketWithID((uint8_t)PacketIdentifier(*packet));
    m_Packet = nullptr;
}

void NetworkManager::ProcessPacketWithID(uint8_t id)
{
    Packet& packet = *m_Packet;
    const SystemAddress& sender = packet.systemAddress;
    switch (id)
    {
    case NetKit::ID_INTERNAL_PING:
        return;
    case NetKit::ID_RPC:
    {
        // The RPC handler reports failure as text, and an empty string means success.
        const std::string error = m_Peer.HandleRPCPacket(packet.data, packet.length, sender);
        if (!error.empty())
            NetworkError(FormatString("%s", error.c_str()));
        return;
    }
    case NetKit::ID_CONNECTION_REQUEST_ACCEPTED:
        HandleConnectionAccepted();
        return;
    case NetKit::ID_CONNECTION_ATTEMPT_FAILED:
        ErrorString(
            FormatString("The connection request to %s failed. Are you sure the server can be connected to?",
                         sender.ToString().c_str())
                .c_str());
        SendNetworkMessage(kOnFailedToConnect, id);
        return;
    case NetKit::ID_ALREADY_CONNECTED:
        NetworkError(FormatString("Failed to connect to %s because this system is already connected. This "
                                  "can occur when the network "
                                  "connection is disconnected too quickly for the remote system to receive "
                                  "the disconnect notification, "
                                  "for example when using Network.Disconnect(0).",
                                  sender.ToString().c_str()));
        SendNetworkMessage(kOnFailedToConnect, id);
        return;
    // On a server this only logs. The sender becomes a player later, when its initialisation
    // request is admitted. A connection from the tester's address is a test result, and one
    // reaching a non-server is closed.
    case NetKit::ID_NEW_INCOMING_CONNECTION:
        if (sender == m_ConnTesterAddress && m_ConnTester != nullptr)
        {
            m_ConnStatus = 2;
            m_ConnTester->ReachedFromTester();
        }
        else if (IsServer())
            NetworkInfo(FormatString("New connection established (%s)", sender.ToString().c_str()));
        else
        {
            m_Peer.CloseConnection(sender, true);
            NetworkError("New incoming connection but not a server.");
        }
        return;
    case NetKit::ID_NO_FREE_INCOMING_CONNECTIONS:
        ErrorString("The system we attempted to connect to is not accepting new connections.");
        SendNetworkMessage(kOnFailedToConnect, id);
        return;
    case NetKit::ID_DISCONNECTION_NOTIFICATION:
    case NetKit::ID_CONNECTION_LOST:
        HandleDisconnection(id);
        return;
    case NetKit::ID_CONNECTION_BANNED:
        ErrorString("We are banned from the system we attempted to connect to.");
        SendNetworkMessage(kOnFailedToConnect, id);
        return;
    case NetKit::ID_INVALID_PASSWORD:
        if (sender == m_ProxyAddress)
            ErrorString(
                "The proxy server is using a password and has refused our connection because we did not set "
                "it correctly.");
        else
            ErrorString(
                "The remote system is using a password and has refused our connection because we did not "
                "set the correct password.");
        // The refused password is of no further use, so it does not stay in memory until the next
        // attempt.
        NetKit::WipeString(m_ServerPassword);
        SendNetworkMessage(kOnFailedToConnect, id);
        return;
    case NetKit::ID_PONG:
    {
        LogString(FormatString("Received pong from %s", sender.ToString().c_str()).c_str());
        // Outside a pending NAT attempt a pong is only logged. During one, the first admitted
        // answer decides which address is connected to, and clearing the pending flag makes later
        // answers harmless.
        if (!m_NATConnectPending)
            return;
        NetworkGateRule rule;
        rule.what = "Pong";
        rule.from = NetworkGateRule::kPingedAddress;
        NetworkGatePass pass;
        if (!Admit(sender, rule, pass))
            return;
        m_NATConnectPending = false;
        m_NATPingTargets.clear();
        // Connect replaces the stored password: it gets a copy.
        std::string password = m_ServerPassword;
        Connect(sender.ToString(false).c_str(), sender.port, password.c_str());
        NetKit::WipeString(password);
        return;
    }
    case NetKit::ID_NAT_TARGET_NOT_CONNECTED:
    case NetKit::ID_NAT_TARGET_UNRESPONSIVE:
    case NetKit::ID_NAT_PUNCHTHROUGH_FAILED:
    case NetKit::ID_NAT_PUNCHTHROUGH_SUCCEEDED:
    case NetKit::ID_NAT_PUNCH_ARRANGED:
        HandleNatResult(id);
        return;
    case kStateUpdate:
    case kStateInitial:
    {
        // The stream still starts with the identifier byte, which HandleStateUpdate receives too.
        // The client initialisation request below has that byte skipped before its handler is
        // called.
        BitStream stream(packet.data, packet.length);
        HandleStateUpdate(stream, sender);
        return;
    }
    case kClientInit:
        HandleClientInit();
        return;
    case kRemoveRPCs:
        HandleRemoveRPCs();
        return;
    case kClientInitRequest:
    {
        BitStream stream(packet.data, packet.length);
        stream.IgnoreBytes(1);
        HandleClientInitRequest(sender, false, stream);
        return;
    }
    case kProxyMessage:
        HandleProxyMessage();
        return;
    case kProxyInit:
        HandleProxyInit();
        return;
    default:
        ReportUnhandled(packet);
        return;
    }
}

// The same accept packet can mean different things, so the sender's address is matched against the
// known roles in turn: facilitator, proxy, then the server itself. On a server, accepted
// connections never lead to a client initialisation request.
void NetworkManager::HandleConnectionAccepted()
{
    const SystemAddress sender = m_Packet->systemAddress;
    if (m_UseNat && sender == m_FacilitatorID && !IsServer())
    {
        NetworkInfo(FormatString("Connected to facilitator at %s\n", sender.ToString().c_str()));
        NetworkInfo(FormatString("Doing NAT punch through to %s using %s\n", m_NATTarget.ToString().c_str(),
                                 m_FacilitatorID.ToString().c_str()));
        BitStream request;
        request.Write((uint8_t)NetKit::ID_NAT_PUNCHTHROUGH_REQUEST);
        request.Write(m_NATTarget.g);
        // The flag records that a punch-through was really asked for, so it is set only when the
        // request went out.
        if (!m_Peer.Send(request, NetKit::RELIABLE_ORDERED, m_FacilitatorID, false))
            ErrorString("Failed to send the punch-through request to the facilitator.");
        else
            m_NATRequestSent = true;
        return;
    }
    if (sender == m_FacilitatorID && IsServer())
    {
        NetworkInfo(FormatString("Connected to facilitator at %s\n", sender.ToString().c_str()));
        return;
    }
    if (sender == m_ProxyAddress && IsServer())
    {
        if (!m_UseProxy)
        {
            ErrorString("Connected to proxy server but proxy support not enabled.");
            return;
        }
        BitStream init;
        init.Write((uint8_t)kProxyInit);
        init.Write((int32_t)1);
        if (!m_Peer.Send(init, NetKit::RELIABLE_ORDERED, m_ProxyAddress, false))
            ErrorString("Failed to send server init to proxy server.");
        else
            NetworkInfo(
                FormatString("Sending init req. to proxy server at %s", m_ProxyAddress.ToString().c_str()));
        return;
    }
    if (IsServer())
    {
        NetworkInfo(FormatString("Connected to %s\n", sender.ToString().c_str()));
        return;
    }
    if (m_UseProxy && sender == m_ProxyAddress)
    {
        // The proxy must read the password to present it to the server, so it travels here.
        BitStream request;
        request.Write((uint8_t)kProxyClientRequest);
        request.Write((int32_t)1);
        // The address travels with its bits inverted, as in SendToPlayer, and the reader must
        // invert it back: 0 is sent as all ones. The port is sent unchanged.
        request.Write(~m_ServerAddress.binaryAddress);
        request.Write(m_ServerAddress.port);
        // This flag tells the reader whether a length and the password bytes follow. Without a
        // password both are left out, so the next field comes directly after it.
        request.Write(!m_ServerPassword.empty());
        if (!m_ServerPassword.empty())
        {
            request.Write((uint64_t)m_ServerPassword.size());
            request.WriteBytes(m_ServerPassword.data(), m_ServerPassword.size());
        }
        request.Write(m_UseNat);
        request.Write((int32_t)1);
        if (!m_Peer.Send(request, NetKit::RELIABLE_ORDERED, m_ProxyAddress, false))
            ErrorString("Failed to send client init to server.");
        NetworkInfo(FormatString("Sending init req. to %s, relayed through proxy",
                                 m_ServerAddress.ToString().c_str()));
        return;
    }
    // Only the address given to Connect may go on to the handshake; an accept from anywhere else
    // is closed before we send it anything.
    if (sender != m_ServerAddress)
    {
        NetworkError(FormatString("Connection accepted by %s, which we did not connect to; closed",
                                  sender.ToString().c_str()));
        m_Peer.CloseConnection(sender, true);
        return;
    }
    BitStream request;
    request.Write((uint8_t)kClientInitRequest);
    // HandleClientInitRequest reads this as the protocol version, and rejects the request if it is
    // missing.
    request.Write((int32_t)1);
    if (!m_Peer.Send(request, NetKit::RELIABLE_ORDERED, sender, false))
        ErrorString("Failed to send client init to server.");
    NetworkInfo(FormatString("Connected to %s\n", sender.ToString().c_str()));
}

// Sorts out helper connections first, so that losing a tester, facilitator or proxy is not
// mistaken for the loss of a player or of the game server.
void NetworkManager::HandleDisconnection(uint8_t id)
{
    const SystemAddress sender = m_Packet->systemAddress;
    // A server that has moved to another master server or facilitator expects the old ones to
    // drop, so nothing is reported.
    if (IsServer() && (sender == m_OldMasterServerID || sender == m_OldFacilitatorID))
        return;
    if (sender == m_ConnTesterAddress)
        return;
    if (sender == m_FacilitatorID && IsServer())
    {
        // A server wants its facilitator link back and asks for it at once; the result arrives
        // later as another packet.
        if (!m_Peer.Connect(m_FacilitatorID.ToString(false).c_str(), m_FacilitatorID.port, nullptr, 0))
            ErrorString(FormatString("Failed to reconnect to NAT facilitator at %s\n",
                                     m_FacilitatorID.ToString().c_str())
                            .c_str());
        else
            LogString("Connection lost to NAT facilitator, reconnecting.\n");
        return;
    }
    if (sender == m_ProxyAddress && m_UseProxy)
    {
        NetworkLog(FormatString("Lost connection to proxy server at %s", sender.ToString().c_str()));
        if (IsClient())
            SendNetworkMessage(kOnDisconnectedFromServer, id);
        return;
    }
    if (!IsServer())
    {
        if (sender != m_ServerAddress)
            return; // not the server we know: nothing of ours ends
        LogString("The server has disconnected from the client. Most likely the server has shut down.");
        // Sent before the fields below are cleared, so handlers can still read the player ID and
        // table.
        SendNetworkMessage(kOnDisconnectedFromServer, id);
        m_PeerType = kDisconnected;
        m_Players.clear();
        m_SendingEnabled = 0;
        m_PlayerID = -1;
        m_ClientInitReceived = false;
        NetKit::WipeString(m_ServerPassword);
        return;
    }
    NetworkInfo(FormatString("A client has disconnected from this server. Player ID %d, IP %s",
                             GetPlayerIndexFromAddress(sender), sender.ToString().c_str()));
    // Comes after the log line above, which needs the table entry to find the player ID; once
    // RemovePlayer has run, that lookup would give -1.
    ForgetRefusals(sender);
    RemovePlayer(sender);
}

// Turns a connected address into a player: admit, reserve view-ID batches, list the player, reply,
// then send buffered calls. The relayed flag marks a player reached through the proxy, and the
// stream must already be past the identifier byte.
void NetworkManager::HandleClientInitRequest(const SystemAddress& address, bool relayed, BitStream& stream)
{
    NetworkGateRule rule;
    rule.what = "Client initialisation request";
    rule.newClient = true;
    rule.notTakenText = "Client initialisation request from %s but not a server; ignored";
    rule.alreadyListedText =
        "A second client initialisation request from %s, which is already a player, was refused";
    NetworkGatePass pass;
    if (!Admit(address, rule, pass))
        return;
    int32_t version = 0;
    if (!stream.Read(version))
    {
        NetworkError(FormatString("Truncated client initialisation request from %s ignored",
                                  address.ToString().c_str()));
        return;
    }
    const uint32_t batchSize = m_NetworkViewIDAllocator.GetBatchSize();
    // Rounds up so the batches cover the minimum: with a batch size of 50, a minimum of 100 gives
    // 99 / 50 + 1 = 2 and 101 gives 3. A minimum of 0 is raised to 1 and still yields one batch,
    // and the size test avoids dividing by zero.
    const uint32_t count =
        batchSize == 0 ? 1 : ((uint32_t)std::max(m_MinimumAllocatableViewIDs, 1) - 1) / batchSize + 1;
    // IDs rise through the session and are not handed out again when a player leaves. The counter
    // itself moves only after all batches are secured.
    const int32_t id = m_HighestPlayerID + 1;
    // Every batch is taken before the player is listed, so a refusal lists nobody.
    std::vector<uint32_t> batches;
    for (uint32_t i = 0; i < count; ++i)
    {
        const char* why = "";
        const int32_t batch = m_NetworkViewIDAllocator.AllocateBatch(id, &why);
        if (batch < 0)
        {
            ErrorString(FormatString("No view-ID batch for a new player: %s", why).c_str());
            return;
        }
        batches.push_back((uint32_t)batch);
    }
    m_HighestPlayerID = id;
    NetworkLog(FormatString("Network protocol version %d connected", version));
    PlayerTable player;
    player.playerIndex = id;
    player.initIndex = AllocateInitIndex();
    player.playerAddress = address;
    player.guid = m_Packet != nullptr ? m_Packet->guid.ToString() : std::string();
    player.relayed = relayed;
    m_Players.push_back(player);

    // The order of these fields is a contract with HandleClientInit: version, server's player ID,
    // the client's ID, batch size, batch count, then that many 32-bit batch numbers. Change both
    // ends together.
    BitStream reply;
    reply.Write((uint8_t)kClientInit);
    reply.Write((int32_t)1);
    reply.Write(m_PlayerID);
    reply.Write(id);
    reply.Write(batchSize);
    reply.Write(count);
    for (uint32_t batch : batches)
        reply.Write(batch);
    NetworkLog(FormatString("Allocated %d batches of size %d for player %d", (int32_t)count,
                            (int32_t)batchSize, id));
    if (SendToPlayer(reply, NetKit::RELIABLE_ORDERED, player))
        NetworkInfo(FormatString("Sent initalization to player %d", id));
    else
        ErrorString("Failed to send initialization message to new client");
    // The buffered calls follow the initialisation message, because the client learns its player
    // ID from that. The local copy of the player is used, so later changes to the table do not
    // affect it.
    SendBufferedRPCs(player);
    SendNetworkMessage(kOnPlayerConnected, id);
}

// Hides whether a player is reached directly or through the proxy, so callers build one message
// for both cases.
bool NetworkManager::SendToPlayer(const BitStream& stream, NetKit::Reliability reliability,
                                  const PlayerTable& player)
{
    if (!player.relayed)
        return m_Peer.Send(stream, reliability, player.playerAddress, false);
    // The proxy needs to know whom to forward to, so the player's inverted address and port come
    // before the complete original message, and the whole is sent to the proxy.
    BitStream relayed;
    relayed.Write((uint8_t)kProxyRelayToClient);
    relayed.Write(~player.playerAddress.binaryAddress);
    relayed.Write(player.playerAddress.port);
    relayed.WriteStream(stream);
    return m_Peer.Send(relayed, reliability, m_ProxyAddress, false);
}

// Reads and checks the server's reply completely before changing the session, so a refused message
// leaves the player ID, allocator and table as they were.
void NetworkManager::HandleClientInit()
{
    const SystemAddress sender = m_Packet->systemAddress;
    // Only a client that asked believes it, only from the server it connected to, and only once.
    NetworkGateRule rule;
    rule.what = "Client initialisation";
    rule.client = true;
    rule.clientInit = true;
    rule.notTakenText = rule.notFromServerText =
        "Client initialisation from %s refused: it is not the server we connected to, or we were "
        "initialised already";
    NetworkGatePass pass;
    if (!Admit(sender, rule, pass))
        return;
    // The admission rule checks the sender and our state; this test keeps a repeated message from
    // replacing the ID and batches already in use.
    if (m_ClientInitReceived)
    {
        NetworkError(
            FormatString("Client initialisation from %s refused: it is not the server we connected to, or "
                         "we were initialised already",
                         sender.ToString().c_str()));
        return;
    }
    BitStream stream(m_Packet->data, m_Packet->length);
    stream.IgnoreBytes(1);
    int32_t version = 0, serverPlayer = 0, ownPlayer = 0;
    uint32_t batchSize = 0, count = 0;
    if (!stream.Read(version) || !stream.Read(serverPlayer) || !stream.Read(ownPlayer) ||
        !stream.Read(batchSize) || !stream.Read(count))
    {
        NetworkError(
            FormatString("Truncated client initialisation from %s ignored", sender.ToString().c_str()));
        return;
    }
    // Each batch takes 32 bits, so a count of 3 needs 96 unread bits. The product is computed in
    // 64 bits because 134217728 * 32 would wrap to 0 in 32. Once this passes, the reads in the
    // loop below cannot run out of data.
    if (count > kMaxClientInitBatches || (uint64_t)count * 32 > stream.GetNumberOfUnreadBits())
    {
        NetworkError(FormatString("Client initialisation from %s claims %u batches but holds %u; ignored",
                                  sender.ToString().c_str(), count,
                                  (unsigned)(stream.GetNumberOfUnreadBits() / 32)));
        return;
    }
    // 0 is the server's own ID and -1 means no player, so a client's ID must be positive and
    // differ from the one the server gives for itself.
    if (ownPlayer <= 0 || ownPlayer == serverPlayer)
    {
        NetworkError(FormatString("Client initialisation from %s gives the player ID %d; ignored",
                                  sender.ToString().c_str(), ownPlayer));
        return;
    }
    // Built in a local object and copied over only after every batch was accepted, so one bad
    // batch does not leave the real allocator half filled.
    NetworkViewIDAllocator allocator;
    allocator.Initialize(batchSize, (uint32_t)m_MinimumAllocatableViewIDs, serverPlayer, ownPlayer);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t batch = 0;
        stream.Read(batch);
        if (!allocator.FeedAvailableBatch(batch))
        {
            NetworkError(
                FormatString("Client initialisation from %s gives batch %u, whose IDs cannot be encoded; "
                             "ignored",
                             sender.ToString().c_str(), batch));
            return;
        }
    }
    m_NetworkViewIDAllocator = allocator;
    m_PlayerID = ownPlayer;
    m_ClientInitReceived = true;
    // Connected: no punch-through is pending any more, so no punch datagram is believed (the used
    // entry stays only to drop the other side's late punches without a line).
    m_NATRequestSent = false;
    std::erase_if(m_NATPunches, [](const PendingPunch& punch) { return !punch.used; });
    // The server becomes an entry in the client's own table. NetworkUpdate sends nothing while
    // that table is empty, so without this entry the client's views would never be sent.
    PlayerTable server;
    server.playerIndex = serverPlayer;
    server.initIndex = 0;
    server.playerAddress = sender;
    m_Players.push_back(server);
    m_PeerType = kClient;
    m_SendingEnabled = kAllGroups;
    // Until now this held the real target, needed for the relay request. From here on it is where
    // the client's state goes, and through a proxy that is the proxy.
    if (m_UseProxy)
        m_ServerAddress = m_ProxyAddress;
    // Sent last, so handlers already find the role, player ID and view-ID batches in place and can
    // use the network at once.
    SendNetworkMessage(kOnConnectedToServer);
    NetworkInfo(FormatString("Set player ID to %d\n", m_PlayerID));
}

void NetworkManager::SetPlayerGroups(int32_t player, uint32_t mayReceive, uint32_t maySend)
{
    // An unknown player ID is ignored without a message. The send mask is what
    // IsSendingEnabledForPlayer tests for that player.
    if (PlayerTable* entry = FindPlayerByID(player))
    {
        entry->mayReceiveGroups = mayReceive;
        entry->maySendGroups = maySend;
    }
}

void NetworkManager::SetOldMasterServerAddress(const SystemAddress& address)
{
    // HandleDisconnection on a server stays quiet when this address drops, so set it before
    // closing the old connection.
    m_OldMasterServerID = address;
}
