// GameObject and Component through the transfer kinds: the stored layout, round trips through the
// writer, the reader and the swapped reader, reference remapping, and the repair after loading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Objects/GameObject/ActiveGameObjectLists.h"
#include "Runtime/Objects/Tests/GameObjectTestClasses.h"
#include "Runtime/Objects/Transform/RectTransform.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Tests/Support/LogCapture.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace GameObjectSerializationTesting
{
using GameObjectTests::BoxCollider;
using GameObjectTests::Camera;
using GameObjectTests::GameObjectFixture;
using GameObjectTests::GUILayer;
using GameObjectTests::MeshFilter;
using TransferTest::BuildObjectTypeTree;
using TransferTest::Bytes;
using TransferTest::ExpectTree;
using TransferTest::ReadObject;
using TransferTest::ReadObjectMatching;
using TransferTest::ReadResult;
using TransferTest::RecordingFunctor;
using TransferTest::StoreLayout;
using TransferTest::SwapStream;
using TransferTest::WriteObject;
using TransferTest::WriteWith;

namespace
{
using Strings = std::vector<std::string>;
using StoredComponent = std::pair<int32_t, PPtr<Component>>;

// Class 17 has no class here; its unloadable entries disappear without a message.
constexpr int32_t kSilentClassID = 17;

// Filled by RecordDidRemove. It is global because a message handler is a plain function, and it
// keeps its content between tests, so a test that checks it must clear it first.
std::vector<int32_t> gRemovedIDs;
void RecordDidRemove(Object*, int32_t, MessageData& data)
{
    // The ID is kept and not the pointer, since a removed component may be destroyed before the
    // test looks.
    gRemovedIDs.push_back(data.GetData<Component*>()->GetInstanceID());
}

class GameObjectSerializationTest : public GameObjectFixture
{
protected:
    void RegisterHandlers() override
    {
        // The handler belongs to MeshFilter, so a removal is recorded only when the GameObject
        // also holds a MeshFilter to receive the message.
        RegisterMessageHandler(ClassID::MeshFilter, kOnDidRemoveComponent, &RecordDidRemove,
                               ClassID::Component);
    }
    void RegisterExtraClassCallbacks() override
    {
        RegisterClassCallbacks(ClassID::RectTransform, &RectTransform::RegisterClass, nullptr, nullptr,
                               nullptr);
    }
    void SetUp() override
    {
        GameObjectFixture::SetUp();
        InstallObjectModelTransferRoutines();
    }

    static Bytes Write(Object& object, uint32_t flags = 0) { return WriteObject(object, flags); }
    template <class Reader> static ReadResult Read(Object& object, const Bytes& bytes, uint32_t flags = 0)
    {
        return ReadObject<Reader>(object, bytes, flags);
    }
    static void Tree(Object& object, TypeTree& tree, uint32_t flags = 0)
    {
        BuildObjectTypeTree(object, tree, flags);
    }

    // The stored form of a GameObject with these entries, as a file would hold it.
    static Bytes StoredGameObject(const std::vector<StoredComponent>& entries, uint32_t layer,
                                  const char* name, bool active = true)
    {
        // Writes the fields by hand in the order GameObject stores them: entries, layer, name,
        // tag, active flag. This lets a test store states that need repair, such as duplicate
        // entries or layer 40. A change to the stored layout must be repeated here.
        return WriteWith(0,
                         [&](SequentialBinaryWriter& writer)
                         {
                             dynamic_array<StoredComponent> list(kMemTempAlloc);
                             list.assign(entries.begin(), entries.end());
                             writer.Transfer(list, "m_Component");
                             writer.Transfer(layer, "m_Layer");
                             SharedString text(name, kMemString);
                             writer.Transfer(text, "m_Name");
                             uint16_t tag = 0;
                             writer.Transfer(tag, "m_Tag");
                             writer.Transfer(active, "m_IsActive");
                         });
    }
    // A GameObject read from stored data, repaired and awoken as the loader does.
    GameObject* Load(const Bytes& bytes, bool repair = true)
    {
        GameObject* go = Produce<GameObject>();
        EXPECT_FALSE(Read<SequentialBinaryReader>(*go, bytes).failed);
        // With repair off the object keeps the entries as stored, so a test can look at them
        // before it calls CheckConsistency itself.
        if (repair)
            go->CheckConsistency();
        go->PostLoadAwake(kDefaultAwakeFromLoad);
        return go;
    }
    // A component that belongs to go in its own stored data, not yet listed by go. Its stored form
    // starts with m_GameObject, whose m_FileID carries the instance ID here.
    template <class T> T* LoadedComponent(GameObject* go)
    {
        T* component = Produce<T>();
        Bytes stored = Write(*component);
        const int32_t owner = go != nullptr ? go->GetInstanceID() : 0;
        // Offset 0 is the four-byte m_FileID of the link. Overwriting it gives the component an
        // owner without the GameObject's list knowing of it; a null go writes 0, a component with
        // no owner, which the repair then reports as broken.
        std::memcpy(stored.data(), &owner, sizeof(owner));
        EXPECT_FALSE(Read<SequentialBinaryReader>(*component, stored).failed);
        return component;
    }
    static StoredComponent Entry(int32_t classID, const Object* component)
    {
        return StoredComponent(classID,
                               PPtr<Component>(component != nullptr ? component->GetInstanceID() : 0));
    }
};

// ---------------------------------------------------------------------------------------------
// Layout

TEST_F(GameObjectSerializationTest, StoredLayout)
{
    GameObject* go = MakeBareGameObject("Abcd");
    TypeTree tree;
    Tree(*go, tree);
    // The columns are depth, name, type, byte size and flags. Sizes add up from the leaves: the
    // pointer is 4 + 8 = 12 and the pair 4 + 12 = 16, while whatever contains an array has -1, up
    // to the root.
    ExpectTree(tree, {
                         {0, "Base", "GameObject", -1, 0x8000},
                         {1, "m_Component", "vector", -1, 0x10041},
                         {2, "Array", "Array", -1, 0x10041},
                         {3, "size", "int", 4, 0x10041},
                         {3, "data", "pair", 16, 0x10041},
                         {4, "first", "int", 4, 0x10041},
                         {4, "second", "PPtr<Component>", 12, 0x10041},
                         {5, "m_FileID", "int", 4, 0x10041},
                         {5, "m_PathID", "SInt64", 8, 0x10041},
                         {1, "m_Layer", "unsigned int", 4, 0},
                         {1, "m_Name", "string", -1, 0xc000},
                         {2, "Array", "Array", -1, 0x4001},
                         {3, "size", "int", 4, 1},
                         {3, "data", "char", 1, 1},
                         {1, "m_Tag", "UInt16", 2, 0},
                         {1, "m_IsActive", "bool", 1, 0},
                     });
    EXPECT_EQ(tree.Root().GetNode()->m_Version, GameObject::kSerializedVersion);

    // A four-letter name needs no padding, a five-letter one three bytes.
    const Bytes four = Write(*go);
    // Component count, layer and name length take four bytes each, then four letters, two bytes of
    // tag and one of active flag: 12 + 4 + 2 + 1 = 19.
    EXPECT_EQ(four, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 'A', 'b', 'c', 'd', 0, 0, 1}));
    go->SetName("Abcde");
    go->SetLayer(9);
    go->SetTag(5);
    // Now 12 + 5 + 3 + 2 + 1 = 23 bytes. Leaving out the component list drops its four-byte count,
    // which gives the 19 checked next.
    EXPECT_EQ(Write(*go),
              (Bytes{0, 0, 0, 0, 9, 0, 0, 0, 5, 0, 0, 0, 'A', 'b', 'c', 'd', 'e', 0, 0, 0, 5, 0, 1}));

    // Option 0x40 leaves the component links out in every kind.
    EXPECT_EQ(Write(*go, kTransferOmitComponentLinks).size(), 19u);
    MeshFilter* filter = Add<MeshFilter>(go);
    // The filter stores nothing but its link to the GameObject, 4 + 8 = 12 bytes, so nothing is
    // left when links are omitted.
    EXPECT_EQ(Write(*filter).size(), 12u);
    EXPECT_TRUE(Write(*filter, kTransferOmitComponentLinks).empty());
    TypeTree omitted;
    Tree(*go, omitted, kTransferOmitComponentLinks);
    // The first child would be m_Component with the links in; m_Layer shows that the tree leaves
    // them out as well.
    EXPECT_STREQ(omitted.Root().FirstChild().Name(), "m_Layer");

    TypeTree componentTree;
    Tree(*filter, componentTree);
    ExpectTree(componentTree, {
                                  {0, "Base", "MeshFilter", 12, 0},
                                  {1, "m_GameObject", "PPtr<GameObject>", 12, 0x10041},
                                  {2, "m_FileID", "int", 4, 0x10041},
                                  {2, "m_PathID", "SInt64", 8, 0x10041},
                              });
}

