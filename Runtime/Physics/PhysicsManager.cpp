/*
 * Holds the process-wide physics kit objects and drives them for the engine's physics manager. Kit
 * start fills gKit and installs static hooks in the player loop, which find the current manager at
 * call time where they need one. A fixed step saves the old poses, simulates, copies actor poses
 * to the transforms and then sends messages. During the step the kit's callbacks mainly queue
 * records, and DeliverReports turns these into trigger, collision and joint messages afterwards.
 * Between steps InterpolateBodies writes display poses into the transforms, and RestoreBodyPoses
 * puts the simulated ones back.
 */
#include "Runtime/Physics/PhysicsManager.h"

#include <cmath>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/EngineCallbackRegistry.h"
#include "Runtime/Mesh/SkinnedMeshUpdate.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/InstanceIDMap.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Messages/MessageHandlerRegistry.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Physics/Cloth.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/PhysXRaycast.h"
#include "Runtime/Physics/PhysicsCallbacks.h"
#include "Runtime/Physics/PhysicsConversions.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

namespace
{
constexpr int32_t kPhysicMaterialClassID = 134;
constexpr uint32_t kRaycastHitFlags = 15;
constexpr uint32_t kSceneQueryFlags = 15;
constexpr uint32_t kPhysicsLogSevere = 32785;

// Everything the kit start creates, in one struct so that StopPhysicsKit can return to the
// unstarted state by assigning a fresh one. A null physics pointer is the sign, tested throughout,
// that the kit is not running.
struct PhysicsKitObjects
{
    // Created before the other kit objects and released after them, since physics and cooking are
    // built on it.
    PhysicsKit::Foundation* foundation = nullptr;
    PhysicsKit::Physics* physics = nullptr;
    PhysicsKit::Cooking* cooking = nullptr;
    PhysicsKit::Scene* scene = nullptr;
    // Created on demand by GetOrCreateClothScene and dropped again by FrameUpdate once it holds no
    // cloth, so null is a normal state.
    PhysicsKit::Scene* clothScene = nullptr;
    PhysicsKit::ControllerManager* controllers = nullptr;
    // These outlast a scene rebuild: ReleasePhysicsScene leaves them alone and CreatePhysicsScene
    // resets their values instead of creating new ones.
    PhysicsKit::Material* materials[2] = {nullptr, nullptr};
    PhysicsKit::BatchQuery* suspensionQuery = nullptr;
    void* suspensionBlock = nullptr;
    PhysicsKit::VehicleDrivableSurfaceToTireFrictionPairs* tireFriction = nullptr;
    // Owned here; the engine reaches it through SetIRaycast, so it has to be unregistered before
    // it is deleted.
    PhysXRaycast* raycast = nullptr;
};

PhysicsKitObjects gKit;

// Common settings for the main and the cloth scene. It dereferences gKit.physics, so the kit must
// be running; the cloth scene overrides gravity, filter shader and flags afterwards.
PhysicsKit::SceneDesc SceneDescription(bool adaptiveForce)
{
    PhysicsKit::SceneDesc desc(gKit.physics->getTolerancesScale());
    desc.gravity = PhysicsKit::Vec3(0.0f, -9.81f, 0.0f);
    desc.filterShader = &SimulationFilterShader;
    desc.cpuDispatcher = &GetPhysxJobDispatcher();
    // 20 is 16 + 4, so the adaptive force setting adds the bit 16 and leaves the bit 4 set either
    // way.
    desc.flags = adaptiveForce ? 20u : 4u;
    desc.staticStructure = 1;
    desc.dynamicStructure = 1;
    desc.dynamicTreeRebuildRateHint = 100;
    desc.solverBatchSize = 128;
    desc.nbContactDataBlocks = 0;
    desc.maxNbContactDataBlocks = 65536;
    desc.contactReportStreamBufferSize = 8192;
    desc.ccdMaxPasses = 1;
    desc.wakeCounterResetValue = 0.4f;
    return desc;
}

// Builds the main scene and what hangs on it. If the scene cannot be created, gKit.scene stays
// null and the rest is skipped, which callers detect by testing that pointer.
void CreatePhysicsScene(bool adaptiveForce)
{
    gKit.scene = gKit.physics->createScene(SceneDescription(adaptiveForce));
    if (gKit.scene == nullptr)
        return;
    // Null on the first start, where StartPhysicsKit creates the manager after this returns. On a
    // rebuild the manager must be replaced, because it is created for one particular scene.
    if (gKit.controllers != nullptr)
    {
        gKit.controllers->release();
        gKit.controllers = PhysicsKit::createControllerManager(*gKit.scene);
    }
    gKit.scene->setGravity(PhysicsKit::Vec3(0.0f, -9.81f, 0.0f));
    gKit.clothScene = nullptr;
    // The first run creates the two materials. A rebuild finds them and writes the same starting
    // values again, because ApplyDefaultMaterial may have changed the first kit material in the
    // meantime.
    if (gKit.materials[0] == nullptr)
    {
        gKit.materials[0] = gKit.physics->createMaterial(1.0f, 1.0f, 0.01f);
        gKit.materials[1] = gKit.physics->createMaterial(0.0f, 0.0f, 1.0f);
    }
    else
    {
        gKit.materials[0]->setStaticFriction(1.0f);
        gKit.materials[0]->setDynamicFriction(1.0f);
        gKit.materials[0]->setRestitution(0.01f);
        gKit.materials[1]->setStaticFriction(0.0f);
        gKit.materials[1]->setDynamicFriction(0.0f);
        gKit.materials[1]->setRestitution(1.0f);
    }
    gKit.materials[1]->setFlag(PhysicsKit::MaterialFlag::eDISABLE_FRICTION, true);
    // Wheel vehicles are not driven in this engine: their query block and friction table exist empty.
    gKit.suspensionBlock = AllocateWithLabel(128 * 64, 16, kMemPhysics, 0, "", __LINE__);
    gKit.suspensionQuery = gKit.scene->createBatchQuery(PhysicsKit::BatchQueryDesc());
    gKit.tireFriction = PhysicsKit::VehicleDrivableSurfaceToTireFrictionPairs::allocate(1, 1);
    if (gKit.tireFriction != nullptr)
        gKit.tireFriction->setup(1, 1, nullptr, nullptr);
}

// Undoes the scene part of CreatePhysicsScene, the batch query before the scene that created it.
// Each pointer is nulled after release, so a later rebuild or stop sees what is gone. Materials
// and the controller manager are left to the callers.
void ReleasePhysicsScene()
{
    FreeWithLabel(gKit.suspensionBlock, kMemPhysics);
    gKit.suspensionBlock = nullptr;
    if (gKit.suspensionQuery != nullptr)
        gKit.suspensionQuery->release();
    gKit.suspensionQuery = nullptr;
    if (gKit.tireFriction != nullptr)
        gKit.tireFriction->release();
    gKit.tireFriction = nullptr;
    if (gKit.clothScene != nullptr)
    {
        gKit.clothScene->fetchResults(false);
        gKit.clothScene->release();
        gKit.clothScene = nullptr;
    }
    if (gKit.scene != nullptr)
        gKit.scene->release();
    gKit.scene = nullptr;
}

// Looks the class up first, as it may not be registered; the list is then left as it came.
void CollectPhysicMaterials(dynamic_array<Object*>& out)
{
    if (GetClassRTTI(kPhysicMaterialClassID) != nullptr)
        FindObjectsOfType(kPhysicMaterialClassID, out, false);
}

// Null detaches the manager, which both the stop and the rebuild do before they release the scene.
// Does nothing without a scene, so it can follow a failed CreatePhysicsScene.
void SetMainSceneCallback(PhysicsManager* manager)
{
    if (gKit.scene == nullptr)
        return;
    gKit.scene->setSimulationEventCallback(nullptr);
    if (manager != nullptr)
        gKit.scene->setSimulationEventCallback(manager);
}

// Relies on the shape's user data being its Collider; a null shape gives a null collider, which
// DeliverReports skips.
Collider* ColliderOf(const PhysicsKit::Shape* shape)
{
    return shape != nullptr ? static_cast<Collider*>(shape->userData) : nullptr;
}

// The filter data carries the collider's address in two halves, word1 low and word3 high. For
// example 0x7F12345678 arrives as word1 0x12345678 and word3 0x7F. Whoever fills the filter data
// must keep this split, and must refresh it if the collider's address changes.
Collider* ColliderFromFilterData(const PhysicsKit::FilterData& data)
{
    const uint64_t address = (uint64_t)data.word1 | ((uint64_t)data.word3 << 32);
    return reinterpret_cast<Collider*>((uintptr_t)address);
}

// The object that stands for the collider in messages: that of its rigidbody, or its own when it
// has none. For a collider on a child of the body, the two differ.
GameObject* BodyGameObject(Collider* collider)
{
    Rigidbody* body = collider->GetRigidbody();
    return body != nullptr ? body->GetGameObject() : collider->GetGameObject();
}

// Drops the message when the receiver is gone or has no GameObject, so callers may pass the
// unchecked result of an ID lookup.
void SendToComponent(Component* component, const MessageIdentifier& message, MessageData& data)
{
    if (component != nullptr && component->GetGameObject() != nullptr)
        component->SendMessage(message, data);
}
} // namespace

