/*
 * Copies an object, or a whole GameObject hierarchy, in separate passes tied together by a table
 * of source and copy IDs. CollectAndProduceClones creates the empty copies and sorts the table,
 * then CloneObjectImpl binds scripts and sends the fields of each source through an in-memory
 * write and read. References are redirected by looking them up in the table, which is why all
 * copies must exist and the table must be sorted before any fields are copied. InstantiateObject
 * then names and places the result, and waking is left to a later AwakeClonedObjects.
 */
#include "Runtime/Serialize/Instantiate.h"

#include <algorithm>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/GameObject/PostLoadQueue.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Serialize/CacheReaderMemoryBlocks.h"
#include "Runtime/Serialize/CacheWriterMemoryBlocks.h"
#include "Runtime/Serialize/SerializeScriptHooks.h"
#include "Runtime/Serialize/TransferFunctions/GenerateIDFunctor.h"
#include "Runtime/Serialize/TransferFunctions/PPtrRemapper.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryReader.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWriter.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"

namespace
{
constexpr uint32_t kCloneWriteFlags = kTransferCloningObject;
constexpr uint32_t kCloneReadFlags = 0x10000000u | kTransferCloningObject;

// Answers the remapper's ID requests from the table. It keeps a reference, so the table must
// outlive it.
class RemapFunctorTempRemapTable : public GenerateIDFunctor
{
public:
    explicit RemapFunctorTempRemapTable(const InstanceIDRemapTable& table) : m_Table(table) {}
    int32_t GenerateInstanceID(int32_t instanceID, uint32_t) override
    {
        return RemapThroughTable(m_Table, instanceID);
    }

private:
    const InstanceIDRemapTable& m_Table;
};

// A new object of exactly the source's class, registered under the lock the caller holds.
Object* ProduceClone(Object& source, InstanceIDRemapTable& table)
{
    Object* copy = ProduceObject(source.GetCachedClassID(), 0, kMemBaseObject, kCreateObjectDefaultNoLock);
    // Appended unsorted. A source whose copy could not be produced gets no entry, so references to
    // it keep pointing at the original.
    if (copy != nullptr)
        table.push_back({source.GetInstanceID(), copy->GetInstanceID()});
    return copy;
}

// Copies a GameObject, its components and, by recursion, its children. CloneObjectImpl skips the
// field copy for GameObject and Transform, so their settings, component list, local values and
// parent links have to be set here.
Transform* CloneGameObjectHierarchy(GameObject& gameObject, Transform* transform, InstanceIDRemapTable& table)
{
    GameObject* copy = static_cast<GameObject*>(ProduceClone(gameObject, table));
    if (copy == nullptr)
        return nullptr;
    copy->CopySettingsFrom(gameObject);
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentAtIndex(i);
        if (component == nullptr)
            continue;
        if (Component* componentCopy = static_cast<Component*>(ProduceClone(*component, table)))
            copy->AttachComponentNoNotify(componentCopy);
    }
    // A null result does not mean that nothing was copied: a GameObject without a Transform is
    // already in the table by now.
    if (transform == nullptr)
        return nullptr;
    Transform* transformCopy = copy->GetTransform();
    if (transformCopy == nullptr)
        return nullptr;
    transformCopy->SetLocalValuesInternal(transform->GetLocalPosition(), transform->GetLocalRotation(),
                                          transform->GetLocalScale());
    Transform::TransformList& children = transformCopy->GetChildrenInternal();
    children.clear();
    for (int32_t i = 0; i < transform->GetChildrenCount(); ++i)
    {
        Transform* child = transform->GetChild(i);
        GameObject* childObject = child != nullptr ? child->GetGameObject() : nullptr;
        Transform* childCopy =
            childObject != nullptr ? CloneGameObjectHierarchy(*childObject, child, table) : nullptr;
        if (childCopy == nullptr)
            continue;
        // The link is made from both ends, and children are added in the source's order.
        childCopy->SetParentInternal(transformCopy);
        children.push_back(childCopy);
    }
    return transformCopy;
}

bool LessBySource(const InstanceIDRemapEntry& a, const InstanceIDRemapEntry& b)
{
    return a.source < b.source;
}

// Writes the source's fields into memory blocks, reads them back into the copy and then redirects
// the references. A failed read is logged, and the references are still remapped.
void CopyFields(Object& source, Object& copy, const InstanceIDRemapTable& table,
                BlockMemoryCacheWriter& blocks)
{
    SequentialBinaryWriter writer(kCloneWriteFlags);
    writer.GetCursor().InitWrite(blocks);
    source.TransferWrite(writer);
    // Taken before CompleteWriting; it bounds the read to the bytes this object wrote.
    const uint64_t size = writer.GetCursor().GetPosition();
    writer.CompleteWriting();

    MemoryCacherReadBlocks cache(blocks.GetCacheBlocks(), size, kMemoryCacheBlockSize);
    SequentialBinaryReader reader(kCloneReadFlags, copy.GetMemoryLabel());
    reader.GetCursor().InitRead(cache, 0, size);
    copy.TransferRead(reader);
    reader.GetCursor().EndRead();
    if (reader.HasFailed())
        ErrorStringObject(
            FormatString("The copy of %s could not read its fields", source.GetClassName()).c_str(),
            source.GetInstanceID());

    // The fields just read still name the originals. With an entry 10 to -4 in the table, a
    // reference to 10 becomes -4, while one to 99, which has no entry, stays 99.
    RemapFunctorTempRemapTable functor(table);
    PPtrRemapper remapper(kCloneWriteFlags, true);
    remapper.SetGenerateIDFunctor(&functor);
    copy.TransferRemapReferences(remapper);
}
} // namespace

