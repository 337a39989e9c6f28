#pragma once
// Where a light hands its halo and flare: the halo and flare managers fill these slots when they
// exist. Until then every slot is empty, so no light holds a handle (halo 0, flare -1).
#include <cstdint>

#include "Runtime/Core/Math/Color.h"
#include "Runtime/Core/Math/Vector3.h"

struct HaloRecord
{
    uint8_t color[4] = {};
    uint32_t layerMask = 0;
    Vector3f position{0.0f, 0.0f, 0.0f};
    float size = 0.0f;
};

struct FlareRecord
{
    int32_t flareID = 0;
    bool directional = false;
    Vector3f position{0.0f, 0.0f, 0.0f};
    ColorRGBA color;
    uint32_t layers = 0;
    uint32_t ignoredLayers = 0;
    float brightness = 1.0f;
    float fadeSpeed = 3.0f;
};

struct LightManagerSlots
{
    // Returns the new handle (0 = none).
    int32_t (*addHalo)() = nullptr;
    void (*updateHalo)(int32_t handle, const HaloRecord& record) = nullptr;
    void (*deleteHalo)(int32_t handle) = nullptr;
    // Returns the new handle (-1 = none).
    int32_t (*addFlare)() = nullptr;
    void (*updateFlare)(int32_t handle, const FlareRecord& record) = nullptr;
    void (*deleteFlare)(int32_t handle) = nullptr;
};

inline LightManagerSlots& GetLightManagerSlots()
{
    static LightManagerSlots slots;
    return slots;
}
