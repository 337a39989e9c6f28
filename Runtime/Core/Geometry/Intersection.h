#pragma once
// Point, box, ray and sphere queries. Pure functions: no allocation, no logging.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Geometry/AABB.h"
#include "Runtime/Core/Geometry/Ray.h"
#include "Runtime/Core/Geometry/Sphere.h"

class Matrix4x4f;
struct BatchedRaycast;

// Sum over the axes of the squared excess beyond the box; 0 inside.
float SqrDistancePointAABB(const Vector3f& p, const AABB& box);
// The point of the box nearest p (p itself when inside) and its squared distance.
void ClosestPointOnAABB(const Vector3f& p, const AABB& box, Vector3f& outPoint, float& outSqrDistance);

// Touching boxes intersect.
bool IntersectAABBAABB(const AABB& a, const AABB& b);
// Touching boxes do not intersect.
bool IntersectAABBAABBStrict(const AABB& a, const AABB& b);
bool IsAABBInsideAABB(const AABB& inner, const AABB& outer);
bool IntersectMinMaxAABB(const MinMaxAABB& a, const MinMaxAABB& b);
// The overlap box; false when the boxes do not overlap.
bool IntersectionAABBAABB(const MinMaxAABB& a, const MinMaxAABB& b, MinMaxAABB& out);
bool IntersectAABBSphere(const AABB& box, const Sphere& sphere);

// Slab test. The enter distance is negative when the origin is inside the box.
bool IntersectRayAABB(const Ray& ray, const AABB& box, float& outEnter, float& outExit);
bool IntersectRayAABB(const Ray& ray, const AABB& box, float& outEnter);

// Transform kind bits as the transform hierarchy reports them.
constexpr uint32_t kTransformKindUniformScale = 1;
constexpr uint32_t kTransformKindNonUniformScale = 2;

// A box given in the local space of transform (columns 0-2 are the axes, column 3 the origin) against
// a world-space sphere.
bool IntersectTransformedAABBSphere(const AABB& localBox, const Matrix4x4f& transform, uint32_t transformKind,
                                    const Sphere& sphere);

// The record's two points taken as the corners of a box (in either order) against count boxes:
// true at the first that intersects it (touching counts); false for none or count 0.
bool IntersectAnyAABB(const BatchedRaycast& box, const AABB* boxes, size_t count);
// The smallest box holding both points of every record; the inverted box (min +inf, max -inf) for
// none.
MinMaxAABB MinMaxAABBFromPoints(const dynamic_array<BatchedRaycast>& records);
