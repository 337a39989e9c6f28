#include "Runtime/Network/MasterServerInterface.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

MasterServerInterface::MasterServerInterface(MemoryLabel label, ObjectCreationMode) : GlobalGameManager(label)
{
    ResetState();
}

MasterServerInterface::~MasterServerInterface() = default;

IMPLEMENT_OBJECT_TRANSFERS(MasterServerInterface)

void MasterServerInterface::RegisterClass()
{
    if (GetClassRTTI(GlobalGameManager::kClassID) == nullptr)
        GlobalGameManager::RegisterClass();
    RegisterClassRTTI(
        kClassID, GlobalGameManager::kClassID, "MasterServerInterface",
        (int32_t)sizeof(MasterServerInterface),
        [](MemoryLabel label, ObjectCreationMode mode) -> Object*
        { return VexelNew<MasterServerInterface>(label, label, mode); },
        false);
}

void MasterServerInterface::ResetState()
{
    m_MasterServerID = NetKit::SystemAddress();
    m_MasterServerID.binaryAddress = 0;
    m_MasterServerID.port = kDefaultPort;
    m_HostIdentifier = -1;
    m_Registered = false;
    m_UpdateRate = 10;
    m_DedicatedServer = false;
    m_PendingConnect = m_PendingQuery = m_PendingUpdate = false;
    m_GameType.clear();
    m_GameName.clear();
    m_Comment.clear();
}

void MasterServerInterface::NetworkUpdate()
{
    // Without a query peer there is nothing to do: no socket is opened here.
}

void MasterServerInterface::NetworkOnApplicationQuit()
{
    ResetState();
}
