#pragma once
// Halos: soft glows around lights. Lights add, update and delete their entries through the light
// manager slots; once per camera, when its render reaches queue 3000, every halo in front of the
// camera is drawn as a small fan facing the viewer, all of them in one dynamic vertex chunk and one
// draw. Main thread only.
#include <cstdint>

#include "Runtime/Camera/CameraManager.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Math/Color.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Core/Math/Vector3.h"

class CameraCullResults;
struct ShaderKeywordSet;

struct HaloEntry
{
    Vector3f position{0.0f, 0.0f, 0.0f};
    PackedColorRGBA color{0, 0, 0, 255};
    float size = 1.0f;
    int32_t handle = 0;
    uint32_t layers = 1;
};

struct HaloVertex
{
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(HaloVertex) == 24, "a halo vertex is 24 bytes");

class HaloManager : public CustomRenderObject
{
public:
    static constexpr int32_t kRenderQueue = 3000;
    // 3120 x 21 vertices stay below 65536.
    static constexpr int32_t kMaxHalosPerCamera = 3120;
    static constexpr int32_t kVerticesPerHalo = 21;

    HaloManager();

    int32_t AddHalo();
    // An unknown handle changes nothing.
    void UpdateHalo(int32_t handle, const Vector3f& position, PackedColorRGBA color, float size,
                    uint32_t layers);
    void DeleteHalo(int32_t handle);
    const dynamic_array<HaloEntry>& GetEntries() const { return m_Halos; }

    void RenderObject(Camera& camera) override;
    void RenderAfterQueue(Camera& camera, CameraCullResults* results,
                          const ShaderKeywordSet& keywords) override;

    // The strip of the halos the camera sees, in camera space, at most kMaxHalosPerCamera of them;
    // returns the vertex count written (out holds kVerticesPerHalo per halo).
    int32_t BuildHaloStrip(const Matrix4x4f& worldToCamera, uint32_t cullingMask, bool linear,
                           HaloVertex* out) const;

private:
    dynamic_array<HaloEntry> m_Halos;
};

// Made by the camera class's start-up (registered with the camera manager at queue 3000, and
// installed in the light manager slots) and destroyed by its clean-up.
void CreateHaloManager();
void DestroyHaloManager();
HaloManager* GetHaloManagerPtr();