PhysicsKit::Physics* GetPhysicsSDK()
{
    return gKit.physics;
}

// Null before the kit starts, after it stops, or if the scene could not be created.
// RecreateSceneIfEmpty replaces the scene, so fetch it for each use rather than keeping the
// pointer.
PhysicsKit::Scene* GetPhysicsScene()
{
    return gKit.scene;
}

PhysicsKit::Cooking* GetCooking()
{
    return gKit.cooking;
}

PhysicsKit::Scene* GetClothScene()
{
    return gKit.clothScene;
}

PhysicsKit::ControllerManager* GetControllerManager()
{
    return gKit.controllers;
}

// Returns the existing scene, or makes one if the kit is running; null otherwise. It has no event
// callback and uses the kit's default filter, so cloth contacts do not go through the layer matrix
// or the trigger lists.
PhysicsKit::Scene* GetOrCreateClothScene()
{
    if (gKit.clothScene != nullptr || gKit.physics == nullptr)
        return gKit.clothScene;
    PhysicsKit::SceneDesc desc = SceneDescription(false);
    desc.gravity = PhysicsKit::Vec3();
    desc.filterShader = &PhysicsKit::DefaultSimulationFilterShader;
    desc.flags = 0;
    gKit.clothScene = gKit.physics->createScene(desc);
    // The description leaves gravity at the default vector, so the manager's current value is
    // copied here. Without a manager the scene keeps the default.
    if (gKit.clothScene != nullptr && HasPhysicsManager())
        gKit.clothScene->setGravity(ToKit(GetPhysicsManager().GetGravity()));
    return gKit.clothScene;
}

// Asks the kit for one material starting at index 0, that is, the first in its list. The pointer
// stays null if the list is empty, which ApplyDefaultMaterial checks for.
PhysicsKit::Material* GetDefaultKitMaterial()
{
    if (gKit.physics == nullptr)
        return nullptr;
    PhysicsKit::Material* material = nullptr;
    gKit.physics->getMaterials(&material, 1, 0);
    return material;
}

bool HasPhysicsManager()
{
    return GetManagerPtrFromContext(kManagerPhysicsManager) != nullptr;
}

PhysicsManager* GetPhysicsManagerPtr()
{
    return static_cast<PhysicsManager*>(GetManagerPtrFromContext(kManagerPhysicsManager));
}

// Dereferences the context entry unchecked: call it where a manager is known to exist, or ask
// HasPhysicsManager first.
PhysicsManager& GetPhysicsManager()
{
    return *GetPhysicsManagerPtr();
}

// Filter data without a collider address on either side counts as not ignored. Just the first
// collider is asked about the second.
bool PairIgnored(const PhysicsKit::FilterData& a, const PhysicsKit::FilterData& b)
{
    const Collider* first = ColliderFromFilterData(a);
    const Collider* second = ColliderFromFilterData(b);
    return first != nullptr && second != nullptr && first->IgnoresCollider(second);
}

// Decides for a pair of shapes whether the kit handles it at all and with which pair flags. The
// low byte of word0 is the layer, the next 16 bits are flags to start from, word1 and word3 hold
// the collider, and word2 holds bits matched between the two sides.
PhysicsKit::FilterFlags SimulationFilterShader(PhysicsKit::FilterObjectAttributes attributes0,
                                               PhysicsKit::FilterData f0,
                                               PhysicsKit::FilterObjectAttributes attributes1,
                                               PhysicsKit::FilterData f1, PhysicsKit::PairFlags& pairFlags,
                                               const void*, uint32_t)
{
    // Without a manager the layer test is skipped and the pair goes on to the other tests.
    const PhysicsManager* manager = GetPhysicsManagerPtr();
    const bool ignoredByLayers = manager != nullptr && manager->LayersIgnored((int32_t)(f0.word0 & 0xFFu),
                                                                              (int32_t)(f1.word0 & 0xFFu));
    // One reason on either side is enough to suppress the pair: bit 16 of word2, the layer matrix,
    // or an ignored collider.
    if ((f0.word2 & 16u) != 0 || ignoredByLayers || PairIgnored(f0, f1) || (f1.word2 & 16u) != 0)
        return PhysicsKit::FilterFlag::eSUPPRESS;
    // Flags requested by either shape are joined. A word0 of 0x0405 means layer 5 and flags 0x4;
    // with a partner asking for 0x8 the pair starts with 0xC.
    pairFlags = ((f0.word0 | f1.word0) >> 8) & 0xFFFFu;
    if (((attributes0 | attributes1) & PhysicsKit::FilterObjectFlag::eTRIGGER) != 0)
        pairFlags |= 0x14u;
    else
        pairFlags |= 0x401u;
    // Matches a bit of one side with the bit two places higher on the other, in both directions,
    // so the order of the shapes does not matter. With f0.word2 = 1 and f1.word2 = 4, 4 >> 2 is 1
    // and the pair gets the extra flags; with 1 and 1 it does not. The mask leaves out matches
    // that land on bits 2 and 3.
    if (((f0.word2 & (f1.word2 >> 2)) | (f1.word2 & (f0.word2 >> 2))) & 0x3FF3u)
        pairFlags |= 0x801u;
    return PhysicsKit::FilterFlag::eDEFAULT;
}