// ---------------------------------------------------------------------------------------------
// Round trips

TEST_F(GameObjectSerializationTest, HierarchyRoundTripsThroughEveryReader)
{
    // Three levels give the middle Transform both a parent and a child. The disabled camera,
    // layer, tag, position and inactive leaf are set so that a field lost on the way shows up in
    // the comparison.
    GameObject* root = MakeGameObject("Root");
    GameObject* middle = MakeGameObject("Middle");
    GameObject* leaf = MakeGameObject("Leaf");
    Attach(middle, root);
    Attach(leaf, middle);
    Add<MeshFilter>(root);
    Add<Camera>(root)->SetEnabled(false);
    root->SetLayer(9);
    root->SetTag(GameObject::kMainCameraTag);
    middle->GetTransform()->SetLocalPosition(Vector3f(1.5f, -2.0f, 3.25f));
    leaf->Deactivate(Component::kDeactivateActivityChanged);

    std::vector<Object*> objects;
    for (GameObject* go : {root, middle, leaf})
    {
        objects.push_back(go);
        for (int32_t i = 0; i < go->GetComponentCount(); ++i)
            objects.push_back(go->GetComponentAtIndex(i));
    }
    // Three GameObjects, three Transforms, one MeshFilter and one Camera. A wrong count means the
    // loop below would miss or repeat something.
    ASSERT_EQ(objects.size(), 8u);

    for (Object* original : objects)
    {
        SCOPED_TRACE(std::string(original->GetClassName()) + " of " + original->GetName());
        const Bytes bytes = Write(*original);
        TypeTree tree;
        Tree(*original, tree);
        // Swapping needs the tree, because the raw bytes do not say which of them form a number
        // and how wide it is.
        const Bytes swapped = SwapStream(bytes, tree);

        for (bool useSwapped : {false, true})
        {
            Object* copy =
                ProduceObject(original->GetCachedClassID(), 0, kMemBaseObject, kCreateObjectDefault);
            ASSERT_NE(copy, nullptr);
            const ReadResult result = useSwapped ? Read<SwappedBinaryReader>(*copy, swapped)
                                                 : Read<SequentialBinaryReader>(*copy, bytes);
            EXPECT_FALSE(result.failed);
            // Equal sizes show that the reader took neither too few nor too many bytes; a wrong
            // width could otherwise go unnoticed at the end of the stream.
            EXPECT_EQ(result.consumed, bytes.size());
            // Equal: the copy stores exactly what the original stores.
            EXPECT_EQ(Write(*copy), bytes) << (useSwapped ? "swapped" : "native");

            if (GameObject* go = dynamic_pptr_cast<GameObject>(copy))
            {
                const GameObject& source = *static_cast<GameObject*>(original);
                EXPECT_STREQ(go->GetName(), source.GetName());
                EXPECT_EQ(go->GetLayer(), source.GetLayer());
                EXPECT_EQ(go->GetTag(), source.GetTag());
                EXPECT_EQ(go->IsSelfActive(), source.IsSelfActive());
                ASSERT_EQ(go->GetComponentCount(), source.GetComponentCount());
                for (int32_t i = 0; i < go->GetComponentCount(); ++i)
                {
                    EXPECT_EQ(go->GetComponentClassIDAtIndex(i), source.GetComponentClassIDAtIndex(i));
                    // The stored links are instance IDs of live objects, so the copy lists the
                    // very components of the original, not copies of them.
                    EXPECT_EQ(go->GetComponentAtIndex(i), source.GetComponentAtIndex(i));
                }
            }
            else
            {
                // objects holds GameObjects and components alone, so what is not a GameObject can
                // be cast to Component.
                EXPECT_EQ(static_cast<Component*>(copy)->GetGameObject(),
                          static_cast<Component*>(original)->GetGameObject());
            }
            // The copy must not count as a member of the originals' hierarchy when deleted.
            if (Transform* transform = dynamic_pptr_cast<Transform>(copy))
            {
                // The links point at the originals, and those are compared again in the next pass,
                // so they must come through the deletion of the copy unchanged.
                transform->GetChildrenInternal().clear();
                transform->SetParentInternal(nullptr);
            }
            DeleteObject(copy);
        }
    }
}

