#pragma once
// The physics manager (class 55, manager-context slot 9): the global physics settings, the kit's
// process-wide objects (foundation, physics, cooking, the main and cloth scenes), the pair filter,
// the fixed step with its contact and trigger reports, and the scene ray casts.
#include <cstdint>
#include <map>
#include <utility>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Geometry/Ray.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/Core/Misc/ModuleInterfaces.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Objects/Messages/MessageIdentifier.h"
#include "Runtime/Objects/Misc/CollisionSupport.h"
#include "Runtime/Physics/PhysicMaterial.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"

class Collider;
class Rigidbody;
struct InterpolationRecord;

class PhysicsManager : public GlobalGameManager, public PhysicsKit::SimulationEventCallback
{
public:
    static constexpr int32_t kClassID = ClassID::PhysicsManager;
    static constexpr int16_t kSerializedVersion = 2;
    static constexpr int32_t kLayerCount = 32;

    explicit PhysicsManager(MemoryLabel label);
    ~PhysicsManager() override;
    int32_t GetClassID() const override { return kClassID; }
    void CleanupBeforeDestroy() override;
    void PostLoadAwake(int32_t awakeMode) override;
    void Reset() override;

    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    static void RegisterClass();
    static void RegisterClassCallbacksEntry();
    // The kit's start and stop: once per process, from the class's init and clean-up.
    static void StartPhysicsKit();
    static void StopPhysicsKit();
    // Runs after the objects of an unloaded scene are gone.
    static void RecreateSceneIfEmpty();

    const Vector3f& GetGravity() const { return m_Gravity; }
    // A non-finite gravity is refused with an error.
    void SetGravity(const Vector3f& gravity);
    float GetBounceThreshold() const { return m_BounceThreshold; }
    float GetSleepThreshold() const { return m_SleepThreshold; }
    float GetDefaultContactOffset() const { return m_DefaultContactOffset; }
    void SetDefaultContactOffset(float offset);
    int32_t GetSolverIterationCount() const { return m_SolverIterationCount; }
    bool GetQueriesHitTriggers() const { return m_QueriesHitTriggers; }
    void SetQueriesHitTriggers(bool value) { m_QueriesHitTriggers = value; }
    bool GetEnableAdaptiveForce() const { return m_EnableAdaptiveForce; }
    uint32_t GetLayerCollisionRow(int32_t layer) const { return m_LayerCollisionMatrix[layer & 31]; }
    void SetLayerCollisionRow(int32_t layer, uint32_t row) { m_LayerCollisionMatrix[layer & 31] = row; }
    PPtr<PhysicMaterial> GetDefaultMaterialReference() const { return m_DefaultMaterial; }

    // True when the two layers do not collide; layers outside 0-31 log an error and collide.
    bool LayersIgnored(int32_t layerA, int32_t layerB) const;
    void ApplyDefaultMaterial();

    bool Raycast(const Ray& ray, float maxDistance, RaycastHit& hit, int32_t layerMask, int32_t triggerMode);
    const dynamic_array<RaycastHit>& RaycastAll(const Ray& ray, float maxDistance, int32_t layerMask,
                                                int32_t triggerMode);

    // The step and its reports.
    static void StepSimulation();
    void StepSimulationNow(float dt);
    static void RestoreBodyPoses();
    static void InterpolateBodies();
    static void FrameUpdate();
    static void PausedTime();
    void PromoteTriggerPairsToStay(Collider* collider);
    void RemoveTriggerPairsOf(Collider* collider);
    void SetColliderTransformMessages(bool on);
    size_t GetTriggerStayPairCount() const { return m_TriggerStayPairs.size(); }
    size_t GetEnteredTriggerPairCount() const { return m_EnteredTriggerPairs.size(); }

    // The rigid bodies the step writes back, and those that interpolate.
    void AddActiveBody(Rigidbody* body);
    void RemoveActiveBody(Rigidbody* body);
    void LinkInterpolation(InterpolationRecord* record);
    void UnlinkInterpolation(InterpolationRecord* record);

    // Kit event callback.
    void onConstraintBreak(PhysicsKit::ConstraintInfo* constraints, uint32_t count) override;
    void onWake(PhysicsKit::Actor**, uint32_t) override {}
    void onSleep(PhysicsKit::Actor**, uint32_t) override {}
    void onContact(const PhysicsKit::ContactPairHeader& header, const PhysicsKit::ContactPair* pairs,
                   uint32_t count) override;
    void onTrigger(PhysicsKit::TriggerPair* pairs, uint32_t count) override;

private:
    struct TriggerRecord
    {
        uint32_t status;
        Collider* trigger;
        Collider* other;
    };
    struct TriggerPairValue
    {
        bool flag;
        Collider* trigger;
        Collider* other;
    };
    typedef std::pair<const PhysicsKit::Shape*, const PhysicsKit::Shape*> ShapePair;
    typedef std::map<ShapePair, TriggerPairValue> TriggerPairMap;