// ---- Class -----------------------------------------------------------------------------------------
PhysicsManager::PhysicsManager(MemoryLabel label)
    : GlobalGameManager(label), m_Gravity(0.0f, -9.81f, 0.0f), m_BounceThreshold(2.0f),
      m_SleepThreshold(0.005f), m_DefaultContactOffset(0.01f), m_SolverIterationCount(6),
      m_QueriesHitTriggers(true), m_EnableAdaptiveForce(false), m_RaycastTouches(kMemPhysics),
      m_RaycastResults(kMemPhysics), m_TriggerReports(kMemPhysics), m_CollisionReports(kMemPhysics),
      m_BrokenJoints(kMemPhysics), m_ColliderClasses(label), m_ActiveBodies(kMemPhysics)
{
    for (uint32_t& row : m_LayerCollisionMatrix)
        row = 0xFFFFFFFFu;
    // The kit writes this buffer before RaycastAll's callback reads it, so its contents need no
    // initial value. Its size is the largest batch of touching hits.
    m_RaycastTouches.resize_uninitialized(128);
    m_RaycastResults.reserve(128);
    // A manager can be built without a running kit. Its settings are then plain data, and the
    // collider class list stays empty.
    if (gKit.physics == nullptr)
        return;
    ApplyDefaultMaterial();
    SetMainSceneCallback(this);
    FindAllDerivedClasses(Collider::kClassID, m_ColliderClasses, true);
    m_RigidbodyClassPresent = GetClassRTTI(Rigidbody::kClassID) != nullptr;
}

// Collisions are owned by the list until DeliverReports takes them; those queued and not yet
// delivered are freed here.
PhysicsManager::~PhysicsManager()
{
    for (Collision* collision : m_CollisionReports)
        VexelDelete(collision, kMemPhysics);
}

IMPLEMENT_OBJECT_TRANSFERS(PhysicsManager)

void PhysicsManager::RegisterClass()
{
    // The parent class is registered first because the entry below names it as its base.
    if (GetClassRTTI(GlobalGameManager::kClassID) == nullptr)
        GlobalGameManager::RegisterClass();
    RegisterClassRTTI(
        kClassID, GlobalGameManager::kClassID, "PhysicsManager", (int32_t)sizeof(PhysicsManager),
        [](MemoryLabel label, ObjectCreationMode) -> Object*
        { return VexelNew<PhysicsManager>(label, label); },
        false);
}

// The kit is started and stopped through the class callbacks rather than by the constructor, so
// gKit does not depend on a manager instance.
void PhysicsManager::RegisterClassCallbacksEntry()
{
    RegisterClassCallbacks(kClassID, &PhysicsManager::RegisterClass, &PhysicsManager::StartPhysicsKit,
                           nullptr, &PhysicsManager::StopPhysicsKit);
}

void PhysicsManager::CleanupBeforeDestroy()
{
    m_ActiveBodies.clear();
    // Each call unlinks the head and moves the list on, so the loop ends with an empty list. The
    // records are not freed here; clearing their links keeps a later unlink by their owner
    // harmless.
    while (m_Interpolation != nullptr)
        UnlinkInterpolation(m_Interpolation);
    // Detaches just itself: another manager may have installed itself as the callback since, and
    // must keep receiving events.
    if (gKit.scene != nullptr && gKit.scene->getSimulationEventCallback() == this)
        gKit.scene->setSimulationEventCallback(nullptr);
    GlobalGameManager::CleanupBeforeDestroy();
}

// Pushes loaded values into the scene. A bounce threshold that is zero, negative or not finite is
// held back, and the scene keeps the one it has.
void PhysicsManager::ApplySettingsToScene()
{
    if (gKit.scene == nullptr)
        return;
    gKit.scene->setGravity(ToKit(m_Gravity));
    if (m_BounceThreshold > 0.0f && std::isfinite(m_BounceThreshold))
        gKit.scene->setBounceThresholdVelocity(m_BounceThreshold);
}

void PhysicsManager::PostLoadAwake(int32_t awakeMode)
{
    GlobalGameManager::PostLoadAwake(awakeMode);
    if (gKit.physics == nullptr)
        return;
    ApplySettingsToScene();
    // The default kit material is shared by the whole process, so a manager that is not the
    // current one must not overwrite it.
    if (GetPhysicsManagerPtr() == this)
        ApplyDefaultMaterial();
}

// Changes members alone and does not touch the scene; PostLoadAwake is what carries the values
// over. The trigger pairs are forgotten without exit messages.
void PhysicsManager::Reset()
{
    GlobalGameManager::Reset();
    if (gKit.physics == nullptr)
        return;
    m_Gravity = Vector3f(0.0f, -9.81f, 0.0f);
    m_BounceThreshold = 2.0f;
    for (uint32_t& row : m_LayerCollisionMatrix)
        row = 0xFFFFFFFFu;
    m_SolverIterationCount = 6;
    m_TriggerStayPairs.clear();
    m_EnteredTriggerPairs.clear();
}

// Rejects NaN and infinity before anything is stored, as a bad vector would spread into every
// moving body. A manager that is not the current one stores the value without touching the scene.
void PhysicsManager::SetGravity(const Vector3f& gravity)
{
    if (!IsFinite(gravity))
    {
        ErrorStringObject("Gravity must be a finite vector; the previous gravity is kept", GetInstanceID());
        return;
    }
    m_Gravity = gravity;
    if (gKit.scene != nullptr && GetPhysicsManagerPtr() == this)
        gKit.scene->setGravity(ToKit(gravity));
}

void PhysicsManager::SetDefaultContactOffset(float offset)
{
    if (gKit.physics == nullptr)
        return;
    // Written as a negated comparison so that NaN, for which every comparison is false, is
    // rejected along with zero and negative values.
    if (!(offset > 0.0f) || !std::isfinite(offset))
    {
        ErrorStringObject("The default contact offset must be greater than zero", GetInstanceID());
        return;
    }
    m_DefaultContactOffset = offset;
}

// Copies the rows by index. Given 8 rows, rows 0 to 7 are taken and row 8 onwards becomes all
// ones; rows beyond kLayerCount are dropped.
void PhysicsManager::ApplyLayerMatrix(const dynamic_array<uint32_t>& rows)
{
    // A matrix of another size is never indexed past its end: missing rows collide with everything.
    for (int32_t i = 0; i < kLayerCount; ++i)
        m_LayerCollisionMatrix[i] = (size_t)i < rows.size() ? rows[(size_t)i] : 0xFFFFFFFFu;
}

