#pragma once
// Box and sphere tests against sets of planes: one plane at a time, masked, and four planes at a time
// on planes regrouped by PackPlanesSIMD. A box or sphere is rejected only when it lies wholly behind a
// plane; touching counts as inside.
#include <cstdint>

#include "Runtime/Core/Geometry/AABB.h"
#include "Runtime/Core/Geometry/Plane.h"
#include "Runtime/Core/Geometry/Sphere.h"

// Four planes regrouped component-wise.
struct alignas(16) PackedPlanes4
{
    float a[4];
    float b[4];
    float c[4];
    float d[4];
};

// True for count <= 0; false as soon as the box lies wholly behind one plane.
bool IntersectAABBPlanes(const AABB& box, const Plane* planes, int count);
bool IntersectAABBFrustum(const AABB& box, const Plane planes[6]);
// Bit k of mask selects plane k; mask 0 gives true.
bool IntersectAABBPlanesMasked(const AABB& box, const Plane* planes, uint32_t mask);

// Groups of four planes; a slot past the last plane repeats the last plane. out needs (count + 3) / 4
// groups. Returns count rounded up to a multiple of 4 (0 for count <= 0).
int PackPlanesSIMD(const Plane* planes, int count, PackedPlanes4* out);

// The fastest path this build has (SSE2 on x86-64).
bool IntersectAABBPlanesSIMD(const AABB& box, const PackedPlanes4* packed, int packedCount);
bool IntersectSpherePlanesSIMD(const Sphere& sphere, const PackedPlanes4* packed, int packedCount);
// The individual paths; they give identical answers.
bool IntersectAABBPlanesSIMDPortable(const AABB& box, const PackedPlanes4* packed, int packedCount);
bool IntersectAABBPlanesSIMDSse2(const AABB& box, const PackedPlanes4* packed, int packedCount);
bool IntersectSpherePlanesSIMDPortable(const Sphere& sphere, const PackedPlanes4* packed, int packedCount);
bool IntersectSpherePlanesSIMDSse2(const Sphere& sphere, const PackedPlanes4* packed, int packedCount);

// Among the planes the point lies behind, the distance to the nearest one; 0 when behind none.
float MinDistanceBehindPlanes(const Vector3f& point, const Plane* planes, int count);
