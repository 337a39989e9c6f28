#pragma once
// Conversions between screen, viewport and world space and the rectangle helpers every viewport
// computation shares.
#include "Runtime/Camera/Rectf.h"
#include "Runtime/Core/Geometry/Plane.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

// Rounds to whole pixels: edges at floor(x + 0.5), far edges truncated after + 0.5.
RectInt RoundRectToPixels(const Rectf& rect);
// In-place intersection with bounds; negative sizes become 0.
void ClampRectToRect(Rectf& rect, const Rectf& bounds);
// Left, right, bottom, top, near, far of a world-to-clip matrix, normals normalised.
void ExtractFrustumPlanes(const Matrix4x4f& m, Plane out[6]);
// World point to screen point (pixels, z = depth along the view axis). False, with (0, 0, 0), when
// the point lies on the camera plane, the viewport is empty, or the result is not finite.
bool ProjectPoint(const Vector3f& p, const Matrix4x4f& cameraToWorld, const Matrix4x4f& worldToClip,
                  const Rectf& viewport, Vector3f& out);
// Screen point (pixels, z = depth) to world point. False, with (0, 0, 0), when the viewport is empty or
// the transformed point has no usable w.
bool UnprojectPoint(const Vector3f& p, const Matrix4x4f& cameraToWorld, const Matrix4x4f& clipToWorld,
                    const Rectf& viewport, Vector3f& out);
// Orthographic box x .. x + width, y .. y + height, near -1, far 100.
void GetOrthoMatrixForRect(const Rectf& rect, Matrix4x4f& out);