// A set bit means that the layers collide, so the result is true for a clear one. For layers 8 and
// 3, row 8 is tested against 1 << 3 = 8. Just the row of the first layer is read, so the matrix
// must be symmetric for the order of arguments not to matter.
bool PhysicsManager::LayersIgnored(int32_t layerA, int32_t layerB) const
{
    // Guards the array index and the shift. A bad layer is reported and treated as colliding.
    if (layerA < 0 || layerA > 31 || layerB < 0 || layerB > 31)
    {
        ErrorString(FormatString("layer numbers must be between 0 and %d", 31).c_str());
        return false;
    }
    return (m_LayerCollisionMatrix[layerA] & (1u << layerB)) == 0;
}

// Writes the chosen material's values into the kit's first material, so shapes that use it follow
// the change without being rebuilt. With no material chosen, friction is 0.6 and restitution 0.
void PhysicsManager::ApplyDefaultMaterial()
{
    PhysicsKit::Material* material = GetDefaultKitMaterial();
    if (material == nullptr)
        return;
    m_ResolvedDefaultMaterial = m_DefaultMaterial.Get();
    if (m_ResolvedDefaultMaterial != nullptr)
    {
        material->setDynamicFriction(m_ResolvedDefaultMaterial->GetDynamicFriction());
        material->setStaticFriction(m_ResolvedDefaultMaterial->GetStaticFriction());
        const float bounce = m_ResolvedDefaultMaterial->GetBounciness();
        // Restitution is clamped to the range 0 to 1: a bounciness of 1.5 is written as 1, and
        // -0.2 as 0.
        material->setRestitution(bounce < 0.0f ? 0.0f : (bounce > 1.0f ? 1.0f : bounce));
        material->setFrictionCombineMode(
            (PhysicsKit::CombineMode)m_ResolvedDefaultMaterial->GetFrictionCombine());
        material->setRestitutionCombineMode(
            (PhysicsKit::CombineMode)m_ResolvedDefaultMaterial->GetBounceCombine());
        return;
    }
    material->setDynamicFriction(0.6f);
    material->setStaticFriction(0.6f);
    material->setRestitution(0.0f);
}

// ---- Kit start and stop ----------------------------------------------------------------------------
void PhysicsManager::StartPhysicsKit()
{
    // "m_BounceTreshold" reaches "m_BounceThreshold" through the built-in renamed-field table.
    gKit.raycast = VexelNew<PhysXRaycast>(kMemPhysics);
    // Registered before the kit is created, so the interface is set even when the start fails
    // below.
    SetIRaycast(gKit.raycast);
    gKit.foundation =
        PhysicsKit::createFoundation(PhysicsKit::kVersion, GetNovodexAllocator(), GetErrorStream());
    if (gKit.foundation == nullptr)
    {
        VEXEL_LOG_MODE(kPhysicsLogSevere, "Couldn't load physics", 0);
        return;
    }
    PhysicsKit::TolerancesScale scale;
    scale.length = 1.0f;
    scale.mass = 1000.0f;
    scale.speed = 10.0f;
    gKit.physics = PhysicsKit::createPhysics(PhysicsKit::kVersion, *gKit.foundation, scale, false, nullptr);
    if (gKit.physics == nullptr)
    {
        VEXEL_LOG_MODE(kPhysicsLogSevere, "Couldn't load physics", 0);
        return;
    }
    // Logged but not fatal: the start goes on without the extensions.
    if (!PhysicsKit::initExtensions(*gKit.physics))
        VEXEL_LOG_MODE(kPhysicsLogSevere, "PxInitExtensions failed!", 0);
    PhysicsKit::CookingParams params(scale);
    params.targetPlatform = PhysicsKit::Platform::eARM;
    // Skin width grows with the length scale and the area epsilon with its square. At length 1
    // they are 0.025 and 0.06; at length 2 they would be 0.05 and 0.24.
    params.skinWidth = 0.025f * scale.length;
    params.areaTestEpsilon = 0.06f * scale.length * scale.length;
    params.suppressTriangleMeshRemapTable = false;
    params.buildTriangleAdjacencies = false;
    params.meshPreprocessParams = 0;
    params.meshWeldTolerance = 0.0f;
    params.meshCookingHint = 0;
    params.meshSizePerformanceTradeOff = 0.55f;
    gKit.cooking = PhysicsKit::createCooking(PhysicsKit::kVersion, *gKit.foundation, params);
    PhysicsKit::initVehicleSDK(*gKit.physics);
    CreatePhysicsScene(false);
    // CreatePhysicsScene does not make the controller manager on the first run, as there is none
    // to replace yet.
    if (gKit.scene != nullptr)
        gKit.controllers = PhysicsKit::createControllerManager(*gKit.scene);

    // Static functions, so the hooks stay valid while managers come and go.
    PlayerLoopHooks& hooks = GetPlayerLoopHooks();
    hooks.FixedPhysicsHook = &PhysicsManager::StepSimulation;
    hooks.FirstFixedStepHook = &PhysicsManager::RestoreBodyPoses;
    hooks.AfterFixedStepsHook = &PhysicsManager::InterpolateBodies;
    hooks.AfterAudioUpdateHook = &PhysicsManager::FrameUpdate;
    hooks.TimeScaleZeroHook = &PhysicsManager::PausedTime;
    EngineCallbackRegistry::Get().m_SceneUnloaded.Register(&PhysicsManager::RecreateSceneIfEmpty);
}

// Takes the kit down in reverse: first the ways in from the engine, then the objects that depend
// on the scene, the scene, and last physics and foundation. It also copes with a start that failed
// halfway.
void PhysicsManager::StopPhysicsKit()
{
    // Unregisters the interface before the object is deleted, and just if it is still this one; a
    // replacement set by other code stays in place.
    if (GetIRaycast() == gKit.raycast)
        SetIRaycast(nullptr);
    VexelDelete(gKit.raycast, kMemPhysics);
    gKit.raycast = nullptr;
    PlayerLoopHooks& hooks = GetPlayerLoopHooks();
    // The first hook stands for all five: if it is no longer ours, the set is taken to belong to
    // someone else and is left alone.
    if (hooks.FixedPhysicsHook == &PhysicsManager::StepSimulation)
    {
        hooks.FixedPhysicsHook = nullptr;
        hooks.FirstFixedStepHook = nullptr;
        hooks.AfterFixedStepsHook = nullptr;
        hooks.AfterAudioUpdateHook = nullptr;
        hooks.TimeScaleZeroHook = nullptr;
    }
    EngineCallbackRegistry::Get().m_SceneUnloaded.Unregister(&PhysicsManager::RecreateSceneIfEmpty);
    // Without physics there can be at most a foundation to release, since the start returned
    // before creating more.
    if (gKit.physics == nullptr)
    {
        if (gKit.foundation != nullptr)
            gKit.foundation->release();
        gKit = PhysicsKitObjects();
        return;
    }
    if (gKit.controllers != nullptr)
        gKit.controllers->release();
    gKit.controllers = nullptr;
    GetControllerHitReport().ReleaseStorage();
    dynamic_array<Object*> materials(kMemTempAlloc);
    CollectPhysicMaterials(materials);
    // The engine's material objects may outlive the kit, so they must let go of their kit
    // materials while physics still exists.
    for (Object* material : materials)
        static_cast<PhysicMaterial*>(material)->ReleaseKitMaterial();
    SetMainSceneCallback(nullptr);
    ReleasePhysicsScene();
    if (gKit.cooking != nullptr)
        gKit.cooking->release();
    PhysicsKit::closeExtensions();
    PhysicsKit::closeVehicleSDK();
    gKit.physics->release();
    gKit.foundation->release();
    gKit = PhysicsKitObjects();
}

