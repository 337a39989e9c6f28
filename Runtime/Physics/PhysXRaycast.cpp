/*
 * Answers ray queries against the physics scene. Single and all-hit rays are screened and then
 * passed to the physics manager. Batches go to the scene directly: one overlap with a box around
 * the castable rays collects candidate shapes, and each castable ray is then tested against those
 * shapes for its nearest hit. Without a manager, scene or usable ray, the answer is no hit.
 */
#include "Runtime/Physics/PhysXRaycast.h"

#include <cmath>
#include <limits>

#include "Runtime/Core/Geometry/Intersection.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/PhysicsCallbacks.h"
#include "Runtime/Physics/PhysicsConversions.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/Rigidbody.h"

namespace
{
// A ray that cannot be cast reports no hit: non-finite origin or direction, a zero direction, or a
// maximum distance that is NaN or negative. The kit makes the direction unit, whatever its length.
bool RayUsable(const Ray& ray, float maxDistance)
{
    const Vector3f& d = ray.m_Direction;
    // An infinite maximum distance passes, being neither NaN nor negative, and so does zero.
    return IsFinite(ray.m_Origin) && IsFinite(d) && (d.x != 0.0f || d.y != 0.0f || d.z != 0.0f) &&
           !std::isnan(maxDistance) && maxDistance >= 0.0f;
}

// A batched ray from one finite point to another, its unit direction and length worked out in double
// so that a long ray does not overflow (a length past the float range is cut to it); false for a ray
// that cannot be cast.
bool BatchedRayUsable(const BatchedRaycast& ray, Vector3f& direction, float& length)
{
    if (!IsFinite(ray.from) || !IsFinite(ray.to))
        return false;
    // Casting the first operand makes the whole subtraction double. From x = -3e38 to 3e38 the
    // span is 6e38, beyond a float, yet the direction is still (1, 0, 0) and only the length is
    // cut.
    const double x = (double)ray.to.x - ray.from.x, y = (double)ray.to.y - ray.from.y,
                 z = (double)ray.to.z - ray.from.z;
    const double span = std::sqrt(x * x + y * y + z * z);
    // Ends no more than 1e-6 apart give no dependable direction and would risk a division by zero.
    // The outputs are left unwritten in that case.
    if (!(span > 1e-6))
        return false;
    direction = Vector3f((float)(x / span), (float)(y / span), (float)(z / span));
    length = (float)std::min(span, (double)std::numeric_limits<float>::max());
    return true;
}

} // namespace

bool PhysXRaycast::Raycast(const Ray& ray, int32_t layerMask, int32_t triggerInteraction, RaycastHit& hit,
                           float maxDistance)
{
    if (!RayUsable(ray, maxDistance) || !HasPhysicsManager())
        return false;
    return GetPhysicsManager().Raycast(ray, maxDistance, hit, layerMask, triggerInteraction);
}

void PhysXRaycast::RaycastAll(const Ray& ray, int32_t layerMask, int32_t triggerInteraction,
                              dynamic_array<RaycastHit>& hits, float maxDistance)
{
    if (!RayUsable(ray, maxDistance) || !HasPhysicsManager())
        return;
    const dynamic_array<RaycastHit>& found =
        GetPhysicsManager().RaycastAll(ray, maxDistance, layerMask, triggerInteraction);
    // Hits are added behind those already in the caller's list, which is not cleared.
    hits.reserve(hits.size() + found.size());
    for (const RaycastHit& entry : found)
        hits.push_back(entry);
}

GameObject* PhysXRaycast::GetHitGameObject(const RaycastHit& hit)
{
    if (hit.collider == nullptr)
        return nullptr;
    // The body's object takes precedence, so a hit on a collider belonging to a rigidbody is
    // answered with the body's object, not the collider's own.
    if (Rigidbody* body = hit.collider->GetRigidbody())
        return body->GetGameObject();
    return hit.collider->GetGameObject();
}