TEST_F(GameObjectSerializationTest, RemappingVisitsAndReplacesTheLinks)
{
    GameObject* go = MakeGameObject("Ship");
    MeshFilter* filter = Add<MeshFilter>(go);
    GameObject* other = MakeGameObject("Other");
    MeshFilter* otherFilter = Add<MeshFilter>(other);

    RecordingFunctor functor;
    // False means no write-back: the links are reported but keep their values.
    PPtrRemapper visitor(0, false);
    visitor.SetGenerateIDFunctor(&functor);
    go->TransferRemapReferences(visitor);
    // One visit for each component in list order, the Transform being first.
    ASSERT_EQ(functor.visits.size(), 2u);
    EXPECT_EQ(functor.visits[0].instanceID, go->GetTransform()->GetInstanceID());
    EXPECT_EQ(functor.visits[1].instanceID, filter->GetInstanceID());
    EXPECT_EQ(functor.visits[1].metaFlags, kComponentLinkMetaFlags);
    EXPECT_EQ(go->GetComponentAtIndex(1), filter);

    // With write-back the pointers follow the answered IDs.
    PPtrRemapper rewriter(0, true);
    rewriter.SetGenerateIDFunctor(&functor);
    functor.visits.clear();
    // The functor answers with the visited ID plus this offset. For the filter's link that is go +
    // (other - go) = other: with IDs 10 and 30, the offset 20 turns 10 into 30.
    functor.offset = other->GetInstanceID() - go->GetInstanceID();
    filter->TransferRemapReferences(rewriter);
    ASSERT_EQ(functor.visits.size(), 1u);
    EXPECT_EQ(functor.visits[0].metaFlags, kComponentLinkMetaFlags);
    EXPECT_EQ(filter->GetGameObject(), other);

    functor.offset = otherFilter->GetInstanceID() - filter->GetInstanceID();
    go->TransferRemapReferences(rewriter);
    // Entry 1 alone is checked, since the offset was worked out for the filter and not for the
    // Transform in entry 0.
    EXPECT_EQ(go->GetComponentAtIndex(1), otherFilter);
}

