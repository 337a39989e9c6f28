#pragma once
// LODGroupManager: per camera and LOD group, which levels of detail are shown and how far a fade
// between two levels has got. Its clock is the engine's replaceable time base, so headless runs
// and tests are repeatable. Main thread (called from culling before the jobs start); the jobs only
// read the returned arrays.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/Lighting/LODGroupRecord.h"

class Camera;

struct LODCameraState
{
    const Camera* camera = nullptr;
    double lastUpdateTime = 0.0;
    dynamic_array<uint8_t> masks{kMemDynamicArray};
    dynamic_array<float> fades{kMemDynamicArray};
};

// What one camera's LOD choice depends on.
struct LODCameraInput
{
    bool orthographic = false;
    float orthographicSize = 5.0f;
    float fieldOfView = 60.0f;
    Vector3f position{0.0f, 0.0f, 0.0f};
};

class LODGroupManager
{
public:
    static constexpr float kFadeDuration = 0.5f;

    LODGroupManager();
    ~LODGroupManager();
    LODGroupManager(const LODGroupManager&) = delete;
    LODGroupManager& operator=(const LODGroupManager&) = delete;

    // Masks and fades per group (entry 0 is reserved); the arrays stay valid until the next call
    // for another camera count change or the camera's state expires.
    void ComputeForCamera(const LODCameraInput& input, const Camera* camera, float deltaTime,
                          const uint8_t*& masks, const float*& fades, int32_t& count);
    void ExpireCameraStates();
    void RemoveCamera(const Camera* camera);

    // A non-finite or non-positive bias is replaced by 1 (it is divided by).
    void SetLODBias(float bias);
    float GetLODBias() const { return m_LODBias; }
    void SetMaximumLODLevel(int32_t level) { m_MaximumLODLevel = level < 0 ? 0 : (level > 7 ? 7 : level); }
    int32_t GetMaximumLODLevel() const { return m_MaximumLODLevel; }

    // Groups are made by code (no LOD-group component class exists yet). The manager owns them.
    LODGroupRecord* AddGroup();
    int32_t GetGroupCount() const { return (int32_t)m_Groups.size(); }
    LODGroupRecord* GetGroup(int32_t index) { return m_Groups[(size_t)index]; }
    int32_t GetCameraStateCount() const { return (int32_t)m_CameraStates.size(); }

    static double Now();

private:
    LODCameraState* FindOrCreateState(const Camera* camera);

    int32_t m_SystemIndex;
    dynamic_array<LODGroupRecord*> m_Groups;
    float m_LODBias;
    int32_t m_MaximumLODLevel;
    float m_FadeDuration;
    dynamic_array<LODCameraState*> m_CameraStates;
};

// The fade stored for a visible renderer in group g with LOD mask a.
float ComputeLODFade(int32_t groupIndex, uint32_t rendererMask, const uint8_t* masks, const float* fades,
                     int32_t count);

LODGroupManager& GetLODGroupManager();
LODGroupManager* GetLODGroupManagerPtr();
void CreateLODGroupManager();
void DestroyLODGroupManager();
