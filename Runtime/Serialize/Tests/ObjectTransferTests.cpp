// The object model's classes through the transfer operations of Object: the routines installed for
// the classes of the object library, and the overrides a class of a higher library declares.
#include <gtest/gtest.h>

#include "Runtime/Objects/Tests/ObjectTestClasses.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Runtime/Serialize/TypeTreeGenerate.h"
#include "Tests/Support/LogCapture.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace ObjectTransferTesting
{
using TransferTest::Bytes;
using TransferTest::ExpectTree;
using TransferTest::ReadResult;
using TransferTest::ReadWith;
using TransferTest::RecordingFunctor;
using TransferTest::SwapStream;
using TransferTest::WriteWith;

namespace
{
// A class as a higher library writes one: its own fields on NamedObject's, its overrides from the macro.
class TestAsset : public NamedObject
{
public:
    // Borrows a class ID the object model already knows, so SetUp has to register this type under
    // it before Produce can make one. The registered name "TextAsset" is also what the generated
    // type tree shows as its root type.
    static constexpr int32_t kClassID = ClassID::TextAsset;
    explicit TestAsset(MemoryLabel label) : NamedObject(label) {}
    int32_t GetClassID() const override { return kClassID; }
    static Object* Produce(MemoryLabel label, ObjectCreationMode)
    {
        return VexelNew<TestAsset>(label, label);
    }

    DECLARE_OBJECT_TRANSFERS()

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The base goes first, which fixes both the stored order and the node numbers the tests
        // use: root 0, m_Name 1, its Array 2, size 3, data 4, then m_Value 5 and m_Script 6. A
        // field added before m_Value shifts those numbers.
        NamedObject::Transfer(transfer);
        transfer.Transfer(m_Value, "m_Value");
        transfer.Transfer(m_Script, "m_Script", kMetaStrongReference);
        transfer.Transfer(m_Bytes, "m_Bytes");
        // Pads the byte array to the next multiple of four. Five bytes after a four-byte length
        // make 9, so three zero bytes follow and the array takes 12.
        transfer.Align();
    }

    int32_t m_Value = 0;
    PPtr<Object> m_Script;
    // Starts under a label other than kMemSerialization, so the label check after a read can tell
    // that the reader replaced it.
    dynamic_array<uint8_t> m_Bytes{kMemDynamicArray};
};
IMPLEMENT_OBJECT_TRANSFERS(TestAsset)

class ObjectTransfer : public ObjectTests::ObjectSystemFixture
{
protected:
    void SetUp() override
    {
        ObjectSystemFixture::SetUp();
        // Runs after the base SetUp, which prepares the object system this registration goes into.
        // The size and the factory must belong to TestAsset itself, since Produce makes objects
        // from this entry.
        RegisterClassRTTI(TestAsset::kClassID, NamedObject::kClassID, "TextAsset", (int32_t)sizeof(TestAsset),
                          &TestAsset::Produce, false);
    }

    static Bytes Write(Object& object, uint32_t flags = 0)
    {
        return WriteWith(flags, [&](SequentialBinaryWriter& writer) { object.TransferWrite(writer); });
    }
    static ReadResult Read(const Bytes& bytes, Object& object, uint32_t flags = 0)
    {
        return ReadWith<SequentialBinaryReader>(
            bytes, flags, [&](SequentialBinaryReader& reader) { object.TransferRead(reader); });
    }
    // The default flags already hold kTransferSwapEndian. A caller that passes flags of its own
    // replaces the default and has to add that bit itself, as the loop in
    // HigherLibraryClassThroughEveryKind does.
    static ReadResult ReadSwapped(const Bytes& bytes, Object& object, uint32_t flags = kTransferSwapEndian)
    {
        return ReadWith<SwappedBinaryReader>(
            bytes, flags, [&](SwappedBinaryReader& reader) { object.TransferReadSwapped(reader); });
    }
    Object* ProduceByID(int32_t classID)
    {
        return ProduceObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
    }
};
} // namespace

