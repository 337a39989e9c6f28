/*
 * Connects the kit to the engine's services: memory, logging, jobs, query filtering and controller
 * reports. For a step, SimulateAndWait arms a completion task, starts the simulation, runs jobs
 * until the task reports done and then fetches the results. For queries, CastFilter decides which
 * shapes count, and RaycastCallback turns the kit's hits into engine hits. Colliders and bodies
 * are recovered from the userData pointers on shapes and actors, so those must hold the types cast
 * to here.
 */
#include "Runtime/Physics/PhysicsCallbacks.h"

#include <mutex>
#include <set>
#include <string>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/Rigidbody.h"

void* NovodexAllocator::allocate(size_t size, const char*, const char*, int line)
{
    // The label has to match the one in deallocate. Of the kit's debugging arguments only the line
    // is passed on.
    return AllocateWithLabel(size, 16, kMemPhysics, 0, "", line);
}

void NovodexAllocator::deallocate(void* ptr)
{
    FreeWithLabel(ptr, kMemPhysics);
}

void ErrorStream::reportError(PhysicsKit::ErrorCode code, const char* message, const char* file, int line)
{
    switch (code)
    {
    // Warnings are dropped, information is logged once per text, and any other code is logged as
    // an error.
    case PhysicsKit::eDEBUG_WARNING:
    case PhysicsKit::ePERF_WARNING:
        return;
    case PhysicsKit::eDEBUG_INFO:
    {
        // Once per text, whether or not the engine's log-once table exists yet; any thread.
        static std::mutex mutex;
        static std::set<std::string> logged;
        {
            // The lock covers only the set, not the logging call, so threads do not queue behind
            // the log and a report raised while logging cannot deadlock on it.
            std::lock_guard<std::mutex> lock(mutex);
            if (!logged.insert(message).second)
                return;
        }
        ReportLogMessage(message, 0, "", 0, kLogModeLog, 0, 0, nullptr);
        return;
    }
    default:
        ReportLogMessage(message, 0, file, line, kLogModeError, 0, 0, nullptr);
        return;
    }
}

namespace
{
void RunKitTask(void* userData)
{
    PhysicsKit::BaseTask* task = static_cast<PhysicsKit::BaseTask*>(userData);
    // The release comes last because the task may be gone after it.
    task->run();
    task->release();
}
} // namespace

void PhysxJobDispatcher::submitTask(PhysicsKit::BaseTask& task)
{
    // The handle is dropped at once because nothing here waits on it. The task is passed by
    // address and has to stay alive until the job has run it.
    JobHandle handle;
    SubmitJob(handle, &RunKitTask, &task, 1);
    handle.Clear();
}

uint32_t PhysxJobDispatcher::getWorkerCount() const
{
    return (uint32_t)GetJobWorkerCount();
}

void CompletionTask::Prepare(PhysicsKit::Scene& scene)
{
    m_Scene = &scene;
    // The flag still reads true from the previous step. Without this reset the wait in
    // SimulateAndWait would end at once.
    m_Done.store(false, std::memory_order_release);
    setContinuation(*scene.getTaskManager(), nullptr);
}

void SimulateAndWait(PhysicsKit::Scene& scene, CompletionTask& task, float dt)
{
    task.Prepare(scene);
    scene.simulate(dt, &task, nullptr, 0, true);
    // The caller's reference is given up only after simulate has received the task, so the task
    // cannot complete before the step is attached to it.
    task.removeReference();
    // The main thread spends the wait on job work.
    while (!task.IsDone())
        ExecuteOneJob();
    scene.fetchResults(true);
}

CastFilter::CastFilter(const PhysicsKit::RigidActor* skip, bool blocking, int32_t layerMask,
                       int32_t triggerMode)
    : m_HitType(blocking ? PhysicsKit::QueryHitType::eBLOCK : PhysicsKit::QueryHitType::eTOUCH), m_Skip(skip),
      m_LayerMask(layerMask)
{
    // Any mode other than collide or ignore defers to the manager's setting, read once at
    // construction; without a manager, triggers count.
    if (triggerMode == kQueryTriggersCollide)
        m_HitTriggers = true;
    else if (triggerMode == kQueryTriggersIgnore)
        m_HitTriggers = false;
    else
        m_HitTriggers = HasPhysicsManager() ? GetPhysicsManager().GetQueriesHitTriggers() : true;
}

