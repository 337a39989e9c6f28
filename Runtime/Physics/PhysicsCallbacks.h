#pragma once
// The objects through which the physics kit calls the engine: memory, errors, tasks on the job
// workers, the step's completion, the query filter and hit callback of scene ray casts, and the
// character controllers' hit report and filter.
#include <atomic>
#include <cstdint>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/Core/Misc/ModuleInterfaces.h"

class Collider;

class NovodexAllocator : public PhysicsKit::AllocatorCallback
{
public:
    void* allocate(size_t size, const char* typeName, const char* file, int line) override;
    void deallocate(void* ptr) override;
};

class ErrorStream : public PhysicsKit::ErrorCallback
{
public:
    void reportError(PhysicsKit::ErrorCode code, const char* message, const char* file, int line) override;
};

// Each kit task becomes one engine job; nobody waits on its handle.
class PhysxJobDispatcher : public PhysicsKit::CpuDispatcher
{
public:
    void submitTask(PhysicsKit::BaseTask& task) override;
    uint32_t getWorkerCount() const override;
};

// Runs once the step's last task has: the main thread polls done.
class CompletionTask : public PhysicsKit::LightCpuTask
{
public:
    // Reference count 1, no continuation, the scene's task manager, done false.
    void Prepare(PhysicsKit::Scene& scene);
    void run() override {}
    // Done only once the worker is through with the task: the next step's Prepare rewrites it.
    void release() override
    {
        PhysicsKit::LightCpuTask::release();
        m_Done.store(true, std::memory_order_release);
    }
    const char* getName() const override { return "Completion Task"; }
    bool IsDone() const { return m_Done.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_Done{false};
    PhysicsKit::Scene* m_Scene = nullptr;
};

// Trigger modes of the queries: 0 the manager's setting, 1 never triggers, 2 always.
enum QueryTriggerMode : int32_t
{
    kQueryTriggersUseGlobal = 0,
    kQueryTriggersIgnore = 1,
    kQueryTriggersCollide = 2,
};

class CastFilter : public PhysicsKit::QueryFilterCallback
{
public:
    CastFilter(const PhysicsKit::RigidActor* skip, bool blocking, int32_t layerMask, int32_t triggerMode);
    PhysicsKit::QueryHitType preFilter(const PhysicsKit::FilterData& filterData,
                                       const PhysicsKit::Shape* shape, const PhysicsKit::RigidActor* actor,
                                       PhysicsKit::HitFlags& flags) override;
    PhysicsKit::QueryHitType postFilter(const PhysicsKit::FilterData& filterData,
                                        const PhysicsKit::QueryHit& hit) override;

private:
    PhysicsKit::QueryHitType m_HitType;
    const PhysicsKit::RigidActor* m_Skip;
    int32_t m_LayerMask;
    bool m_HitTriggers;
};

// Appends every batch of touching hits to the output array.
class RaycastCallback : public PhysicsKit::RaycastCallback
{
public:
    RaycastCallback(PhysicsKit::RaycastHit* touches, uint32_t capacity, dynamic_array<RaycastHit>& out)
        : PhysicsKit::RaycastCallback(touches, capacity), m_Out(out)
    {
    }
    bool processTouches(const PhysicsKit::RaycastHit* hits, uint32_t count) override;

private:
    dynamic_array<RaycastHit>& m_Out;
};

// Point, normal, distance, collider (the shape's user data) and the source triangle for meshes;
// the callers copy u and v.
void ConvertRaycastHit(const PhysicsKit::RaycastHit& kitHit, RaycastHit& hit);

// One hit of a controller's move, kept for the character controller component that moved it.
struct ControllerHitRecord
{
    Collider* collider;
    Vector3f point;
    Vector3f normal;
    Vector3f moveDirection;
    float moveLength;
};

// Records the hits of controllers whose user data is a component on a GameObject that receives
// OnControllerColliderHit; the collider is the hit shape's, or the other controller's user data.
class ControllerHitReport : public PhysicsKit::UserControllerHitReport
{
public:
    void onShapeHit(const PhysicsKit::ControllerShapeHit& hit) override;
    void onControllerHit(const PhysicsKit::ControllersHit& hit) override;
    void onObstacleHit(const PhysicsKit::ControllerObstacleHit&) override {}
    const dynamic_array<ControllerHitRecord>& GetHits() const { return m_Hits; }
    void Clear() { m_Hits.clear(); }
    // The report lives as long as the process, its hits' storage only as long as the memory manager.
    void ReleaseStorage() { m_Hits.clear_dealloc(); }

private:
    void Record(const PhysicsKit::ControllerHit& hit, Collider* collider);
    dynamic_array<ControllerHitRecord> m_Hits{kMemPhysics};
};

// Two controllers block each other when their GameObjects' layers collide and their shapes' filter
// data neither ignores the layers nor the pair.
class ControllerFilterCallback : public PhysicsKit::ControllerFilterCallback
{
public:
    bool filter(const PhysicsKit::Controller& a, const PhysicsKit::Controller& b) override;
};

NovodexAllocator& GetNovodexAllocator();
ControllerHitReport& GetControllerHitReport();
ControllerFilterCallback& GetControllerFilterCallback();
ErrorStream& GetErrorStream();
PhysxJobDispatcher& GetPhysxJobDispatcher();
CompletionTask& GetMainSceneCompletionTask();
CompletionTask& GetClothSceneCompletionTask();

// Runs the scene's step to its end, the main thread running ready jobs meanwhile; then fetches.
void SimulateAndWait(PhysicsKit::Scene& scene, CompletionTask& task, float dt);
