#pragma once
// Object instantiation: a working copy of a GameObject with its whole Transform hierarchy, of a
// component (its GameObject's hierarchy is copied, the component's copy is the result), or of a
// single object. Every field is copied through the object's own serialization; references into the
// copied set are redirected to the copies, references outside it keep their targets. The copies
// are not awoken: the caller adjusts them and then wakes them all with AwakeClonedObjects. Main
// thread.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Math/Quaternion.h"
#include "Runtime/Core/Math/Vector3.h"

class Object;
class GameObject;
class Transform;

struct InstanceIDRemapEntry
{
    int32_t source;
    int32_t copy;
};
// Sorted by source after collection; the caller owns it.
using InstanceIDRemapTable = dynamic_array<InstanceIDRemapEntry>;

// The copy of source, named "<name>(Clone)" and placed at the world position and (normalised)
// rotation when it has a Transform; null when nothing could be copied.
Object* InstantiateObject(Object& source, const Vector3f& position, const Quaternionf& rotation,
                          InstanceIDRemapTable& table);
Object* CloneObjectImpl(Object& source, InstanceIDRemapTable& table);
// Produces the copies (without fields) and fills the sorted table.
void CollectAndProduceClones(Object& source, InstanceIDRemapTable& table);
// PostLoadAwake(4) of every copy, with hide flags cleared, in the post-load queue's order.
void AwakeClonedObjects(InstanceIDRemapTable& table);
// The copy's ID of a source ID, or the ID itself when it is no source of the table.
int32_t RemapThroughTable(const InstanceIDRemapTable& table, int32_t instanceID);