TEST_F(GameObjectSerializationTest, OutOfRangeLayerFromDataBecomesZero)
{
    LogCapture log;
    // Loaded without the repair, so the correction is shown to come from reading or awaking, not
    // from CheckConsistency.
    GameObject* go = Load(StoredGameObject({}, 40, "Odd"), false);
    EXPECT_EQ(go->GetLayer(), 0u);
    // Layer 0 is bit 0 of the mask: 1 << 0 = 1.
    EXPECT_EQ(go->GetLayerMask(), 1u);
    EXPECT_TRUE(log.Contains("Layer 40 of game object 'Odd' read from data is out of range"));
}

// ---------------------------------------------------------------------------------------------
// Repair after loading

TEST_F(GameObjectSerializationTest, DuplicateEntriesAreRemoved)
{
    Transform* transform = LoadedComponent<Transform>(nullptr);
    MeshFilter* filter = LoadedComponent<MeshFilter>(nullptr);

    LogCapture log;
    // Three entries with two distinct components: the repeat of the Transform goes, and the first
    // occurrence keeps its place.
    GameObject* go =
        Load(StoredGameObject({Entry(ClassID::Transform, transform), Entry(ClassID::MeshFilter, filter),
                               Entry(ClassID::Transform, transform)},
                              0, "Ship"));
    EXPECT_EQ(ClassNames(go), (Strings{"Transform", "MeshFilter"}));
    EXPECT_EQ(go->GetComponentAtIndex(0), transform);
    const std::string text = log.Text();
    const std::string duplicate =
        "Object GameObject (named 'Ship') has multiple entries of the same Transform component. Removing it!";
    // Fatal, because the next line starts one character after the hit to prove the message comes
    // once, which needs a hit.
    ASSERT_NE(text.find(duplicate), std::string::npos);
    EXPECT_EQ(text.find(duplicate, text.find(duplicate) + 1), std::string::npos);
    // Both components had no GameObject: fixed, with a message each.
    EXPECT_EQ(transform->GetGameObject(), go);
    EXPECT_EQ(filter->GetGameObject(), go);
    EXPECT_NE(text.find("Component (MeshFilter) has a broken GameObject reference. Fixing!"),
              std::string::npos);
    EXPECT_NE(text.find("Component (Transform) has a broken GameObject reference. Fixing!"),
              std::string::npos);
    EXPECT_TRUE(go->IsActiveInHierarchy());
}

