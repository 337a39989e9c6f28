#pragma once
// The network manager (class 149, manager-context slot 13): the one kit peer through which the game
// runs as a server or a client, the player table, the view lists, the RPC buffer, the view-ID
// allocator and the prefab table of network instantiation. Each frame it drains the peer, dispatches
// each packet by its identifier and sends the state of the synchronised views at the send rate.
//
// Nothing opens a socket until InitializeServer or Connect is called; an idle manager costs one
// check per frame.
#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/NetKit/NetKit.h"
#include "Runtime/Core/Math/Quaternion.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/Core/Utilities/GUID.h"
#include "Runtime/Network/NetworkViewID.h"
#include "Runtime/Network/NetworkViewIDAllocator.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Objects/Messages/MessageIdentifier.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"

class ConnectionTester;
class GameObject;
class NetworkView;
struct PingTime;

enum NetworkPeerType : int32_t
{
    kDisconnected = 0,
    kServer = 1,
    kClient = 2,
};

// The argument of "__RPCNetworkInstantiate", as read.
struct NetworkInstantiateCall
{
    int32_t group = 0;
    GUID guid;
    uint8_t component = 255;
    Vector3f position;
    Quaternionf rotation;
    std::vector<NetworkViewID> ids;
};

// Message identifiers of the engine's own messages.
enum NetworkMessageID : uint8_t
{
    kStateUpdate = 127,
    kStateInitial = 128,
    kClientInit = 129,
    kRemoveRPCs = 130,
    kClientInitRequest = 131,
    kProxyClientRequest = 132,
    kProxyRelayFromClient = 133,
    kProxyRelayToClient = 134,
    kProxyMessage = 135,
    kProxyInit = 136,
};

struct PlayerTable
{
    int32_t playerIndex = -1;
    int32_t initIndex = 0;
    NetKit::SystemAddress playerAddress;
    uint32_t mayReceiveGroups = 0xFFFFFFFFu;
    uint32_t maySendGroups = 0xFFFFFFFFu;
    bool isDisconnected = false;
    bool relayed = false;
    std::string guid;
};

struct RPCBufferEntry
{
    std::string name;
    NetworkViewID viewID;
    int32_t playerID = -1;
    int32_t group = 0;
    std::vector<uint8_t> payload;
    uint32_t payloadBits = 0;
};

// A prefab-table key as stored: four "unsigned int" words data[0] .. data[3].
struct StoredNetworkGUID
{
    GUID value;
    static const char* GetTypeString() { return "GUID"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(value.m_Data[0], "data[0]");
        transfer.Transfer(value.m_Data[1], "data[1]");
        transfer.Transfer(value.m_Data[2], "data[2]");
        transfer.Transfer(value.m_Data[3], "data[3]");
    }
};

// The prefab table as stored: a "map" kept as entries in stored order.
struct StoredPrefabMap
{
    std::vector<std::pair<StoredNetworkGUID, PPtr<GameObject>>> entries;
};

template <> struct SerializeTraits<StoredPrefabMap, void>
{
    static constexpr SerializeKind kKind = SerializeKind::Array;
    using value_type = std::pair<StoredNetworkGUID, PPtr<GameObject>>;
    static const char* GetTypeString() { return "map"; }
    static constexpr uint64_t kMinStoredSize = 4;
    static constexpr bool kMightContainPPtr = true;
    static size_t Size(const StoredPrefabMap& data) { return data.entries.size(); }
    static value_type* Data(StoredPrefabMap& data) { return data.entries.data(); }
    static void Resize(StoredPrefabMap& data, size_t count, MemoryLabel) { data.entries.resize(count); }
};

