// The scene queries: rays (by the start-and-length rule every ray of the kit follows), overlaps and
// the sweeps the character controllers use.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Platform/PhysicsKit/SceneInternal.h"

namespace PhysicsKit
{
namespace
{
// The shape must be attached: its actor is used without a check. The local pose is applied first,
// then the actor's.
Transform ShapeWorldPose(const Shape* shape)
{
    const ShapeImpl& s = *ShapeAccess::Get(shape);
    return s.actor->getGlobalPose() * s.localPose;
}

// Kinematic actors count as dynamic here, and whatever is not eRIGID_DYNAMIC answers to eSTATIC.
bool ActorSelected(const ActorImpl& actor, uint32_t queryFlags)
{
    const bool dynamic = actor.owner->getType() == ActorType::eRIGID_DYNAMIC;
    return (queryFlags & (dynamic ? QueryFlag::eDYNAMIC : QueryFlag::eSTATIC)) != 0;
}

// The pre-filter's answer for one shape, or the default (blocking) without one.
QueryHitType PreFilter(const QueryFilterData& filterData, QueryFilterCallback* callback, const Shape* shape,
                       const RigidActor* actor, HitFlags& flags)
{
    if ((filterData.flags & QueryFlag::ePREFILTER) == 0 || callback == nullptr)
        return (filterData.flags & QueryFlag::eNO_BLOCK) != 0 ? QueryHitType::eTOUCH : QueryHitType::eBLOCK;
    QueryHitType type = callback->preFilter(filterData.data, shape, actor, flags);
    // Under eNO_BLOCK a block is weakened to a touch, while eTOUCH and eNONE pass unchanged.
    // Callers that run a post-filter must weaken its answer again.
    if (type == QueryHitType::eBLOCK && (filterData.flags & QueryFlag::eNO_BLOCK) != 0)
        type = QueryHitType::eTOUCH;
    return type;
}

// Receives the bodies whose boxes Bullet's ray walk meets and tests their shapes exactly.
// Distances in hits count from the caller's origin, while m_lambda_max counts from the start of
// Bullet's shortened segment; offset converts between the two. The pointers refer to the caller's
// objects, so the struct must not outlive the query.
struct RayCandidates : btBroadphaseRayCallback
{
    // The caller's ray: each shape is tested with it as the shape road tests it.
    const Vec3* origin = nullptr;
    const Vec3* dir = nullptr;
    float maxDist = 0.0f;
    // From the caller's origin to the start of Bullet's segment, along the same unit direction, and how
    // far that segment goes on past a distance.
    double offset = 0.0;
    double margin = 0.0;
    HitFlags hitFlags = 0;
    const QueryFilterData* filterData = nullptr;
    QueryFilterCallback* filterCall = nullptr;
    RaycastCallback* hits = nullptr;
    bool stopped = false;