TEST_F(ObjectTransfer, ObjectModelRoutinesAreInstalledAtStartUp)
{
    for (int32_t classID : {ClassID::Object, ClassID::EditorExtension, ClassID::GameManager,
                            ClassID::GlobalGameManager, ClassID::LevelGameManager, ClassID::NamedObject})
        EXPECT_NE(FindObjectTransferRoutines(classID), nullptr) << classID;
    // Each base class has routines of its own.
    EXPECT_NE(FindObjectTransferRoutines(ClassID::NamedObject), FindObjectTransferRoutines(ClassID::Object));
    EXPECT_NE(FindObjectTransferRoutines(ClassID::GlobalGameManager),
              FindObjectTransferRoutines(ClassID::GameManager));
    // A class without routines of its own runs its nearest base's.
    EXPECT_EQ(FindObjectTransferRoutines(ClassID::Texture2D),
              FindObjectTransferRoutines(ClassID::NamedObject));
    // The lookup returns a pointer, so equality here means the very same routine table is shared
    // with the base, not merely one that behaves alike.
    EXPECT_EQ(FindObjectTransferRoutines(ObjectTests::kFieldlessGlobalManagerClassID),
              FindObjectTransferRoutines(ClassID::GlobalGameManager));
    // The real time manager stores fields of its own.
    EXPECT_NE(FindObjectTransferRoutines(ClassID::TimeManager),
              FindObjectTransferRoutines(ClassID::GlobalGameManager));
    EXPECT_EQ(FindObjectTransferRoutines(ClassID::RenderSettings),
              FindObjectTransferRoutines(ClassID::LevelGameManager));
    EXPECT_EQ(FindObjectTransferRoutines(ClassID::Cubemap), FindObjectTransferRoutines(ClassID::NamedObject));
    // Installing again changes nothing.
    const ObjectTransferRoutines* before = FindObjectTransferRoutines(ClassID::NamedObject);
    // The pointer taken before must still be the one returned afterwards, so a second install may
    // neither replace nor reallocate the tables that callers already hold.
    InstallObjectModelTransferRoutines();
    EXPECT_EQ(FindObjectTransferRoutines(ClassID::NamedObject), before);
}

TEST_F(ObjectTransfer, FieldlessClassesStoreNothingAndDescribeTheirBase)
{
    const int32_t fieldless[] = {ClassID::EditorExtension, ObjectTests::kFieldlessGlobalManagerClassID,
                                 ClassID::RenderSettings};
    for (int32_t classID : fieldless)
    {
        Object* object = ProduceByID(classID);
        ASSERT_NE(object, nullptr) << classID;
        SCOPED_TRACE(object->GetClassName());
        EXPECT_TRUE(Write(*object).empty());
        // An empty stream is the exact counterpart of the empty write above: reading must succeed
        // without asking for a single byte, otherwise a class without fields would fail at the end
        // of its data.
        const ReadResult result = Read(Bytes(), *object);
        EXPECT_FALSE(result.failed);
        EXPECT_EQ(result.consumed, 0u);

        TypeTree tree;
        GenerateTypeTree(*object, tree, 0);
        // Each expected node is depth, name, type, byte size and meta flags. A class without
        // fields yields the root alone, with size 0 and no flags, but still under its own class
        // name rather than its base's.
        ExpectTree(tree, {{0, "Base", object->GetClassName(), 0, 0}});
        EXPECT_EQ(tree.GetByteOffset(tree.Root()), 0);

        RecordingFunctor functor;
        PPtrRemapper remapper(0, true);
        remapper.SetGenerateIDFunctor(&functor);
        object->TransferRemapReferences(remapper);
        EXPECT_TRUE(functor.visits.empty());
    }
}

TEST_F(ObjectTransfer, NamedObjectThroughEveryKind)
{
    NamedObject* texture = Produce<ObjectTests::Texture2D>();
    texture->SetName("abc");
    const Bytes bytes = Write(*texture);
    // The length 3 as four little-endian bytes, the three characters, then one zero to bring 7 up
    // to 8.
    EXPECT_EQ(bytes, (Bytes{3, 0, 0, 0, 'a', 'b', 'c', 0}));

    NamedObject* read = Produce<ObjectTests::Texture2D>();
    const ReadResult result = Read(bytes, *read);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(result.consumed, bytes.size());
    EXPECT_STREQ(read->GetName(), "abc");

    TypeTree tree;
    GenerateTypeTree(*texture, tree, 0);
    // A marks a node followed by padding and C a node with such a node below it. The string
    // carries both because its Array is aligned too, the Array carries A alone, and the root gets
    // C from the name. Sizes of -1 stand for data whose length varies with the string.
    const uint32_t A = kMetaAlignAfter, C = kMetaAnyChildAligned;
    ExpectTree(tree, {{0, "Base", "Texture2D", -1, C},
                      {1, "m_Name", "string", -1, 1 | A | C},
                      {2, "Array", "Array", -1, 1 | A},
                      {3, "size", "int", 4, 1},
                      {3, "data", "char", 1, 1}});
    // Node 1 is m_Name. Its offset counts from the start of the object, so it must lie behind the
    // virtual table pointer and inside the object's size.
    const int32_t nameOffset = tree.GetByteOffset(TypeTreeIterator(&tree, 1));
    EXPECT_GT(nameOffset, 0);
    EXPECT_LT(nameOffset, (int32_t)sizeof(ObjectTests::Texture2D));

    NamedObject* swapped = Produce<ObjectTests::Texture2D>();
    // The tree goes along with the bytes because the raw stream does not say where its multi-byte
    // values lie: the four length bytes have to be reversed while the characters stay in place.
    const ReadResult swappedResult = ReadSwapped(SwapStream(bytes, tree), *swapped);
    EXPECT_FALSE(swappedResult.failed);
    EXPECT_STREQ(swapped->GetName(), "abc");
}

