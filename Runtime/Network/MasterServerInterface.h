#pragma once
// The master-server interface (class 155, manager-context slot 14). Registration with a master
// server and host-list queries are not built yet: the manager holds its defaults, is stored in the
// main data beside the network manager, and its frame does nothing while it has no query peer.
#include <cstdint>
#include <string>

#include "Platform/NetKit/NetKit.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"

class MasterServerInterface : public GlobalGameManager
{
public:
    static constexpr int32_t kClassID = ClassID::MasterServerInterface;
    static constexpr uint16_t kDefaultPort = 23466;

    explicit MasterServerInterface(MemoryLabel label, ObjectCreationMode mode = kCreateObjectDefault);
    ~MasterServerInterface() override;
    int32_t GetClassID() const override { return kClassID; }

    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        GlobalGameManager::Transfer(transfer);
    }

    static void RegisterClass();

    void NetworkUpdate() override;
    void NetworkOnApplicationQuit() override;

    const NetKit::SystemAddress& GetMasterServerAddress() const { return m_MasterServerID; }
    int32_t GetHostIdentifier() const { return m_HostIdentifier; }
    int32_t GetUpdateRate() const { return m_UpdateRate; }

private:
    void ResetState();

    NetKit::SystemAddress m_MasterServerID;
    int32_t m_HostIdentifier = -1;
    bool m_Registered = false;
    int32_t m_UpdateRate = 10;
    bool m_DedicatedServer = false;
    bool m_PendingConnect = false;
    bool m_PendingQuery = false;
    bool m_PendingUpdate = false;
    std::string m_GameType, m_GameName, m_Comment;
};