    bool process(const btBroadphaseProxy* proxy) override
    {
        // The broad phase may go on calling after a false return, so the flag turns those calls
        // into nothing.
        if (stopped)
            return false;
        const btCollisionObject* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        const ActorImpl* actor = ActorOfObject(object);
        if (actor == nullptr || !ActorSelected(*actor, filterData->flags))
            return true;
        RigidActor* rigid = static_cast<RigidActor*>(actor->owner);
        for (Shape* shape : actor->shapes)
        {
            const ShapeImpl& s = *ShapeAccess::Get(shape);
            if ((s.flags & ShapeFlag::eSCENE_QUERY_SHAPE) == 0)
                continue;
            // Each shape gets a fresh copy, since PreFilter takes the flags by reference and a
            // change made for one shape must not reach the next.
            HitFlags flags = hitFlags;
            const QueryHitType pre = PreFilter(*filterData, filterCall, shape, rigid, flags);
            if (pre == QueryHitType::eNONE)
                continue;
            // Touches beyond the closest block are never reported, so the block bounds the search.
            const float limit = hits->hasBlock ? hits->block.distance : maxDist;
            RaycastHit hit;
            // The test uses the caller's full ray, not Bullet's clipped segment, so the widening
            // of that segment cannot add hits past the limit. One hit per shape is asked for.
            if (GeometryQuery::raycast(*origin, *dir, s.geometry.any(), ShapeWorldPose(shape), limit, flags,
                                       1, &hit) == 0)
                continue;
            // Actor and shape are filled in before the post-filter runs, so it can tell what was
            // hit.
            hit.actor = rigid;
            hit.shape = shape;
            QueryHitType type = pre;
            if ((filterData->flags & QueryFlag::ePOSTFILTER) != 0 && filterCall != nullptr)
            {
                type = filterCall->postFilter(filterData->data, hit);
                if (type == QueryHitType::eBLOCK && (filterData->flags & QueryFlag::eNO_BLOCK) != 0)
                    type = QueryHitType::eTOUCH;
            }
            if (type == QueryHitType::eBLOCK)
            {
                // The comparison is strict: of two blocks at the same distance, the one found
                // first stays.
                if (!hits->hasBlock || hit.distance < hits->block.distance)
                {
                    hits->block = hit;
                    hits->hasBlock = true;
                    // Turns the block's distance into one along Bullet's segment. With an offset
                    // of 1000, a hit at 1004 and a margin of 0.1 the result is 4.1. The limit is
                    // applied in double, before the cast, so the value always fits a float.
                    m_lambda_max = (float)std::min((double)hit.distance - offset + margin,
                                                   (double)std::numeric_limits<float>::max());
                    // With eANY_HIT the first accepted block ends the search, so it need not be
                    // the nearest one.
                    if ((filterData->flags & QueryFlag::eANY_HIT) != 0)
                    {
                        stopped = true;
                        return false;
                    }
                }
            }
            else if (type == QueryHitType::eTOUCH && hits->maxNbTouches > 0)
            {
                // A full buffer is handed over only when one more touch arrives. With room for
                // two, the third touch sends off the first two and then takes slot 0; a buffer
                // that is just full waits for the end of the query.
                if (hits->nbTouches == hits->maxNbTouches)
                {
                    if (!hits->processTouches(hits->touches, hits->nbTouches))
                    {
                        stopped = true;
                        return false;
                    }
                    hits->nbTouches = 0;
                }
                hits->touches[hits->nbTouches++] = hit;
            }
        }
        return true;
    }
};

// The part [enter, exit] of the ray inside the box; false when it misses.
bool ClipToBox(const Vec3& origin, const Vec3& dir, const double lo[3], const double hi[3], double& enter,
               double& exit)
{
    // On entry enter and exit hold the range the caller allows, and each axis can only narrow it.
    // After a false return they may be partly narrowed and mean nothing.
    const double o[3] = {origin.x, origin.y, origin.z};
    const double d[3] = {dir.x, dir.y, dir.z};
    for (int axis = 0; axis < 3; ++axis)
    {
        // A ray parallel to this pair of faces is either between them all along or never, and
        // dividing by zero is avoided. An origin exactly on a face counts as inside.
        if (d[axis] == 0.0)
        {
            if (o[axis] < lo[axis] || o[axis] > hi[axis])
                return false;
            continue;
        }
        double t0 = (lo[axis] - o[axis]) / d[axis];
        double t1 = (hi[axis] - o[axis]) / d[axis];
        // A negative direction meets the upper face first. From 10 along -1 through the slab [2,
        // 5], t0 is 8 and t1 is 5, and the swap makes the range 5 to 8.
        if (t0 > t1)
            std::swap(t0, t1);
        enter = t0 > enter ? t0 : enter;
        exit = t1 < exit ? t1 : exit;
        // Equal values pass, so a ray that only touches an edge or a corner still counts.
        if (enter > exit)
            return false;
    }
    return true;
}

// A point of the ray in float, kept within the float range.
Vec3 PointAlong(const Vec3& from, const Vec3& dir, double t)
{
    // The clamp comes before the cast because a double beyond the float range has no defined float
    // value. ClipToBox has already made t finite, even for an endless ray, so a zero direction
    // component does not produce NaN here.
    const double limit = std::numeric_limits<float>::max();
    auto along = [&](float o, float d)
    { return (float)std::max(-limit, std::min(limit, (double)o + d * t)); };
    return Vec3(along(from.x, dir.x), along(from.y, dir.y), along(from.z, dir.z));
}
} // namespace

// Narrows the ray in steps, to the sphere around the scene's bounds and then to the padded box,
// and gives Bullet only that part, while the shapes are still tested with the original ray. The
// early returns leave hits empty and skip finalizeQuery.
bool Scene::raycast(const Vec3& origin, const Vec3& unitDir, float distance, RaycastCallback& hits,
                    HitFlags hitFlags, const QueryFilterData& filterData, QueryFilterCallback* filterCall,
                    const void*) const
{
    hits.hasBlock = false;
    hits.nbTouches = 0;
    // The direction is made unit once, here: the clipping and the distances all go along it.
    Vec3 dir;
    // A length of zero is accepted, and so is an infinite one: the clipping below cuts it to the
    // scene's bounds.
    if (!origin.isFinite() || !unitDir.isFinite() || !UnitRayDirection(unitDir, dir) ||
        std::isnan(distance) || distance < 0.0f)
    {
        KIT_ERROR(eINVALID_PARAMETER, "Scene::raycast: the ray is not valid");
        return false;
    }
    if (m->actors.empty())
        return false;
    // Bullet sees only the part of the ray inside the scene's bounds, padded in double: a body near the
    // float range's end must not make them infinite.
    btVector3 boundsLo, boundsHi;
    m->broadphase->getBroadphaseAabb(boundsLo, boundsHi);
    const double limit = std::numeric_limits<float>::max();
    double lo[3], hi[3], middle[3], half[3], margin = 0.0;
    for (int axis = 0; axis < 3; ++axis)
    {
        // Bounds 100 m wide on an axis are padded by 100 * 1e-4 + 1e-3 = 0.011 m, and a flat axis
        // still gets 0.001 m. The largest of the three pads becomes the margin along the ray.
        const double pad = ((double)boundsHi[axis] - boundsLo[axis]) * 1e-4 + 1e-3;
        margin = std::max(margin, pad);
        // Keeping the box within the float range lets its middle be cast to float below.
        lo[axis] = std::max(-limit, (double)boundsLo[axis] - pad);
        hi[axis] = std::min(limit, (double)boundsHi[axis] + pad);
        middle[axis] = (lo[axis] + hi[axis]) * 0.5;
        half[axis] = (hi[axis] - lo[axis]) * 0.5;
    }
    // A far origin first moves up to the bounds' sphere, by the rule each shape's test follows too.
    RayStart start;
    // The radius is half the box's diagonal, slightly enlarged so that rounding the centre to
    // float does not leave a corner outside. Half extents of 3, 4 and 0 give 5 * 1.001 + 0.001 =
    // 5.006.
    if (!StartRayNear(origin, dir, distance, Vec3((float)middle[0], (float)middle[1], (float)middle[2]),
                      std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]) * 1.001 + 1e-3,
                      Transform(), start))
        return false;
    // Bullet's walk misses a box the segment only touches at its end: the segment goes on a little past
    // the ray, and each shape's own test keeps to the ray's length.
    double enter = 0.0, exit = (double)start.length + margin;
    if (!ClipToBox(start.point, dir, lo, hi, enter, exit))
        return false;
    const Vec3 from = PointAlong(start.point, dir, enter);
    const Vec3 to = PointAlong(start.point, dir, exit);
    RayCandidates candidates;
    candidates.origin = &origin;
    candidates.dir = &dir;
    candidates.maxDist = distance;
    // Both shifts of the start add up: 1000 m travelled to the sphere and 12 m more to the box
    // make an offset of 1012.
    candidates.offset = start.travelled + enter;
    candidates.margin = margin;
    candidates.hitFlags = hitFlags;
    candidates.filterData = &filterData;
    candidates.filterCall = filterCall;
    candidates.hits = &hits;
    // Along an axis the ray does not move on, Bullet's own stand-in (1e18) would end the ray's slab at
    // 1e18 m: the largest float keeps it open to any box ahead.
    const btVector3 direction = ToBt(dir);
    const float open = std::numeric_limits<float>::max();
    // Negative zero also compares equal to zero, so it gets the positive value and a sign of 0
    // below.
    candidates.m_rayDirectionInverse.setValue(direction.x() == 0.0f ? open : 1.0f / direction.x(),
                                              direction.y() == 0.0f ? open : 1.0f / direction.y(),
                                              direction.z() == 0.0f ? open : 1.0f / direction.z());
    // Bullet uses these as indices into a box's two corners: 1 makes the upper corner the near one
    // on that axis. They have to be taken from the inverse direction set just above.
    candidates.m_signs[0] = candidates.m_rayDirectionInverse.x() < 0.0f;
    candidates.m_signs[1] = candidates.m_rayDirectionInverse.y() < 0.0f;
    candidates.m_signs[2] = candidates.m_rayDirectionInverse.z() < 0.0f;
    // Past the bounds too: a box at their edge (one at the end of the float range) is only touched there.
    candidates.m_lambda_max = (float)std::min(exit - enter + margin, limit);
    // The walk reads the inverse direction, the signs and m_lambda_max from the callback, so all
    // of them must be set by now. It calls process for each box met, in no promised order of
    // distance.
    m->broadphase->rayTest(ToBt(from), ToBt(to), candidates);
    if (hits.hasBlock && hits.nbTouches > 0)
    {
        // Touches behind the block are dropped.
        uint32_t kept = 0;
        // A touch may have been found before a nearer block: with a touch at 8 and a later block
        // at 5, the touch goes, while one at exactly 5 stays. Kept touches move down in place and
        // hold their order.
        for (uint32_t i = 0; i < hits.nbTouches; ++i)
        {
            if (hits.touches[i].distance <= hits.block.distance)
                hits.touches[kept++] = hits.touches[i];
        }
        hits.nbTouches = kept;
    }
    // Hands over what is left in the buffer. After a stop nothing more is delivered, since the
    // callback has refused further batches or the search was ended by eANY_HIT.
    if (hits.nbTouches > 0 && !candidates.stopped)
    {
        hits.processTouches(hits.touches, hits.nbTouches);
    }
    hits.finalizeQuery();
    return hits.hasAnyHits();
}

