#pragma once
// The request of one camera cull.
#include <cstdint>

class Camera;

struct CameraCullRequest
{
    enum Flags : int32_t
    {
        // Cull even when the camera is disabled or its GameObject inactive.
        kExplicit = 1,
        kOcclusion = 2,
        kLightsAndShadows = 4,
    };
    Camera* camera = nullptr;
    int32_t replacementShaderID = 0;
    int32_t replacementTag = -1;
    int32_t flags = 0;
    void* customCullingInput = nullptr;
};

// The camera's frustum planes (left, right, bottom, top, near, far) from its world-to-clip matrix;
// with an implicit world-to-camera matrix (or when asked) near and far come from the camera itself.
// farPlaneBase receives the position's distance along the view axis.
struct CameraCullParameters;
void CalculateCameraFrustumPlanes(const Camera& camera, struct Plane out[6], float& farPlaneBase,
                                  bool rebuildNearFar);
