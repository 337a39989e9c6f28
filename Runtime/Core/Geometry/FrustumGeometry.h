#pragma once
// Geometry the light and shadow set-up uses to fit shadow maps and light volumes. Nothing here keeps
// state; the only allocation is the output list of ExtrudeClippedFrustumPoints.
//
// Frustum corners come in the order of the clip-space points (-1,-1,-1), (1,-1,-1), (1,1,-1), (-1,1,-1),
// then the same with z = 1: the near face, then the far face, each counter-clockwise.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Geometry/AABB.h"
#include "Runtime/Core/Geometry/Plane.h"
#include "Runtime/Core/Math/Vector3.h"

class Matrix4x4f;

// Each clip-space corner through the inverse view-projection, divided by w (the origin when |w| <= 1e-7).
void ComputeFrustumCorners(const Matrix4x4f& inverseViewProjection, Vector3f out[8]);
// The slice between fractions nearFraction and farFraction of the way from the near to the far face.
// in and out may be the same array.
void InterpolateFrustumCorners(const Vector3f in[8], Vector3f out[8], float nearFraction, float farFraction);
// The apex (the matrix's translation) and the four corners at range along the light's z axis, offset by
// range / ratio along x and y.
void ComputeSpotLightVolumeCorners(const Matrix4x4f& lightToWorld, Vector3f out[5], float range, float ratio);

// The point where the segment a-b crosses the plane; false when parallel or outside the segment.
bool IntersectSegmentPlane(const Vector3f& a, const Vector3f& b, const Plane& plane, Vector3f& out);

// Keeps the part of a polygon in front of the plane (a vertex on the plane is in front). New points are
// also appended to the intersection list, which may be null. The result is refused (false, out count
// 0, intersection list as it was) when it would not fit outCapacity, the intersection list's room, or
// a byte count. Returns true when the result has at least one vertex.
bool ClipPolygonByPlane(int vertexCount, const Vector3f* vertices, const Plane& plane, uint8_t& outCount,
                        Vector3f* outVertices, int outCapacity, uint8_t& intersectionCount,
                        Vector3f* intersections, int intersectionCapacity);

// Clips each polygon of the soup (vertices back to back, a vertex count per polygon) by the plane and
// grows box by the clipped vertices projected through m (divided by w). Finally x and y of the box are
// limited to -1..1. A polygon whose clipped shape does not fit 255 vertices is reported; the result is
// then false and box is left as it was passed in.
bool ClipPolygonsAndProjectBounds(const Vector3f* vertices, const uint8_t* vertexCounts, int polygonCount,
                                  const Plane& plane, const Matrix4x4f& m, MinMaxAABB& box);

// The part of the frustum inside box, and for each of its points the point where the line from it
// towards the light (against lightDirection) leaves the box. Appends to out; false (out unchanged) when
// nothing of the frustum is inside the box or the clipped shape does not fit the working buffers.
bool ExtrudeClippedFrustumPoints(const Vector3f corners[8], const Vector3f& lightDirection,
                                 const MinMaxAABB& box, dynamic_array<Vector3f>& out);

// A sphere around the eight frustum corners, built from corners 0, 3, 5 and 7.
void GetFrustumCornersBoundingSphere(const Vector3f corners[8], Vector3f& outCenter, float& outRadius);
// The sphere through four points; false (outputs unchanged) when the points are coplanar or the result is
// not finite.
bool GetCircumscribedSphere(const Vector3f points[4], Vector3f& outCenter, float& outRadius);
