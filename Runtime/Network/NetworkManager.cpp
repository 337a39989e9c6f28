#include "Runtime/Network/NetworkManager.h"

#include <algorithm>
#include <arpa/inet.h>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Network/ConnectionTester.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkPing.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Network/StatePacker.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/InstanceIDMap.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/GameObject/GameObjectMessages.h"
#include "Runtime/Objects/Input/InputManager.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Serialize/Instantiate.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

using NetKit::BitStream;
using NetKit::Packet;
using NetKit::SystemAddress;

namespace
{
const char* const kRPCNetworkInstantiate = "__RPCNetworkInstantiate";
const char* const kRPCNetworkDestroy = "__RPCNetworkDestroy";
const char* const kRPCRequestViewIDBatch = "__RPCRequestViewIDBatch";
const char* const kRPCReceiveViewIDBatch = "__RPCReceiveViewIDBatch";
constexpr uint32_t kAllGroups = 0xFFFFFFFFu;
// A peer's batch count can only be as large as the batches one player may hold.
constexpr uint32_t kMaxClientInitBatches = (uint32_t)NetworkViewIDAllocator::kMaxBatchesPerPlayer;

SystemAddress ZeroAddress(uint16_t port)
{
    SystemAddress address;
    address.binaryAddress = 0;
    address.port = port;
    return address;
}

double (*gClock)() = nullptr;

bool GroupIn(uint32_t mask, int32_t group)
{
    return (mask & (1u << ((uint32_t)group & 31u))) != 0;
}

} // namespace

void NetworkManager::SetClock(double (*clock)())
{
    gClock = clock;
}

double NetworkManager::Now()
{
    if (gClock != nullptr)
        return gClock();
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetRealtimeSinceStart() : (double)NetKit::GetTimeMS() / 1000.0;
}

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
    m_NetworkViewIDAllocator.Initialize(kDefaultBatchSize, kDefaultMinimumAllocatable, 0, -1);
    m_FacilitatorID = ZeroAddress(kDefaultFacilitatorPort);
    m_OldMasterServerID = ZeroAddress(0);
    m_OldFacilitatorID = ZeroAddress(0);
    RegisterRPCs();
    Disconnect(0, true);
    m_ConnTesterAddress = ZeroAddress(kDefaultTesterPort);
    m_ProxyAddress = ZeroAddress(kDefaultProxyPort);
}

NetworkManager::~NetworkManager()
{
    JoinPingThread();
    WipePasswords();
}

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
    RegisterClassCallbacks(kClassID, &NetworkManager::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(NetworkView::kClassID, &NetworkView::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(MasterServerInterface::kClassID, &MasterServerInterface::RegisterClass, nullptr,
                           nullptr, nullptr);
}

void NetworkManager::CleanupBeforeDestroy()
{
    m_Peer.Shutdown(0);
    m_ConnTester.reset();
    m_PingQueue.clear();
    // A manager destroyed without the quit flag still leaves no worker running.
    JoinPingThread();
    WipePasswords();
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
    m_AssetToPrefab.entries.clear();
    m_PrefabToAsset.clear();
}

void NetworkManager::PostLoadAwake(int32_t awakeMode)
{
    GlobalGameManager::PostLoadAwake(awakeMode);
    // A key stored twice keeps its first value.
    std::vector<std::pair<StoredNetworkGUID, PPtr<GameObject>>> unique;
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
    for (const auto& entry : m_AssetToPrefab.entries)
        m_PrefabToAsset[entry.second.GetInstanceID()] = entry.first.value;
    if (!std::isfinite(m_Sendrate))
        m_Sendrate = 15.0f;
}

void NetworkManager::AddPrefab(const GUID& guid, GameObject* prefab)
{
    if (prefab == nullptr)
        return;
    for (const auto& entry : m_AssetToPrefab.entries)
        if (entry.first.value == guid)
            return;
    m_AssetToPrefab.entries.emplace_back(StoredNetworkGUID{guid}, PPtr<GameObject>(prefab));
    m_PrefabToAsset[prefab->GetInstanceID()] = guid;
}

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
    return m_NetworkViewIDAllocator.FindOwner(id) == m_PlayerID;
}

bool NetworkManager::IsPasswordProtected() const
{
    return m_Peer.GetIncomingPasswordLength() > 0;
}

void NetworkManager::SetIncomingPassword(const std::string& password)
{
    m_Peer.SetIncomingPassword(password.empty() ? nullptr : password.data(), (int32_t)password.size());
}

void NetworkManager::WipePasswords()
{
    NetKit::WipeString(m_ServerPassword);
    NetKit::WipeString(m_ProxyPassword);
}

