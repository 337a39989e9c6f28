// PreloadData: its class record, its stored form in every transfer kind, and its type tree.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Runtime/Objects/Tests/ObjectTestClasses.h"
#include "Runtime/Serialize/Loading/PreloadData.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Runtime/Serialize/TypeTreeGenerate.h"
#include "Tests/Support/LogCapture.h"

using TransferTest::ByteBlob;
using TransferTest::Bytes;
using TransferTest::ReadObject;
using TransferTest::ReadObjectMatching;
using TransferTest::ReadResult;
using TransferTest::RecordingFunctor;
using TransferTest::StoreLayout;
using TransferTest::SwapStream;
using TransferTest::WriteObject;

namespace
{
// Gives each test a freshly built object system in which PreloadData is registered, together with
// a filled sample object and a field-by-field comparison for checking reads.
class PreloadDataTest : public ObjectTests::ObjectSystemFixture
{
protected:
    void SetUp() override
    {
        // The order matters: the old system is torn down first, and PreloadData and the test
        // classes register their callbacks before InitializeClasses runs over the registered
        // classes.
        CleanupObjectSystem();
        InitializeObjectSystem();
        ObjectTests::RegisterAllTestClassCallbacks();
        PreloadData::RegisterClassCallbacks();
        InitializeClasses();
    }

    // The sample holds the edge cases the other tests rely on: a null reference between two real
    // ones and an empty string after a filled one. Both must keep their place in the list when
    // stored, so the counts are 3 and 2, not 2 and 1.
    PreloadData* MakeFilled()
    {
        PreloadData* data = Produce<PreloadData>();
        data->SetName("pre");
        data->m_Assets.push_back(PPtr<Object>(7));
        data->m_Assets.push_back(PPtr<Object>(0));
        data->m_Assets.push_back(PPtr<Object>(9));
        data->m_Dependencies.push_back(SharedString("bundle", kMemString));
        data->m_Dependencies.push_back(SharedString("", kMemString));
        return data;
    }

    // The sizes are asserted before each loop, so indexing stays in range. A failed ASSERT leaves
    // this helper alone; the calling test carries on.
    static void ExpectSameContent(const PreloadData& read, const PreloadData& written)
    {
        EXPECT_STREQ(read.GetName(), written.GetName());
        ASSERT_EQ(read.m_Assets.size(), written.m_Assets.size());
        for (size_t i = 0; i < read.m_Assets.size(); ++i)
            EXPECT_EQ(read.m_Assets[i].GetInstanceID(), written.m_Assets[i].GetInstanceID()) << i;
        ASSERT_EQ(read.m_Dependencies.size(), written.m_Dependencies.size());
        for (size_t i = 0; i < read.m_Dependencies.size(); ++i)
            EXPECT_STREQ(read.m_Dependencies[i].c_str(), written.m_Dependencies[i].c_str()) << i;
    }
};

// An older stored layout: no dependency list yet.
struct OldPreloadData
{
    SharedString m_Name;
    dynamic_array<PPtr<Object>> m_Assets{kMemDynamicArray};
    // Reports the same type name as the current class, so that the stored tree passes for an
    // earlier PreloadData.
    static const char* GetTypeString() { return "PreloadData"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Name, "m_Name", 1);
        // The name has a variable length, so the stream is aligned here before the asset count
        // that follows.
        transfer.Align();
        transfer.Transfer(m_Assets, "m_Assets");
    }
};
} // namespace

TEST_F(PreloadDataTest, ClassRecord)
{
    const ClassRTTI* rtti = GetClassRTTI(ClassID::PreloadData);
    ASSERT_NE(rtti, nullptr);
    // The IDs are written out as numbers instead of being taken from ClassID, so that renumbering
    // the enum makes this test fail.
    EXPECT_EQ(rtti->classID, 150);
    EXPECT_STREQ(rtti->name, "PreloadData");
    EXPECT_EQ(GetBaseClassID(150), 130);
    EXPECT_FALSE(rtti->isAbstract);
    PreloadData* data = Produce<PreloadData>();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->IsDerivedFrom<NamedObject>());
    EXPECT_TRUE(data->HasClassProperty());
    EXPECT_TRUE(data->m_Assets.empty());
    EXPECT_TRUE(data->m_Dependencies.empty());
}

