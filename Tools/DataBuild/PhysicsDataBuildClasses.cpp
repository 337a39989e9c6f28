/*
 * Ties the physics classes to the data builder through a lookup table of field assigners by class
 * ID and a function that registers the class callbacks. The two lists are kept by hand and differ
 * on purpose in one entry.
 */
#include "Tools/DataBuild/PhysicsDataBuildClasses.h"

#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Tools/DataBuild/AssignFieldsOf.h"
#include "Tools/DataBuild/TextFieldAssigner.h"

namespace
{
const DataBuildClass kPhysicsClasses[] = {
    DataBuildClass{PhysicsManager::kClassID, &AssignFieldsOf<PhysicsManager>},
    DataBuildClass{BoxCollider::kClassID, &AssignFieldsOf<BoxCollider>},
};
} // namespace

const DataBuildClass* FindPhysicsDataBuildClass(int32_t classID)
{
    for (const DataBuildClass& entry : kPhysicsClasses)
        if (entry.classID == classID)
            return &entry;
    return nullptr;
}

void RegisterPhysicsDataBuildClasses()
{
    RegisterClassCallbacks(PhysicsManager::kClassID, &PhysicsManager::RegisterClass, nullptr, nullptr,
                           nullptr);
    // Collider is registered but has no row in kPhysicsClasses, so FindPhysicsDataBuildClass
    // returns null for it.
    RegisterClassCallbacks(Collider::kClassID, &Collider::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(BoxCollider::kClassID, &BoxCollider::RegisterClass, nullptr, nullptr, nullptr);
}
