#include "ManagedAPI/Physics/Advertisements.h"
#include "ManagedAPI/Physics/AnimationCurve.h"
#include "ManagedAPI/Physics/InterfaceRecords.h"
#include "ManagedAPI/Physics/PhysicsObjects.h"
#include "ManagedAPI/VexelEngineAssembly.h"

namespace VexelEngine
{
void RegisterPhysicsClasses(zeptoc::Image* image)
{
    // The natives and the collision factory again at every runtime start: the call table is
    // emptied by a stop, and the factory makes objects of the classes registered here.
    AddInternalCallRegistration(&RegisterPhysicsInternalCalls);
    AddInternalCallRegistration(&RegisterAnimationCurveInternalCalls);
    InstallManagedCollisionFactory();
    RegisterPhysicsObjectClasses(image);
    RegisterAnimationCurveClasses(image);
    Advertisements::RegisterAdvertisementClasses(image);
    RegisterInterfaceRecordClasses(image);
}
} // namespace VexelEngine
