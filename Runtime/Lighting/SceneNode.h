#pragma once
// One registered renderer of the renderer scene as the culling jobs read it.
#include <cstdint>

class BaseRenderer;

struct SceneNode
{
    BaseRenderer* renderer = nullptr;
    int32_t layer = 0;
    int32_t staticIndex = -1;
    uint16_t lodSystemIndex = 0;
    uint16_t lodGroupIndex = 0;
    uint32_t lodMask = 0;
    uint8_t wantsWillRender = 0;
    uint8_t dirtyQueued = 0;
    uint8_t removalPending = 0;
};