// What an incoming message must meet before its handler acts on it. Every handler asks the gate
// (NetworkManager::Admit) first; refusals are logged there, so no handler checks a sender itself.
struct NetworkGateRule
{
    enum From : uint8_t
    {
        kPeers,         // a server's players / a client's server, by the flags below
        kProxy,         // the relay proxy a server uses
        kFacilitator,   // the NAT facilitator, while a punch-through was asked for
        kPingedAddress, // an address an internal connect pinged, while it waits
        kPuncher,       // the peer the facilitator named, once, echoing the facilitator's nonce
    };
    const char* what = ""; // the message, for refusal lines
    From from = kPeers;
    bool server = false;                // a server takes it from a listed player
    bool client = false;                // a client takes it from the server it connected to
    bool newClient = false;             // a server takes it from a peer that is not listed yet
    bool clientInit = false;            // a client takes it before it is initialised
    bool unhandledWhenNotTaken = false; // a peer type that does not take it reports it as unhandled
    bool quiet = false;                 // one refusal line per sender and message, not one per message
    // The view the message acts on: it must exist, and on a server belong to the sender; a client
    // refuses it for a view it owns.
    const NetworkViewID* view = nullptr;
    bool viewMustExist = true;
    bool senderOwnsView = false;
    bool clientRefusesOwnView = false;
    // Views the message creates: each the sender's own (on a server), unused, and named once.
    const std::vector<NetworkViewID>* newViews = nullptr;
    // A player index the message acts for: on a server it must be the sender's own.
    const int32_t* namedPlayer = nullptr;
    const char* namedPlayerReason = "a client acts only for itself";
    // kPuncher: the nonce the punch datagram carried (kNatNonceSize bytes, or null when it had
    // none) and whether it says that we initiated the punch.
    const uint8_t* punchNonce = nullptr;
    bool punchSaysWeInitiated = false;
    // Texts in place of the generic refusal lines; "%s" is the sender (the view ID for noView).
    const char* notTakenText = nullptr;
    const char* notListedText = nullptr;
    const char* alreadyListedText = nullptr;
    const char* notFromServerText = nullptr;
    const char* noViewText = nullptr;
    const char* ownViewText = nullptr;
};
// A sender the buffer bound is counted for.
struct NetworkCaller
{
    int32_t id;
    NetKit::SystemAddress address;
};
struct NetworkGatePass
{
    PlayerTable* player = nullptr; // the sender's entry (on a client, the server's)
    int32_t playerID = -1;
    NetworkView* view = nullptr;
};

class NetworkManager : public GlobalGameManager
{
public:
    static constexpr int32_t kClassID = ClassID::NetworkManager;
    static constexpr uint32_t kDefaultBatchSize = 50;
    static constexpr int32_t kDefaultMinimumAllocatable = 100;
    static constexpr uint16_t kDefaultFacilitatorPort = 50005;
    static constexpr uint16_t kDefaultTesterPort = 10737;
    static constexpr uint16_t kDefaultProxyPort = 10746;
    // The server's call buffer, per remote player and in all: a peer cannot grow it without end, and a
    // later player's replay stays short. The server's own calls are always kept.
    static constexpr uint32_t kMaxBufferedCallsPerPlayer = 512;
    static constexpr uint64_t kMaxBufferedBytesPerPlayer = 128 * 1024;
    static constexpr uint32_t kMaxBufferedCalls = 4096;
    static constexpr uint64_t kMaxBufferedBytes = 1024 * 1024;

    explicit NetworkManager(MemoryLabel label, ObjectCreationMode mode = kCreateObjectDefault);
    ~NetworkManager() override;
    int32_t GetClassID() const override { return kClassID; }
    void CleanupBeforeDestroy() override;
    void PostLoadAwake(int32_t awakeMode) override;
    void Reset() override;

    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    static void RegisterClass();
    static void RegisterClassCallbacksEntry();

    void NetworkUpdate() override;
    void NetworkOnApplicationQuit() override;

    // Engine entry points (no script reaches them): start a server on `port` (0: an ephemeral one),
    // or connect to one. InitializeServer returns the bound port, 0 on failure.
    uint16_t InitializeServer(int32_t connections, uint16_t port, bool loopbackOnly = false);
    // 0 on success, -3 when the kit refuses the connect.
    int32_t Connect(const char* host, uint16_t port, const char* password);
    void Disconnect(int32_t timeoutMS, bool reset);
    void SetIncomingPassword(const std::string& password);
    bool IsPasswordProtected() const;
    bool UsesNat() const { return m_UseNat; }
    void SetMaxConnections(int32_t count) { m_MaxConnections = count; }
    // Connects to a server behind address translation: first to the facilitator, which arranges
    // the punch-through to `target`. 0, or -3 when the kit refuses the connect.
    int32_t ConnectWithNat(const char* facilitatorHost, uint16_t facilitatorPort, NetKit::Guid target,
                           const char* password);
    // Pings the target's internal addresses; the first pong is connected to (-5 to scripts when none
    // answers within five seconds). Non-dotted addresses are refused.
    int32_t ConnectInternal(const std::vector<std::string>& addresses, uint16_t port, const char* password);
    // The relay proxy: used by the next Connect or InitializeServer.
    void SetProxy(const char* host, uint16_t port, const std::string& password, bool use);
    // Starts a connection test (1: NAT type, other positive values: public port); false when the
    // tester cannot be reached at once.
    bool StartConnectionTest(const char* host, uint16_t port, int32_t testType);
    int32_t GetConnectionStatus() const { return m_ConnStatus; }
    ConnectionTester* GetConnectionTester() { return m_ConnTester.get(); }
    // Queues an ICMP echo to a dotted IPv4 address; null (with an error) for anything else.
    std::shared_ptr<PingTime> QueuePing(const std::string& ip);
    bool IsPingRunning() const { return m_PingRunning.load(); }
    // A server's punch-through: it connects to the facilitator, which then arranges the punches of
    // clients that ask for this server's GUID. False when the kit refuses the connect.
    bool RegisterWithFacilitator(const char* host, uint16_t port);
    // The master server moved the facilitator: the old one's disconnection is ignored by a server.
    void ChangeFacilitator(const NetKit::SystemAddress& address);
    const NetKit::SystemAddress& GetFacilitatorAddress() const { return m_FacilitatorID; }
    void SetOldMasterServerAddress(const NetKit::SystemAddress& address);
    // The players' group masks (receive: accepted from them; send: sent to them).
    void SetPlayerGroups(int32_t player, uint32_t mayReceive, uint32_t maySend);
    // Seconds of real time; tests give their own clock to advance time-outs.
    static void SetClock(double (*clock)());
    static double Now();