PhysicsKit::QueryHitType CastFilter::preFilter(const PhysicsKit::FilterData& filterData,
                                               const PhysicsKit::Shape* shape,
                                               const PhysicsKit::RigidActor* actor, PhysicsKit::HitFlags&)
{
    // A shape has to pass every test below, and the first failure rejects it. The skipped actor is
    // compared by address.
    if (actor == m_Skip)
        return PhysicsKit::QueryHitType::eNONE;
    if ((shape->getFlags() & PhysicsKit::ShapeFlag::eTRIGGER_SHAPE) != 0 && !m_HitTriggers)
        return PhysicsKit::QueryHitType::eNONE;
    // Actor userData is a Rigidbody or null; with null the collision-detection test does not
    // apply.
    if (const Rigidbody* body = static_cast<const Rigidbody*>(actor->userData))
    {
        if (!body->GetDetectCollisions())
            return PhysicsKit::QueryHitType::eNONE;
    }
    const PhysicsKit::FilterData shapeData = shape->getQueryFilterData();
    if (PairIgnored(filterData, shapeData))
        return PhysicsKit::QueryHitType::eNONE;
    // The layer is the low byte of word0, and the remainder keeps the shift within 32 bits: a byte
    // of 35 gives layer 3, tested against mask bit 8.
    const uint32_t layer = (shapeData.word0 & 0xFFu) % 32u;
    return (m_LayerMask & (int32_t)(1u << layer)) != 0 ? m_HitType : PhysicsKit::QueryHitType::eNONE;
}

PhysicsKit::QueryHitType CastFilter::postFilter(const PhysicsKit::FilterData&,
                                                const PhysicsKit::QueryHit& hit)
{
    // A ray that starts inside a shape does not report it.
    const PhysicsKit::RaycastHit& ray = static_cast<const PhysicsKit::RaycastHit&>(hit);
    return ray.distance > 0.0f ? m_HitType : PhysicsKit::QueryHitType::eNONE;
}

void ConvertRaycastHit(const PhysicsKit::RaycastHit& kitHit, RaycastHit& hit)
{
    hit.point = Vector3f(kitHit.position.x, kitHit.position.y, kitHit.position.z);
    hit.normal = Vector3f(kitHit.normal.x, kitHit.normal.y, kitHit.normal.z);
    hit.distance = kitHit.distance;
    hit.collider = kitHit.shape != nullptr ? static_cast<Collider*>(kitHit.shape->userData) : nullptr;
    // This value stands for no triangle and remains unless the shape is a triangle mesh with a
    // valid face index.
    hit.faceID = 0xFFFFFFFFu;
    PhysicsKit::TriangleMeshGeometry mesh;
    // The kit numbers triangles in its cooked order, and the remap leads back to the source order:
    // with a remap of 4, 0, 7, face 2 becomes 7. The bound check protects the table lookup.
    if (kitHit.shape != nullptr && kitHit.shape->getTriangleMeshGeometry(mesh) &&
        mesh.triangleMesh != nullptr && kitHit.faceIndex < mesh.triangleMesh->getNbTriangles())
        hit.faceID = mesh.triangleMesh->getTrianglesRemap()[kitHit.faceIndex];
}

bool RaycastCallback::processTouches(const PhysicsKit::RaycastHit* hits, uint32_t count)
{
    // Hits are appended, so a query delivering several batches loses none, and the true returned
    // below lets it continue.
    m_Out.reserve(m_Out.size() + count);
    for (uint32_t i = 0; i < count; ++i)
    {
        RaycastHit hit;
        ConvertRaycastHit(hits[i], hit);
        hit.barycentric = Vector2f(hits[i].u, hits[i].v);
        m_Out.push_back(hit);
    }
    return true;
}

NovodexAllocator& GetNovodexAllocator()
{
    static NovodexAllocator allocator;
    return allocator;
}

ErrorStream& GetErrorStream()
{
    static ErrorStream stream;
    return stream;
}

