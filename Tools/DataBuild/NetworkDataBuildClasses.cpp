/*
 * Ties the network classes to the data builder: a table pairs each class ID with the function that
 * assigns its described fields, and a separate function registers the callbacks of the same
 * classes. Neither is derived from the other, so a new class has to be added to both.
 */
#include "Tools/DataBuild/NetworkDataBuildClasses.h"

#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Tools/DataBuild/AssignFieldsOf.h"
#include "Tools/DataBuild/TextFieldAssigner.h"

namespace
{
const DataBuildClass kNetworkClasses[] = {
    DataBuildClass{NetworkManager::kClassID, &AssignFieldsOf<NetworkManager>},
    DataBuildClass{MasterServerInterface::kClassID, &AssignFieldsOf<MasterServerInterface>},
    DataBuildClass{NetworkView::kClassID, &AssignFieldsOf<NetworkView>},
};
} // namespace

// The result points into the static table, so it stays valid and is not the caller's to free.
const DataBuildClass* FindNetworkDataBuildClass(int32_t classID)
{
    for (const DataBuildClass& entry : kNetworkClasses)
        if (entry.classID == classID)
            return &entry;
    return nullptr;
}

void RegisterNetworkDataBuildClasses()
{
    RegisterClassCallbacks(NetworkManager::kClassID, &NetworkManager::RegisterClass, nullptr, nullptr,
                           nullptr);
    RegisterClassCallbacks(MasterServerInterface::kClassID, &MasterServerInterface::RegisterClass, nullptr,
                           nullptr, nullptr);
    RegisterClassCallbacks(NetworkView::kClassID, &NetworkView::RegisterClass, nullptr, nullptr, nullptr);
}