TEST_F(GameObjectSerializationTest, UnloadableEntriesAreRemoved)
{
    struct Case
    {
        std::vector<StoredComponent> unloadable;
        std::vector<std::string> messages;
    };
    // An instance ID that no object in the test has, so the entry cannot be resolved.
    const int32_t missing = -424242;
    const Case cases[] = {
        {{StoredComponent(ClassID::BoxCollider, PPtr<Component>(missing))},
         {"Component BoxCollider could not be loaded when loading game object. Cleaning up!"}},
        {{StoredComponent(kSilentClassID, PPtr<Component>(missing))}, {}},
        // Null entries count as the same component: the second is a duplicate of the first.
        {{StoredComponent(ClassID::Camera, PPtr<Component>(0)),
          StoredComponent(ClassID::GUILayer, PPtr<Component>(0))},
         {"Object GameObject (named 'Ship') has multiple entries of the same Camera component. Removing it!",
          "Component Camera could not be loaded when loading game object. Cleaning up!"}},
    };
    for (const Case& c : cases)
    {
        // Each case gets its own Transform, because loading attaches it to that case's GameObject.
        Transform* transform = LoadedComponent<Transform>(nullptr);
        std::vector<StoredComponent> entries{Entry(ClassID::Transform, transform)};
        entries.insert(entries.end(), c.unloadable.begin(), c.unloadable.end());
        LogCapture log;
        GameObject* go = Load(StoredGameObject(entries, 0, "Ship"));
        EXPECT_EQ(ClassNames(go), (Strings{"Transform"}));
        Strings errors;
        for (const CapturedConsoleLine& line : log.Lines())
        {
            // The Transform is loaded without an owner, so its broken-reference message comes in
            // each case and is left out, as are the lines starting with (Filename:. Of the rest
            // the first line of text is kept.
            if (line.text.find("broken GameObject reference") == std::string::npos &&
                line.text.find("(Filename:") != 0)
                errors.push_back(line.text.substr(0, line.text.find('\n')));
        }
        // Compares the whole list, so an extra, missing or reordered message fails; for the silent
        // class it must be empty.
        EXPECT_EQ(errors, c.messages);
    }
}