// Runs when a scene has been unloaded and starts over with a fresh physics scene if no rigid
// actors remain. Trigger pairs are forgotten in either case, with no exit messages.
void PhysicsManager::RecreateSceneIfEmpty()
{
    if (gKit.physics == nullptr)
        return;
    PhysicsManager* manager = GetPhysicsManagerPtr();
    if (manager != nullptr)
    {
        manager->m_TriggerStayPairs.clear();
        manager->m_EnteredTriggerPairs.clear();
    }
    if (gKit.scene == nullptr)
        return;
    // Waits for any running step, so the actor count below is taken from a scene at rest.
    gKit.scene->fetchResults(true);
    if (gKit.scene->getNbActors(PhysicsKit::ActorTypeSelectionFlag::eRIGID_DYNAMIC |
                                PhysicsKit::ActorTypeSelectionFlag::eRIGID_STATIC) != 0)
        return;
    dynamic_array<Object*> materials(kMemTempAlloc);
    CollectPhysicMaterials(materials);
    for (Object* material : materials)
        static_cast<PhysicMaterial*>(material)->ReleaseKitMaterial();
    SetMainSceneCallback(nullptr);
    ReleasePhysicsScene();
    // This is where the adaptive force setting takes effect, since the kit start passes false.
    // Changing the setting does nothing to a scene that already exists.
    CreatePhysicsScene(manager != nullptr && manager->m_EnableAdaptiveForce);
    SetMainSceneCallback(manager);
    // Run after the new scene is in place, and on the same list as above, so that each material
    // released earlier is awakened again.
    for (Object* material : materials)
        material->PostLoadAwake(0);
    // CreatePhysicsScene has put fixed gravity and material values in place, so the manager's own
    // settings must be applied again last.
    if (manager != nullptr)
        manager->PostLoadAwake(0);
}

// ---- Ray casts -------------------------------------------------------------------------------------
bool PhysicsManager::Raycast(const Ray& ray, float maxDistance, RaycastHit& hit, int32_t layerMask,
                             int32_t triggerMode)
{
    if (gKit.scene == nullptr)
        return false;
    // The kit gets its largest float in place of infinity, so callers may pass INFINITY for an
    // unlimited ray.
    if (maxDistance == INFINITY)
        maxDistance = PhysicsKit::kMaxFloat;
    CastFilter filter(nullptr, true, layerMask, triggerMode);
    PhysicsKit::RaycastBuffer buffer;
    const PhysicsKit::QueryFilterData filterData(PhysicsKit::FilterData(), kSceneQueryFlags);
    gKit.scene->raycast(ToKit(ray.m_Origin), ToKit(ray.m_Direction), maxDistance, buffer, kRaycastHitFlags,
                        filterData, &filter, nullptr);
    if (!buffer.hasBlock)
        return false;
    ConvertRaycastHit(buffer.block, hit);
    // ConvertRaycastHit leaves the barycentric coordinates to its callers.
    hit.barycentric = Vector2f(buffer.block.u, buffer.block.v);
    return true;
}

// Collects hits with a non-blocking filter, so none ends the ray and they arrive in batches
// through the callback. A batch holds at most 128, so 300 hits need at least three. Nothing here
// sorts them. The returned reference is to a member that the next call clears, so copy what must
// be kept.
const dynamic_array<RaycastHit>& PhysicsManager::RaycastAll(const Ray& ray, float maxDistance,
                                                            int32_t layerMask, int32_t triggerMode)
{
    m_RaycastResults.clear();
    if (gKit.scene == nullptr)
        return m_RaycastResults;
    if (maxDistance == INFINITY)
        maxDistance = PhysicsKit::kMaxFloat;
    CastFilter filter(nullptr, false, layerMask, triggerMode);
    ::RaycastCallback callback(m_RaycastTouches.data(), (uint32_t)m_RaycastTouches.size(), m_RaycastResults);
    const PhysicsKit::QueryFilterData filterData(PhysicsKit::FilterData(), kSceneQueryFlags);
    gKit.scene->raycast(ToKit(ray.m_Origin), ToKit(ray.m_Direction), maxDistance, callback, kRaycastHitFlags,
                        filterData, &filter, nullptr);
    return m_RaycastResults;
}

// ---- The step --------------------------------------------------------------------------------------
void PhysicsManager::AddActiveBody(Rigidbody* body)
{
    if (std::find(m_ActiveBodies.begin(), m_ActiveBodies.end(), body) == m_ActiveBodies.end())
        m_ActiveBodies.push_back(body);
}

// A body that is not listed is ignored. A body must be removed before it is freed, as the step
// dereferences every entry.
void PhysicsManager::RemoveActiveBody(Rigidbody* body)
{
    auto it = std::find(m_ActiveBodies.begin(), m_ActiveBodies.end(), body);
    if (it != m_ActiveBodies.end())
        m_ActiveBodies.erase(it);
}

// Inserts at the head in constant time. The record must not be linked already, as its old links
// are overwritten. The list does not own the record, which has to be unlinked before it goes away.
void PhysicsManager::LinkInterpolation(InterpolationRecord* record)
{
    record->previous = nullptr;
    record->next = m_Interpolation;
    if (m_Interpolation != nullptr)
        m_Interpolation->previous = record;
    m_Interpolation = record;
}

// A record without a predecessor is either the head or not linked. The comparison with the head
// tells these apart, so unlinking twice does nothing.
void PhysicsManager::UnlinkInterpolation(InterpolationRecord* record)
{
    if (record->previous != nullptr)
        record->previous->next = record->next;
    else if (m_Interpolation == record)
        m_Interpolation = record->next;
    if (record->next != nullptr)
        record->next->previous = record->previous;
    record->next = record->previous = nullptr;
}

// Hook for the fixed step: it does nothing until kit, manager and time manager all exist.
void PhysicsManager::StepSimulation()
{
    PhysicsManager* manager = GetPhysicsManagerPtr();
    TimeManager* time = GetTimeManagerPtr();
    if (gKit.physics == nullptr || manager == nullptr || time == nullptr)
        return;
    manager->StepSimulationNow(time->GetFixedDeltaTime());
}

