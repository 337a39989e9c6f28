#pragma once
// The engine's ray-test service over the physics scene (the IRaycast slot): the camera's picking
// and the lens-flare occlusion ask it, never the kit.
#include "Runtime/Core/Misc/ModuleInterfaces.h"

class PhysXRaycast : public IRaycast
{
public:
    // Batches consider at most this many candidate shapes.
    static constexpr uint32_t kMaxBatchCandidates = 256;

    int32_t BatchIntersect(const dynamic_array<BatchedRaycast>& rays, BatchedRaycastResult* results,
                           int32_t layerMask, bool staticOnly, int32_t triggerInteraction) override;
    bool Raycast(const Ray& ray, int32_t layerMask, int32_t triggerInteraction, RaycastHit& hit,
                 float maxDistance) override;
    void RaycastAll(const Ray& ray, int32_t layerMask, int32_t triggerInteraction,
                    dynamic_array<RaycastHit>& hits, float maxDistance) override;
    GameObject* GetHitGameObject(const RaycastHit& hit) override;
};