TEST_F(GameObjectSerializationTest, BackReferencesAndClassIDsAreRepaired)
{
    GameObject* elsewhere = MakeGameObject("Elsewhere");
    // Properly owned by another GameObject, so the entry for it in the stored data below is a
    // false claim.
    MeshFilter* foreign = Add<MeshFilter>(elsewhere);
    Transform* transform = LoadedComponent<Transform>(nullptr);
    // Stored with a class ID far outside the class table: it is never used as an index.
    Camera* camera = LoadedComponent<Camera>(nullptr);

    LogCapture log;
    GameObject* go = Load(StoredGameObject({Entry(ClassID::Transform, transform), Entry(100000, camera),
                                            Entry(ClassID::MeshFilter, foreign)},
                                           0, "Ship"),
                          false);
    // Sent before the repair, while the entry still has class ID 100000: delivery must cope with
    // it, and the search by type does not find the camera yet.
    go->SendMessage(kOnLayersChanged);
    EXPECT_EQ(go->FindComponentOfType(ClassID::Camera), nullptr);
    go->CheckConsistency();
    // The repair corrected the camera's class ID from the component itself and dropped the foreign
    // entry.
    EXPECT_EQ(ClassNames(go), (Strings{"Transform", "Camera"}));
    EXPECT_TRUE(log.Contains("Failed to load component (MeshFilter)! Removing it!"));
    // The foreign component stays alive and attached to its own GameObject, hidden.
    EXPECT_EQ(foreign->GetGameObject(), elsewhere);
    EXPECT_EQ(foreign->GetHideFlags(), kHideFlagsEngineInternal);
    EXPECT_EQ(elsewhere->GetComponentIndex(foreign), 1);
    EXPECT_FALSE(log.Contains("multiple Transform"));
}

TEST_F(GameObjectSerializationTest, ComponentNotListedByItsGameObjectIsAttached)
{
    GameObject* go = MakeGameObject("Ship");
    MeshFilter* filter = LoadedComponent<MeshFilter>(go);
    // The filter names go as its owner, but go has no entry for it: the mismatch that
    // CheckConsistency has to close.
    EXPECT_EQ(go->GetComponentIndex(filter), -1);
    LogCapture log;
    filter->CheckConsistency();
    EXPECT_TRUE(
        log.Contains("CheckConsistency: GameObject does not reference component MeshFilter. Fixing."));
    EXPECT_EQ(go->GetComponentIndex(filter), 1);

    log.Clear();
    // A second run finds nothing to fix, and a component without an owner has no list to be
    // missing from, so both stay silent.
    filter->CheckConsistency();
    LoadedComponent<MeshFilter>(nullptr)->CheckConsistency();
    EXPECT_TRUE(log.Text().empty());
}

TEST_F(GameObjectSerializationTest, DuplicateTransformIsMergedIntoTheFirst)
{
    // Two plain Transforms, each with a child: the first survives with both children.
    GameObject* childA = MakeGameObject("ChildA");
    GameObject* childB = MakeGameObject("ChildB");
    Transform* first = LoadedComponent<Transform>(nullptr);
    Transform* second = LoadedComponent<Transform>(nullptr);
    for (auto [transform, child] : {std::pair{first, childA}, std::pair{second, childB}})
    {
        // Both ends of the link are set, the child's parent and the parent's child list, as they
        // would stand after loading a hierarchy.
        child->GetTransform()->SetParentInternal(transform);
        transform->GetChildrenInternal().push_back(child->GetTransform());
    }
    MeshFilter* filter = LoadedComponent<MeshFilter>(nullptr);
    // Taken now, as second is destroyed by the merge; a lookup by ID is how that is checked
    // afterwards.
    const int32_t secondID = second->GetInstanceID();

    LogCapture log;
    GameObject* go =
        Load(StoredGameObject({Entry(ClassID::MeshFilter, filter), Entry(ClassID::Transform, first),
                               Entry(ClassID::Transform, second)},
                              0, "Ship"));
    EXPECT_TRUE(log.Contains("GameObject has multiple Transform components! Merged into single one."));
    // The MeshFilter was stored first; the repair moves the Transform to the front.
    EXPECT_EQ(ClassNames(go), (Strings{"Transform", "MeshFilter"}));
    EXPECT_EQ(go->GetTransform(), first);
    EXPECT_EQ(Object::IDToPointer(secondID), nullptr);
    ASSERT_EQ(first->GetChildrenCount(), 2);
    // childA keeps index 0 and the child taken over from second is appended at 1.
    EXPECT_EQ(first->GetChild(1), childB->GetTransform());
    EXPECT_EQ(childB->GetTransform()->GetParent(), first);
}