    bool IsServer() const { return m_PeerType == kServer; }
    bool IsClient() const { return m_PeerType == kClient; }
    int32_t GetPeerType() const { return m_PeerType; }
    int32_t GetPlayerID() const { return m_PlayerID; }
    float GetSendRate() const { return m_Sendrate; }
    void SetSendRate(float rate) { m_Sendrate = rate; }
    int32_t GetDebugLevel() const { return m_DebugLevel; }
    void SetDebugLevel(int32_t level) { m_DebugLevel = level; }
    int32_t GetMaxConnections() const { return m_MaxConnections; }
    uint32_t GetSendingEnabled() const { return m_SendingEnabled; }
    const std::vector<PlayerTable>& GetPlayers() const { return m_Players; }
    const std::list<RPCBufferEntry>& GetRPCBuffer() const { return m_RPCBuffer; }
    // The buffer's payload and name bytes with each entry's own size.
    uint64_t GetRPCBufferBytes() const { return m_BufferUseAll.bytes; }
    NetworkViewIDAllocator& GetViewIDAllocator() { return m_NetworkViewIDAllocator; }
    NetKit::Peer& GetPeer() { return m_Peer; }
    const NetKit::SystemAddress& GetServerAddress() const { return m_ServerAddress; }

    int32_t GetPlayerIndexFromAddress(const NetKit::SystemAddress& address) const;
    PlayerTable* FindPlayer(const NetKit::SystemAddress& address);
    PlayerTable* FindPlayerByID(int32_t player);
    NetKit::SystemAddress GetPlayerAddress(int32_t player) const;
    bool IsSendingEnabledForPlayer(const NetKit::SystemAddress& address, int32_t group);
    NetKit::SystemAddress GetOwnAddress() const { return m_Peer.GetInternalID(); }
    uint16_t GetExternalPort() const { return m_Peer.IsActive() ? m_Peer.GetExternalPort() : 0; }
    bool WasViewIDAllocatedByMe(const NetworkViewID& id) const;

    // Views.
    void AddNetworkView(NetworkView* view, bool synchronised);
    void RemoveNetworkView(NetworkView* view);
    NetworkView* ViewIDToNetworkView(const NetworkViewID& id);
    const std::vector<NetworkView*>& GetAllSources() const { return m_AllSources; }
    const std::vector<uint8_t>& GetUsedInitIndices() const { return m_UsedInitIndices; }
    // A scene view's ID; called by the scene's views after load.
    NetworkViewID AllocateViewID() { return m_NetworkViewIDAllocator.AllocateViewID(); }

    // Remote calls.
    void RelayRPC(const std::string& name, int32_t mode, const NetworkViewID& viewID, int32_t group,
                  uint64_t timestamp, const NetKit::SystemAddress& sender, const uint8_t* payload,
                  uint32_t bits);
    void SendRPCToOthers(const std::string& name, const uint8_t* payload, uint32_t bits,
                         const NetKit::SystemAddress& excluded, bool includeTimestamp, uint64_t timestamp,
                         int32_t group);
    void AddRPCToBuffer(const std::string& name, int32_t player, const NetworkViewID& viewID, int32_t group,
                        const uint8_t* payload, uint32_t bits);
    void SendBufferedRPCs(const PlayerTable& player);
    // Client: asks the server; server: removes the matching entries of the buffer.
    void RemoveRPCs(int32_t player, const NetworkViewID& viewID, uint32_t groupMask);
    // Sends a named call in one of the modes (0 server, 1 others, 2 all; +4 buffered) as this peer.
    bool SendRPC(const std::string& name, int32_t mode, const NetworkViewID& viewID, int32_t group,
                 const NetKit::BitStream& payload);