PhysxJobDispatcher& GetPhysxJobDispatcher()
{
    static PhysxJobDispatcher dispatcher;
    return dispatcher;
}

CompletionTask& GetMainSceneCompletionTask()
{
    // Each scene has its own task because Prepare stores the scene and the done flag in it;
    // sharing one would mix up the two waits.
    static CompletionTask task;
    return task;
}

CompletionTask& GetClothSceneCompletionTask()
{
    static CompletionTask task;
    return task;
}

// ---- Character controllers -----------------------------------------------------------------------
namespace
{
Vector3f FromKitVector(const PhysicsKit::Vec3& v)
{
    return Vector3f(v.x, v.y, v.z);
}

GameObject* ControllerGameObject(const PhysicsKit::Controller& controller)
{
    // Controller user data is read as a Component here and as a Collider in onControllerHit, so
    // what is stored must serve as both.
    Component* component = static_cast<Component*>(controller.getUserData());
    return component != nullptr ? component->GetGameObject() : nullptr;
}
} // namespace

void ControllerHitReport::Record(const PhysicsKit::ControllerHit& hit, Collider* collider)
{
    if (hit.controller == nullptr)
        return;
    GameObject* go = ControllerGameObject(*hit.controller);
    // Hits are kept only for objects that listen for the message. They are queued, not sent from
    // inside the kit's callback, and the collider in a record may be null.
    if (go == nullptr || !go->HasMessageReceiver(kOnControllerColliderHit))
        return;
    m_Hits.push_back(ControllerHitRecord{collider, FromKitVector(hit.worldPos),
                                         FromKitVector(hit.worldNormal), FromKitVector(hit.dir), hit.length});
}

void ControllerHitReport::onShapeHit(const PhysicsKit::ControllerShapeHit& hit)
{
    Record(hit, hit.shape != nullptr ? static_cast<Collider*>(hit.shape->userData) : nullptr);
}

void ControllerHitReport::onControllerHit(const PhysicsKit::ControllersHit& hit)
{
    Record(hit, hit.other != nullptr ? static_cast<Collider*>(hit.other->getUserData()) : nullptr);
}

bool ControllerFilterCallback::filter(const PhysicsKit::Controller& a, const PhysicsKit::Controller& b)
{
    GameObject* first = ControllerGameObject(a);
    GameObject* second = ControllerGameObject(b);
    // True lets the two controllers collide, and it is also the answer when there is too little to
    // decide by.
    if (first == nullptr || second == nullptr || !HasPhysicsManager())
        return true;
    PhysicsManager& manager = GetPhysicsManager();
    // Row bits stand for the other object's layer: layer 9 tests bit 512. The mask of 31 keeps the
    // shift in range.
    if ((manager.GetLayerCollisionRow(first->GetLayer()) & (1u << (second->GetLayer() & 31))) == 0)
        return false;
    PhysicsKit::Shape* shapeA = nullptr;
    PhysicsKit::Shape* shapeB = nullptr;
    // One shape per actor is requested, and its filter data speaks for the whole controller.
    if (a.getActor() == nullptr || b.getActor() == nullptr || a.getActor()->getShapes(&shapeA, 1) == 0 ||
        b.getActor()->getShapes(&shapeB, 1) == 0)
        return true;
    const PhysicsKit::FilterData dataA = shapeA->getQueryFilterData();
    const PhysicsKit::FilterData dataB = shapeB->getQueryFilterData();
    // The layers are checked again from the shapes' own filter data, along with the ignored pairs,
    // so either source can keep the controllers apart.
    return !manager.LayersIgnored((int32_t)(dataA.word0 & 0xFFu), (int32_t)(dataB.word0 & 0xFFu)) &&
           !PairIgnored(dataA, dataB);
}

ControllerHitReport& GetControllerHitReport()
{
    // There is one report object, so hits of all controllers using it gather in a single list.
    static ControllerHitReport report;
    return report;
}

ControllerFilterCallback& GetControllerFilterCallback()
{
    // One instance can serve any number of controllers, since filter works from its arguments and
    // the manager and keeps no state.
    static ControllerFilterCallback filter;
    return filter;
}