TEST_F(GameObjectSerializationTest, DuplicateTransformThatIsAChildOfTheFirstLeavesNoCycle)
{
    Transform* first = LoadedComponent<Transform>(nullptr);
    Transform* second = LoadedComponent<Transform>(nullptr);
    GameObject* grandchild = MakeGameObject("Grandchild");
    // Builds the chain first, second, grandchild. Moving second's children up must also take
    // second out of first's list, or first would keep a destroyed child; making first a child of
    // its own child would close a loop.
    second->SetParentInternal(first);
    first->GetChildrenInternal().push_back(second);
    grandchild->GetTransform()->SetParentInternal(second);
    second->GetChildrenInternal().push_back(grandchild->GetTransform());

    LogCapture log;
    GameObject* go = Load(
        StoredGameObject({Entry(ClassID::Transform, first), Entry(ClassID::Transform, second)}, 0, "Loop"));
    EXPECT_EQ(ClassNames(go), (Strings{"Transform"}));
    EXPECT_EQ(first->GetParent(), nullptr);
    ASSERT_EQ(first->GetChildrenCount(), 1);
    EXPECT_EQ(first->GetChild(0), grandchild->GetTransform());
    EXPECT_EQ(grandchild->GetTransform()->GetParent(), first);
}

TEST_F(GameObjectSerializationTest, TransformThenRectTransformKeepsTheRectTransform)
{
    struct Case
    {
        bool rectFirst;
    };
    for (const Case c : {Case{false}, Case{true}})
    {
        SCOPED_TRACE(c.rectFirst ? "RectTransform first" : "Transform first");
        Transform* plain = LoadedComponent<Transform>(nullptr);
        RectTransform* rect = LoadedComponent<RectTransform>(nullptr);
        // Scale 2 differs from the usual 1, so finding it on the RectTransform later shows that
        // the local values were carried over.
        plain->SetLocalValuesInternal(Vector3f(1, 2, 3), Quaternionf(0, 0, 0, 1), Vector3f(2, 2, 2));
        GameObject* child = MakeGameObject("Child");
        child->GetTransform()->SetParentInternal(plain);
        plain->GetChildrenInternal().push_back(child->GetTransform());
        // Its class is the one RecordDidRemove is registered for; without it gRemovedIDs would
        // stay empty.
        MeshFilter* listener = LoadedComponent<MeshFilter>(nullptr);
        gRemovedIDs.clear();
        const int32_t plainID = plain->GetInstanceID();

        std::vector<StoredComponent> entries{Entry(ClassID::Transform, plain),
                                             Entry(ClassID::RectTransform, rect),
                                             Entry(ClassID::MeshFilter, listener)};
        // Runs the same data with the two transforms in the other order; the outcome must not
        // depend on which is listed first.
        if (c.rectFirst)
            std::swap(entries[0], entries[1]);
        LogCapture log;
        GameObject* go = Load(StoredGameObject(entries, 0, "Panel"));
        EXPECT_EQ(ClassNames(go), (Strings{"RectTransform", "MeshFilter"}));
        EXPECT_EQ(Object::IDToPointer(plainID), nullptr);
        EXPECT_EQ(gRemovedIDs, (std::vector<int32_t>{plainID}));
        EXPECT_EQ(rect->GetLocalScale(), Vector3f(2, 2, 2));
        EXPECT_EQ(child->GetTransform()->GetParent(), rect);
        EXPECT_EQ(rect->GetChildrenCount(), 1);
        EXPECT_TRUE(log.Contains("GameObject has multiple Transform components! Merged into single one."));
    }
}