int32_t RemapThroughTable(const InstanceIDRemapTable& table, int32_t instanceID)
{
    const InstanceIDRemapEntry key{instanceID, 0};
    // Binary search, so the table must already be sorted. With sources 10 and 30, looking up 20
    // stops at 30, finds a different source and returns 20 unchanged.
    auto it = std::lower_bound(table.begin(), table.end(), key, &LessBySource);
    return it != table.end() && it->source == instanceID ? it->copy : instanceID;
}

// A component stands for its GameObject's whole hierarchy; without a GameObject it is copied
// alone. The table should come in empty, because entries left in it would be copied and awoken as
// well.
void CollectAndProduceClones(Object& source, InstanceIDRemapTable& table)
{
    table.reserve(64);
    GameObject* gameObject = dynamic_pptr_cast<GameObject>(&source);
    if (gameObject == nullptr)
    {
        if (Component* component = dynamic_pptr_cast<Component>(&source))
            gameObject = component->GetGameObject();
    }
    // ProduceClone creates objects with the no-lock option, so the map's lock has to be held
    // around the whole walk.
    Object::LockInstanceIDMap();
    if (gameObject != nullptr)
        CloneGameObjectHierarchy(*gameObject, gameObject->GetTransform(), table);
    else
        ProduceClone(source, table);
    Object::UnlockInstanceIDMap();
    std::sort(table.begin(), table.end(), &LessBySource);
}

Object* CloneObjectImpl(Object& source, InstanceIDRemapTable& table)
{
    CollectAndProduceClones(source, table);
    // Script copies bind to their script (its constructor may run and its asset may load) outside the
    // map's lock, before their fields are read.
    for (const InstanceIDRemapEntry& entry : table)
    {
        Object* original = Object::IDToPointer(entry.source);
        Object* copy = Object::IDToPointer(entry.copy);
        if (original != nullptr && copy != nullptr && copy->IsDerivedFromClassID(ClassID::CodeBehaviour))
            SerializeScripting::CopyBehaviourScript(*copy, *original);
    }
    BlockMemoryCacheWriter blocks(kMemTempAlloc);
    for (const InstanceIDRemapEntry& entry : table)
    {
        Object* original = Object::IDToPointer(entry.source);
        Object* copy = Object::IDToPointer(entry.copy);
        if (original == nullptr || copy == nullptr)
            continue;
        const int32_t classID = original->GetCachedClassID();
        // Compares exact class IDs, so a RectTransform is not skipped and does get its fields
        // copied.
        if (classID == ClassID::GameObject || classID == ClassID::Transform)
            continue;
        CopyFields(*original, *copy, table, blocks);
    }
    const int32_t copyID = RemapThroughTable(table, source.GetInstanceID());
    // RemapThroughTable returns the ID it was given when there is no entry, so an unchanged ID
    // means the source itself was not copied.
    return copyID != source.GetInstanceID() ? Object::IDToPointer(copyID) : nullptr;
}

Object* InstantiateObject(Object& source, const Vector3f& position, const Quaternionf& rotation,
                          InstanceIDRemapTable& table)
{
    Object* copy = CloneObjectImpl(source, table);
    if (copy == nullptr)
        return nullptr;
    Transform* transform = nullptr;
    if (GameObject* gameObject = dynamic_pptr_cast<GameObject>(copy))
        transform = gameObject->GetTransform();
    else if (Component* component = dynamic_pptr_cast<Component>(copy))
        transform =
            component->GetGameObject() != nullptr ? component->GetGameObject()->GetTransform() : nullptr;
    const core::string name = core::string(copy->GetName()) + "(Clone)";
    copy->SetName(name.c_str());
    if (transform != nullptr)
    {
        // Placement comes after the field copy, which would otherwise overwrite a RectTransform's
        // position. The PostLoadAwake(0) here does not replace the later wake-up, as
        // AwakeClonedObjects queues this transform too.
        if (transform->GetCachedClassID() == ClassID::RectTransform)
            transform->PostLoadAwake(0);
        transform->SetWorldPosition(position);
        transform->SetWorldRotationNormalized(rotation);
    }
    return copy;
}

void AwakeClonedObjects(InstanceIDRemapTable& table)
{
    // Every copy is queued before the first one is awoken, so the queue decides the order rather
    // than the table, which is sorted by source ID. Copies whose ID no longer resolves are
    // skipped.
    PostLoadQueue queue(kMemTempAlloc);
    for (const InstanceIDRemapEntry& entry : table)
    {
        Object* copy = Object::IDToPointer(entry.copy);
        if (copy == nullptr)
            continue;
        copy->SetHideFlags(0);
        queue.Add(*copy);
    }
    queue.RunPostLoadCalls(4, false);
}