// One fixed step. The order matters: old poses are read before the simulation overwrites them,
// transforms are written before messages go out, and handlers thus see the objects where the
// simulation left them.
void PhysicsManager::StepSimulationNow(float dt)
{
    if (gKit.physics == nullptr || gKit.scene == nullptr)
        return;
    for (InterpolationRecord* record = m_Interpolation; record != nullptr; record = record->next)
    {
        // A teleport suppresses interpolation just until the next step, which gives the record a
        // fresh pair of poses.
        record->teleported = 0;
        // Mode 1 blends from the previous pose to the new one, so it needs the pose from before
        // this step. Mode 2 works from velocity and needs none.
        if (record->body->GetInterpolation() == 1 && record->body->GetActor() != nullptr)
        {
            const PhysicsKit::Transform pose = record->body->GetActor()->getGlobalPose();
            record->previousPosition = FromKit(pose.p);
            record->previousRotation = FromKit(pose.q);
        }
    }
    SimulateAndWait(*gKit.scene, GetMainSceneCompletionTask(), dt);

    // Colliders must not react to transforms that merely follow the simulation, as their poses
    // came from it. Turned on again before DeliverReports, so moves made by those handlers do
    // reach the colliders.
    SetColliderTransformMessages(false);
    // The bodies may be destroyed by what the messages run: walk a copy.
    dynamic_array<Rigidbody*> bodies(kMemTempAlloc);
    bodies.assign(m_ActiveBodies.begin(), m_ActiveBodies.end());
    for (Rigidbody* body : bodies)
    {
        PhysicsKit::RigidDynamic* actor = body->GetActor();
        // A sleeping actor has not moved, so its transform already matches.
        if (actor == nullptr || actor->isSleeping())
            continue;
        // Comes before the pose is read, so whatever it corrects on the actor reaches the
        // transform in the same step.
        if (body->GetConstraints() != 0)
            body->ApplyConstraints();
        if ((body->GetStatusBits() & 1) != 0)
            continue;
        GameObject* go = body->GetGameObject();
        Transform* transform = go != nullptr ? go->GetTransform() : nullptr;
        if (transform == nullptr)
            continue;
        const PhysicsKit::Transform pose = actor->getGlobalPose();
        transform->SetWorldPositionAndRotation(FromKit(pose.p), FromKit(pose.q));
        // The mask test spares the velocity read and the send for objects that have no handler.
        if ((go->GetSupportedMessageMask() & (1 << 5)) != 0)
        {
            Vector3f velocity = FromKit(actor->getLinearVelocity());
            go->SendMessage(kOnDidVelocityChange, &velocity, kMessageParameterVector3);
        }
    }
    SetColliderTransformMessages(true);
    DeliverReports();
}

// Called by the kit during the step, so it just records; the messages wait for DeliverReports,
// when handlers may change the scene.
void PhysicsManager::onTrigger(PhysicsKit::TriggerPair* pairs, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        const PhysicsKit::TriggerPair& pair = pairs[i];
        // A removed shape may no longer be valid, so it serves as a map key and is not
        // dereferenced. The pair is forgotten and no exit message is sent.
        if ((pair.flags & (PhysicsKit::TriggerPairFlag::eREMOVED_SHAPE_TRIGGER |
                           PhysicsKit::TriggerPairFlag::eREMOVED_SHAPE_OTHER)) != 0)
        {
            const ShapePair key(pair.triggerShape, pair.otherShape);
            m_TriggerStayPairs.erase(key);
            m_EnteredTriggerPairs.erase(key);
            continue;
        }
        m_TriggerReports.push_back(
            TriggerRecord{pair.status, ColliderOf(pair.triggerShape), ColliderOf(pair.otherShape)});
    }
}

// Turns each contact pair into a heap-allocated Collision, because the kit's contact data is not
// kept beyond the callback. Ownership goes to m_CollisionReports.
void PhysicsManager::onContact(const PhysicsKit::ContactPairHeader& header,
                               const PhysicsKit::ContactPair* pairs, uint32_t count)
{
    // The code below dereferences both actors, so a report with a removed one is dropped whole; a
    // removed shape costs just its own pair.
    if ((header.flags & (PhysicsKit::ContactPairHeaderFlag::eREMOVED_ACTOR_0 |
                         PhysicsKit::ContactPairHeaderFlag::eREMOVED_ACTOR_1)) != 0)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        const PhysicsKit::ContactPair& pair = pairs[i];
        if ((pair.flags & (PhysicsKit::ContactPairFlag::eREMOVED_SHAPE_0 |
                           PhysicsKit::ContactPairFlag::eREMOVED_SHAPE_1)) != 0)
            continue;
        Collision* collision = VexelNew<Collision>(kMemPhysics);
        collision->contacts = dynamic_array<ContactPointNode>(kMemPhysics);
        collision->events = (int32_t)pair.events;
        // A null body is expected for an actor without a rigidbody; DeliverReports then addresses
        // the collider instead.
        collision->bodies[0] = static_cast<Rigidbody*>(header.actors[0]->userData);
        collision->bodies[1] = static_cast<Rigidbody*>(header.actors[1]->userData);
        collision->colliders[0] = ColliderOf(pair.shapes[0]);
        collision->colliders[1] = ColliderOf(pair.shapes[1]);
        for (uint32_t p = 0; p < pair.contactCount; ++p)
        {
            const PhysicsKit::ContactPairPoint& point = pair.contactPoints[p];
            collision->contacts.push_back(ContactPointNode{collision->colliders[0], collision->colliders[1],
                                                           FromKit(point.position), FromKit(point.normal)});
            // Sums over the contact points: impulses of (0, 2, 0) and (0, 3, 0) give (0, 5, 0) for
            // the pair.
            collision->impulse += FromKit(point.impulse);
        }
        Vector3f velocity0, velocity1;
        if (PhysicsKit::RigidDynamic* a = header.actors[0]->isRigidDynamic())
            velocity0 = FromKit(a->getLinearVelocity());
        if (PhysicsKit::RigidDynamic* b = header.actors[1]->isRigidDynamic())
            velocity1 = FromKit(b->getLinearVelocity());
        // Velocity of the first actor as seen from the second: (3, 0, 0) against (-1, 0, 0) gives
        // (4, 0, 0). An actor that is not dynamic has no velocity to read and contributes the
        // default vector.
        collision->relativeVelocity = velocity0 - velocity1;
        m_CollisionReports.push_back(collision);
    }
}

void PhysicsManager::onConstraintBreak(PhysicsKit::ConstraintInfo* constraints, uint32_t count)
{
    // No joint components exist in this engine; a report would name one by its instance ID.
    for (uint32_t i = 0; i < count; ++i)
    {
        const int32_t id = (int32_t)(intptr_t)constraints[i].externalReference;
        if (id != 0 && Object::IDToPointer(id) != nullptr)
            m_BrokenJoints.push_back(id);
    }
}

