#pragma once
// The master-server interface (class 155, manager-context slot 14): registers a running game with a
// master server (a table database reached through the kit's database protocol) and fetches the
// registered games of one game type. Registration travels over the network manager's own peer, so
// the master server sees the game's real port; queries use a peer of this manager's own, opened
// only when a query is made.
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/NetKit/Database.h"
#include "Platform/NetKit/NetKit.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"

struct HostData
{
    int32_t useNat = 0;
    std::string gameType;
    std::string gameName;
    int32_t connectedPlayers = 0;
    int32_t playerLimit = 0;
    std::vector<std::string> ip;
    int32_t port = 0;
    bool passwordProtected = false;
    std::string comment;
    std::string guid;
};

// Values of OnMasterServerEvent.
enum MasterServerEvent : int32_t
{
    kRegistrationFailedGameType = 0,
    kRegistrationFailedGameName = 1,
    kRegistrationFailedNoServer = 2,
    kRegistrationSucceeded = 3,
    kHostListReceived = 4,
};

class MasterServerInterface : public GlobalGameManager
{
public:
    static constexpr int32_t kClassID = ClassID::MasterServerInterface;
    static constexpr uint16_t kDefaultPort = 23466;

    explicit MasterServerInterface(MemoryLabel label, ObjectCreationMode mode = kCreateObjectDefault);
    ~MasterServerInterface() override;
    int32_t GetClassID() const override { return kClassID; }
    void CleanupBeforeDestroy() override;

    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        GlobalGameManager::Transfer(transfer);
    }

    static void RegisterClass();

    void NetworkUpdate() override;
    void NetworkOnApplicationQuit() override;

    // Engine entry points (no script reaches them).
    void SetMasterServerAddress(const char* host, uint16_t port);
    void SetUpdateRate(int32_t seconds) { m_UpdateRate = seconds; }
    void SetDedicatedServer(bool dedicated) { m_DedicatedServer = dedicated; }
    void RegisterHost(const std::string& gameType, const std::string& gameName, const std::string& comment);
    void QueryHostList(const std::string& gameType);
    void SendHostUpdate();
    void UnregisterHost();
    void DisconnectQueryPeer();

    // A packet of the query peer, or of the network manager's peer from the master server.
    void ProcessPacket(const NetKit::Packet& packet);

    const NetKit::SystemAddress& GetMasterServerAddress() const { return m_MasterServerID; }
    int32_t GetHostIdentifier() const { return m_HostIdentifier; }
    int32_t GetUpdateRate() const { return m_UpdateRate; }
    bool IsRegistered() const { return m_Registered; }
    const std::vector<HostData>& GetHostList() const { return m_HostList; }
    NetKit::Peer& GetQueryPeer() { return m_QueryPeer; }

private:
    void ResetState();
    bool ConnectToMasterServer();
    bool PopulateUpdate(const std::string& gameName, const std::string& comment);
    void SendUpdateRow();
    void ReadHostList(const NetKit::Packet& packet);
    bool ResolveMasterServer();

    NetKit::Peer m_QueryPeer;
    bool m_PendingConnect = false;
    bool m_PendingQuery = false;
    bool m_PendingUpdate = false;
    std::string m_GameType, m_GameName, m_Comment;
    std::vector<HostData> m_HostList;
    int32_t m_HostIdentifier = -1;
    bool m_Registered = false;
    double m_LastUpdateTime = -1000.0;
    NetKit::SystemAddress m_MasterServerID;
    uint8_t m_DatabaseVersion[3] = {2, 0, 0};
    int32_t m_UpdateRate = 10;
    std::vector<NetKit::Database::Cell> m_RowCells;
    bool m_DedicatedServer = false;
    double m_LastQueryTime = 0;
};

MasterServerInterface* GetMasterServerInterfacePtr();
// Up to ten dotted IPv4 addresses of the interfaces that are up, loopback left out.
std::vector<std::string> GetIPs();
