#pragma once
// Tree wind: wind zones in the scene, and wind objects that turn them into a smoothed direction and
// strength with random gusts, ten oscillators and the 15 shader vectors tree shaders read. The wind
// manager advances every wind used since the last frame, once per frame before Update. No tree
// renderer exists: winds and local winds are registered by their users (tests here). Main thread only.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Geometry/AABB.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/Core/Math/Vector4.h"
#include "Runtime/Objects/Behaviours/Behaviour.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"

class MemoryPool;

class WindZone : public Behaviour
{
public:
    static constexpr int32_t kClassID = 182;
    enum Mode : int32_t
    {
        kDirectional = 0,
        kSpherical = 1,
    };

    explicit WindZone(MemoryLabel label);
    ~WindZone() override;
    int32_t GetClassID() const override { return kClassID; }
    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Behaviour::Transfer(transfer);
        transfer.Transfer(m_Mode, "m_Mode", 0);
        transfer.Transfer(m_Radius, "m_Radius", 0);
        transfer.Transfer(m_WindMain, "m_WindMain", 0);
    }
    // Non-finite numbers take their defaults, an unknown mode the directional one, each with a warning.
    void CheckConsistency() override;
    void Reset() override;
    void AddToManager() override;
    void RemoveFromManager() override;
    static void RegisterClass();
    static void InitializeClass();
    static void CleanupClass();
    static void RegisterClassCallbacksEntry();

    Vector3f GetWorldPosition() const;
    // The zone's +z axis in world space, normalised.
    Vector3f GetWorldDirection() const;

    int32_t m_Mode;
    float m_Radius;
    float m_WindMain;

    WindZone* m_PreviousZone = nullptr;
    WindZone* m_NextZone = nullptr;
    bool m_Listed = false;
};

// The first live zone of the global list (null when none).
WindZone* GetFirstWindZone();
int32_t CountWindZones();

// The zone's push on bounds: false when it gives none (a spherical zone whose radius does not reach
// the bounds, of radius 0 or at the point itself).
bool ComputeWindZoneForce(const WindZone& zone, const AABB& bounds, Vector3f& direction, float& strength);
// Direction x strength summed over the zones of the mode that push.
Vector3f SumWindZoneForces(const AABB& bounds, int32_t mode);

class SpeedTreeWind
{
public:
    static constexpr int32_t kParameterCount = 333;
    static constexpr int32_t kOptionCount = 28;
    static constexpr int32_t kBlockVectors = 15;

    SpeedTreeWind();

    void SetDirectionAndStrength(const Vector3f& direction, float strength);
    void Advance(bool enabled, double time);
    void SetTime(double time) { lastTime = time; }
    // Curve starting at P[first] sampled at strength s.
    float SampleCurve(int32_t first, float s) const;

    // Settings.
    float strengthResponse = 5.0f;
    float directionResponse = 2.5f;
    float anchorVerticalOffset = 0.0f;
    float anchorDistanceScale = 1.0f;
    float P[kParameterCount] = {};
    uint8_t options[kOptionCount] = {};
    bool gustsEnabled = false;

    // State.
    float baseStrength = 0.0f;
    Vector3f direction{1.0f, 0.0f, 0.0f};
    double lastTime = -1.0;
    float gustStrength = 0.0f;
    double gustTarget = 0.0, gustRiseEnd = 0.0, gustFallEnd = 0.0, gustBegin = 0.0, gustStartStrength = 0.0,
           gustHoldEnd = 0.0;
    float strengthTarget = 0.0f;
    double strengthChangeStart = 0.0, strengthChangeEnd = 0.0;
    float strengthAtChangeStart = 0.0f;
    Vector3f targetDirection{1.0f, 0.0f, 0.0f};
    Vector3f middleDirection{1.0f, 0.0f, 0.0f};
    double directionChangeStart = 0.0, directionChangeEnd = 0.0;
    Vector3f directionAtChangeStart{1.0f, 0.0f, 0.0f};
    float globalOffsets[2] = {};
    float oscillatorIncrements[10] = {};
    float oscillatorTimes[10] = {};

    Vector4f block[kBlockVectors];

private:
    void UpdateGusts(double time, double step);
    void ResetBlock();
    void FillBlock(float w, const Vector3f& anchor, float anchorLength);
};

// A wind of its own bounds, for one placed tree: spherical zones around it reach it.
struct SpeedTreeLocalWind
{
    SpeedTreeWind wind;
    AABB bounds;
    bool enabled = true;
    bool used = false;
};

class SpeedTreeWindManager
{
public:
    SpeedTreeWindManager();
    ~SpeedTreeWindManager();

    void RegisterWind(SpeedTreeWind* wind, bool enabled);
    void UnregisterWind(SpeedTreeWind* wind);
    // The wind takes part in the next update.
    void MarkUsed(SpeedTreeWind* wind);
    // From the "SpeedTreeLocalWind" pool; null when it has no room.
    SpeedTreeLocalWind* AddLocalWind(const AABB& bounds);
    void RemoveLocalWind(SpeedTreeLocalWind* wind);

    void Update(float time);
    double GetLastUpdateTime() const { return m_LastUpdate; }

private:
    void Apply(SpeedTreeWind& wind, const Vector3f& force, bool enabled, double time);

    struct Entry
    {
        SpeedTreeWind* wind;
        bool enabled;
        bool used;
    };
    dynamic_array<Entry> m_Winds;
    dynamic_array<SpeedTreeLocalWind*> m_LocalWinds;
    MemoryPool* m_LocalPool;
    Vector3f m_GlobalWind{0.0f, 0.0f, 0.0f};
    double m_GlobalTime = -1.0;
    double m_LastUpdate = -1.0;
};

// Made by the wind-zone class's start-up (which installs the per-frame hook) and destroyed by its
// clean-up; null outside.
SpeedTreeWindManager* GetSpeedTreeWindManager();