// Without file-relative references a reference is stored as its instance ID and a zero path ID;
// with them, as the persistent manager's file index and path ID.
TEST_F(PreloadDataTest, StoredForm)
{
    // Declared before the scope that takes its address, so it is destroyed after that scope.
    ObjectTests::FakePersistentManager manager;
    ObjectTests::ScopedPersistentManager scope(&manager);
    PreloadData* data = MakeFilled();

    const Bytes plain = WriteObject(*data);
    ByteBlob expected;
    // Reads as the name, the count 3, three references of an Int and a Long each (7 and 0, 0 and
    // 0, 9 and 0), then the count 2 and both strings. The empty string still gets its own entry.
    expected.Text("pre").Int(3).Int(7).Long(0).Int(0).Long(0).Int(9).Long(0).Int(2).Text("bundle").Text("");
    EXPECT_EQ(plain, expected.bytes);

    const Bytes relative = WriteObject(*data, kTransferFileRelativeReferences);
    ByteBlob expectedRelative;
    // Here instance ID 7 becomes file index 0 with path ID 70, and 9 becomes 0 with 90. The null
    // reference stays 0 and 0, so its bytes are the same in both forms.
    expectedRelative.Text("pre")
        .Int(3)
        .Int(0)
        .Long(70)
        .Int(0)
        .Long(0)
        .Int(0)
        .Long(90)
        .Int(2)
        .Text("bundle")
        .Text("");
    EXPECT_EQ(relative, expectedRelative.bytes);
}

TEST_F(PreloadDataTest, RoundTripsThroughBothByteOrders)
{
    ObjectTests::FakePersistentManager manager;
    ObjectTests::ScopedPersistentManager scope(&manager);
    // The way back for file-relative reads: writing turns 7 into path ID 70, and the reader needs
    // this table to turn 70 into 7 again. The pass with flags 0 stores instance IDs directly.
    manager.idsByPath[70] = 7;
    manager.idsByPath[90] = 9;
    PreloadData* data = MakeFilled();
    // SwapStream needs the tree to find where each field begins and how wide it is, since bytes
    // are reversed within a field and not across the whole stream.
    TypeTree tree;
    GenerateTypeTree(*data, tree, 0);

    for (uint32_t flags : {0u, (uint32_t)kTransferFileRelativeReferences})
    {
        SCOPED_TRACE(flags);
        const Bytes bytes = WriteObject(*data, flags);

        PreloadData* read = Produce<PreloadData>();
        const ReadResult native = ReadObject<SequentialBinaryReader>(*read, bytes, flags);
        EXPECT_FALSE(native.failed);
        // Equal counts show that the reader stopped exactly at the end, with no field skipped or
        // read twice.
        EXPECT_EQ(native.consumed, bytes.size());
        ExpectSameContent(*read, *data);

        PreloadData* swapped = Produce<PreloadData>();
        // Swapping changes the order of bytes but not their number, so the swapped read must
        // consume the same length as the native one.
        const ReadResult other =
            ReadObject<SwappedBinaryReader>(*swapped, SwapStream(bytes, tree), flags | kTransferSwapEndian);
        EXPECT_FALSE(other.failed);
        EXPECT_EQ(other.consumed, bytes.size());
        ExpectSameContent(*swapped, *data);
    }
}

// Through a stored tree: the current layout reads back whole in either byte order; an older one
// without the dependency list leaves the list as it was.
TEST_F(PreloadDataTest, MatchingReaderReadsCurrentAndOlderLayouts)
{
    PreloadData* data = MakeFilled();
    TypeTree tree;
    GenerateTypeTree(*data, tree, 0);
    // Written without file-relative references, so this test needs no persistent manager.
    const Bytes bytes = WriteObject(*data);

    PreloadData* read = Produce<PreloadData>();
    const ReadResult native = ReadObjectMatching(*read, bytes, tree);
    EXPECT_FALSE(native.failed);
    EXPECT_EQ(native.consumed, bytes.size());
    ExpectSameContent(*read, *data);

    PreloadData* swapped = Produce<PreloadData>();
    const ReadResult other = ReadObjectMatching(*swapped, SwapStream(bytes, tree), tree, kTransferSwapEndian);
    EXPECT_FALSE(other.failed);
    ExpectSameContent(*swapped, *data);

    OldPreloadData old;
    old.m_Name.AssignWithLabel("old", kMemString);
    old.m_Assets.push_back(PPtr<Object>(5));
    TypeTree oldTree;
    // StoreLayout returns the bytes and also fills oldTree, which describes them to the matching
    // reader.
    const Bytes oldBytes = StoreLayout(old, oldTree, "PreloadData");
    PreloadData* fromOld = Produce<PreloadData>();
    // A new object has an empty list, which would look the same whether the reader left it alone
    // or cleared it. An entry put in beforehand tells the two apart.
    fromOld->m_Dependencies.push_back(SharedString("kept", kMemString));
    const ReadResult converted = ReadObjectMatching(*fromOld, oldBytes, oldTree);
    EXPECT_FALSE(converted.failed);
    EXPECT_STREQ(fromOld->GetName(), "old");
    ASSERT_EQ(fromOld->m_Assets.size(), 1u);
    EXPECT_EQ(fromOld->m_Assets[0].GetInstanceID(), 5);
    ASSERT_EQ(fromOld->m_Dependencies.size(), 1u);
    EXPECT_STREQ(fromOld->m_Dependencies[0].c_str(), "kept");
}

