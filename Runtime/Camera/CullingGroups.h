#pragma once
// Culling groups: sets of bounding spheres that scripts watch. Every cull of a group's target camera
// recomputes each sphere's state byte (bit 7 visible, bits 0-6 the distance band) in parallel jobs,
// then the changes go to the group's managed object through "CullingGroup.SendEvents". The list and
// the sends are main-thread only; the jobs write only state bytes.
//
// A handler may dispose any group while events are sent: such a group is only marked and freed after
// the sends, so no freed group or moved list slot is touched. A group that the finaliser reaches
// (another thread) is detached from its managed object at once and freed on the main thread before
// the next cull.
#include <atomic>
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/Lighting/RendererCulling.h"

namespace zeptoc
{
struct Object;
}
struct CameraCullParameters;

constexpr uint8_t kCullingGroupVisibleBit = 0x80;
// Bands occupy bits 0-6 of a state byte.
constexpr int32_t kMaxCullingGroupBands = 127;

// One changed sphere as the managed side reads it.
struct CullingGroupStateEvent
{
    int32_t index;
    uint8_t previousState;
    uint8_t currentState;
    uint16_t reserved;
};
static_assert(sizeof(CullingGroupStateEvent) == 8);

class CullingGroup
{
public:
    // managed is not owned: the managed object owns this group until Dispose or its finaliser.
    explicit CullingGroup(zeptoc::Object* managed);
    ~CullingGroup();
    CullingGroup(const CullingGroup&) = delete;
    CullingGroup& operator=(const CullingGroup&) = delete;

    void SetTargetCamera(int32_t cameraInstanceID) { m_TargetCamera = cameraInstanceID; }
    int32_t GetTargetCamera() const { return m_TargetCamera; }
    // Copies the spheres; non-finite centres or radii are refused (false, nothing changed). The states
    // of spheres that stay keep their values.
    bool SetBoundingSpheres(const CullingSphere* spheres, int32_t count);
    // Moves one sphere; false for an index outside the set.
    bool SetBoundingSphere(int32_t index, const CullingSphere& sphere);
    int32_t GetSphereCount() const { return (int32_t)m_Spheres.size(); }
    // Band thresholds as distances, ascending; more than 127 (they would spill into the visible bit),
    // negative or non-finite ones are refused with an error. Count 0 removes the bands.
    bool SetDistanceBands(const float* distances, int32_t count);
    int32_t GetBandCount() const { return (int32_t)m_BandThresholds.size(); }
    void SetKeepBeyondLastBand(bool keep) { m_KeepBeyondLastBand = keep; }
    // The reference transform (instance ID, 0 for none) and the position used without it.
    void SetDistanceReference(int32_t transformInstanceID, const Vector3f& position);
    Vector3f GetReferencePoint() const;
    uint8_t GetState(int32_t index) const;

    zeptoc::Object* GetManaged() const { return m_Managed.load(std::memory_order_acquire); }
    // The finaliser's half (any thread): forget the managed object, free later on the main thread.
    void DetachFromManaged() { m_Managed.store(nullptr, std::memory_order_release); }
    bool IsDisposed() const { return m_Disposed; }

private:
    friend class CullingGroupManager;

    std::atomic<zeptoc::Object*> m_Managed;
    int32_t m_ListIndex = -1;
    int32_t m_TargetCamera = 0;
    dynamic_array<CullingSphere> m_Spheres;
    dynamic_array<uint8_t> m_States;
    dynamic_array<uint8_t> m_PreviousStates;
    // Squared distances.
    dynamic_array<float> m_BandThresholds;
    bool m_KeepBeyondLastBand = false;
    int32_t m_ReferenceTransform = 0;
    Vector3f m_ReferencePosition{0.0f, 0.0f, 0.0f};
    bool m_Disposed = false;
};

class CullingGroupManager
{
public:
    CullingGroupManager();
    ~CullingGroupManager();

    void Add(CullingGroup& group);
    // Swap-remove: the last group takes the slot and its index.
    void Remove(CullingGroup& group);
    size_t GetCount() const { return m_Groups.size(); }
    CullingGroup* GetGroup(size_t index) const { return m_Groups[index]; }

    // Dispose: at once, or after the sends when events are being sent.
    void Destroy(CullingGroup* group);
    // The finaliser (any thread): detach now, free on the main thread before the next cull.
    void DestroyFromFinalizer(CullingGroup* group);

    // The step of every camera cull: the groups' jobs, the wait, then for each group of this camera
    // in list order the visibility events and then the remaining ones.
    void CullAndSendEvents(const CameraCullParameters& parameters, int32_t cameraInstanceID);
    // Schedules the jobs of every listed group into handle (unchanged when nothing is to do).
    void ScheduleJobs(JobHandle& handle, const CameraCullParameters& parameters, int32_t cameraInstanceID);

    // The groups the finaliser or a handler left: freed here, on the main thread.
    void FreePendingGroups();

private:
    void SendVisibilityEvents(CullingGroup& group);
    void SendRemainingEvents(CullingGroup& group);
    void SendEvents(CullingGroup& group, int32_t count);

    dynamic_array<CullingGroup*> m_Groups;
    dynamic_array<CullingGroupStateEvent> m_Events;
    // Freed on the main thread; filled from any thread under the lock.
    dynamic_array<CullingGroup*> m_PendingFree;
    std::atomic<bool> m_HasPendingFree{false};
    int32_t m_SendDepth = 0;
};

CullingGroupManager& GetCullingGroupManager();
void CreateCullingGroupManager();
void DestroyCullingGroupManager();

// The culling job's pieces, for tests and the benchmark.
void ComputeSphereDistanceBands(const CullingSphere* spheres, int32_t first, int32_t end,
                                const Vector3f& reference, const float* thresholds, int32_t bandCount,
                                uint8_t* states);
