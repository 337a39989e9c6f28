/*
 * Prepares data that passes between collision and the rest of the engine. WeldVertices finds equal
 * positions through a temporary hash table and compacts the arrays in place.
 * CreateManagedCollision has BuildCollisionView turn a collision record to the receiving side,
 * then hands the view to the factory held in a file-wide pointer, which has to be installed first
 * for anything but null to come back.
 */
#include "Runtime/Objects/Misc/CollisionSupport.h"

#include <cstring>

#include "Runtime/Objects/GameObject/Component.h"

namespace
{
ManagedCollisionFactory gManagedCollisionFactory = nullptr;

uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}
} // namespace

bool WeldVertices(dynamic_array<Vector3f>& positions, dynamic_array<uint16_t>& indices,
                  dynamic_array<uint16_t>& remap)
{
    const size_t n = positions.size();
    // Indices and remap entries are 16-bit.
    if (n > 65536)
        return false;
    for (uint16_t index : indices)
    {
        if (index >= n)
            return false;
    }
    // A power of two lets the hash be masked with buckets - 1 instead of divided: 5 positions give
    // 8 buckets, and none still gives 1.
    uint32_t buckets = 1;
    while (buckets < n)
        buckets <<= 1;
    dynamic_array<int32_t> heads(kMemDynamicArray);
    dynamic_array<int32_t> next(kMemDynamicArray);
    heads.resize_initialized(buckets, -1);
    next.resize_initialized(n, -1);
    remap.resize_uninitialized(n);
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const Vector3f p = positions[i];
        uint32_t h = FloatBits(p.x) + 11u * FloatBits(p.y) - 17u * FloatBits(p.z);
        // Dropping the top bit makes -0 and 0 hash alike: their bits differ in the top bit alone,
        // and the odd factors 11 and 17 leave that difference there. Otherwise the two could land
        // in different buckets and not weld.
        h &= 2147483647u;
        const uint32_t bucket = (h ^ (h >> 12) ^ (h >> 22)) & (buckets - 1);
        int32_t match = -1;
        for (int32_t j = heads[bucket]; j >= 0; j = next[(size_t)j])
        {
            const Vector3f& q = positions[(size_t)j];
            if (q.x == p.x && q.y == p.y && q.z == p.z)
            {
                match = j;
                break;
            }
        }
        if (match >= 0)
        {
            remap[i] = (uint16_t)match;
            continue;
        }
        remap[i] = (uint16_t)kept;
        // Compacting in place works because kept is at most i, so unread positions are not
        // overwritten.
        positions[kept] = p;
        next[kept] = heads[bucket];
        heads[bucket] = (int32_t)kept;
        ++kept;
    }
    if (kept == n)
        return false;
    positions.resize_uninitialized(kept);
    for (uint16_t& index : indices)
        index = remap[index];
    return true;
}

void BuildCollisionView(const Collision& collision, CollisionView& view)
{
    const bool swapped = collision.swapped != 0;
    static_assert(sizeof(Vector3f) == 12, "the impulse passes through as 12 bytes");
    std::memcpy(&view.passThrough64, &collision.impulse, 8);
    std::memcpy(&view.passThrough32, reinterpret_cast<const uint8_t*>(&collision.impulse) + 8, 4);
    view.first = swapped ? collision.bodies[0] : collision.bodies[1];
    view.second = swapped ? collision.colliders[0] : collision.colliders[1];
    // Both cases give the other side's velocity minus the receiver's. With 3 and 1 along x the
    // record holds 2: side 0 gets -2, side 1 gets 2.
    view.relativeVelocity = swapped ? collision.relativeVelocity : -collision.relativeVelocity;
    view.contacts.clear();
    view.contacts.reserve(collision.contacts.size());
    for (const ContactPointNode& node : collision.contacts)
    {
        CollisionContactPoint point;
        point.point = node.point;
        const Component* self = swapped ? node.otherCollider : node.thisCollider;
        const Component* other = swapped ? node.thisCollider : node.otherCollider;
        point.normal = swapped ? -node.normal : node.normal;
        point.thisColliderInstanceID = self != nullptr ? self->GetInstanceID() : 0;
        point.otherColliderInstanceID = other != nullptr ? other->GetInstanceID() : 0;
        view.contacts.push_back(point);
    }
}

void SetManagedCollisionFactory(ManagedCollisionFactory factory)
{
    gManagedCollisionFactory = factory;
}

ScriptingObjectPtr CreateManagedCollision(const Collision& collision)
{
    if (gManagedCollisionFactory == nullptr)
        return nullptr;
    CollisionView view;
    BuildCollisionView(collision, view);
    return gManagedCollisionFactory(view);
}
