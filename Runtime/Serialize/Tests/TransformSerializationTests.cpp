// Transform, RectTransform and Behaviour through the transfer kinds: the stored layouts, round
// trips, the links left out when cloning, reference remapping, and values read from data that the
// objects must not trust.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "Runtime/Objects/Behaviours/BehaviourManager.h"
#include "Runtime/Objects/Tests/TransformTestFixture.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Tests/Support/LogCapture.h"

using TransferTest::BuildObjectTypeTree;
using TransferTest::Bytes;
using TransferTest::ExpectTree;
using TransferTest::ReadObject;
using TransferTest::ReadObjectMatching;
using TransferTest::ReadResult;
using TransferTest::StoreLayout;
using TransferTest::StreamSwapper;
using TransferTest::WriteObject;
using TransformTests::TransformFixture;

namespace TransformSerializationTesting
{
// A behaviour that counts how often it joins its manager.
class CountingBehaviour : public Behaviour
{
public:
    // The same ID ties together the class registration, the transfer routines set in SetUp and
    // cleared in TearDown, and the lookup in ProduceDetached, so these uses must keep reading it
    // from here.
    static constexpr int32_t kClassID = 292;
    explicit CountingBehaviour(MemoryLabel label) : Behaviour(label), m_Node(this) {}
    int32_t GetClassID() const override { return kClassID; }
    // Every call is counted, even if the node is already linked, and RemoveFromManager does not
    // lower the count. The counter therefore gives the number of joins so far, not current
    // membership, which is what exposes a second join.
    void AddToManager() override
    {
        ++adds;
        GetBehaviourManager().AddBehaviour(m_Node, 0);
    }
    void RemoveFromManager() override { m_Node.RemoveFromList(); }

    static Object* Produce(MemoryLabel label, ObjectCreationMode)
    {
        // One label goes to the allocation and the other to the constructor, which takes a
        // MemoryLabel of its own.
        return VexelNew<CountingBehaviour>(label, label);
    }
    static void RegisterClass()
    {
        RegisterClassRTTI(kClassID, Behaviour::kClassID, "CountingBehaviour",
                          (int32_t)sizeof(CountingBehaviour), &Produce, false);
    }

    int32_t adds = 0;
    BehaviourListNode m_Node;
};

struct Visit
{
    int32_t instanceID;
    uint32_t metaFlags;
};
class RecordingFunctor : public GenerateIDFunctor
{
public:
    // Records the visit first, then answers with a replacement or the same ID. An empty map
    // therefore makes this a pure observer. The lookup uses find because operator[] would insert a
    // zero for an unknown ID and turn that reference into ID 0.
    int32_t GenerateInstanceID(int32_t instanceID, uint32_t metaFlags) override
    {
        visits.push_back({instanceID, metaFlags});
        auto found = replacements.find(instanceID);
        return found != replacements.end() ? found->second : instanceID;
    }
    std::vector<Visit> visits;
    std::map<int32_t, int32_t> replacements;
};

class TransformSerializationTest : public TransformFixture
{
protected:
    // The fixture's own classes are registered first because CountingBehaviour names Behaviour as
    // its base class.
    void RegisterExtraClassCallbacks() override
    {
        TransformFixture::RegisterExtraClassCallbacks();
        RegisterClassCallbacks(CountingBehaviour::kClassID, &CountingBehaviour::RegisterClass, nullptr,
                               nullptr, nullptr);
    }
    void SetUp() override
    {
        TransformFixture::SetUp();
        InstallObjectModelTransferRoutines();
        // CountingBehaviour is defined in this file, so its routines are set separately. It adds
        // no Transfer of its own and so stores exactly what Behaviour stores.
        SetObjectTransferRoutines(CountingBehaviour::kClassID,
                                  &GetObjectTransferRoutinesOf<CountingBehaviour>());
    }
    void TearDown() override
    {
        // Undone before the fixture's own teardown, in the reverse order of SetUp, so that the
        // routines of a test class do not stay registered for later tests.
        SetObjectTransferRoutines(CountingBehaviour::kClassID, nullptr);
        TransformFixture::TearDown();
    }