    // Script calls. A name registered here reaches the scripts on the view the call names, each
    // method of that name, its parameters read by the remote call rules. The call's payload is the
    // view ID, the int32 group and the uint8 mode, then the arguments. Sending follows the mode:
    // 0 the server, 1 everyone but this peer, 2 everyone (this peer at once); +4 buffered.
    void RegisterScriptRPC(const std::string& name);
    bool SendScriptRPC(const std::string& name, int32_t mode, const NetworkViewID& viewID, int32_t group,
                       const NetKit::BitStream& arguments);

    // Instantiation: writes the payload and sends "__RPCNetworkInstantiate" (clones here too).
    GameObject* NetworkInstantiate(GameObject* prefab, const float position[3], const float rotation[4],
                                   int32_t group);
    void NetworkDestroy(const NetworkViewID& viewID);
    // Prefab table.
    void AddPrefab(const GUID& guid, GameObject* prefab);
    bool FindPrefabGUID(int32_t prefabInstanceID, GUID& guid) const;
    const StoredPrefabMap& GetAssetToPrefab() const { return m_AssetToPrefab; }

    void SendNetworkMessage(const MessageIdentifier& message, int32_t value);
    void SendNetworkMessage(const MessageIdentifier& message);

    // Logging by debug level: errors at 0 and up, information at 1, detail at 2.
    void NetworkError(const char* text, int32_t instanceID = 0) const;
    void NetworkInfo(const char* text, int32_t instanceID = 0) const;
    void NetworkLog(const char* text, int32_t instanceID = 0) const;
    template <class Text> void NetworkError(const Text& text, int32_t instanceID = 0) const
    {
        NetworkError(text.c_str(), instanceID);
    }
    template <class Text> void NetworkInfo(const Text& text, int32_t instanceID = 0) const
    {
        NetworkInfo(text.c_str(), instanceID);
    }
    template <class Text> void NetworkLog(const Text& text, int32_t instanceID = 0) const
    {
        NetworkLog(text.c_str(), instanceID);
    }

    // One packet through the dispatcher, as the update would hand it (tests feed raw packets).
    void ProcessPacket(NetKit::Packet* packet);
    void SendState(NetworkView& view, const NetKit::SystemAddress& address, bool broadcast);
    bool SendToPlayer(const NetKit::BitStream& stream, NetKit::Reliability reliability,
                      const PlayerTable& player);

    // The gate: true when the message from `sender` meets the rule (the pass says who sent it and
    // what it names); false after the refusal line.
    bool Admit(const NetKit::SystemAddress& sender, const NetworkGateRule& rule, NetworkGatePass& pass);
    // Refusals not reported since the first one per sender and message (quiet rules).
    uint64_t GetQuietRefusalCount() const { return m_QuietRefusalCount; }

private:
    void Refuse(const NetKit::SystemAddress& sender, const NetworkGateRule& rule, const std::string& text);
    void ForgetRefusals(const NetKit::SystemAddress& sender);
    NetworkView* FindViewQuietly(const NetworkViewID& id) const;
    int32_t PacketIdentifier(const NetKit::Packet& packet) const;
    void ProcessPacketWithID(uint8_t id);
    void HandleConnectionAccepted();
    void HandleDisconnection(uint8_t id);
    void HandleClientInitRequest(const NetKit::SystemAddress& address, bool relayed,
                                 NetKit::BitStream& stream);
    void HandleClientInit();
    void HandleRemoveRPCs();
    void HandleStateUpdate(NetKit::BitStream& stream, const NetKit::SystemAddress& sender);
    void HandleProxyMessage();
    void HandleProxyInit();
    void RemovePlayer(const NetKit::SystemAddress& address);
    int32_t AllocateInitIndex();
    void RemoveRPCsLocal(int32_t player, const NetworkViewID& viewID, uint32_t groupMask);
    // False, with one line per sender, when a remote player's buffered call would pass the bounds.
    bool BufferHasRoom(const NetworkCaller& player, const std::string& name, uint32_t bits);
    void CountBufferedCall(const RPCBufferEntry& entry, int32_t sign);
    static uint64_t BufferedCallBytes(size_t nameLength, uint32_t bits);
    void RegisterRPCs();
    void RPCRequestViewIDBatch(const NetKit::RPCParameters& params);
    void RPCReceiveViewIDBatch(const NetKit::RPCParameters& params);
    void RPCNetworkInstantiate(const NetKit::RPCParameters& params);
    void RPCNetworkDestroy(const NetKit::RPCParameters& params);
    void RPCScriptCall(const NetKit::RPCParameters& params);
    void InvokeScriptRPC(const std::string& name, const NetworkViewID& viewID,
                         const NetKit::BitStream& arguments, const NetKit::SystemAddress& sender,
                         uint64_t timestamp);
    // False, with the line, for a payload that is truncated or holds no finite place.
    bool ReadInstantiateCall(NetKit::BitStream& stream, NetworkInstantiateCall& call) const;
    GameObject* Instantiate(const NetworkInstantiateCall& call, const NetKit::SystemAddress& sender,
                            uint64_t timestamp);
    void ReportUnhandled(const NetKit::Packet& packet) const;
    void WipePasswords();
    void HandleNatResult(uint8_t id);
    void JoinPingThread();