namespace
{
// Receives the bodies whose boxes meet the query's box and tests their shapes exactly. Blocks and
// touches are not told apart: what matters is whether a filter answers eNONE, and the size of the
// touch buffer decides where a hit is stored.
struct OverlapCandidates : btBroadphaseAabbCallback
{
    const Geometry* geometry = nullptr;
    const Transform* pose = nullptr;
    const QueryFilterData* filterData = nullptr;
    QueryFilterCallback* filterCall = nullptr;
    OverlapCallback* hits = nullptr;
    bool stopped = false;

    bool process(const btBroadphaseProxy* proxy) override
    {
        if (stopped)
            return false;
        const ActorImpl* actor = ActorOfObject(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        if (actor == nullptr || !ActorSelected(*actor, filterData->flags))
            return true;
        RigidActor* rigid = static_cast<RigidActor*>(actor->owner);
        for (Shape* shape : actor->shapes)
        {
            const ShapeImpl& s = *ShapeAccess::Get(shape);
            if ((s.flags & ShapeFlag::eSCENE_QUERY_SHAPE) == 0)
                continue;
            // An overlap has no hit flags, so whatever the pre-filter does to this value is
            // dropped.
            HitFlags flags = 0;
            QueryHitType type = PreFilter(*filterData, filterCall, shape, rigid, flags);
            if (type == QueryHitType::eNONE)
                continue;
            // Overlapping boxes do not mean overlapping shapes, so the geometries are compared in
            // their world poses. This comes after the pre-filter, which can spare the test.
            if (!GeometryQuery::overlap(*geometry, *pose, s.geometry.any(), ShapeWorldPose(shape)))
                continue;
            OverlapHit hit;
            hit.actor = rigid;
            hit.shape = shape;
            if ((filterData->flags & QueryFlag::ePOSTFILTER) != 0 && filterCall != nullptr)
                type = filterCall->postFilter(filterData->data, hit);
            if (type == QueryHitType::eNONE)
                continue;
            // Without a touch buffer the caller only learns that something overlaps: the first hit
            // is stored as the block and ends the query.
            if (hits->maxNbTouches == 0)
            {
                hits->block = hit;
                hits->hasBlock = true;
                stopped = true;
                return false;
            }
            if (hits->nbTouches == hits->maxNbTouches)
            {
                const bool go = hits->processTouches(hits->touches, hits->nbTouches);
                if (!go)
                {
                    stopped = true;
                    return false;
                }
                hits->nbTouches = 0;
            }
            hits->touches[hits->nbTouches++] = hit;
            // Unlike the ray query, a full buffer is handed over at once: with room for four, the
            // fourth hit triggers the call without waiting for a fifth. If the callback agrees to
            // go on, filling restarts at slot 0.
            if (hits->nbTouches == hits->maxNbTouches)
            {
                // A buffer that cannot take more ends the query once it is full.
                const bool go = hits->processTouches(hits->touches, hits->nbTouches);
                if (!go)
                {
                    stopped = true;
                    return false;
                }
                hits->nbTouches = 0;
            }
        }
        return true;
    }
};
} // namespace

// Finds candidates by the geometry's world box and leaves the exact test and the filters to
// OverlapCandidates. An invalid pose is reported and returns false with hits emptied, before
// finalizeQuery.
bool Scene::overlap(const Geometry& geometry, const Transform& pose, OverlapCallback& hits,
                    const QueryFilterData& filterData, QueryFilterCallback* filterCall) const
{
    hits.hasBlock = false;
    hits.nbTouches = 0;
    if (!pose.isValid())
    {
        KIT_ERROR(eINVALID_PARAMETER, "Scene::overlap: the pose is not valid");
        return false;
    }
    const Bounds3 bounds = GeometryQuery::getWorldBounds(geometry, pose, 1.0f);
    OverlapCandidates candidates;
    candidates.geometry = &geometry;
    candidates.pose = &pose;
    candidates.filterData = &filterData;
    candidates.filterCall = filterCall;
    candidates.hits = &hits;
    // The candidates refer to this call's arguments, which is enough because the walk is over when
    // aabbTest returns.
    m->broadphase->aabbTest(ToBt(bounds.minimum), ToBt(bounds.maximum), candidates);
    hits.finalizeQuery();
    return hits.hasAnyHits();
}
namespace
{
// Keeps the closest accepted hit of a convex sweep. The base class stores fraction, normal and
// point; this one adds the shape and the triangle. The filter is held by reference and must
// outlive the sweep.
struct SweepCallback : btCollisionWorld::ClosestConvexResultCallback
{
    SweepCallback(const btVector3& from, const btVector3& to, SweepFilter& f)
        : btCollisionWorld::ClosestConvexResultCallback(from, to), filter(f)
    {
    }
    // Replaces the base class's test of collision groups and masks: an object takes part if it
    // carries an actor, and the choice is left to the filter in addSingleResult.
    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        const btCollisionObject* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        return object != nullptr && object->getUserPointer() != nullptr;
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override
    {
        const ActorImpl* actor = static_cast<const ActorImpl*>(result.m_hitCollisionObject->getUserPointer());
        // A rejected hit returns without calling the base class, so m_closestHitFraction stays as
        // it was and a body farther along can still be found.
        if (actor == nullptr || actor->owner == nullptr || actor->owner->getType() == ActorType::eCLOTH)
            return 1.0f;
        // Bullet's m_triangleIndex serves two purposes. For an actor with several shapes it is the
        // child of the compound, and here it picks the shape; for an actor with one shape it is
        // kept below as the triangle.
        const int child = result.m_localShapeInfo != nullptr && actor->shapes.size() > 1
                              ? result.m_localShapeInfo->m_triangleIndex
                              : -1;
        Shape* shape = ResolveShape(result.m_hitCollisionObject, child);
        if (shape == nullptr || !filter.accept(*shape, *static_cast<RigidActor*>(actor->owner)))
            return 1.0f;
        // Shape and triangle are set together with the base class's fields, after the filter has
        // accepted, so they all describe the same hit.
        hitShape = shape;
        triangle = result.m_localShapeInfo != nullptr && actor->shapes.size() == 1
                       ? (uint32_t)result.m_localShapeInfo->m_triangleIndex
                       : 0xFFFFFFFFu;
        return btCollisionWorld::ClosestConvexResultCallback::addSingleResult(result, normalInWorldSpace);
    }
    SweepFilter& filter;
    Shape* hitShape = nullptr;
    uint32_t triangle = 0xFFFFFFFFu;
};
} // namespace

// Sweeps the shape from one pose to the other and reports the closest hit the filter accepts. On a
// miss it returns false and hit holds its default values.
bool SceneSweepConvex(SceneImpl& scene, const btConvexShape& shape, const btTransform& from,
                      const btTransform& to, SweepFilter& filter, SweepHit& hit)
{
    hit = SweepHit();
    SweepCallback callback(from.getOrigin(), to.getOrigin(), filter);
    scene.world->convexSweepTest(&shape, from, to, callback, 0.0f);
    if (!callback.hasHit() || callback.hitShape == nullptr)
        return false;
    // The fraction is a part of the path, not a length: 0.25 on a sweep of 4 m means contact after
    // 1 m.
    hit.fraction = callback.m_closestHitFraction;
    // A copy is taken because safeNormalize changes the vector it is called on. It also copes with
    // a zero normal, where a plain division by the length would fail.
    btVector3 normal = callback.m_hitNormalWorld;
    hit.normal = FromBt(normal.safeNormalize());
    hit.point = FromBt(callback.m_hitPointWorld);
    hit.shape = callback.hitShape;
    // Stays 0xFFFFFFFF when the actor has several shapes or Bullet gave no shape information.
    hit.triangleIndex = callback.triangle;
    return true;
}
} // namespace PhysicsKit