// Tells each side about the other, on the collider's own object and on its body's object. Say a is
// on object 10 with no body, and b is on object 21 under a body on object 20: 10 and 20 are told,
// and 21 as well if b is a trigger. Everything needed is read before the first send.
void PhysicsManager::SendTriggerMessage(Collider* a, Collider* b, const MessageIdentifier& message)
{
    // Instance IDs across the sends: a handler may destroy either collider.
    const int32_t idA = a->GetInstanceID(), idB = b->GetInstanceID();
    auto live = [](int32_t id) { return static_cast<Collider*>(Object::IDToPointer(id)); };
    GameObject* bodyA = BodyGameObject(a);
    GameObject* bodyB = BodyGameObject(b);
    GameObject* goA = a->GetGameObject();
    GameObject* goB = b->GetGameObject();
    const int32_t bodyAID = bodyA != nullptr ? bodyA->GetInstanceID() : 0;
    const int32_t bodyBID = bodyB != nullptr ? bodyB->GetInstanceID() : 0;
    const int32_t goAID = goA != nullptr ? goA->GetInstanceID() : 0;
    const int32_t goBID = goB != nullptr ? goB->GetInstanceID() : 0;
    const bool bIsTrigger = b->GetIsTrigger();
    auto send = [&](int32_t goID, int32_t parameterID)
    {
        // Looked up anew for each send, so an object or collider destroyed by an earlier handler
        // ends the matter quietly.
        GameObject* go = static_cast<GameObject*>(Object::IDToPointer(goID));
        Collider* parameter = live(parameterID);
        if (go == nullptr || parameter == nullptr)
            return;
        go->SendMessage(message, static_cast<Object*>(parameter), ClassID::Collider);
    };
    send(goAID, idB);
    send(bodyBID, idA);
    // The ID comparison prevents a second message when collider and body share one object, as they
    // do for a collider without a body.
    if (bodyBID != goBID && bIsTrigger)
        send(goBID, idA);
    if (bodyAID != goAID)
        send(bodyAID, idB);
}

// Sends what the step recorded: trigger enter and exit in recorded order, then stay, then
// collisions, then broken joints. A pair that entered in this step therefore also gets its first
// stay message here.
void PhysicsManager::DeliverReports()
{
    // Holds for the whole delivery and is lifted on the last line, so an early return added in
    // between would leave it in force.
    SetDestroyImmediateForbidden(true);
    for (size_t i = 0; i < m_TriggerReports.size(); ++i)
    {
        // A copy and an index instead of a reference or iterator, so the loop is not upset if the
        // list grows during a message.
        const TriggerRecord record = m_TriggerReports[i];
        // A collider destroyed by an earlier message is no longer in the instance map.
        if (record.trigger == nullptr || record.other == nullptr)
            continue;
        if (record.trigger->GetShape() == nullptr || record.other->GetShape() == nullptr)
            continue;
        const ShapePair key(record.trigger->GetShape(), record.other->GetShape());
        if (record.status == PhysicsKit::PairFlag::eNOTIFY_TOUCH_LOST)
        {
            // A pair may be in both maps after PromoteTriggerPairsToStay, so both are cleared, and
            // before the message, so handlers no longer find it there.
            m_TriggerStayPairs.erase(key);
            m_EnteredTriggerPairs.erase(key);
            SendTriggerMessage(record.trigger, record.other, kOnTriggerExit);
        }
        else if (record.status == PhysicsKit::PairFlag::eNOTIFY_TOUCH_FOUND)
        {
            // The pair goes into the stay map if the object of either side handles the stay
            // message, else into the entered map. That keeps the loop below to pairs with a
            // possible receiver.
            const bool stay = (BodyGameObject(record.trigger)->GetSupportedMessageMask() & (1 << 9)) != 0 ||
                              (BodyGameObject(record.other)->GetSupportedMessageMask() & (1 << 9)) != 0;
            (stay ? m_TriggerStayPairs : m_EnteredTriggerPairs)[key] =
                TriggerPairValue{true, record.trigger, record.other};
            SendTriggerMessage(record.trigger, record.other, kOnTriggerEnter);
        }
    }
    m_TriggerReports.clear();

    for (auto it = m_TriggerStayPairs.begin(); it != m_TriggerStayPairs.end();)
    {
        it->second.flag = false;
        Collider* trigger = it->second.trigger;
        Collider* other = it->second.other;
        // The key holds the shapes from the time of entry. If a collider has lost its shape or got
        // a new one since, the entry is stale and is dropped without a message.
        if (trigger->GetShape() == nullptr || other->GetShape() == nullptr ||
            trigger->GetShape() != it->first.first || other->GetShape() != it->first.second)
        {
            it = m_TriggerStayPairs.erase(it);
            continue;
        }
        const ShapePair key = it->first;
        SendTriggerMessage(trigger, other, kOnTriggerStay);
        // A message may have changed the map: continue after the pair's key.
        it = m_TriggerStayPairs.upper_bound(key);
    }

    dynamic_array<Collision*> collisions(kMemTempAlloc);
    // Takes the collisions over, leaving the member empty, so the manager's destructor cannot free
    // them a second time.
    collisions.swap(m_CollisionReports);
    // Both arrays are indexed together: bit 4 is enter, 16 exit and 8 stay. Events of 20 = 16 + 4
    // send enter and then exit.
    const MessageIdentifier* messages[3] = {&kOnCollisionEnter, &kOnCollisionExit, &kOnCollisionStay};
    const int32_t bits[3] = {4, 16, 8};
    for (Collision* collision : collisions)
    {
        // IDs are taken before the first send, since the pointers may dangle once a handler has
        // destroyed something.
        const int32_t ids[4] = {
            collision->bodies[0] != nullptr ? collision->bodies[0]->GetInstanceID() : 0,
            collision->bodies[1] != nullptr ? collision->bodies[1]->GetInstanceID() : 0,
            collision->colliders[0] != nullptr ? collision->colliders[0]->GetInstanceID() : 0,
            collision->colliders[1] != nullptr ? collision->colliders[1]->GetInstanceID() : 0};
        for (int32_t m = 0; m < 3; ++m)
        {
            if ((collision->events & bits[m]) == 0)
                continue;
            for (int32_t side = 0; side < 2; ++side)
            {
                // Both sides receive the same Collision, and this field tells the receiver which
                // side it is. It has to be set before each send.
                collision->swapped = (uint8_t)side;
                // The body is addressed where there is one, else the collider. With IDs {0, 7, 12,
                // 15}, side 0 goes to collider 12 and side 1 to body 7.
                const int32_t receiverID = ids[side] != 0 ? ids[side] : ids[2 + side];
                Component* receiver = static_cast<Component*>(Object::IDToPointer(receiverID));
                MessageData data;
                data.SetData(collision, kMessageParameterCollision);
                SendToComponent(receiver, *messages[m], data);
            }
        }
    }
    // Freed after the last collision message, as the message data carries a plain pointer to the
    // Collision.
    for (Collision* collision : collisions)
        VexelDelete(collision, kMemPhysics);
    collisions.clear();

    for (int32_t id : m_BrokenJoints)
    {
        Component* joint = static_cast<Component*>(Object::IDToPointer(id));
        if (joint == nullptr || joint->GetGameObject() == nullptr ||
            !joint->GetGameObject()->IsActiveInHierarchy())
            continue;
        joint->GetGameObject()->SendMessage(kOnJointBreak, 0.0f, kMessageParameterFloat);
    }
    m_BrokenJoints.clear();
    SetDestroyImmediateForbidden(false);
}

