/*
 * Checks how PPtr, a reference that stores an instance ID, is turned into an object: from the
 * objects in memory first, then through the persistent manager for IDs that may come from a file.
 * The fixture's fake manager logs its calls, so a test can tell a lookup answered from memory from
 * one that loads. The fake takes part only once a ScopedPersistentManager is created, and several
 * tests check the result without it first. Later tests cover locked and thread-safe lookup,
 * file-local identifiers and transfer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Objects/Tests/ObjectTestClasses.h"

// Inside the namespace: its stand-ins must not reach the test files compiled with this one.
namespace ObjectTests
{

namespace
{
class PPtrTest : public ObjectSystemFixture
{
protected:
    // A fixture member, so it outlives the scope object that each test body creates around it.
    FakePersistentManager m_Manager;
};

TEST_F(PPtrTest, NullReferenceTouchesNothing)
{
    ScopedPersistentManager scope(&m_Manager);
    PPtr<Object> null;
    EXPECT_TRUE(null.IsNull());
    EXPECT_EQ(null.Get(), nullptr);
    EXPECT_EQ(PPtr<Texture2D>().Get(), nullptr);
    EXPECT_TRUE(m_Manager.calls.empty());
}

TEST_F(PPtrTest, LiveObjectIsFoundWithoutThePersistentManager)
{
    ScopedPersistentManager scope(&m_Manager);
    Object* object = Produce<GameObject>();
    PPtr<Object> reference(object);
    EXPECT_EQ(reference.GetInstanceID(), object->GetInstanceID());
    EXPECT_EQ(static_cast<Object*>(reference), object);
    EXPECT_TRUE(m_Manager.calls.empty());
}

TEST_F(PPtrTest, DestroyedRuntimeObjectDereferencesToNull)
{
    ScopedPersistentManager scope(&m_Manager);
    Object* object = Produce<GameObject>();
    PPtr<GameObject> reference(static_cast<GameObject*>(object));
    DeleteObject(object);
    // The reference still holds its old runtime ID, so the null comes from the lookup and not from
    // a cleared reference.
    EXPECT_EQ(reference.Get(), nullptr);
    // Runtime IDs are never loaded from a file.
    EXPECT_TRUE(m_Manager.calls.empty());
}

TEST_F(PPtrTest, FileObjectsNotInMemoryAreLoaded)
{
    // This object has a runtime ID of its own, not 40, so the reference below can reach it only
    // through the manager.
    Cubemap* loaded = Produce<Cubemap>(0, kCreateObjectDefault);
    PPtr<Object> reference(40);
    EXPECT_EQ(reference.Get(), nullptr); // no persistent manager: not loaded

    ScopedPersistentManager scope(&m_Manager);
    m_Manager.loadable[40] = loaded;
    EXPECT_EQ(reference.Get(), loaded);
    ASSERT_EQ(m_Manager.calls.size(), 1u);
    EXPECT_STREQ(m_Manager.calls[0].what, "FindOrLoadObject");
    EXPECT_EQ(m_Manager.calls[0].instanceID, 40);
}

TEST_F(PPtrTest, DereferenceAsTestsTheClass)
{
    Object* cubemap = Produce<Cubemap>();
    Object* renderTexture = Produce<RenderTexture>();
    EXPECT_EQ(PPtr<Texture2D>(cubemap->GetInstanceID()).Get(), cubemap);
    // A render texture is a Texture but not a Texture2D, so the object is found and then rejected
    // by class. The same ID read as a Texture on the next line gives the object.
    EXPECT_EQ(PPtr<Texture2D>(renderTexture->GetInstanceID()).Get(), nullptr);
    EXPECT_EQ(PPtr<Texture>(renderTexture->GetInstanceID()).Get(), renderTexture);
    const int32_t id = cubemap->GetInstanceID();
    EXPECT_EQ(PPtrDetail::DereferenceAs(&id, ClassID::Texture2D), cubemap);
    EXPECT_EQ(PPtrDetail::DereferenceAs(&id, ClassID::RenderTexture), nullptr);
}

TEST_F(PPtrTest, CopiesCompareByID)
{
    // No object has these IDs. Copying, widening and comparing work on the number alone and look
    // nothing up.
    PPtr<Texture2D> a(12), b(12), c(14);
    PPtr<Object> widened = a;
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a != c);
    EXPECT_TRUE(a < c);
    EXPECT_EQ(widened.GetInstanceID(), 12);
    a = nullptr;
    EXPECT_TRUE(a.IsNull());
}

TEST_F(PPtrTest, DynamicPPtrCastUsesTheHeaderClassID)
{
    Object* cubemap = Produce<Cubemap>();
    EXPECT_EQ(dynamic_pptr_cast<Texture2D>(cubemap), cubemap);
    EXPECT_EQ(dynamic_pptr_cast<RenderTexture>(cubemap), nullptr);
    EXPECT_EQ(dynamic_pptr_cast<Texture2D>(static_cast<Object*>(nullptr)), nullptr);
    EXPECT_TRUE(cubemap->IsDerivedFrom<Texture>());
    EXPECT_FALSE(cubemap->IsDerivedFrom<Component>());
}

TEST_F(PPtrTest, LockedLookupNeverLoads)
{
    ScopedPersistentManager scope(&m_Manager);
    Object* live = Produce<GameObject>(2);
    // Has ID 4 but is not in the map, so only the manager's notIntegrated list can lead to it.
    Object* pending = Produce<GameObject>(4, kCreateObjectFromNonMainThread);
    m_Manager.notIntegrated[4] = pending;
    m_Manager.loadable[6] = live;

    EXPECT_EQ(FindOrLoadObjectLocked(2, 1), live);
    EXPECT_EQ(FindOrLoadObjectLocked(4, 1), pending);
    // The manager could load 6, but with bit 0 set the lookup gives up instead of loading.
    EXPECT_EQ(FindOrLoadObjectLocked(6, 1), nullptr);
    EXPECT_EQ(FindOrLoadObjectLocked(0, 1), nullptr);
    for (const FakePersistentManager::Call& call : m_Manager.calls)
        EXPECT_STREQ(call.what, "FindLoadedObjectNotIntegrated");
    // Bit 0 clear: an ordinary dereference, which may load.
    m_Manager.calls.clear();
    EXPECT_EQ(FindOrLoadObjectLocked(6, 0), live);
    ASSERT_EQ(m_Manager.calls.size(), 1u);
    EXPECT_STREQ(m_Manager.calls[0].what, "FindOrLoadObject");
    // The object never entered the map, so it is freed directly.
    DeleteObjectMemory(pending);
}

TEST_F(PPtrTest, ThreadSafeLookupGoesThroughThePersistentManager)
{
    Object* live = Produce<GameObject>(2);
    EXPECT_EQ(InstanceIDToObjectThreadSafe(2, true), live); // no manager: the map under the lock
    ScopedPersistentManager scope(&m_Manager);
    m_Manager.loadable[2] = live;
    // The object is in the map, but with true as the second argument an installed manager is asked
    // anyway. With false the map answers and the call count stays at 1.
    EXPECT_EQ(InstanceIDToObjectThreadSafe(2, true), live);
    ASSERT_EQ(m_Manager.calls.size(), 1u);
    EXPECT_STREQ(m_Manager.calls[0].what, "FindOrLoadObjectThreadSafe");
    EXPECT_EQ(InstanceIDToObjectThreadSafe(2, false), live);
    EXPECT_EQ(m_Manager.calls.size(), 1u);
}

TEST_F(PPtrTest, FileLocalIdentifiers)
{
    // Starts at 7 so that the zeros below prove both fields were written even without a manager.
    LocalSerializedObjectIdentifier out{7, 7};
    InstanceIDToLocalSerializedIdentifier(8, out); // no manager
    EXPECT_EQ(out.fileID, 0);
    EXPECT_EQ(out.pathID, 0);

    ScopedPersistentManager scope(&m_Manager);
    InstanceIDToLocalSerializedIdentifier(0, out);
    EXPECT_EQ(out.pathID, 0);
    EXPECT_TRUE(m_Manager.calls.empty());
    InstanceIDToLocalSerializedIdentifier(8, out);
    // The fake gives ID 8 the path 80, so this value can only have come from the manager.
    EXPECT_EQ(out.pathID, 80);

    m_Manager.idsByPath[5] = 42;
    // Path 0 names no object, whatever the file number is. The ID starts at 99 in each round, so 0
    // has to be written and not just left over.
    const LocalSerializedObjectIdentifier cases[] = {{0, 0}, {3, 0}, {-1, 0}};
    for (const LocalSerializedObjectIdentifier& identifier : cases)
    {
        int32_t id = 99;
        LocalSerializedIdentifierToInstanceID(identifier, id);
        EXPECT_EQ(id, 0) << "file " << identifier.fileID;
    }
    int32_t id = 0;
    LocalSerializedIdentifierToInstanceID({0, 5}, id);
    EXPECT_EQ(id, 42);
}

struct PPtrRecorder
{
    std::vector<std::pair<int32_t, int32_t>> seen;
    // Takes the ID by reference, so a change made here lands in the PPtr itself: 6 becomes 106.
    void TransferPPtr(int32_t& instanceID, int32_t classID)
    {
        seen.push_back({instanceID, classID});
        instanceID += 100; // a remapper writes back
    }
};

TEST_F(PPtrTest, TransferHandsTheIDAndTargetClassToTheTransfer)
{
    PPtr<Texture2D> reference(6);
    PPtrRecorder recorder;
    reference.Transfer(recorder);
    EXPECT_EQ(recorder.seen, (std::vector<std::pair<int32_t, int32_t>>{{6, ClassID::Texture2D}}));
    EXPECT_EQ(reference.GetInstanceID(), 106);
}
} // namespace
} // namespace ObjectTests