int32_t NetworkManager::AllocateInitIndex()
{
    for (size_t i = 0; i < m_UsedInitIndices.size(); ++i)
    {
        if (m_UsedInitIndices[i] == 0)
        {
            m_UsedInitIndices[i] = 1;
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
    it->isDisconnected = true;
    const int32_t id = it->playerIndex;
    const int32_t initIndex = it->initIndex;
    // Scripts see the player while it is still in the table.
    SendNetworkMessage(kOnPlayerDisconnected, id);
    it = std::find_if(m_Players.begin(), m_Players.end(),
                      [&](const PlayerTable& player) { return player.playerIndex == id; });
    if (initIndex >= 0 && (size_t)initIndex < m_UsedInitIndices.size())
        m_UsedInitIndices[(size_t)initIndex] = 0;
    if (it != m_Players.end())
        m_Players.erase(it);
}

// --- start, connect, disconnect -------------------------------------------------------------------

uint16_t NetworkManager::InitializeServer(int32_t connections, uint16_t port, bool loopbackOnly)
{
    if (connections < 0 || connections > 4095)
    {
        ErrorString(
            FormatString("Network server connection count %d is outside 0 to 4095", connections).c_str());
        return 0;
    }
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
    m_NetworkViewIDAllocator.Initialize(kDefaultBatchSize, (uint32_t)m_MinimumAllocatableViewIDs, 0, 0);
    m_SendingEnabled = kAllGroups;
    NetworkInfo(FormatString("Server initialized on port %u", (unsigned)started.port));
    return started.port;
}

int32_t NetworkManager::Connect(const char* host, uint16_t port, const char* password)
{
    if (host == nullptr)
        return -3;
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
    if (m_UseProxy)
    {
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

void NetworkManager::Disconnect(int32_t timeoutMS, bool reset)
{
    if (MasterServerInterface* master = GetMasterServerInterfacePtr())
    {
        master->UnregisterHost();
        master->DisconnectQueryPeer();
    }
    const bool wasConnected = m_PeerType == kServer || m_PeerType == kClient;
    m_Peer.Shutdown(timeoutMS > 0 ? (uint32_t)timeoutMS : 0);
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
    m_ServerAddress = SystemAddress();
    NetKit::WipeString(m_ServerPassword);
    m_PlayerID = -1;
    m_HighestPlayerID = 0;
    m_LastSendTime = -1.0;
    m_NATConnectPending = false;
    m_ClientInitReceived = false;
    m_UsedInitIndices.clear();
    for (NetworkView* view : m_AllSources)
        view->ClearInitialState();
}

void NetworkManager::NetworkOnApplicationQuit()
{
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

// --- views ------------------------------------------------------------------------------------------

void NetworkManager::AddNetworkView(NetworkView* view, bool synchronised)
{
    RemoveNetworkView(view);
    (synchronised ? m_Sources : m_NonSyncSources).push_back(view);
    m_AllSources.push_back(view);
}

void NetworkManager::RemoveNetworkView(NetworkView* view)
{
    for (std::vector<NetworkView*>* list : {&m_Sources, &m_NonSyncSources, &m_AllSources})
        list->erase(std::remove(list->begin(), list->end(), view), list->end());
}

NetworkView* NetworkManager::ViewIDToNetworkView(const NetworkViewID& id)
{
    // Views that were never given an ID all hold the zero ID: no message may pick one of them.
    if (id.IsZero())
    {
        ErrorString("View ID AllocatedID: 0 names no view (it is the ID of views that have none)");
        return nullptr;
    }
    for (NetworkView* view : m_Sources)
        if (view->GetViewID() == id)
            return view;
    for (NetworkView* view : m_NonSyncSources)
        if (view->GetViewID() == id)
            return view;
    ErrorString(
        FormatString("View ID %s not found during lookup. Strange behaviour may occur", id.ToString().c_str())
            .c_str());
    return nullptr;
}

// --- the frame --------------------------------------------------------------------------------------

int32_t NetworkManager::PacketIdentifier(const Packet& packet) const
{
    if (packet.length == 0)
        return -1;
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
        m_NATConnectPending = false;
        NetworkError("Unable to connect internally to NAT target(s), no response.");
        SendNetworkMessage(kOnFailedToConnect, -5);
    }
    if (m_ConnTester != nullptr)
        m_ConnStatus = m_ConnTester->Update(Now());
    if (!m_PingQueue.empty() && !m_PingRunning.load())
    {
        JoinPingThread();
        std::shared_ptr<PingTime> request = m_PingQueue.front();
        m_PingQueue.pop_front();
        m_PingRunning = true;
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
        MasterServerInterface* master = GetMasterServerInterfacePtr();
        if (master != nullptr && packet->systemAddress == master->GetMasterServerAddress())
            master->ProcessPacket(*packet);
        else
            ProcessPacket(packet);
        m_Peer.DeallocatePacket(packet);
        // A handler may have shut the peer down.
        if (!m_Peer.IsActive())
            break;
    }
    m_Packet = nullptr;
    if (!m_Peer.IsActive())
        return;
    const double now = Now();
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
        m_LastSendTime = now;
    }
    NetKit::SleepMS(0);
}

void NetworkManager::ReportUnhandled(const Packet& packet) const
{
    NetworkError(FormatString("Unhandled message %d from %s", packet.length > 0 ? packet.data[0] : -1,
                              packet.systemAddress.ToString().c_str()));
}

void NetworkManager::ProcessPacket(Packet* packet)
{
    if (packet == nullptr)
        return;
    m_Packet = packet;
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
        NetKit::WipeString(m_ServerPassword);
        SendNetworkMessage(kOnFailedToConnect, id);
        return;
    case NetKit::ID_PONG:
        LogString(FormatString("Received pong from %s", sender.ToString().c_str()).c_str());
        if (m_NATConnectPending)
        {
            m_NATConnectPending = false;
            Connect(sender.ToString(false).c_str(), sender.port, m_ServerPassword.c_str());
        }
        return;
    case NetKit::ID_NAT_TARGET_NOT_CONNECTED:
    case NetKit::ID_NAT_TARGET_UNRESPONSIVE:
    case NetKit::ID_NAT_PUNCHTHROUGH_FAILED:
    case NetKit::ID_NAT_PUNCHTHROUGH_SUCCEEDED:
        HandleNatResult(id);
        return;
    case kStateUpdate:
    case kStateInitial:
    {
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
        if (!m_Peer.Send(request, NetKit::RELIABLE_ORDERED, m_FacilitatorID, false))
            ErrorString("Failed to send the punch-through request to the facilitator.");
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
        request.Write(~m_ServerAddress.binaryAddress);
        request.Write(m_ServerAddress.port);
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
    if (sender != m_ServerAddress)
    {
        NetworkError(FormatString("Connection accepted by %s, which we did not connect to; closed",
                                  sender.ToString().c_str()));
        m_Peer.CloseConnection(sender, true);
        return;
    }
    BitStream request;
    request.Write((uint8_t)kClientInitRequest);
    request.Write((int32_t)1);
    if (!m_Peer.Send(request, NetKit::RELIABLE_ORDERED, sender, false))
        ErrorString("Failed to send client init to server.");
    NetworkInfo(FormatString("Connected to %s\n", sender.ToString().c_str()));
}

void NetworkManager::HandleDisconnection(uint8_t id)
{
    const SystemAddress sender = m_Packet->systemAddress;
    if (IsServer() && (sender == m_OldMasterServerID || sender == m_OldFacilitatorID))
        return;
    if (sender == m_ConnTesterAddress)
        return;
    if (sender == m_FacilitatorID && IsServer())
    {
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
    RemovePlayer(sender);
}

void NetworkManager::HandleClientInitRequest(const SystemAddress& address, bool relayed, BitStream& stream)
{
    if (!IsServer())
    {
        NetworkError(FormatString("Client initialisation request from %s but not a server; ignored",
                                  address.ToString().c_str()));
        return;
    }
    if (FindPlayer(address) != nullptr)
    {
        NetworkError(
            FormatString("A second client initialisation request from %s, which is already a player, "
                         "was refused",
                         address.ToString().c_str()));
        return;
    }
    int32_t version = 0;
    if (!stream.Read(version))
    {
        NetworkError(FormatString("Truncated client initialisation request from %s ignored",
                                  address.ToString().c_str()));
        return;
    }
    const uint32_t batchSize = m_NetworkViewIDAllocator.GetBatchSize();
    const uint32_t count =
        batchSize == 0 ? 1 : ((uint32_t)std::max(m_MinimumAllocatableViewIDs, 1) - 1) / batchSize + 1;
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
    SendBufferedRPCs(player);
    SendNetworkMessage(kOnPlayerConnected, id);
}

bool NetworkManager::SendToPlayer(const BitStream& stream, NetKit::Reliability reliability,
                                  const PlayerTable& player)
{
    if (!player.relayed)
        return m_Peer.Send(stream, reliability, player.playerAddress, false);
    BitStream relayed;
    relayed.Write((uint8_t)kProxyRelayToClient);
    relayed.Write(~player.playerAddress.binaryAddress);
    relayed.Write(player.playerAddress.port);
    relayed.WriteStream(stream);
    return m_Peer.Send(relayed, reliability, m_ProxyAddress, false);
}

void NetworkManager::HandleClientInit()
{
    const SystemAddress sender = m_Packet->systemAddress;
    // Only a client that asked believes it, only from the server it connected to, and only once.
    if (IsServer() || m_ServerAddress.IsUnassigned() ||
        sender != (m_UseProxy ? m_ProxyAddress : m_ServerAddress) || m_ClientInitReceived)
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
    if (count > kMaxClientInitBatches || (uint64_t)count * 32 > stream.GetNumberOfUnreadBits())
    {
        NetworkError(FormatString("Client initialisation from %s claims %u batches but holds %u; ignored",
                                  sender.ToString().c_str(), count,
                                  (unsigned)(stream.GetNumberOfUnreadBits() / 32)));
        return;
    }
    if (ownPlayer <= 0 || ownPlayer == serverPlayer)
    {
        NetworkError(FormatString("Client initialisation from %s gives the player ID %d; ignored",
                                  sender.ToString().c_str(), ownPlayer));
        return;
    }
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
    PlayerTable server;
    server.playerIndex = serverPlayer;
    server.initIndex = 0;
    server.playerAddress = sender;
    m_Players.push_back(server);
    m_PeerType = kClient;
    m_SendingEnabled = kAllGroups;
    if (m_UseProxy)
        m_ServerAddress = m_ProxyAddress;
    SendNetworkMessage(kOnConnectedToServer);
    NetworkInfo(FormatString("Set player ID to %d\n", m_PlayerID));
}

void NetworkManager::HandleRemoveRPCs()
{
    const SystemAddress sender = m_Packet->systemAddress;
    if (!IsServer())
    {
        ReportUnhandled(*m_Packet);
        return;
    }
    BitStream stream(m_Packet->data, m_Packet->length);
    stream.IgnoreBytes(1);
    int32_t player = 0;
    NetworkViewID viewID;
    uint32_t mask = 0;
    if (!stream.Read(player) || !viewID.Read(stream) || !stream.Read(mask))
    {
        NetworkError(FormatString("Truncated RemoveRPCs from %s ignored", sender.ToString().c_str()));
        return;
    }
    const int32_t senderID = GetPlayerIndexFromAddress(sender);
    // A client removes only its own entries.
    if (senderID < 0 || (player != senderID))
    {
        NetworkError(
            FormatString("RemoveRPCs from %s (player %d) for player %d refused: a client removes only its "
                         "own calls",
                         sender.ToString().c_str(), senderID, player));
        return;
    }
    RemoveRPCsLocal(player, viewID, mask);
}

void NetworkManager::HandleStateUpdate(BitStream& stream, const SystemAddress& sender)
{
    uint8_t id = 0;
    double timestamp = -1.0;
    if (!stream.Read(id))
        return;
    if (id == NetKit::ID_TIMESTAMP)
    {
        uint64_t time = 0;
        if (!stream.Read(time) || !stream.Read(id))
        {
            NetworkError(FormatString("Truncated state update from %s ignored", sender.ToString().c_str()));
            return;
        }
        timestamp = NetworkTimestampSeconds(time);
    }
    NetworkViewID viewID;
    if (!viewID.Read(stream))
    {
        NetworkError(
            FormatString("State update from %s without a view ID ignored", sender.ToString().c_str()));
        return;
    }
    const int32_t senderID = GetPlayerIndexFromAddress(sender);
    NetworkView* view = nullptr;
    for (NetworkView* candidate : m_AllSources)
        if (!viewID.IsZero() && candidate->GetViewID() == viewID)
            view = candidate;
    if (view == nullptr)
    {
        NetworkError(FormatString("Received state update for view id' %s' but the NetworkView doesn't exist",
                                  viewID.ToString().c_str()));
        return;
    }
    PlayerTable* player = FindPlayer(sender);
    if (player == nullptr || !GroupIn(player->mayReceiveGroups, view->GetGroup()))
    {
        NetworkInfo(
            FormatString("Received state update for view '%s' and ignored it because the channel %d is "
                         "disabled.\n",
                         viewID.ToString().c_str(), view->GetGroup()),
            view->GetInstanceID());
        return;
    }
    if (IsClient())
    {
        if (view->GetOwnerAddress().binaryAddress != 0 && view->GetOwnerAddress() == m_Peer.GetInternalID())
        {
            NetworkError(
                "State update for an object this players owns has been received. Packet was ignored.");
            return;
        }
        if (sender != m_ServerAddress)
        {
            NetworkError(
                FormatString("State update was received from someone else than the server. Packet was "
                             "ignored. Sender was %s",
                             sender.ToString().c_str()));
            return;
        }
    }
    else if (IsServer())
    {
        // A client's update applies only to a view it owns.
        if (m_NetworkViewIDAllocator.FindOwner(viewID) != senderID)
        {
            NetworkError(
                FormatString("State update for view '%s' from player %d (%s), who does not own it, was "
                             "ignored",
                             viewID.ToString().c_str(), senderID, sender.ToString().c_str()));
            return;
        }
    }
    else
    {
        return;
    }
    NetworkMessageInfoData info;
    info.timestamp = timestamp;
    info.sender = senderID;
    info.viewID = viewID;
    view->UnpackState(stream, info, id);
}

void NetworkManager::SendState(NetworkView& view, const SystemAddress& address, bool broadcast)
{
    const std::vector<PlayerTable> players = m_Players;
    std::vector<const PlayerTable*> updates, initials;
    for (const PlayerTable& player : players)
    {
        const bool target =
            (GroupIn(player.maySendGroups, view.GetGroup()) &&
             (broadcast ? player.playerAddress != address : player.playerAddress == address)) ||
            IsClient();
        if (!target || !view.IsInScope(player.initIndex))
            continue;
        if (view.HasInitialStateSent(player.initIndex))
            updates.push_back(&player);
        else
        {
            initials.push_back(&player);
            view.SetInitialStateSent(player.initIndex, true);
            NetworkInfo(FormatString("Initial state being sent to index %d", player.initIndex));
        }
    }
    const bool delta = view.GetStateSynchronization() == kNetworkSyncReliableDeltaCompressed;
    if (!updates.empty())
    {
        BitStream stream;
        std::vector<uint8_t> baseline = view.LastSentState();
        std::vector<uint8_t> output;
        if (view.PackState(stream, delta ? &baseline : nullptr, delta ? &output : nullptr, kStateUpdate))
        {
            for (const PlayerTable* player : updates)
                if (!SendToPlayer(stream, delta ? NetKit::RELIABLE_ORDERED : NetKit::UNRELIABLE_SEQUENCED,
                                  *player))
                    NetworkError("Failed to send state update");
            NetworkLog(FormatString("Sending generic state update, broadcast %s, view ID '%s'\n",
                                    broadcast ? "on" : "off", view.GetViewID().ToString().c_str()));
            if (delta)
                view.LastSentState().swap(output);
        }
    }
    if (!initials.empty())
    {
        BitStream stream;
        std::vector<uint8_t> empty;
        std::vector<uint8_t> output;
        view.PackState(stream, delta ? &empty : nullptr, delta ? &output : nullptr, kStateInitial);
        for (const PlayerTable* player : initials)
            if (!SendToPlayer(stream, NetKit::RELIABLE_ORDERED, *player))
                NetworkError("Failed to send initial update");
        NetworkLog(FormatString("Sending generic initial state update, broadcast %s, view ID '%s'\n",
                                broadcast ? "on" : "off", view.GetViewID().ToString().c_str()));
        if (delta)
            view.LastSentState().swap(output);
    }
}

void NetworkManager::HandleProxyMessage()
{
    // Only the proxy in use may speak for a client.
    if (!IsServer() || !m_UseProxy || m_Packet->systemAddress != m_ProxyAddress)
    {
        ReportUnhandled(*m_Packet);
        return;
    }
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
    client.binaryAddress = ~inverted;
    client.port = port;
    uint8_t embedded = m_Packet->data[7];
    if (embedded == NetKit::ID_TIMESTAMP)
    {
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
        HandleStateUpdate(stream, client);
        return;
    case kClientInitRequest:
    {
        stream.IgnoreBytes(1);
        HandleClientInitRequest(client, true, stream);
        return;
    }
    case NetKit::ID_DISCONNECTION_NOTIFICATION:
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

void NetworkManager::HandleProxyInit()
{
    if (!IsServer() || !m_UseProxy || m_Packet->systemAddress != m_ProxyAddress)
    {
        ReportUnhandled(*m_Packet);
        return;
    }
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

// --- remote calls -----------------------------------------------------------------------------------

void NetworkManager::RegisterRPCs()
{
    m_Peer.RegisterRPC(kRPCNetworkInstantiate,
                       [this](const NetKit::RPCParameters& p) { RPCNetworkInstantiate(p); });
    m_Peer.RegisterRPC(kRPCNetworkDestroy, [this](const NetKit::RPCParameters& p) { RPCNetworkDestroy(p); });
    m_Peer.RegisterRPC(kRPCRequestViewIDBatch,
                       [this](const NetKit::RPCParameters& p) { RPCRequestViewIDBatch(p); });
    m_Peer.RegisterRPC(kRPCReceiveViewIDBatch,
                       [this](const NetKit::RPCParameters& p) { RPCReceiveViewIDBatch(p); });
}

void NetworkManager::RelayRPC(const std::string& name, int32_t mode, const NetworkViewID& viewID,
                              int32_t group, uint64_t timestamp, const SystemAddress& sender,
                              const uint8_t* payload, uint32_t bits)
{
    NetworkLog(FormatString("Relay RPC - name: %s - mode %d - sender %s", name.c_str(), mode & 3,
                            sender.ToString().c_str()));
    if (!IsServer())
        return;
    if ((mode & 3) == 1 || (mode & 3) == 2)
        SendRPCToOthers(name, payload, bits, sender, true, timestamp, group);
    if ((mode & 4) != 0)
        AddRPCToBuffer(name, GetPlayerIndexFromAddress(sender), viewID, group, payload, bits);
}

void NetworkManager::SendRPCToOthers(const std::string& name, const uint8_t* payload, uint32_t bits,
                                     const SystemAddress& excluded, bool includeTimestamp, uint64_t timestamp,
                                     int32_t group)
{
    for (const PlayerTable& player : m_Players)
    {
        if (player.playerAddress == excluded || !GroupIn(player.maySendGroups, group) ||
            player.isDisconnected)
            continue;
        BitStream stream;
        NetKit::Peer::WriteRPC(stream, name, payload, bits, includeTimestamp, timestamp);
        if (!SendToPlayer(stream, NetKit::RELIABLE_ORDERED, player))
            NetworkError(FormatString(player.relayed ? "Couldn't send RPC function '%s' through proxy\n"
                                                     : "Couldn't send RPC function '%s'\n",
                                      name.c_str()));
    }
}

void NetworkManager::AddRPCToBuffer(const std::string& name, int32_t player, const NetworkViewID& viewID,
                                    int32_t group, const uint8_t* payload, uint32_t bits)
{
    RPCBufferEntry entry;
    entry.name = name;
    entry.viewID = viewID;
    entry.playerID = player;
    entry.group = group;
    entry.payloadBits = bits;
    if (bits > 0 && payload != nullptr)
        entry.payload.assign(payload, payload + (bits + 7) / 8);
    m_RPCBuffer.push_back(std::move(entry));
    NetworkInfo(FormatString("Added RPC '%s' to buffer.", name.c_str()));
}

void NetworkManager::SendBufferedRPCs(const PlayerTable& player)
{
    const uint64_t now = NetKit::GetTimeMS();
    for (const RPCBufferEntry& entry : m_RPCBuffer)
    {
        BitStream stream;
        NetKit::Peer::WriteRPC(stream, entry.name, entry.payload.data(), entry.payloadBits, true, now);
        if (!SendToPlayer(stream, NetKit::RELIABLE_ORDERED, player))
            ErrorString(player.relayed ? "Couldn't send buffered RPCs to proxied client"
                                       : "Couldn't send buffered RPCs to client");
    }
}

void NetworkManager::RemoveRPCs(int32_t player, const NetworkViewID& viewID, uint32_t groupMask)
{
    if (IsClient())
    {
        BitStream stream;
        stream.Write((uint8_t)kRemoveRPCs);
        stream.Write(player);
        viewID.Write(stream);
        stream.Write(groupMask);
        if (m_Peer.Send(stream, NetKit::RELIABLE_ORDERED, m_ServerAddress, false))
            NetworkInfo("Sent remove RPCs player command to server");
        else
            NetworkError("Failed to send remove RPCs command to network");
        return;
    }
    RemoveRPCsLocal(player, viewID, groupMask);
}

void NetworkManager::RemoveRPCsLocal(int32_t player, const NetworkViewID& viewID, uint32_t groupMask)
{
    int32_t removed = 0;
    for (auto it = m_RPCBuffer.begin(); it != m_RPCBuffer.end();)
    {
        const bool match = GroupIn(groupMask, it->group) && (viewID.IsZero() || it->viewID == viewID) &&
                           (player == -1 || it->playerID == player);
        if (!match)
        {
            ++it;
            continue;
        }
        NetworkInfo(FormatString("RPC %s with %s, player ID %d and group %d, removed from RPC buffer.",
                                 it->name.c_str(), it->viewID.ToString().c_str(), it->playerID, it->group));
        it = m_RPCBuffer.erase(it);
        ++removed;
    }
    NetworkInfo(FormatString("%d RPC function were removed with RemoveRPC", removed));
}

bool NetworkManager::SendRPC(const std::string& name, int32_t mode, const NetworkViewID& viewID,
                             int32_t group, const BitStream& payload)
{
    if (m_PeerType == kDisconnected || mode < 0 || mode > 6 || (mode & 3) == 3)
        return false;
    const uint32_t bits = (uint32_t)payload.GetNumberOfBitsUsed();
    const uint64_t now = NetKit::GetTimeMS();
    if (IsServer())
    {
        if ((mode & 3) != 0)
            SendRPCToOthers(name, payload.GetData(), bits, SystemAddress(), true, now, group);
        if ((mode & 4) != 0)
            AddRPCToBuffer(name, m_PlayerID, viewID, group, payload.GetData(), bits);
        return true;
    }
    return m_Peer.RPC(name, payload.GetData(), bits, NetKit::RELIABLE_ORDERED, m_ServerAddress, false, true,
                      now);
}

void NetworkManager::RPCRequestViewIDBatch(const NetKit::RPCParameters& params)
{
    const int32_t player = GetPlayerIndexFromAddress(params.sender);
    if (!IsServer() || player < 0)
    {
        NetworkError("Failed to send RPC batch to because he is not in the player list!");
        return;
    }
    const char* why = "";
    const int32_t batch = m_NetworkViewIDAllocator.AllocateBatch(player, &why);
    if (batch < 0)
    {
        NetworkError(FormatString("View-ID batch request of player %d refused: %s", player, why));
        return;
    }
    BitStream payload;
    payload.Write((uint32_t)batch);
    if (m_Peer.RPC(kRPCReceiveViewIDBatch, payload.GetData(), 32, NetKit::RELIABLE_ORDERED, params.sender,
                   false, false, 0))
        NetworkLog(FormatString("Sent batch %d of size %d to %d\n", batch,
                                (int32_t)m_NetworkViewIDAllocator.GetBatchSize(), player));
    else
        NetworkError("Failed to send RPC batch to client!");
}

void NetworkManager::RPCReceiveViewIDBatch(const NetKit::RPCParameters& params)
{
    BitStream stream(params.input, (params.numberOfBitsOfData + 7) / 8, params.numberOfBitsOfData);
    uint32_t batch = 0;
    if (!IsClient() || !stream.Read(batch) || params.sender != m_ServerAddress ||
        !m_NetworkViewIDAllocator.FeedAvailableBatch(batch))
    {
        NetworkError("Failed receiving RPC batch index");
        return;
    }
    m_NetworkViewIDAllocator.PendingRequests() -= 1;
}

namespace
{
// Depth first over the hierarchy: the game object, then each child transform in order.
template <class Visit> void VisitHierarchy(Transform& transform, Visit&& visit)
{
    if (GameObject* go = transform.GetGameObject())
        visit(*go);
    for (int32_t i = 0; i < transform.GetChildrenCount(); ++i)
        VisitHierarchy(*transform.GetChild(i), visit);
}

bool ReadInstantiateHeader(BitStream& stream, int32_t& group, GUID& guid, uint8_t& component,
                           Vector3f& position, Quaternionf& rotation, int32_t& count)
{
    bool ok = stream.Read(group);
    for (int i = 0; i < 4; ++i)
    {
        int32_t word = 0;
        ok = ok && stream.Read(word);
        guid.m_Data[i] = (uint32_t)word;
    }
    ok = ok && stream.Read(component) && stream.Read(position.x) && stream.Read(position.y) &&
         stream.Read(position.z) && stream.Read(rotation.x) && stream.Read(rotation.y) &&
         stream.Read(rotation.z) && stream.Read(rotation.w) && stream.Read(count);
    return ok;
}
} // namespace

GameObject* NetworkManager::Instantiate(BitStream& payload, const SystemAddress& sender, uint64_t timestamp)
{
    int32_t group = 0, count = 0;
    GUID guid;
    uint8_t component = 0;
    Vector3f position;
    Quaternionf rotation;
    if (!ReadInstantiateHeader(payload, group, guid, component, position, rotation, count))
    {
        NetworkError("Network.Instantiate payload is truncated");
        return nullptr;
    }
    // Each view ID takes at least 16 bits: a count beyond that is refused before anything is read.
    if (count < 0 || (uint64_t)count * 16 > payload.GetNumberOfUnreadBits())
    {
        NetworkError(
            FormatString("Network.Instantiate payload claims %d view IDs that it does not hold", count));
        return nullptr;
    }
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z) ||
        !std::isfinite(rotation.x) || !std::isfinite(rotation.y) || !std::isfinite(rotation.z) ||
        !std::isfinite(rotation.w))
    {
        NetworkError("Network.Instantiate position or rotation is not finite");
        return nullptr;
    }
    std::vector<NetworkViewID> ids((size_t)count);
    for (NetworkViewID& id : ids)
    {
        if (!id.Read(payload))
        {
            NetworkError("Network.Instantiate payload is truncated");
            return nullptr;
        }
    }
    const auto entry = std::find_if(m_AssetToPrefab.entries.begin(), m_AssetToPrefab.entries.end(),
                                    [&](const auto& e) { return e.first.value == guid; });
    if (entry == m_AssetToPrefab.entries.end())
    {
        NetworkError(
            "Network.Instantiate on the receiving client failed because the asset couldn't be found in the "
            "project");
        return nullptr;
    }
    GameObject* prefab = entry->second.Get();
    if (prefab == nullptr)
    {
        NetworkError("Network.Instantiate sent component but found asset is not a prefab.");
        return nullptr;
    }
    Object* source = prefab;
    if (component != 255)
    {
        if (component >= prefab->GetComponentCount())
        {
            NetworkError("Network.Instantiate component index is out of bounds.");
            return nullptr;
        }
        source = prefab->GetComponentAtIndex(component);
    }
    InstanceIDRemapTable table(kMemTempAlloc);
    Object* clone = InstantiateObject(*source, position, rotation, table);
    if (clone == nullptr)
        return nullptr;
    GameObject* go = clone->IsDerivedFromClassID(ClassID::GameObject)
                         ? static_cast<GameObject*>(clone)
                         : static_cast<Component*>(clone)->GetGameObject();
    size_t next = 0;
    int32_t left = count;
    if (go != nullptr && go->GetTransform() != nullptr)
    {
        VisitHierarchy(
            *go->GetTransform(),
            [&](GameObject& object)
            {
                for (int32_t i = 0; i < object.GetComponentCount() && left >= 0; ++i)
                {
                    if (!::IsDerivedFromClassID(object.GetComponentClassIDAtIndex(i), NetworkView::kClassID))
                        continue;
                    if (next >= ids.size())
                    {
                        left = -1;
                        return;
                    }
                    static_cast<NetworkView*>(object.GetComponentAtIndex(i))->SetViewID(ids[next++]);
                    --left;
                }
            });
    }
    if (left != 0)
        NetworkError("Network.Instantiate received non-matching number of view id's as contained in prefab");
    AwakeClonedObjects(table);
    // The clone's scripts learn who made them; the walk holds instance IDs, as scripts run in it.
    if (go != nullptr && go->GetTransform() != nullptr)
    {
        std::vector<int32_t> scripts;
        VisitHierarchy(
            *go->GetTransform(),
            [&](GameObject& object)
            {
                for (int32_t i = 0; i < object.GetComponentCount(); ++i)
                    if (::IsDerivedFromClassID(object.GetComponentClassIDAtIndex(i), ClassID::CodeBehaviour))
                        scripts.push_back(object.GetComponentAtIndex(i)->GetInstanceID());
            });
        NetworkMessageInfoData info;
        info.timestamp = NetworkTimestampSeconds(timestamp);
        // The instantiating peer's own clone was sent by itself.
        info.sender = sender == m_Peer.GetInternalID() ? m_PlayerID : GetPlayerIndexFromAddress(sender);
        for (int32_t instanceID : scripts)
        {
            Object* object = Object::IDToPointer(instanceID);
            if (object == nullptr)
                continue;
            CallNetworkInstantiateHook(*static_cast<Component*>(object), info);
        }
    }
    return go;
}

void NetworkManager::RPCNetworkInstantiate(const NetKit::RPCParameters& params)
{
    BitStream payload(params.input, (params.numberOfBitsOfData + 7) / 8, params.numberOfBitsOfData);
    int32_t group = 0;
    if (!payload.Read(group))
    {
        NetworkError("Network.Instantiate payload is truncated");
        return;
    }
    PlayerTable* player = FindPlayer(params.sender);
    if (player == nullptr || !GroupIn(player->mayReceiveGroups, group))
    {
        NetworkInfo("Network.Instantiate was ignored since the group of the network view is disabled.");
        return;
    }
    // A client may only instantiate with view IDs of its own batches.
    if (IsServer())
    {
        payload.ResetReadPointer();
        int32_t g = 0, count = 0;
        GUID guid;
        uint8_t component = 0;
        Vector3f position;
        Quaternionf rotation;
        if (!ReadInstantiateHeader(payload, g, guid, component, position, rotation, count) || count < 0 ||
            (uint64_t)count * 16 > payload.GetNumberOfUnreadBits())
        {
            NetworkError("Network.Instantiate payload is truncated");
            return;
        }
        for (int32_t i = 0; i < count; ++i)
        {
            NetworkViewID id;
            if (!id.Read(payload) || m_NetworkViewIDAllocator.FindOwner(id) != player->playerIndex)
            {
                NetworkError(
                    FormatString("Network.Instantiate from player %d (%s) with a view ID that is not its own "
                                 "was refused",
                                 player->playerIndex, params.sender.ToString().c_str()));
                return;
            }
        }
    }
    payload.ResetReadPointer();
    Instantiate(payload, params.sender, params.remoteTimestamp);
    RelayRPC(kRPCNetworkInstantiate, 6, NetworkViewID(), group, params.remoteTimestamp, params.sender,
             params.input, params.numberOfBitsOfData);
}

void NetworkManager::RegisterScriptRPC(const std::string& name)
{
    // The engine's own names keep their handlers.
    if (name.empty() || name.compare(0, 5, "__RPC") == 0)
    {
        NetworkError(FormatString("'%s' cannot name a script call", name.c_str()));
        return;
    }
    m_Peer.RegisterRPC(name, [this](const NetKit::RPCParameters& p) { RPCScriptCall(p); });
}

namespace
{
bool ValidRPCMode(int32_t mode)
{
    return mode >= 0 && mode <= 6 && (mode & 3) != 3;
}
} // namespace

bool NetworkManager::SendScriptRPC(const std::string& name, int32_t mode, const NetworkViewID& viewID,
                                   int32_t group, const BitStream& arguments)
{
    if (m_PeerType == kDisconnected || !ValidRPCMode(mode))
        return false;
    BitStream payload;
    viewID.Write(payload);
    payload.Write(group);
    payload.Write((uint8_t)mode);
    const size_t argumentsAt = payload.GetNumberOfBitsUsed();
    payload.WriteStream(arguments);
    // Mode 0 from the server is a call to itself only.
    const bool sent = (IsServer() && mode == 0) || SendRPC(name, mode, viewID, group, payload);
    if ((mode & 3) == 2 || (IsServer() && (mode & 3) == 0))
    {
        BitStream local(payload.GetData(), payload.GetNumberOfBytesUsed(), payload.GetNumberOfBitsUsed());
        local.SetReadOffset(argumentsAt);
        InvokeScriptRPC(name, viewID, local, m_Peer.GetInternalID(), NetKit::GetTimeMS());
    }
    return sent;
}

void NetworkManager::RPCScriptCall(const NetKit::RPCParameters& params)
{
    BitStream payload(params.input, (params.numberOfBitsOfData + 7) / 8, params.numberOfBitsOfData);
    NetworkViewID viewID;
    int32_t group = 0;
    uint8_t mode = 0;
    if (!viewID.Read(payload) || !payload.Read(group) || !payload.Read(mode) || !ValidRPCMode(mode))
    {
        NetworkError(FormatString("Malformed call '%s' from %s ignored", params.functionName,
                                  params.sender.ToString().c_str()));
        return;
    }
    if (IsClient() && params.sender != m_ServerAddress)
    {
        NetworkError(FormatString("Call '%s' from %s, which is not the server, ignored", params.functionName,
                                  params.sender.ToString().c_str()));
        return;
    }
    InvokeScriptRPC(params.functionName, viewID, payload, params.sender, params.remoteTimestamp);
    // The server passes the call on (and keeps it) by its mode; the payload is the caller's, whole.
    if (IsServer())
        RelayRPC(params.functionName, mode, viewID, group, params.remoteTimestamp, params.sender,
                 params.input, params.numberOfBitsOfData);
}

void NetworkManager::InvokeScriptRPC(const std::string& name, const NetworkViewID& viewID,
                                     const BitStream& arguments, const SystemAddress& sender,
                                     uint64_t timestamp)
{
    NetworkView* view = ViewIDToNetworkView(viewID);
    GameObject* go = view != nullptr ? view->GetGameObject() : nullptr;
    if (go == nullptr)
        return;
    // Scripts run in the loop and may destroy each other: the walk holds instance IDs.
    std::vector<int32_t> scripts;
    for (int32_t i = 0; i < go->GetComponentCount(); ++i)
        if (::IsDerivedFromClassID(go->GetComponentClassIDAtIndex(i), ClassID::CodeBehaviour))
            scripts.push_back(go->GetComponentAtIndex(i)->GetInstanceID());
    NetworkMessageInfoData info;
    info.timestamp = NetworkTimestampSeconds(timestamp);
    info.sender = sender == m_Peer.GetInternalID() ? m_PlayerID : GetPlayerIndexFromAddress(sender);
    info.viewID = viewID;
    bool found = false;
    for (int32_t instanceID : scripts)
    {
        Object* object = Object::IDToPointer(instanceID);
        if (object == nullptr)
            continue;
        BitStream stream(arguments.GetData(), arguments.GetNumberOfBytesUsed(),
                         arguments.GetNumberOfBitsUsed());
        stream.SetReadOffset(arguments.GetReadOffset());
        found = CallNetworkInvokeRPCHook(*static_cast<Component*>(object), name.c_str(), stream, info) !=
                    NetworkInvokeResult::kNoMethod ||
                found;
    }
    if (!found)
        NetworkError(FormatString("RPC call failed because the function '%s' does not exist in any script "
                                  "attached to '%s'",
                                  name.c_str(), go->GetName()),
                     go->GetInstanceID());
}

void NetworkManager::RPCNetworkDestroy(const NetKit::RPCParameters& params)
{
    BitStream payload(params.input, (params.numberOfBitsOfData + 7) / 8, params.numberOfBitsOfData);
    NetworkViewID id;
    if (!id.Read(payload))
    {
        NetworkError("Network.Destroy payload is truncated");
        return;
    }
    NetworkLog(FormatString("Network destroying view ID '%s'", id.ToString().c_str()));
    if (IsServer())
    {
        const int32_t sender = GetPlayerIndexFromAddress(params.sender);
        if (sender < 0 || m_NetworkViewIDAllocator.FindOwner(id) != sender)
        {
            NetworkError(
                FormatString("Network.Destroy of view '%s' from player %d (%s), who does not own it, was "
                             "refused",
                             id.ToString().c_str(), sender, params.sender.ToString().c_str()));
            return;
        }
    }
    else if (params.sender != m_ServerAddress)
    {
        NetworkError(FormatString("Network.Destroy from %s, which is not the server, was refused",
                                  params.sender.ToString().c_str()));
        return;
    }
    int32_t group = 0;
    NetworkView* view = ViewIDToNetworkView(id);
    if (view != nullptr)
    {
        group = view->GetGroup();
        if (GameObject* go = view->GetGameObject())
            DestroyObjectChecked(go, false);
    }
    else
    {
        NetworkError(
            FormatString("Couldn't perform remote Network.Destroy because the network view '%s' could not "
                         "be located.",
                         id.ToString().c_str()));
    }
    if (IsServer())
        SendRPCToOthers(kRPCNetworkDestroy, params.input, params.numberOfBitsOfData, params.sender, false, 0,
                        group);
}

GameObject* NetworkManager::NetworkInstantiate(GameObject* prefab, const float position[3],
                                               const float rotation[4], int32_t group)
{
    if (prefab == nullptr || m_PeerType == kDisconnected)
        return nullptr;
    GUID guid;
    if (!FindPrefabGUID(prefab->GetInstanceID(), guid))
    {
        NetworkError("Network.Instantiate: the prefab is not in the network manager's prefab table");
        return nullptr;
    }
    // Count the prefab's views depth first and take an ID for each.
    int32_t views = 0;
    if (prefab->GetTransform() != nullptr)
        VisitHierarchy(
            *prefab->GetTransform(),
            [&](GameObject& object)
            {
                for (int32_t i = 0; i < object.GetComponentCount(); ++i)
                    if (::IsDerivedFromClassID(object.GetComponentClassIDAtIndex(i), NetworkView::kClassID))
                        ++views;
            });
    if ((uint32_t)views > m_NetworkViewIDAllocator.AvailableCount())
    {
        NetworkError("Network.Instantiate: not enough view IDs left");
        return nullptr;
    }
    BitStream payload;
    payload.Write(group);
    for (int i = 0; i < 4; ++i)
        payload.Write((int32_t)guid.m_Data[i]);
    payload.Write((uint8_t)255);
    for (int i = 0; i < 3; ++i)
        payload.Write(position[i]);
    for (int i = 0; i < 4; ++i)
        payload.Write(rotation[i]);
    payload.Write(views);
    for (int32_t i = 0; i < views; ++i)
        m_NetworkViewIDAllocator.AllocateViewID().Write(payload);
    BitStream local(payload.GetData(), payload.GetNumberOfBytesUsed(), payload.GetNumberOfBitsUsed());
    GameObject* clone = Instantiate(local, m_Peer.GetInternalID(), NetKit::GetTimeMS());
    SendRPC(kRPCNetworkInstantiate, 6, NetworkViewID(), group, payload);
    return clone;
}

void NetworkManager::NetworkDestroy(const NetworkViewID& viewID)
{
    if (m_PeerType == kDisconnected)
        return;
    BitStream payload;
    viewID.Write(payload);
    NetworkView* view = ViewIDToNetworkView(viewID);
    const int32_t group = view != nullptr ? view->GetGroup() : 0;
    if (view != nullptr && view->GetGameObject() != nullptr)
        DestroyObjectChecked(view->GetGameObject(), false);
    if (IsServer())
        SendRPCToOthers(kRPCNetworkDestroy, payload.GetData(), (uint32_t)payload.GetNumberOfBitsUsed(),
                        SystemAddress(), false, 0, group);
    else
        m_Peer.RPC(kRPCNetworkDestroy, payload.GetData(), (uint32_t)payload.GetNumberOfBitsUsed(),
                   NetKit::RELIABLE_ORDERED, m_ServerAddress, false, false, 0);
}

// --- punch-through, internal connect, proxy, tester, ping ------------------------------------------

int32_t NetworkManager::ConnectWithNat(const char* facilitatorHost, uint16_t facilitatorPort,
                                       NetKit::Guid target, const char* password)
{
    SystemAddress facilitator;
    if (facilitatorHost == nullptr || !facilitator.FromString(facilitatorHost))
        return -3;
    facilitator.port = facilitatorPort;
    Disconnect(0, false);
    if (!m_Peer.Startup(1, 0).ok)
        return -3;
    NetKit::WipeString(m_ServerPassword);
    if (password != nullptr)
        m_ServerPassword = password;
    m_UseNat = true;
    m_NATTarget = target;
    m_FacilitatorID = facilitator;
    if (!m_Peer.Connect(facilitatorHost, facilitatorPort, nullptr, 0))
    {
        m_Peer.Shutdown(0);
        m_UseNat = false;
        return -3;
    }
    return 0;
}

int32_t NetworkManager::ConnectInternal(const std::vector<std::string>& addresses, uint16_t port,
                                        const char* password)
{
    for (const std::string& address : addresses)
    {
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
    for (const std::string& address : addresses)
        m_Peer.Ping(address.c_str(), port);
    m_NATConnectPending = true;
    m_NATConnectTime = Now();
    return 0;
}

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
        m_ConnTester.reset();
        return false;
    }
    m_ConnStatus = -1;
    return true;
}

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

void NetworkManager::SetPlayerGroups(int32_t player, uint32_t mayReceive, uint32_t maySend)
{
    if (PlayerTable* entry = FindPlayerByID(player))
    {
        entry->mayReceiveGroups = mayReceive;
        entry->maySendGroups = maySend;
    }
}

void NetworkManager::HandleNatResult(uint8_t id)
{
    const Packet& packet = *m_Packet;
    const SystemAddress sender = packet.systemAddress;
    BitStream stream(packet.data, packet.length);
    stream.IgnoreBytes(1);
    // 69, 71 and 73 come only from the facilitator we asked; 74 only while we punch.
    if (!m_UseNat || (id != NetKit::ID_NAT_PUNCHTHROUGH_SUCCEEDED && sender != m_FacilitatorID))
    {
        ReportUnhandled(packet);
        return;
    }
    switch (id)
    {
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
        SendNetworkMessage(kOnFailedToConnect, id);
        return;
    }
    case NetKit::ID_NAT_PUNCHTHROUGH_FAILED:
    {
        bool initiated = false;
        if (!stream.Read(initiated))
        {
            NetworkError(FormatString("Truncated punch-through result %d from %s ignored", id,
                                      sender.ToString().c_str()));
            return;
        }
        if (initiated)
        {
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
    default:
    {
        const bool initiated = packet.length >= 2 && packet.data[1] != 0;
        if (!initiated)
        {
            NetworkInfo(FormatString("Successfully accepted NAT punchthrough connection from %s\n",
                                     sender.ToString().c_str()));
            return;
        }
        NetworkInfo(
            FormatString("Successfully performed NAT punchthrough to %s\n", sender.ToString().c_str()));
        m_ServerAddress = sender;
        m_ClientInitReceived = false;
        if (!m_Peer.Connect(sender.ToString(false).c_str(), sender.port, m_ServerPassword.data(),
                            (int32_t)m_ServerPassword.size()))
            ErrorString(
                "Failed to connect. This is caused by an incorrect parameters, internal error or too many "
                "existing connections.");
        return;
    }
    }
}

void NetworkManager::ChangeFacilitator(const SystemAddress& address)
{
    const bool wasConnected = m_Peer.IsConnected(m_FacilitatorID);
    m_Peer.CloseConnection(m_FacilitatorID, true);
    m_OldFacilitatorID = m_FacilitatorID;
    m_FacilitatorID = address;
    if (wasConnected && !m_Peer.Connect(address.ToString(false).c_str(), address.port, nullptr, 0))
        ErrorString("Internal problem connecting to new facilitator address");
}

void NetworkManager::SetOldMasterServerAddress(const SystemAddress& address)
{
    m_OldMasterServerID = address;
}