    float m_Sendrate = 15.0f;
    double m_LastSendTime = -1.0;
    int32_t m_PeerType = kDisconnected;
    int32_t m_PlayerID = -1;
    int32_t m_HighestPlayerID = 0;
    int32_t m_MinimumAllocatableViewIDs = kDefaultMinimumAllocatable;
    NetKit::Peer m_Peer;
    NetKit::Packet* m_Packet = nullptr;
    NetKit::BitStream m_BitStream;
    NetKit::SystemAddress m_ServerAddress;
    std::string m_ServerPassword;
    bool m_ClientInitReceived = false;
    std::list<RPCBufferEntry> m_RPCBuffer;
    struct BufferUse
    {
        uint32_t calls = 0;
        uint64_t bytes = 0;
    };
    std::map<int32_t, BufferUse> m_BufferUse; // by player ID
    BufferUse m_BufferUseAll;
    std::vector<NetworkView*> m_Sources;
    std::vector<NetworkView*> m_NonSyncSources;
    std::vector<NetworkView*> m_AllSources;
    std::vector<PlayerTable> m_Players;
    int32_t m_DebugLevel = 0;
    NetworkViewIDAllocator m_NetworkViewIDAllocator;
    uint32_t m_SendingEnabled = 0;
    bool m_UseNat = false;
    NetKit::Guid m_NATTarget;
    NetKit::SystemAddress m_FacilitatorID;
    bool m_NATConnectPending = false;
    double m_NATConnectTime = 0;
    std::vector<NetKit::SystemAddress> m_NATPingTargets; // the internal connect's pinged addresses
    bool m_NATRequestSent = false;                       // a client asked the facilitator for its target
    // Punches the facilitator arranged: the peer that will punch us, the nonce it must echo, and
    // whether we asked (a client) or were asked (a server). Each is used up by its first datagram.
    struct PendingPunch
    {
        NetKit::SystemAddress peer;
        uint8_t nonce[NetKit::kNatNonceSize] = {};
        bool weInitiated = false;
        bool used = false;
    };
    static constexpr size_t kMaxPendingPunches = 16;
    std::vector<PendingPunch> m_NATPunches;
    NetKit::SystemAddress m_OldMasterServerID;
    NetKit::SystemAddress m_OldFacilitatorID;
    std::vector<uint8_t> m_UsedInitIndices; // one flag per index
    std::unique_ptr<ConnectionTester> m_ConnTester;
    int32_t m_ConnStatus = -1;
    NetKit::SystemAddress m_ConnTesterAddress;
    int32_t m_MaxConnections = 0;
    std::thread m_PingThread;
    std::atomic<bool> m_PingRunning{false};
    std::deque<std::shared_ptr<PingTime>> m_PingQueue;
    NetKit::SystemAddress m_ProxyAddress;
    bool m_UseProxy = false;
    std::string m_ProxyPassword;
    uint16_t m_RelayPort = 0;
    StoredPrefabMap m_AssetToPrefab;
    std::map<int32_t, GUID> m_PrefabToAsset;
    // Quiet refusals already reported: sender (address and port) and message.
    std::set<std::pair<uint64_t, std::string>> m_QuietRefusals;
    uint64_t m_QuietRefusalCount = 0;
};

template <class TransferFunction> void NetworkManager::Transfer(TransferFunction& transfer)
{
    GlobalGameManager::Transfer(transfer);
    transfer.Transfer(m_DebugLevel, "m_DebugLevel");
    transfer.Transfer(m_Sendrate, "m_Sendrate");
    transfer.Transfer(m_AssetToPrefab, "m_AssetToPrefab");
}

NetworkManager* GetNetworkManagerPtr();
// Network message parameter helpers used by views and tests.
double NetworkTimestampSeconds(uint64_t timestampMS);
