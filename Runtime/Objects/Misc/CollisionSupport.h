#pragma once
// What the physics module needs of the object model: welding the duplicate positions of a mesh
// before it becomes a collision mesh, and the native collision record of a contact report with its
// conversion into what the managed Collision holds.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/Objects/Scripting/ScriptingHooks.h"

class Component;
class Object;

// Merges positions whose x, y and z compare equal as floats (so -0 and 0 weld, NaN never does),
// shrinks the positions, fills remap with each input position's new index and rewrites the indices.
// False when nothing was merged, and also (arrays unchanged) for more than 65536 positions or an
// index at or past the position count.
bool WeldVertices(dynamic_array<Vector3f>& positions, dynamic_array<uint16_t>& indices,
                  dynamic_array<uint16_t>& remap);

struct ContactPointNode
{
    Component* thisCollider;
    Component* otherCollider;
    Vector3f point;
    Vector3f normal;
};

// One contact pair of a step, as the collision messages carry it (parameter type 100004).
struct Collision
{
    // Kit event bits: 4 touch found, 8 touch persists, 16 touch lost.
    int32_t events = 0;
    // Which side receives the message: 0 the first, 1 the second.
    uint8_t swapped = 0;
    // Rigid bodies (null for static actors) and colliders of the two sides.
    Component* bodies[2] = {nullptr, nullptr};
    Component* colliders[2] = {nullptr, nullptr};
    Vector3f impulse;
    Vector3f reserved;
    // Side 0's velocity minus side 1's.
    Vector3f relativeVelocity;
    dynamic_array<ContactPointNode> contacts;
};

// A contact point as the managed ContactPoint holds it (32 bytes).
struct CollisionContactPoint
{
    Vector3f point;
    Vector3f normal;
    int32_t thisColliderInstanceID;
    int32_t otherColliderInstanceID;
};
static_assert(sizeof(CollisionContactPoint) == 32, "ContactPoint is shared with the managed layer");

// What the managed Collision holds, seen from the receiving side.
struct CollisionView
{
    uint64_t passThrough64 = 0;
    int32_t passThrough32 = 0;
    Vector3f relativeVelocity;
    Object* first = nullptr;
    Object* second = nullptr;
    dynamic_array<CollisionContactPoint> contacts;
};

// Seen from the second side (swapped) the pair is turned round: the velocity and normals negated.
void BuildCollisionView(const Collision& collision, CollisionView& view);

// The scripting bridge makes the managed Collision from the view; until it installs its factory the
// conversion gives null.
typedef ScriptingObjectPtr (*ManagedCollisionFactory)(const CollisionView& view);
void SetManagedCollisionFactory(ManagedCollisionFactory factory);
ScriptingObjectPtr CreateManagedCollision(const Collision& collision);
