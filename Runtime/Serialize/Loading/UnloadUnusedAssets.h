#pragma once
// Unloading unused assets: every loaded object that nothing in use refers to is deleted. The roots
// are the scene's components, the managers, the objects flagged never to be unloaded and, when
// asked, what managed memory holds; everything reachable from them through object references stays.
#include <cstdint>

#include "Runtime/Serialize/Loading/PreloadManagerOperation.h"

class Object;

// What the collection needs of the scripting layer, which installs it when the managed runtime
// starts. Without it nothing is reached through managed memory and script components get no
// disable notification. Any entry may be null.
struct UnloadUnusedAssetsScriptHooks
{
    using ReportFunction = void (*)(int32_t instanceID, void* userData);
    // Starts a managed liveness scan that reports the instance ID of every engine object it reaches;
    // null when no scan can run.
    void* (*beginLiveness)(int32_t maxObjectCount, ReportFunction report, void* userData);
    void (*livenessFromStatics)(void* scan);
    // From a script component's managed instance and the managed objects it holds.
    void (*livenessFromBehaviour)(Object& behaviour, void* scan);
    void (*endLiveness)(void* scan);
    // The instance ID of a script component's script; 0 when it has none.
    int32_t (*getBehaviourScript)(Object& behaviour);
    // Runs the disable methods of a script component that is about to be deleted.
    void (*callDisableBeforeUnload)(Object& behaviour);
};

// Null restores the defaults (no managed roots). Main thread.
void SetUnloadUnusedAssetsScriptHooks(const UnloadUnusedAssetsScriptHooks* hooks);

// The dependency step of materials, whose class sits above this layer: reports the shader and the
// textures of the material's saved texture properties. The material class installs it when it
// registers; while none is installed materials are walked through their transfer routine. Main thread.
using MarkReachableFunction = void (*)(int32_t instanceID, void* userData);
using MaterialDependenciesFunction = void (*)(const Object& material, MarkReachableFunction mark, void* userData);
void SetMaterialDependenciesFunction(MaterialDependenciesFunction function);

// Main thread. Returns how many objects fewer the instance-ID map holds afterwards.
int32_t UnloadUnusedAssets(bool scanManagedMemory);

class UnloadUnusedAssetsOperation : public PreloadManagerOperation
{
public:
    explicit UnloadUnusedAssetsOperation(bool scanManagedMemory);

    // Creates one and queues it; the returned reference is the caller's.
    static UnloadUnusedAssetsOperation* Queue(bool scanManagedMemory);

    // Closes the serialized files nothing has been removed from.
    void Perform() override;
    void IntegrateMainThread() override;
    // The loading thread waits until the unloading has run on the main thread.
    bool CanContinueBeforeIntegration() override { return false; }

private:
    bool m_ScanManagedMemory;
};