TEST_F(ObjectTransfer, DamagedNameFailsTheRead)
{
    NamedObject* object = Produce<ObjectTests::Texture2D>();
    object->SetName("kept");
    LogCapture log;
    // The length bytes 00 10 00 00 read as 4096 while two characters follow. The read must report
    // failure and leave the old name untouched instead of storing a partial one.
    const ReadResult result = Read(Bytes{0x00, 0x10, 0x00, 0x00, 'a', 'b'}, *object);
    EXPECT_TRUE(result.failed);
    EXPECT_STREQ(object->GetName(), "kept");
}

TEST_F(ObjectTransfer, HigherLibraryClassThroughEveryKind)
{
    ObjectTests::FakePersistentManager manager;
    ObjectTests::ScopedPersistentManager scope(&manager);
    // Links path ID 70 with instance ID 7, so that the pass with file-relative references can
    // store m_Script as a file location and turn it back into 7. The scope object is declared
    // after the manager and is therefore destroyed before it.
    manager.idsByPath[70] = 7;

    TestAsset* asset = Produce<TestAsset>();
    ASSERT_NE(asset, nullptr);
    asset->SetName("asset");
    asset->m_Value = -5;
    asset->m_Script.SetInstanceID(7);
    for (uint8_t i = 0; i < 5; ++i)
        asset->m_Bytes.push_back(i);

    // The same object goes through once with plain instance IDs and once with file-relative
    // references. Both forms of a reference take 12 bytes, so the size expected below holds for
    // either pass.
    for (uint32_t flags : {0u, (uint32_t)kTransferFileRelativeReferences})
    {
        SCOPED_TRACE(flags);
        const Bytes bytes = Write(*asset, flags);
        // 4 + 5 + 3 name, 4 value, 12 reference, 4 + 5 + 3 bytes.
        EXPECT_EQ(bytes.size(), 40u);

        // A fresh object for each pass, whose fields start at 0 and empty, so matching values can
        // come from the stream alone.
        TestAsset* read = Produce<TestAsset>();
        const ReadResult result = Read(bytes, *read, flags);
        EXPECT_FALSE(result.failed);
        EXPECT_EQ(result.consumed, bytes.size());
        EXPECT_STREQ(read->GetName(), "asset");
        EXPECT_EQ(read->m_Value, -5);
        EXPECT_EQ(read->m_Script.GetInstanceID(), 7);
        EXPECT_TRUE(std::equal(read->m_Bytes.begin(), read->m_Bytes.end(), asset->m_Bytes.begin(),
                               asset->m_Bytes.end()));
        // Arrays read on an object's behalf take its memory label.
        EXPECT_EQ(read->m_Bytes.get_memory_label(), kMemSerialization);

        TypeTree tree;
        GenerateTypeTree(*asset, tree, 0);
        TestAsset* swapped = Produce<TestAsset>();
        const ReadResult swappedResult =
            ReadSwapped(SwapStream(bytes, tree), *swapped, flags | kTransferSwapEndian);
        EXPECT_FALSE(swappedResult.failed);
        EXPECT_STREQ(swapped->GetName(), "asset");
        EXPECT_EQ(swapped->m_Value, -5);
        EXPECT_EQ(swapped->m_Script.GetInstanceID(), 7);
        EXPECT_EQ(swapped->m_Bytes.size(), 5u);
    }

    TypeTree tree;
    GenerateTypeTree(*asset, tree, 0);
    EXPECT_STREQ(tree.Root().Type(), "TextAsset");
    EXPECT_STREQ(TypeTreeIterator(&tree, 5).Name(), "m_Value");
    EXPECT_STREQ(TypeTreeIterator(&tree, 6).Type(), "PPtr<Object>");
    EXPECT_EQ(tree.GetNodes()[6].m_MetaFlag, (uint32_t)kMetaStrongReference);
    // The expected offset is measured on a live object instead of with offsetof, which the
    // language guarantees only for standard-layout types. A class with virtual functions and a
    // base is not one.
    EXPECT_EQ(
        tree.GetByteOffset(TypeTreeIterator(&tree, 5)),
        (int32_t)(reinterpret_cast<const char*>(&asset->m_Value) - reinterpret_cast<const char*>(asset)));

    RecordingFunctor functor;
    // The functor adds this to each ID it is handed, so the 7 in m_Script must come back as 8. One
    // visit is expected because the name, the value and the bytes hold no references.
    functor.offset = 1;
    PPtrRemapper remapper(kTransferCloningObject, true);
    remapper.SetGenerateIDFunctor(&functor);
    asset->TransferRemapReferences(remapper);
    ASSERT_EQ(functor.visits.size(), 1u);
    EXPECT_EQ(functor.visits[0].metaFlags, (uint32_t)kMetaStrongReference);
    EXPECT_EQ(asset->m_Script.GetInstanceID(), 8);
}
} // namespace ObjectTransferTesting