// Results are packed: a ray without a hit takes no slot, and each result carries its ray's index.
// If rays 0 and 2 of three hit, two results are written, with indices 0 and 2. The results array
// needs room for one entry per ray.
int32_t PhysXRaycast::BatchIntersect(const dynamic_array<BatchedRaycast>& rays, BatchedRaycastResult* results,
                                     int32_t layerMask, bool staticOnly, int32_t triggerInteraction)
{
    PhysicsKit::Scene* scene = GetPhysicsScene();
    if (scene == nullptr || rays.empty())
        return 0;
    const float inf = std::numeric_limits<float>::infinity();
    // Each ray is answered on its own: one that cannot be cast takes no part in the candidates' box.
    Vector3f direction;
    float length = 0.0f;
    dynamic_array<BatchedRaycast> usable(kMemTempAlloc);
    usable.reserve(rays.size());
    for (const BatchedRaycast& ray : rays)
    {
        if (BatchedRayUsable(ray, direction, length))
            usable.push_back(ray);
    }
    const MinMaxAABB span = MinMaxAABBFromPoints(usable);
    Vector3f lo = span.m_Min, hi = span.m_Max;
    // The margin gives a flat box some thickness: rays all lying in y = 0 would otherwise make a
    // box of no height.
    lo -= Vector3f(1e-5f, 1e-5f, 1e-5f);
    hi += Vector3f(1e-5f, 1e-5f, 1e-5f);
    if (!IsFinite(lo) || !IsFinite(hi))
        return 0;
    PhysicsKit::OverlapHit touches[kMaxBatchCandidates];
    PhysicsKit::OverlapBuffer buffer(touches, kMaxBatchCandidates);
    // Non-blocking makes the filter report touches, so the overlap gathers the accepted shapes up
    // to the buffer's limit.
    CastFilter filter(nullptr, false, layerMask, triggerInteraction);
    // The two values differ in the bit of value 2, which staticOnly leaves out.
    const uint32_t flags = staticOnly ? 5u : 7u;
    // Halving before adding or subtracting keeps large boxes finite: for -3e38 to 3e38, hi - lo
    // would overflow, while the half size is 3e38.
    const Vector3f centre = lo * 0.5f + hi * 0.5f;
    scene->overlap(PhysicsKit::BoxGeometry(ToKit(hi * 0.5f - lo * 0.5f)),
                   PhysicsKit::Transform(ToKit(centre)), buffer,
                   PhysicsKit::QueryFilterData(PhysicsKit::FilterData(), flags), &filter);
    const uint32_t candidateCount = buffer.nbTouches;
    if (candidateCount == 0)
        return 0;
    AABB boxes[kMaxBatchCandidates];
    PhysicsKit::Transform poses[kMaxBatchCandidates];
    for (uint32_t i = 0; i < candidateCount; ++i)
    {
        // The shape's pose is relative to its actor, so the two are combined in this order to
        // place it in the world.
        poses[i] = touches[i].shape->getActor()->getGlobalPose() * touches[i].shape->getLocalPose();
        const PhysicsKit::Bounds3 b =
            PhysicsKit::GeometryQuery::getWorldBounds(touches[i].shape->getGeometry().any(), poses[i], 1.0f);
        boxes[i] = AABB(FromKit(b.getCenter()), FromKit(b.getExtents()) + Vector3f(1e-5f, 1e-5f, 1e-5f));
    }
    int32_t written = 0;
    for (size_t j = 0; j < rays.size(); ++j)
    {
        const BatchedRaycast& ray = rays[j];
        // The caller's list is walked again, not the usable one, so that j stays the index the
        // caller knows.
        if (!BatchedRayUsable(ray, direction, length))
            continue;
        if (!IntersectAnyAABB(ray, boxes, candidateCount))
            continue;
        // A box around this ray alone, from its midpoint. From the origin to (4, 0, 0), half is
        // (2, 0, 0) and the extents are about (2, 0, 0) plus the margin. A ray pointing backwards
        // gives negative halves, hence the fabs.
        const Vector3f half = direction * (length * 0.5f);
        const AABB fine(ray.from + half, Vector3f(std::fabs(half.x) + 1e-5f, std::fabs(half.y) + 1e-5f,
                                                  std::fabs(half.z) + 1e-5f));
        bool found = false;
        float best = inf;
        BatchedRaycastResult result = {};
        for (uint32_t i = 0; i < candidateCount; ++i)
        {
            if (!IntersectAABBAABB(fine, boxes[i]))
                continue;
            PhysicsKit::RaycastHit hit;
            if (PhysicsKit::GeometryQuery::raycast(ToKit(ray.from), ToKit(direction),
                                                   touches[i].shape->getGeometry().any(), poses[i], length, 7,
                                                   1, &hit) != 1 ||
                !(hit.distance > 0.0f))
                continue;
            // Along the unit direction: a far start's squared distance would overflow.
            if (!(hit.distance < best))
                continue;
            Collider* collider = static_cast<Collider*>(touches[i].shape->userData);
            // Triggers are dropped here whatever triggerInteraction let through. This must precede
            // the update of best, or a trigger in front would hide the solid shape behind it.
            if (collider == nullptr || collider->GetIsTrigger())
                continue;
            best = hit.distance;
            found = true;
            Rigidbody* body = collider->GetRigidbody();
            // The last field is the body's instance ID, or the collider's own when it has no body.
            result = BatchedRaycastResult{
                (int32_t)j, FromKit(hit.position), FromKit(hit.normal), collider->GetInstanceID(),
                body != nullptr ? body->GetInstanceID() : collider->GetInstanceID()};
        }
        if (found)
            results[written++] = result;
    }
    return written;
}