    void DeliverReports();
    void SendTriggerMessage(Collider* trigger, Collider* other, const MessageIdentifier& message);
    void ApplyLayerMatrix(const dynamic_array<uint32_t>& rows);
    void ApplySettingsToScene();

    Vector3f m_Gravity;
    PPtr<PhysicMaterial> m_DefaultMaterial;
    float m_BounceThreshold;
    float m_SleepThreshold;
    float m_DefaultContactOffset;
    int32_t m_SolverIterationCount;
    bool m_QueriesHitTriggers;
    bool m_EnableAdaptiveForce;
    uint32_t m_LayerCollisionMatrix[kLayerCount];

    PhysicMaterial* m_ResolvedDefaultMaterial = nullptr;
    dynamic_array<PhysicsKit::RaycastHit> m_RaycastTouches;
    dynamic_array<RaycastHit> m_RaycastResults;

    bool m_ColliderTransformMessages = true;
    dynamic_array<TriggerRecord> m_TriggerReports;
    dynamic_array<Collision*> m_CollisionReports;
    dynamic_array<int32_t> m_BrokenJoints;
    dynamic_array<int32_t> m_ColliderClasses;
    dynamic_array<Rigidbody*> m_ActiveBodies;
    InterpolationRecord* m_Interpolation = nullptr;
    TriggerPairMap m_TriggerStayPairs;
    TriggerPairMap m_EnteredTriggerPairs;
    bool m_RigidbodyClassPresent = false;

    friend class Collider;
};

bool HasPhysicsManager();
PhysicsManager& GetPhysicsManager();
PhysicsManager* GetPhysicsManagerPtr();

// The process-wide kit objects; null while the kit is down.
PhysicsKit::Physics* GetPhysicsSDK();
PhysicsKit::Scene* GetPhysicsScene();
PhysicsKit::Cooking* GetCooking();
PhysicsKit::Scene* GetOrCreateClothScene();
PhysicsKit::Scene* GetClothScene();
// The character-controller manager of the main scene; no engine component moves controllers, the
// test player's scripts do.
PhysicsKit::ControllerManager* GetControllerManager();
// The kit's first material, every collider's without a material of its own.
PhysicsKit::Material* GetDefaultKitMaterial();

// True when both filter data name colliders and the first ignores the second.
bool PairIgnored(const PhysicsKit::FilterData& a, const PhysicsKit::FilterData& b);
// The engine's pair filter: layers, ignored pairs, triggers and continuous detection.
PhysicsKit::FilterFlags SimulationFilterShader(PhysicsKit::FilterObjectAttributes attributes0,
                                               PhysicsKit::FilterData filterData0,
                                               PhysicsKit::FilterObjectAttributes attributes1,
                                               PhysicsKit::FilterData filterData1,
                                               PhysicsKit::PairFlags& pairFlags, const void* constantBlock,
                                               uint32_t constantBlockSize);

template <class TransferFunction> void PhysicsManager::Transfer(TransferFunction& transfer)
{
    GlobalGameManager::Transfer(transfer);
    transfer.SetVersion(kSerializedVersion);
    const bool kitUp = GetPhysicsSDK() != nullptr;
    Vector3f gravity = m_Gravity;
    transfer.Transfer(gravity, "m_Gravity", 0x200800);
    transfer.Transfer(m_DefaultMaterial, "m_DefaultMaterial", 2048);
    transfer.Transfer(m_BounceThreshold, "m_BounceThreshold", 2048);
    float sleepThreshold = m_SleepThreshold;
    transfer.Transfer(sleepThreshold, "m_SleepThreshold");
    float contactOffset = m_DefaultContactOffset;
    transfer.Transfer(contactOffset, "m_DefaultContactOffset");
    int32_t iterations = m_SolverIterationCount;
    transfer.Transfer(iterations, "m_SolverIterationCount");
    if constexpr (TransferFunction::IsReading())
    {
        if (transfer.IsStoredVersion(1))
            transfer.Transfer(m_QueriesHitTriggers, "m_RaycastsHitTriggers");
        else
            transfer.Transfer(m_QueriesHitTriggers, "m_QueriesHitTriggers");
    }
    else
        transfer.Transfer(m_QueriesHitTriggers, "m_QueriesHitTriggers");
    transfer.Transfer(m_EnableAdaptiveForce, "m_EnableAdaptiveForce");
    transfer.Align();
    // Readers that change only the fields they name start from the present rows.
    dynamic_array<uint32_t> rows(kMemTempAlloc);
    rows.assign(m_LayerCollisionMatrix, m_LayerCollisionMatrix + kLayerCount);
    transfer.Transfer(rows, "m_LayerCollisionMatrix", 1);
    if constexpr (TransferFunction::IsReading())
    {
        SetGravity(gravity);
        ApplyLayerMatrix(rows);
        // Settings that only matter to the kit are kept only while it is up.
        if (kitUp)
        {
            m_SleepThreshold = sleepThreshold;
            SetDefaultContactOffset(contactOffset);
            m_SolverIterationCount = iterations < 1 ? 1 : (iterations > 100 ? 100 : iterations);
        }
    }
}
