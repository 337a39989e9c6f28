#pragma once
// One LOD group as the LOD group manager reads it, and the renderers each level lists. No LOD-group
// component class exists yet, so only code (and tests) make these.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Math/Vector3.h"

constexpr int32_t kMaxLODLevels = 8;

struct LODGroupRecord
{
    Vector3f referencePoint{0.0f, 0.0f, 0.0f};
    // Lower bound of LOD 0 for percentage fading.
    float fadeStart = 0.0f;
    // Compared with the scaled squared distance.
    float cullingThreshold = 0.0f;
    int32_t lodCount = 0;
    float thresholds[kMaxLODLevels] = {};
    float fadeParameters[kMaxLODLevels] = {};
    // 0: not forced.
    int32_t forcedMask = 0;

    // The group's index in the manager's array.
    int32_t groupIndex = 0;
    // Renderer instance IDs per level.
    dynamic_array<int32_t> levelRenderers[kMaxLODLevels];
    // Every renderer that lists this group.
    dynamic_array<int32_t> renderers;

    int32_t GetGroupIndex() const { return groupIndex; }
    // Bit i: level i lists the renderer.
    uint32_t GetLODMaskOf(int32_t instanceID) const
    {
        uint32_t mask = 0;
        const int32_t count = lodCount < 0 ? 0 : (lodCount > kMaxLODLevels ? kMaxLODLevels : lodCount);
        for (int32_t i = 0; i < count; ++i)
        {
            for (int32_t id : levelRenderers[i])
            {
                if (id == instanceID)
                {
                    mask |= 1u << i;
                    break;
                }
            }
        }
        return mask;
    }
    // The last entry takes the removed one's place.
    void RemoveRenderer(int32_t instanceID)
    {
        for (size_t i = 0; i < renderers.size(); ++i)
        {
            if (renderers[i] != instanceID)
                continue;
            renderers[i] = renderers.back();
            renderers.pop_back();
            return;
        }
    }
};