TEST_F(PreloadDataTest, TypeTreeLayout)
{
    PreloadData* data = Produce<PreloadData>();
    TypeTree tree;
    GenerateTypeTree(*data, tree, 0);
    struct Node
    {
        int depth;
        const char* name;
        const char* type;
        int32_t byteSize;
    };
    // Nodes are listed depth first, and depth alone expresses the nesting. A size of -1 marks
    // variable length; the reference has 12, from 4 for m_FileID and 8 for m_PathID. The checks
    // after the loop use positions in this list (9 and 10 are the reference's fields, 14 is the
    // dependency string), so adding or removing a row above them means changing those numbers too.
    const Node expected[] = {
        {0, "Base", "PreloadData", -1}, {1, "m_Name", "string", -1},  {2, "Array", "Array", -1},
        {3, "size", "int", 4},          {3, "data", "char", 1},       {1, "m_Assets", "vector", -1},
        {2, "Array", "Array", -1},      {3, "size", "int", 4},        {3, "data", "PPtr<Object>", 12},
        {4, "m_FileID", "int", 4},      {4, "m_PathID", "SInt64", 8}, {1, "m_Dependencies", "vector", -1},
        {2, "Array", "Array", -1},      {3, "size", "int", 4},        {3, "data", "string", -1},
        {4, "Array", "Array", -1},      {5, "size", "int", 4},        {5, "data", "char", 1},
    };
    // Asserted first, because the loop below builds an iterator for each expected index.
    ASSERT_EQ((size_t)tree.GetNodeCount(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        const TypeTreeIterator it(&tree, (int32_t)i);
        SCOPED_TRACE(std::to_string(i) + " " + it.Name());
        EXPECT_EQ(it.GetNode()->m_Depth, expected[i].depth);
        EXPECT_STREQ(it.Name(), expected[i].name);
        EXPECT_STREQ(it.Type(), expected[i].type);
        EXPECT_EQ(it.GetNode()->m_ByteSize, expected[i].byteSize);
    }
    // The reference's two fields carry meta flag 1; every string element is aligned after.
    EXPECT_EQ(TypeTreeIterator(&tree, 9).GetNode()->m_MetaFlag & kMetaHideInEditor,
              (uint32_t)kMetaHideInEditor);
    EXPECT_EQ(TypeTreeIterator(&tree, 10).GetNode()->m_MetaFlag & kMetaHideInEditor,
              (uint32_t)kMetaHideInEditor);
    EXPECT_NE(TypeTreeIterator(&tree, 14).GetNode()->m_MetaFlag & kMetaAlignAfter, 0u);
}

TEST_F(PreloadDataTest, RemapperSeesEveryAssetAndNoDependency)
{
    PreloadData* data = MakeFilled();
    RecordingFunctor functor;
    // The functor's offset makes new IDs recognisable: 7 becomes 107 and 9 becomes 109.
    functor.offset = 100;
    PPtrRemapper remapper(0, true);
    remapper.SetGenerateIDFunctor(&functor);
    data->TransferRemapReferences(remapper);
    // Three visits, not two: the null reference is passed to the functor as well, in list order.
    ASSERT_EQ(functor.visits.size(), 3u);
    EXPECT_EQ(functor.visits[0].instanceID, 7);
    EXPECT_EQ(functor.visits[1].instanceID, 0);
    EXPECT_EQ(functor.visits[2].instanceID, 9);
    EXPECT_EQ(data->m_Assets[0].GetInstanceID(), 107);
    EXPECT_EQ(data->m_Assets[2].GetInstanceID(), 109);
    EXPECT_STREQ(data->m_Dependencies[0].c_str(), "bundle");
}

// A stored count that cannot fit in what remains fails the read before anything is allocated.
TEST_F(PreloadDataTest, ImpossibleCountsFailTheRead)
{
    for (int which = 0; which < 2; ++which)
    {
        SCOPED_TRACE(which);
        ByteBlob blob;
        blob.Text("x");
        if (which == 0)
            blob.Int(0x10000000).Int(1).Long(2);
        else
            blob.Int(0).Int(0x7fffffff).Text("a");
        PreloadData* read = Produce<PreloadData>();
        LogCapture log;
        const ReadResult result = ReadObject<SequentialBinaryReader>(*read, blob.bytes);
        EXPECT_TRUE(result.failed);
        EXPECT_TRUE(read->m_Assets.empty());
        EXPECT_TRUE(read->m_Dependencies.empty());
    }
}