    static Bytes Write(Object& object, uint32_t flags = 0) { return WriteObject(object, flags); }
    // The flags have to match those given to Write. Bytes written for cloning hold no links, so a
    // read without that flag would look for a child count past their end.
    template <class Reader> static ReadResult Read(Object& object, const Bytes& bytes, uint32_t flags = 0)
    {
        return ReadObject<Reader>(object, bytes, flags);
    }
    static void Tree(Object& object, TypeTree& tree, uint32_t flags = 0)
    {
        BuildObjectTypeTree(object, tree, flags);
    }
    // The object gets its class from T::kClassID, and the cast relies on that ID being registered
    // for T. No game object or parent is attached here, so any link found later was put there by
    // the read.
    template <class T> static T* ProduceDetached()
    {
        return static_cast<T*>(ProduceObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    }
    // Copies through memcpy because an offset into a byte vector need not be aligned for an int.
    // The caller must keep at + 4 within the vector, as nothing here checks it.
    static void PutInt(Bytes& bytes, size_t at, int32_t value) { std::memcpy(&bytes[at], &value, 4); }
    static int32_t GetInt(const Bytes& bytes, size_t at)
    {
        int32_t value;
        std::memcpy(&value, &bytes[at], 4);
        return value;
    }
    static float GetFloat(const Bytes& bytes, size_t at)
    {
        float value;
        std::memcpy(&value, &bytes[at], 4);
        return value;
    }
};

constexpr uint32_t kFlow = kMathMetaFlowMappingStyle;

TEST_F(TransformSerializationTest, StoredLayout)
{
    Transform* t = MakeTransform("T");
    TypeTree tree;
    Tree(*t, tree);
    // Each row gives depth, field name, type name, byte size and meta flags. A size of -1 marks a
    // variable size: the child array has one, and so do the nodes around it up to the root. A
    // reference takes 12 bytes, 4 for m_FileID and 8 for m_PathID, with no gap between them.
    ExpectTree(tree, {
                         {0, "Base", "Transform", -1, 0},
                         {1, "m_GameObject", "PPtr<GameObject>", 12, 0x10041},
                         {2, "m_FileID", "int", 4, 0x10041},
                         {2, "m_PathID", "SInt64", 8, 0x10041},
                         {1, "m_LocalRotation", "Quaternionf", 16, 0x800 | kFlow},
                         {2, "x", "float", 4, 0x800 | kFlow},
                         {2, "y", "float", 4, 0x800 | kFlow},
                         {2, "z", "float", 4, 0x800 | kFlow},
                         {2, "w", "float", 4, 0x800 | kFlow},
                         {1, "m_LocalPosition", "Vector3f", 12, 0x800 | kFlow},
                         {2, "x", "float", 4, 0x800 | kFlow},
                         {2, "y", "float", 4, 0x800 | kFlow},
                         {2, "z", "float", 4, 0x800 | kFlow},
                         {1, "m_LocalScale", "Vector3f", 12, 0x800 | kFlow},
                         {2, "x", "float", 4, 0x800 | kFlow},
                         {2, "y", "float", 4, 0x800 | kFlow},
                         {2, "z", "float", 4, 0x800 | kFlow},
                         {1, "m_Children", "vector", -1, 0x10041},
                         {2, "Array", "Array", -1, 0x10041},
                         {3, "size", "int", 4, 0x10041},
                         {3, "data", "PPtr<Transform>", 12, 0x10041},
                         {4, "m_FileID", "int", 4, 0x10041},
                         {4, "m_PathID", "SInt64", 8, 0x10041},
                         {1, "m_Father", "PPtr<Transform>", 12, 0x10001},
                         {2, "m_FileID", "int", 4, 0x10001},
                         {2, "m_PathID", "SInt64", 8, 0x10001},
                     });
}

TEST_F(TransformSerializationTest, BinaryFormAndRoundTrip)
{
    Transform* father = MakeTransform("Father");
    Transform* t = MakeTransform("T", false, father);
    Transform* a = MakeTransform("A", false, t);
    Transform* b = MakeTransform("B", false, t);
    // The rotation has unit length (0.36 + 0.64 = 1), and the three scale factors differ, so a
    // mixed-up or dropped component shows in the comparisons below.
    t->SetLocalTRS(Vector3f(1, 2, 3), Quaternionf(0, 0, 0.6f, 0.8f), Vector3f(4, 5, 6));

    const Bytes bytes = Write(*t);
    // m_GameObject, ten floats, the child count, two references, the father; no padding.
    ASSERT_EQ(bytes.size(), 12u + 40u + 4u + 24u + 12u);
    // Without further flags the instance ID sits in the first four bytes of a reference, where the
    // tree has m_FileID. The checks at 56, 68 and 80 rely on the same rule.
    EXPECT_EQ(GetInt(bytes, 0), t->GetGameObject()->GetInstanceID());
    // Stored order is rotation, position, scale, which differs from the argument order of
    // SetLocalTRS.
    const float floats[] = {0, 0, 0.6f, 0.8f, 1, 2, 3, 4, 5, 6};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(GetFloat(bytes, 12 + 4 * i), floats[i]) << i;
    // Offset 52 is the 12-byte game object reference plus ten floats. The children follow at 56
    // and 68, and the father at 56 + 2 * 12 = 80.
    EXPECT_EQ(GetInt(bytes, 52), 2);
    EXPECT_EQ(GetInt(bytes, 56), a->GetInstanceID());
    EXPECT_EQ(GetInt(bytes, 68), b->GetInstanceID());
    EXPECT_EQ(GetInt(bytes, 80), father->GetInstanceID());

    for (bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        Transform* copy = ProduceDetached<Transform>();
        ReadResult result;
        if (swapped)
        {
            TypeTree tree;
            Tree(*t, tree);
            // The swapper needs the type tree because the bytes alone do not tell where a 4-byte
            // or an 8-byte value starts, and each has to be reversed over its own width.
            StreamSwapper swapper(bytes);
            ASSERT_TRUE(swapper.Swap(tree.Root()));
            result = Read<SwappedBinaryReader>(*copy, swapper.Result(), kTransferSwapEndian);
        }
        else
        {
            result = Read<SequentialBinaryReader>(*copy, bytes);
        }
        EXPECT_FALSE(result.failed);
        EXPECT_EQ(result.consumed, bytes.size());
        EXPECT_EQ(copy->GetLocalPosition(), Vector3f(1, 2, 3));
        EXPECT_EQ(copy->GetLocalRotation(), Quaternionf(0, 0, 0.6f, 0.8f));
        EXPECT_EQ(copy->GetLocalScale(), Vector3f(4, 5, 6));
        // The scale kind has no field in the stored layout, so this checks that reading derives it
        // from the scale.
        EXPECT_EQ(copy->GetScaleKind(), 2);
        EXPECT_EQ(copy->GetParent(), father);
        ASSERT_EQ(copy->GetChildrenCount(), 2);
        EXPECT_EQ(copy->GetChild(0), a);
        EXPECT_EQ(copy->GetChild(1), b);
        // Not part of the originals' hierarchy.
        copy->GetChildrenInternal().clear();
        // The read linked the copy to its relatives, while those still belong to t. Both links are
        // dropped through the internal accessors before the next pass makes another copy.
        copy->SetParentInternal(nullptr);
    }
}

TEST_F(TransformSerializationTest, CloningLeavesTheLinksOut)
{
    Transform* father = MakeTransform("Father");
    Transform* t = MakeTransform("T", false, father);
    MakeTransform("A", false, t);
    const Bytes bytes = Write(*t, Transform::kTransferCloning);
    // Just the game object reference and the ten floats remain, 12 + 40. With the links there
    // would be 28 bytes more: a count, one child and the father.
    EXPECT_EQ(bytes.size(), 52u);

    Transform* copy = ProduceDetached<Transform>();
    EXPECT_FALSE(Read<SequentialBinaryReader>(*copy, bytes, Transform::kTransferCloning).failed);
    EXPECT_EQ(copy->GetParent(), nullptr);
    EXPECT_EQ(copy->GetChildrenCount(), 0);

    TypeTree tree;
    Tree(*t, tree, Transform::kTransferCloning);
    // The full tree has 26 nodes. Leaving out m_Children removes six of them and m_Father three.
    EXPECT_EQ(tree.GetNodeCount(), 17);
}

TEST_F(TransformSerializationTest, RemappingVisitsTheGameObjectChildrenAndFather)
{
    Transform* father = MakeTransform("Father");
    Transform* t = MakeTransform("T", false, father);
    Transform* a = MakeTransform("A", false, t);
    Transform* replacement = MakeTransform("Replacement");

    RecordingFunctor functor;
    PPtrRemapper visitor(0, false);
    visitor.SetGenerateIDFunctor(&functor);
    t->TransferRemapReferences(visitor);
    // Visits come in the stored order, and the flags are those of the stored layout. These checks
    // must stay ahead of the rewriting pass, which uses the same functor and adds to the same
    // list.
    ASSERT_EQ(functor.visits.size(), 3u);
    EXPECT_EQ(functor.visits[0].instanceID, t->GetGameObject()->GetInstanceID());
    EXPECT_EQ(functor.visits[1].instanceID, a->GetInstanceID());
    EXPECT_EQ(functor.visits[1].metaFlags, 0x10041u);
    EXPECT_EQ(functor.visits[2].instanceID, father->GetInstanceID());
    EXPECT_EQ(functor.visits[2].metaFlags, 0x10001u);

    PPtrRemapper rewriter(0, true);
    rewriter.SetGenerateIDFunctor(&functor);
    // Only A is mapped, so the father comes back under its own ID and must stay the parent, while
    // the child slot changes to the replacement.
    functor.replacements[a->GetInstanceID()] = replacement->GetInstanceID();
    t->TransferRemapReferences(rewriter);
    EXPECT_EQ(t->GetChild(0), replacement);
    EXPECT_EQ(t->GetParent(), father);
    // A still has t as its parent although the slot now holds the replacement. Putting A back
    // makes both sides agree again before teardown.
    t->GetChildrenInternal()[0] = a;
}

// A loaded child list whose references do not all resolve, repaired as the loader does.
TEST_F(TransformSerializationTest, UnresolvedChildrenAreRemovedByTheRepair)
{
    Transform* t = MakeTransform("T");
    Transform* a = MakeTransform("A", false, t);
    Bytes bytes = Write(*t);
    // Two entries more: A again and a reference to nothing that exists.
    const Bytes reference(bytes.begin() + 56, bytes.begin() + 68);
    // The entry was copied into its own vector first, since a vector may not insert a range of its
    // own elements. A now fills 56 to 68 and 68 to 80, the third entry goes to 80, and the father
    // moves from 68 to 92.
    bytes.insert(bytes.begin() + 68, reference.begin(), reference.end());
    bytes.insert(bytes.begin() + 80, reference.begin(), reference.end());
    // The count has to grow with the inserted entries, otherwise the reader would take the second
    // entry for the father.
    PutInt(bytes, 52, 3);
    PutInt(bytes, 80, 987654);

    Transform* loaded = ProduceDetached<Transform>();
    ASSERT_FALSE(Read<SequentialBinaryReader>(*loaded, bytes).failed);
    ASSERT_EQ(loaded->GetChildrenCount(), 3);
    // A reference that resolves to nothing reads as null and keeps its place in the list. It does
    // not fail the read, and removal is left to CheckConsistency.
    EXPECT_EQ(loaded->GetChild(2), nullptr);
    // Until here A names t as its parent. Pointing it at the loaded object makes A a proper child,
    // so that one entry for it is expected to survive.
    a->SetParentInternal(loaded);
    LogCapture log;
    loaded->CheckConsistency();
    // The list A, A, null shrinks to a single A. The two messages below belong to the null entry
    // and to the repeated one.
    ASSERT_EQ(loaded->GetChildrenCount(), 1);
    EXPECT_EQ(loaded->GetChild(0), a);
    EXPECT_TRUE(log.Contains("CheckConsistency: Transform child can't be loaded"));
    EXPECT_TRUE(log.Contains("linked multiple times"));
    loaded->GetChildrenInternal().clear();
    a->SetParentInternal(t);
}

// A child count that cannot be right is refused before anything is allocated.
TEST_F(TransformSerializationTest, ImplausibleChildCountFailsTheRead)
{
    Transform* t = MakeTransform("T");
    Bytes bytes = Write(*t);
    // This count would need more than 25 billion bytes at 12 bytes a child, while just the 12
    // bytes of the father follow it.
    PutInt(bytes, 52, 0x7fffffff);
    Transform* loaded = ProduceDetached<Transform>();
    LogCapture log;
    EXPECT_TRUE(Read<SequentialBinaryReader>(*loaded, bytes).failed);
    EXPECT_EQ(loaded->GetChildrenCount(), 0);
}

TEST_F(TransformSerializationTest, RectTransformStoresItsLayoutAfterTheTransform)
{
    RectTransform* r = MakeRectTransform("R");
    r->SetLayoutValuesInternal(Vector2f(0.1f, 0.2f), Vector2f(0.3f, 0.4f), Vector2f(5, 6), Vector2f(7, 8),
                               Vector2f(0, 1));
    const Bytes bytes = Write(*r);
    // An empty child list still stores its count and a missing father still stores its 12 bytes,
    // so the layout values start at 12 + 40 + 4 + 12 = 68.
    ASSERT_EQ(bytes.size(), 12u + 40u + 4u + 12u + 40u);
    const float layout[] = {0.1f, 0.2f, 0.3f, 0.4f, 5, 6, 7, 8, 0, 1};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(GetFloat(bytes, 68 + 4 * i), layout[i]) << i;

    TypeTree tree;
    Tree(*r, tree);
    const char* names[] = {"m_AnchorMin", "m_AnchorMax", "m_AnchoredPosition", "m_SizeDelta", "m_Pivot"};
    // The five vectors end the tree with three nodes each: the vector, x and y. Stepping by three
    // from here lands on the vector nodes.
    const int32_t first = tree.GetNodeCount() - 15;
    for (int i = 0; i < 5; ++i)
    {
        const TypeTreeIterator it(&tree, first + 3 * i);
        EXPECT_STREQ(it.Name(), names[i]);
        EXPECT_STREQ(it.Type(), "Vector2f");
        EXPECT_EQ(it.GetNode()->m_ByteSize, 8);
        // Unlike the fields of Transform, these carry the flow style flag without 0x800.
        EXPECT_EQ(it.GetNode()->m_MetaFlag, kFlow);
    }

    RectTransform* copy = ProduceDetached<RectTransform>();
    EXPECT_FALSE(Read<SequentialBinaryReader>(*copy, bytes).failed);
    EXPECT_EQ(copy->GetAnchorMax(), Vector2f(0.3f, 0.4f));
    EXPECT_EQ(copy->GetSizeDelta(), Vector2f(7, 8));
    EXPECT_EQ(copy->GetPivot(), Vector2f(0, 1));
}

TEST_F(TransformSerializationTest, BehaviourStoresOneAlignedEnabledByte)
{
    GameObject* go = MakeGameObject("Go");
    CountingBehaviour* behaviour = Add<CountingBehaviour>(go);
    behaviour->SetEnabled(false);
    const Bytes bytes = Write(*behaviour);
    // The instance ID is spelled out low byte first, followed by eight zero bytes of path ID. The
    // enabled byte is at index 12, and three bytes of padding bring the total to 16. A disabled
    // behaviour stores 0 there, so the byte itself looks like padding.
    EXPECT_EQ(bytes, (Bytes{(uint8_t)go->GetInstanceID(), (uint8_t)(go->GetInstanceID() >> 8),
                            (uint8_t)(go->GetInstanceID() >> 16), (uint8_t)(go->GetInstanceID() >> 24), 0, 0,
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    TypeTree tree;
    Tree(*behaviour, tree);
    const TypeTreeIterator enabled(&tree, tree.GetNodeCount() - 1);
    EXPECT_STREQ(enabled.Name(), "m_Enabled");
    EXPECT_STREQ(enabled.Type(), "UInt8");
    EXPECT_EQ(enabled.GetNode()->m_MetaFlag, 0x101u | kMetaAlignAfter);
}

// A stored byte other than 0 and 1 must not make the behaviour join its manager twice.
TEST_F(TransformSerializationTest, EnabledByteFromDataIsTakenAsABoolean)
{
    GameObject* go = MakeGameObject("Go");
    CountingBehaviour* behaviour = Add<CountingBehaviour>(go);
    ASSERT_EQ(behaviour->adds, 1);
    Bytes bytes = Write(*behaviour);
    // Index 12 is the enabled byte, right behind the 12-byte game object reference.
    bytes[12] = 2;
    EXPECT_FALSE(Read<SequentialBinaryReader>(*behaviour, bytes).failed);
    EXPECT_TRUE(behaviour->GetEnabled());
    // The behaviour joined when it was added. If the raw 2 were kept and compared with the state
    // already in effect, waking could take it for a change and join again, and the counter would
    // read 2.
    behaviour->PostLoadAwake(kDefaultAwakeFromLoad);
    EXPECT_EQ(behaviour->adds, 1);
    // Writing shows that the value was normalized when read: 1 comes out, not the 2 that went in.
    EXPECT_EQ(Write(*behaviour)[12], 1);
}

namespace
{
// A RectTransform stored when the anchored position was named "m_Position" (and nothing of the
// transform was stored).
struct OldRectTransformLayout
{
    Vector2f m_AnchorMin = Vector2f(0.25f, 0.5f);
    Vector2f m_Position = Vector2f(11.0f, -4.0f);
    static const char* GetTypeString() { return "RectTransform"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // Stored ahead of m_AnchorMin, the reverse of the current order, so the reader has to find
        // both by name and not by position.
        transfer.Transfer(m_Position, "m_Position");
        transfer.Transfer(m_AnchorMin, "m_AnchorMin");
    }
};
} // namespace

TEST_F(TransformSerializationTest, RectTransformReadsItsAnchoredPositionUnderTheOlderName)
{
    // The older name is resolved through the table of renamed fields, which must be filled before
    // the read.
    RegisterEngineRenamedFields();
    OldRectTransformLayout old;
    TypeTree tree;
    const Bytes bytes = StoreLayout(old, tree, "RectTransform");
    RectTransform* r = ProduceDetached<RectTransform>();
    // These are the values the object holds before the read. The old layout stores two of the five
    // vectors, so the other three must come through unchanged.
    r->SetLayoutValuesInternal(Vector2f(0, 0), Vector2f(0.3f, 0.4f), Vector2f(5, 6), Vector2f(7, 8),
                               Vector2f(0, 1));
    EXPECT_FALSE(ReadObjectMatching(*r, bytes, tree).failed);
    EXPECT_EQ(r->GetAnchoredPosition(), Vector2f(11.0f, -4.0f));
    EXPECT_EQ(r->GetAnchorMin(), Vector2f(0.25f, 0.5f));
    EXPECT_EQ(r->GetAnchorMax(), Vector2f(0.3f, 0.4f));
    EXPECT_EQ(r->GetPivot(), Vector2f(0, 1));
    EXPECT_EQ(r->GetChildrenCount(), 0);
}

TEST_F(TransformSerializationTest, MatchingReaderRoundTripKeepsTheHierarchy)
{
    Transform* father = MakeTransform("Father");
    Transform* t = MakeTransform("T", false, father);
    Transform* a = MakeTransform("A", false, t);
    t->SetLocalTRS(Vector3f(1, 2, 3), Quaternionf(0, 0, 0.6f, 0.8f), Vector3f(4, 5, 6));
    TypeTree tree;
    Tree(*t, tree);
    const Bytes bytes = Write(*t);

    Transform* copy = ProduceDetached<Transform>();
    const ReadResult result = ReadObjectMatching(*copy, bytes, tree);
    EXPECT_FALSE(result.failed);
    // Bytes and tree come from the same object, so nothing is converted or missing and the reader
    // must end exactly at the last byte.
    EXPECT_EQ(result.consumed, bytes.size());
    EXPECT_EQ(copy->GetLocalPosition(), Vector3f(1, 2, 3));
    EXPECT_EQ(copy->GetLocalScale(), Vector3f(4, 5, 6));
    EXPECT_EQ(copy->GetParent(), father);
    ASSERT_EQ(copy->GetChildrenCount(), 1);
    EXPECT_EQ(copy->GetChild(0), a);
    copy->GetChildrenInternal().clear();
    copy->SetParentInternal(nullptr);
}
} // namespace TransformSerializationTesting