// Serves a collider whose pairs entered before anyone needed stay messages. The pairs are copied,
// so they remain in the entered map too; promoting again overwrites the same entries.
void PhysicsManager::PromoteTriggerPairsToStay(Collider* collider)
{
    for (const auto& entry : m_EnteredTriggerPairs)
    {
        const TriggerPairValue& value = entry.second;
        if (value.trigger != nullptr && value.other != nullptr &&
            (value.trigger == collider || value.other == collider))
            m_TriggerStayPairs[entry.first] = TriggerPairValue{true, value.trigger, value.other};
    }
}

void PhysicsManager::RemoveTriggerPairsOf(Collider* collider)
{
    // Both maps: a destroyed collider left in the stay map would be read after it is freed.
    for (TriggerPairMap* map : {&m_EnteredTriggerPairs, &m_TriggerStayPairs})
    {
        for (auto it = map->begin(); it != map->end();)
        {
            if (it->second.trigger == collider || it->second.other == collider)
                it = map->erase(it);
            else
                ++it;
        }
    }
}

// Switches the transform-changed message for all the collider classes gathered at construction,
// not for single objects. Without a registry just the flag is updated.
void PhysicsManager::SetColliderTransformMessages(bool on)
{
    MessageHandlerRegistry* registry = GetMessageHandlerRegistry();
    if (registry != nullptr && kOnTransformChanged.m_MessageID >= 0)
    {
        for (int32_t classID : m_ColliderClasses)
            registry->SetSupported(kOnTransformChanged.m_MessageID, classID, on);
    }
    m_ColliderTransformMessages = on;
}

// Replaces display poses from InterpolateBodies with the simulated ones, so that fixed-step code
// starts from true positions. Sent without messages, because the actors already hold these poses.
void PhysicsManager::RestoreBodyPoses()
{
    PhysicsManager* manager = GetPhysicsManagerPtr();
    if (manager == nullptr)
        return;
    for (InterpolationRecord* record = manager->m_Interpolation; record != nullptr; record = record->next)
    {
        PhysicsKit::RigidDynamic* actor = record->body->GetActor();
        Transform* transform = record->body->GetGameObject() != nullptr
                                   ? record->body->GetGameObject()->GetTransform()
                                   : nullptr;
        if (actor == nullptr || actor->isSleeping() || transform == nullptr)
            continue;
        const PhysicsKit::Transform pose = actor->getGlobalPose();
        transform->SetWorldPositionAndRotationNoMessage(FromKit(pose.p), FromKit(pose.q));
    }
}

// Writes display poses between fixed steps. Mode 1 blends the last two simulated poses and so
// trails the simulation; mode 2 carries the latest pose forward by its velocity. The actors are
// not changed.
void PhysicsManager::InterpolateBodies()
{
    PhysicsManager* manager = GetPhysicsManagerPtr();
    TimeManager* time = GetTimeManagerPtr();
    if (manager == nullptr || time == nullptr || !manager->m_RigidbodyClassPresent)
        return;
    MessageHandlerRegistry* registry = GetMessageHandlerRegistry();
    const bool handlesTransform =
        registry != nullptr && registry->IsSupported(kOnTransformChanged.m_MessageID, Rigidbody::kClassID);
    // Keeps Rigidbody from being told of poses that are for display. Turned on again at the end,
    // and just if it was on before, so nothing may return in between.
    if (handlesTransform)
        registry->SetSupported(kOnTransformChanged.m_MessageID, Rigidbody::kClassID, false);
    const float fixedDelta = time->GetFixedDeltaTime();
    const float lead = (float)(time->GetCurTime() - time->GetFixedTime());
    // With a fixed delta of 0.02 and a current time 0.01 past the last fixed time, the fraction is
    // 0.5. It is clamped to 0 to 1, and a zero delta gives 1, the newest pose.
    float fraction = fixedDelta > 0.0f ? lead / fixedDelta : 1.0f;
    fraction = fraction < 0.0f ? 0.0f : (fraction > 1.0f ? 1.0f : fraction);
    for (InterpolationRecord* record = manager->m_Interpolation; record != nullptr; record = record->next)
    {
        PhysicsKit::RigidDynamic* actor = record->body->GetActor();
        Transform* transform = record->body->GetGameObject() != nullptr
                                   ? record->body->GetGameObject()->GetTransform()
                                   : nullptr;
        if (record->teleported != 0 || actor == nullptr || actor->isSleeping() || transform == nullptr)
            continue;
        const PhysicsKit::Transform pose = actor->getGlobalPose();
        Vector3f position = FromKit(pose.p);
        Quaternionf rotation = FromKit(pose.q);
        if (record->body->GetInterpolation() == 2)
        {
            const Vector3f angular = FromKit(actor->getAngularVelocity());
            position = position + lead * FromKit(actor->getLinearVelocity());
            const float length = Magnitude(angular);
            // Below this speed the axis would come from dividing by nearly zero, so the rotation
            // is left as simulated.
            if (length > 1e-5f)
            {
                const Vector3f axis = angular / length;
                // A quaternion is built from half the angle: 2 radians a second over 0.01 seconds
                // is a turn of 0.02, so half is 0.01. Multiplying from the left applies the turn
                // in world axes, in which the velocity is given.
                const float half = 0.5f * lead * length;
                const Quaternionf turn(axis.x * std::sin(half), axis.y * std::sin(half),
                                       axis.z * std::sin(half), std::cos(half));
                if (Magnitude(turn) >= 1e-5f)
                    rotation = turn * rotation;
            }
        }
        else if (record->body->GetInterpolation() == 1)
        {
            // At fraction 0.25 the result is a quarter of the way from the previous to the current
            // position; rotation follows by slerp.
            position = fraction * position + (1.0f - fraction) * record->previousPosition;
            rotation = QuaternionSlerp(record->previousRotation, rotation, fraction);
        }
        transform->SetWorldPositionAndRotation(position, rotation);
    }
    if (handlesTransform)
        registry->SetSupported(kOnTransformChanged.m_MessageID, Rigidbody::kClassID, true);
}

// Skins the meshes and then steps the cloth scene with the frame's delta rather than the fixed
// one. Without a cloth scene it does nothing, skinning included.
void PhysicsManager::FrameUpdate()
{
    if (gKit.clothScene == nullptr)
        return;
    // The renderers that carry a cloth are skinned first and hand their vertices to it; the pass
    // finishes inside this call, so nothing is left for a later finishing step.
    UpdateSkinnedMeshes(0, nullptr);
    // Counted after skinning, so cloth added or removed by that pass is taken into account. An
    // empty scene is released, and GetOrCreateClothScene makes a new one when needed.
    if (gKit.clothScene->getNbActors(PhysicsKit::ActorTypeSelectionFlag::eCLOTH) == 0)
    {
        gKit.clothScene->release();
        gKit.clothScene = nullptr;
        return;
    }
    TimeManager* time = GetTimeManagerPtr();
    StepClothScene(*gKit.clothScene, time != nullptr ? time->GetDeltaTime() : 0.0f);
}

void PhysicsManager::PausedTime()
{
    GetPhysicsManagerPtr();
}