TEST_F(GameObjectSerializationTest, MissingTransformIsAddedFirst)
{
    MeshFilter* filter = LoadedComponent<MeshFilter>(nullptr);
    LogCapture log;
    GameObject* go = Load(StoredGameObject({Entry(ClassID::MeshFilter, filter)}, 0, "Ship"));
    // The new Transform is put in front of the stored filter, not appended.
    EXPECT_EQ(ClassNames(go), (Strings{"Transform", "MeshFilter"}));
    const std::string text = log.Text();
    const std::string message = "Transform component could not be found on game object. Adding one!";
    ASSERT_NE(text.find(message), std::string::npos);
    EXPECT_EQ(text.find(message, text.find(message) + 1), std::string::npos);
    EXPECT_EQ(text.find("multiple Transform"), std::string::npos);
}

TEST_F(GameObjectSerializationTest, PrefabWithTwoTransformsIsLeftAsLoaded)
{
    Transform* first = LoadedComponent<Transform>(nullptr);
    Transform* second = LoadedComponent<Transform>(nullptr);
    // Load is not used, since the object must be marked persistent before CheckConsistency, which
    // then treats it as a prefab and reports without removing.
    GameObject* go = Produce<GameObject>();
    go->SetIsPersistent(true);
    ASSERT_FALSE(Read<SequentialBinaryReader>(*go, StoredGameObject({Entry(ClassID::Transform, first),
                                                                     Entry(ClassID::Transform, second)},
                                                                    0, "Prefab"))
                     .failed);
    LogCapture log;
    go->CheckConsistency();
    EXPECT_TRUE(
        log.Contains("Prefab has multiple Transform components! Removing them automatically would not be "
                     "safe."));
    EXPECT_EQ(ClassNames(go), (Strings{"Transform", "Transform"}));
    go->SetIsPersistent(false);
}
} // namespace

namespace
{
// A game object as version 3 stored it (no components here; the fields the player reads).
struct GameObjectVersion3
{
    // A member and not a constant, so the test can store the same fields under versions 2 and 4
    // too.
    int32_t version = 3;
    uint32_t m_Layer = 0;
    core::string m_Name = "Old";
    uint16_t m_Tag = 0;
    bool m_IsActive = false;

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(m_Layer, "m_Layer");
        transfer.Transfer(m_Name, "m_Name");
        // The layer, the length and "Old" take 4 + 4 + 3 = 11 bytes; one byte of padding puts the
        // tag at 12.
        transfer.Align();
        transfer.Transfer(m_Tag, "m_Tag");
        transfer.Transfer(m_IsActive, "m_IsActive");
    }
};
} // namespace

TEST_F(GameObjectSerializationTest, OldStoredGameObjectsFromFilesAreActive)
{
    struct Case
    {
        int32_t storedVersion;
        bool persistent;
        bool expectActive;
    };
    // The stored flag is false in each case. It is overridden to active when the version is 2 or 3
    // and the object is persistent; one condition alone, as in {3, false} and {4, true}, leaves it
    // inactive.
    for (const Case& c : {Case{3, true, true}, Case{2, true, true}, Case{3, false, false}, Case{4, true, false}})
    {
        GameObjectVersion3 old;
        old.version = c.storedVersion;
        TypeTree tree;
        const Bytes bytes = StoreLayout(old, tree, "GameObject");
        GameObject* go = MakeBareGameObject("Target");
        go->SetIsPersistent(c.persistent);
        // The matching reader is used because the stored version travels in the tree, not in the
        // bytes.
        ReadObjectMatching(*go, bytes, tree, kTransferFileRelativeReferences);
        EXPECT_EQ(go->IsSelfActive(), c.expectActive)
            << "version " << c.storedVersion << ", persistent " << c.persistent;
        // Shows that the fields were really read, so the active flag above was not judged on a
        // rejected read.
        EXPECT_STREQ(go->GetName(), "Old");
        go->SetIsPersistent(false);
    }
}
} // namespace GameObjectSerializationTesting
