// The matching reader: fields found by name (or an older name) in a stored tree of another layout,
// converted between primitive types, skipped when nobody asks for them, and left alone when absent.
// Stored layouts are made by our own writer and tree builder from small "old layout" structs.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Core/Math/Color.h"
#include "Runtime/Core/Math/Vector2.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeConversions.h"
#include "Tests/Support/LogCapture.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace TypeTreeMatchingReaderTesting
{
using TransferTest::Bytes;
using TransferTest::ReadMatching;
using TransferTest::ReadMatchingWith;
using TransferTest::ReadResult;
using TransferTest::StoreLayout;
using TransferTest::SwapStream;

namespace
{
class MatchingReader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Conversions and renamed fields are looked up in registries outside the reader. They are
        // filled again for each test because TearDown, and one test in its own body, empties the
        // conversions.
        RegisterNumericConversions();
        RegisterEngineRenamedFields();
    }
    void TearDown() override { ClearConversions(); }
};

// Storing and reading use the same root and field name, so the type of the value is the one thing
// that can differ between the two layouts. In the stored tree the root is node 0 and the value
// node 1.
template <class T> struct Holder
{
    T value;
    static const char* GetTypeString() { return "Holder"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(value, "value");
    }
};

// Stores a Holder<Stored> (optionally claiming another stored type name) and reads it into a
// Holder<Wanted> that starts as initial.
template <class Stored, class Wanted>
Wanted ReadAs(Stored stored, Wanted initial, const char* storedTypeName = nullptr)
{
    Holder<Stored> old{stored};
    TypeTree tree;
    const Bytes bytes = StoreLayout(old, tree, "Holder");
    // Renames the type of node 1 alone and leaves the bytes as they were written, so data can
    // claim a type that its writer would not have produced.
    if (storedTypeName != nullptr)
        tree.SetType(TypeTreeIterator(&tree, 1), storedTypeName);
    // If no conversion applies, the reader leaves the value alone and initial comes back. Callers
    // therefore choose an initial value that differs from any converted result.
    Holder<Wanted> current{initial};
    ReadMatching(bytes, tree, current, "Holder");
    return current.value;
}

TEST_F(MatchingReader, NumericConversionsWidenBySignednessAndKeepTheLowBits)
{
    // A signed source extends its sign, so the byte 0xFF becomes all ones in 64 bits. The same
    // byte stored as unsigned gives 255 in the next check.
    EXPECT_EQ((ReadAs<int8_t, uint64_t>(-1, 0)), UINT64_MAX);
    EXPECT_EQ((ReadAs<uint8_t, int32_t>(255, 0)), 255);
    EXPECT_EQ((ReadAs<uint16_t, bool>(0x1234, false)), true);
    EXPECT_EQ((ReadAs<uint16_t, bool>(0, true)), false);
    // A stored bool byte of 2 (written as a UInt8, stored under "bool") widens unsigned.
    EXPECT_EQ((ReadAs<uint8_t, int32_t>(2, 0, "bool")), 2);
    EXPECT_EQ((ReadAs<int32_t, int64_t>(-1, 0)), -1);
    // Narrowing keeps the low bits without clamping: 0x12345 loses its top digit and becomes
    // 0x2345. The 64-bit case further down keeps its lower half in the same way.
    EXPECT_EQ((ReadAs<int32_t, uint16_t>(0x12345, 0)), 0x2345);
    EXPECT_EQ((ReadAs<int16_t, int32_t>(-2, 0)), -2);
    EXPECT_EQ((ReadAs<uint32_t, int64_t>(0xFFFFFFFFu, 0)), 0xFFFFFFFFll);
    EXPECT_EQ((ReadAs<uint64_t, int32_t>(0x1122334455667788ull, 0)), 0x55667788);
    // 16777217 is 2^24 + 1, which a float cannot hold. It lies halfway between two floats and
    // rounds to the even one, 16777216.
    EXPECT_EQ((ReadAs<int32_t, float>(16777217, 0.0f)), 16777216.0f);
    // Widening a float is exact, so the result is the double nearest to nothing but 0.1f itself.
    // Comparing with the literal 0.1 would fail.
    EXPECT_EQ((ReadAs<float, double>(0.1f, 0.0)), (double)0.1f);
    EXPECT_EQ((ReadAs<double, float>(0.1, 0.0f)), 0.1f);
    // No conversion from a stored SInt64: the field keeps its value.
    EXPECT_EQ((ReadAs<int64_t, int32_t>(5, 77)), 77);
    // Nor between floats and other integers than int to float.
    EXPECT_EQ((ReadAs<float, int32_t>(2.5f, 9)), 9);
}

TEST_F(MatchingReader, TheRegistryHoldsExactlyTheNumericConversions)
{
    const char* integers[] = {"UInt64", "SInt64", "int",   "unsigned int", "UInt16",
                              "SInt16", "UInt8",  "SInt8", "bool"};
    int count = 0;
    for (const char* stored : integers)
    {
        for (const char* wanted : integers)
        {
            // SInt64 is missing as a source but present as a target, so an int can widen into it
            // while nothing can be read out of it by conversion.
            const bool expected = std::strcmp(stored, "SInt64") != 0;
            EXPECT_EQ(FindConversion(stored, wanted) != nullptr, expected) << stored << " -> " << wanted;
            count += expected ? 1 : 0;
        }
    }
    // Eight source types times nine targets, pairs of equal types included. The counter follows
    // the expectation, so it guards the type list above, while the registry is checked pair by
    // pair in the loop.
    EXPECT_EQ(count, 72);
    EXPECT_NE(FindConversion("float", "double"), nullptr);
    EXPECT_NE(FindConversion("double", "float"), nullptr);
    EXPECT_NE(FindConversion("int", "float"), nullptr);
    EXPECT_EQ(FindConversion("float", "int"), nullptr);
    EXPECT_EQ(FindConversion("unsigned int", "float"), nullptr);

    ClearConversions();
    EXPECT_EQ(FindConversion("int", "float"), nullptr);
}

// One fixed field, one of variable size and one 64-bit integer, enough to bring out each result
// code of BeginField.
struct Mixed
{
    int32_t i = 7;
    core::string s = "text";
    int64_t l = -3;
    static const char* GetTypeString() { return "Mixed"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(i, "i");
        transfer.Transfer(s, "s");
        transfer.Transfer(l, "l");
    }
};

TEST_F(MatchingReader, ResultCodesTellFixedVariableConvertedAndMissingFields)
{
    Mixed old;
    TypeTree tree;
    const Bytes bytes = StoreLayout(old, tree, "Mixed");
    ReadMatchingWith(bytes, tree, 0,
                     [&](TypeTreeMatchingReader& reader)
                     {
                         // The code 1 stands for a match of variable size, and the string member
                         // makes the root one. A failing ASSERT inside the lambda leaves just the
                         // lambda, not the test around it.
                         ASSERT_EQ(reader.BeginField("Base", "Mixed", nullptr, false), 1);
                         TypeTreeConversionFunction conversion = nullptr;
                         // Code 2 is a match of fixed size. No conversion is needed, so the
                         // pointer stays null.
                         EXPECT_EQ(reader.BeginField("i", "int", &conversion, false), 2);
                         EXPECT_EQ(conversion, nullptr);
                         int32_t value = 0;
                         reader.ReadStoredValue(value);
                         EXPECT_EQ(value, 7);
                         reader.EndField();
                         EXPECT_TRUE(reader.DidReadLastField());

                         EXPECT_EQ(reader.BeginField("s", "string", &conversion, false), 1);
                         reader.EndField();

                         // This asks for i again after s was read. Fields may be asked for
                         // repeatedly and in any order, because a failed search forward is
                         // followed by one over all members.
                         EXPECT_EQ(reader.BeginField("i", "float", &conversion, false), -1);
                         EXPECT_EQ(conversion, FindConversion("int", "float"));
                         reader.EndField();
                         EXPECT_EQ(reader.BeginField("i", "SInt64", &conversion, false), -1);
                         EXPECT_EQ(conversion, FindConversion("int", "SInt64"));
                         reader.EndField();
                         // The code -1 says that the field exists under another type. It does not
                         // promise a conversion: for a stored SInt64 the pointer is null, and the
                         // caller has to test it.
                         EXPECT_EQ(reader.BeginField("l", "int", &conversion, false), -1);
                         EXPECT_EQ(conversion, nullptr);
                         reader.EndField();

                         // Accept-any-type reads the stored bytes as the requested type.
                         EXPECT_EQ(reader.BeginField("i", "unsigned int", &conversion, true), 2);
                         uint32_t asUnsigned = 0;
                         reader.ReadStoredValue(asUnsigned);
                         EXPECT_EQ(asUnsigned, 7u);
                         reader.EndField();
                         // Accepting any type also covers variable fields: the string opens as a
                         // vector and still reports 1. No conversion pointer is needed in this
                         // mode.
                         EXPECT_EQ(reader.BeginField("s", "vector", nullptr, true), 1);
                         reader.EndField();

                         // A field that is stored but cannot be converted counts as not read.
                         int32_t kept = 11;
                         reader.Transfer(kept, "s");
                         EXPECT_EQ(kept, 11);
                         EXPECT_FALSE(reader.DidReadLastField());
                         core::string text = "kept";
                         // The reverse mismatch, a string wanted where an int is stored. There is
                         // no conversion for it either, so the text stays.
                         reader.Transfer(text, "i");
                         EXPECT_EQ(text, "kept");
                         EXPECT_FALSE(reader.DidReadLastField());
                         int64_t widened = 0;
                         reader.Transfer(widened, "i");
                         EXPECT_EQ(widened, 7);
                         EXPECT_TRUE(reader.DidReadLastField());

                         const size_t depth = reader.GetFieldDepth();
                         EXPECT_EQ(reader.BeginField("missing", "int", &conversion, false), 0);
                         EXPECT_FALSE(reader.DidReadLastField());
                         // A field that was not found opens nothing, so the depth is unchanged and
                         // the caller must not end it.
                         EXPECT_EQ(reader.GetFieldDepth(), depth);
                         // Closes the root. The missing field above has no EndField of its own,
                         // and adding one would close the root too early.
                         reader.EndField();
                     });
}

// The defaults 1, 2 and 3 differ from the values stored by the test below, so a member that was
// not read is noticed.
struct ABC
{
    int32_t a = 1, b = 2, c = 3;
    static const char* GetTypeString() { return "ABC"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(a, "a");
        transfer.Transfer(b, "b");
        transfer.Transfer(c, "c");
    }
};

TEST_F(MatchingReader, ReorderedFieldsAreFoundFromTheScanCursorThenByAFullSearch)
{
    ABC old;
    old.a = 10;
    old.b = 20;
    old.c = 30;
    TypeTree tree;
    const Bytes bytes = StoreLayout(old, tree, "ABC");
    ReadMatchingWith(bytes, tree, 0,
                     [&](TypeTreeMatchingReader& reader)
                     {
                         reader.BeginField("Base", "ABC", nullptr, false);
                         int32_t c = 0, a = 0, b = 0;
                         // Asking for the last member first makes the search skip a and b, which
                         // accounts for the count of two.
                         reader.Transfer(c, "c");
                         EXPECT_EQ(c, 30);
                         EXPECT_EQ(reader.GetWalkedNodeCount(), 2u);

                         reader.Transfer(a, "a");
                         EXPECT_EQ(a, 10);
                         // The fast search from c skips c and fails; the full search finds a first.
                         EXPECT_EQ(reader.GetWalkedNodeCount(), 3u);

                         // After a was found by the full search, the cursor stands on a again. One
                         // skip over it reaches b, hence four in total.
                         reader.Transfer(b, "b");
                         EXPECT_EQ(b, 20);
                         EXPECT_EQ(reader.GetWalkedNodeCount(), 4u);
                         reader.EndField();
                     });

    // In stored order the search starts at the field found before: one skip over it, no full search.
    ABC current;
    ReadMatchingWith(bytes, tree, 0,
                     [&](TypeTreeMatchingReader& reader)
                     {
                         // Reading a costs nothing, b costs the skip over a, and c the skip over
                         // b.
                         reader.TransferRoot(current, "ABC");
                         EXPECT_EQ(reader.GetWalkedNodeCount(), 2u);
                     });
    EXPECT_EQ(current.a, 10);
    EXPECT_EQ(current.c, 30);
}

// Stores under the older name m_LodMesh what MeshLayout asks for as m_Mesh. Without the table of
// renamed fields the two would not meet.
struct LodMeshLayout
{
    int32_t lod = 42;
    static const char* GetTypeString() { return "LodMeshLayout"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(lod, "m_LodMesh");
    }
};
struct MeshLayout
{
    int32_t mesh = -1;
    static const char* GetTypeString() { return "MeshLayout"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(mesh, "m_Mesh");
    }
};

TEST_F(MatchingReader, AnOlderFieldNameCountsOnlyUnderItsClass)
{
    LodMeshLayout old;
    TypeTree tree;
    const Bytes bytes = StoreLayout(old, tree, "MeshFilter");

    MeshLayout asMeshFilter;
    ReadMatching(bytes, tree, asMeshFilter, "MeshFilter");
    EXPECT_EQ(asMeshFilter.mesh, 42);

    MeshLayout asOther;
    // The stored root still says MeshFilter, but the class given by the caller decides. The older
    // name is not registered for MeshRenderer, so the field counts as missing and keeps -1.
    ReadMatching(bytes, tree, asOther, "MeshRenderer");
    EXPECT_EQ(asOther.mesh, -1);

    // A script behaviour names its class for the lookup.
    MeshLayout renamed;
    ReadMatchingWith(bytes, tree, 0,
                     [&](TypeTreeMatchingReader& reader)
                     {
                         reader.BeginField("Base", "MeshRenderer", nullptr, false);
                         // Has to come after the root is opened, since BeginField passes a type
                         // name as well, and before the members are transferred, which is when
                         // older names are looked up.
                         reader.SetRequestedTypeName("MeshFilter");
                         renamed.Transfer(reader);
                         reader.EndField();
                     });
    EXPECT_EQ(renamed.mesh, 42);
}

TEST_F(MatchingReader, ADifferentRootNameIsReportedAndReadAnyway)
{
    ABC old;
    old.b = 5;
    TypeTree tree;
    const Bytes bytes = StoreLayout(old, tree, "ABC");
    ABC current;
    // Cleared so that the 5 expected below can come from the stored data alone.
    current.b = 0;
    LogCapture capture;
    ReadMatchingWith(bytes, tree, 0,
                     [&](TypeTreeMatchingReader& reader)
                     {
                         // The writer names the root Base. Opening it as Other is logged and no
                         // more, because the root is taken by its position and not searched for.
                         reader.BeginField("Other", "ABC", nullptr, false);
                         current.Transfer(reader);
                         reader.EndField();
                     });
    EXPECT_TRUE(capture.Contains("name != m_OldBaseType.Name ()"));
    EXPECT_EQ(current.b, 5);
}

struct Strings
{
    std::vector<core::string> list;
    static const char* GetTypeString() { return "Strings"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(list, "list");
    }
};

TEST_F(MatchingReader, VariableElementsAreReadInOrderWithOneSkipEach)
{
    for (int count : {3, 20})
    {
        SCOPED_TRACE(count);
        Strings old;
        // Lengths run from 1 to 5 and the letters change, for example "hhh" for i = 7. A step of
        // the wrong size would therefore land inside another string and break the comparison.
        for (int i = 0; i < count; ++i)
            old.list.push_back(core::string(1 + (size_t)i % 5, (char)('a' + i % 26)));
        TypeTree tree;
        const Bytes bytes = StoreLayout(old, tree, "Strings");

        Strings current;
        uint64_t walked = 0;
        const ReadResult result = ReadMatchingWith(bytes, tree, 0,
                                                   [&](TypeTreeMatchingReader& reader)
                                                   {
                                                       reader.TransferRoot(current, "Strings");
                                                       walked = reader.GetWalkedNodeCount();
                                                   });
        EXPECT_FALSE(result.failed);
        EXPECT_EQ(result.consumed, bytes.size());
        EXPECT_EQ(current.list, old.list);
        // Each element is found from the one before it: a few nodes per element, not a walk from the
        // first element each time.
        EXPECT_LE(walked, 3u * (uint64_t)count);
    }
}

struct Ints
{
    dynamic_array<int32_t> values{kMemTempAlloc};
    static const char* GetTypeString() { return "Ints"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(values, "values");
    }
};
// Reports the type name Ints on purpose: it plays the same type after its elements were narrowed
// from int32 to int16, so the difference lies in the element type alone.
struct Shorts
{
    dynamic_array<int16_t> values{kMemTempAlloc};
    static const char* GetTypeString() { return "Ints"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(values, "values");
    }
};

TEST_F(MatchingReader, ArraysOfPrimitivesAreReadInPlaceOrConvertedPerElement)
{
    Ints old;
    // 70000 fits an int32 but not an int16. Narrowed it keeps 70000 - 65536 = 4464, while -2
    // survives unchanged.
    for (int32_t v : {1, -2, 70000})
        old.values.push_back(v);
    TypeTree tree;
    const Bytes bytes = StoreLayout(old, tree, "Ints");

    Ints same;
    ReadMatching(bytes, tree, same, "Ints");
    ASSERT_EQ(same.values.size(), 3u);
    EXPECT_EQ(same.values[2], 70000);

    Shorts narrowed;
    ReadMatching(bytes, tree, narrowed, "Ints");
    ASSERT_EQ(narrowed.values.size(), 3u);
    EXPECT_EQ(narrowed.values[0], 1);
    EXPECT_EQ(narrowed.values[1], -2);
    EXPECT_EQ(narrowed.values[2], (int16_t)70000);
}

TEST_F(MatchingReader, AnArrayWithoutAStoredSizeKeepsTheCallersSize)
{
    Ints old;
    old.values.push_back(9);
    TypeTree tree;
    const Bytes bytes = StoreLayout(old, tree, "Ints");
    // Base, values, Array, size, data: drop the name of "size".
    ASSERT_STREQ(TypeTreeIterator(&tree, 3).Name(), "size");
    // With the node renamed the reader no longer recognizes a stored count. The bytes still hold
    // the count of 1.
    tree.SetName(TypeTreeIterator(&tree, 3), "count");

    ReadMatchingWith(bytes, tree, 0,
                     [&](TypeTreeMatchingReader& reader)
                     {
                         reader.BeginField("Base", "Ints", nullptr, false);
                         ASSERT_EQ(reader.BeginField("values", "vector", nullptr, false), 1);
                         // Set to a value other than the stored 1, so that the check shows the
                         // caller's number was left as it was.
                         int32_t size = 5;
                         ASSERT_TRUE(reader.BeginArrayField("Array", "Array", size));
                         EXPECT_EQ(size, 5);
                         EXPECT_EQ(reader.GetArrayDepth(), 1u);
                         // Array, field and root are closed in the reverse order of opening. The
                         // array has its own closing call because it is tracked in the array depth
                         // as well as in the field depth.
                         reader.EndArrayField();
                         reader.EndField();
                         reader.EndField();
                     });
}

struct Blob
{
    int32_t before = 3;
    std::vector<uint8_t> data;
    static const char* GetTypeString() { return "Blob"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(before, "before");
        // One variable serves both directions: a writer takes the count from it, a reader fills it
        // in.
        uint32_t size = (uint32_t)data.size();
        transfer.TransferTypeless(&size, "m_Data");
        // Reading must resize before data() is taken below, since the bytes go straight into the
        // vector's buffer. A writer already has the right size.
        if constexpr (TransferFunction::IsReading())
            data.resize(size);
        transfer.TransferTypelessData(size, data.data());
    }
};
// Asks for the same two fields in the opposite order, so the typeless block is found by name
// behind a field that has not been read yet. It is written for reading: the size starts at 0 and
// the vector is resized without condition.
struct BlobFirst
{
    std::vector<uint8_t> data;
    int32_t before = 0;
    static const char* GetTypeString() { return "Blob"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        uint32_t size = 0;
        transfer.TransferTypeless(&size, "m_Data");
        data.resize(size);
        transfer.TransferTypelessData(size, data.data());
        transfer.Transfer(before, "before");
    }
};

TEST_F(MatchingReader, TypelessDataIsFoundByNameAndAMissingOneHasSizeZero)
{
    Blob old;
    old.data = {1, 2, 3, 4, 5};
    TypeTree tree;
    const Bytes bytes = StoreLayout(old, tree, "Blob");
    BlobFirst current;
    ReadMatching(bytes, tree, current, "Blob");
    EXPECT_EQ(current.data, old.data);
    EXPECT_EQ(current.before, 3);

    ReadMatchingWith(bytes, tree, 0,
                     [&](TypeTreeMatchingReader& reader)
                     {
                         reader.BeginField("Base", "Blob", nullptr, false);
                         // Starts at a value that is neither 0 nor the stored size, so the check
                         // proves that a missing block sets the size to 0 rather than leaving it
                         // alone. That lets Transfer code resize without testing for success.
                         int32_t size = 17;
                         EXPECT_FALSE(reader.ReadTypelessDataSize(&size, "m_Missing"));
                         EXPECT_EQ(size, 0);
                         EXPECT_EQ(reader.GetFieldDepth(), 1u);
                         EXPECT_EQ(reader.GetArrayDepth(), 0u);
                         EXPECT_TRUE(reader.ReadTypelessDataSize(&size, "m_Data"));
                         EXPECT_EQ(size, 5);
                         // Depths are the same whether or not the block was found. Reading the
                         // size closes whatever it opened, so the caller has nothing to end but
                         // the root.
                         EXPECT_EQ(reader.GetFieldDepth(), 1u);
                         EXPECT_EQ(reader.GetArrayDepth(), 0u);
                         reader.EndField();
                     });
}

TEST_F(MatchingReader, SwappedDataIsReversedOnEveryRead)
{
    Holder<int32_t> old{0};
    TypeTree tree;
    // Only the tree is wanted from this call. The data is the hand-written array below, the number
    // 5 with its highest byte first.
    StoreLayout(old, tree, "Holder");
    const Bytes bigEndianFive = {0, 0, 0, 5};
    Holder<int32_t> current{0};
    ReadMatching(bigEndianFive, tree, current, "Holder", kTransferSwapEndian);
    EXPECT_EQ(current.value, 5);

    // Conversions reverse the stored width too.
    Holder<int64_t> widened{0};
    // The four stored bytes must be reversed before they are widened. Going by the eight bytes of
    // the wanted type would read past the end of this stream.
    ReadMatching(bigEndianFive, tree, widened, "Holder", kTransferSwapEndian);
    EXPECT_EQ(widened.value, 5);

    // The stored count of an array is reversed as well.
    Ints ints;
    // All four bytes differ, so an element that was not reversed would show as 0x04030201.
    // SwapStream reverses the count along with the elements.
    ints.values.push_back(0x01020304);
    TypeTree intsTree;
    const Bytes native = StoreLayout(ints, intsTree, "Ints");
    Ints swapped;
    ReadMatching(SwapStream(native, intsTree), intsTree, swapped, "Ints", kTransferSwapEndian);
    ASSERT_EQ(swapped.values.size(), 1u);
    EXPECT_EQ(swapped.values[0], 0x01020304);
}

struct Reference
{
    PPtr<Object> target;
    static const char* GetTypeString() { return "Reference"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(target, "target");
    }
};

TEST_F(MatchingReader, ReferencesWithoutFileRelativeFlagReadTheInstanceID)
{
    Reference old;
    TypeTree tree;
    StoreLayout(old, tree, "Reference");
    // A stored reference is 12 bytes: four for the file ID and eight for the path ID. With no
    // flags given, the first four are taken as the instance ID and the rest stays zero.
    Bytes bytes(12, 0);
    const int32_t id = 1234;
    std::memcpy(bytes.data(), &id, 4);
    Reference current;
    ReadMatching(bytes, tree, current, "Reference");
    EXPECT_EQ(current.target.GetInstanceID(), 1234);
}

TEST_F(MatchingReader, AnImplausibleStoredCountFailsInsteadOfAllocating)
{
    Ints old;
    old.values.push_back(1);
    TypeTree tree;
    Bytes bytes = StoreLayout(old, tree, "Ints");
    // Multiplied by four bytes an element this is about 8 GB, against the single element that is
    // there. The count is at offset 0 because the nodes above it store no bytes of their own.
    const int32_t huge = 0x7FFFFFF0;
    std::memcpy(bytes.data(), &huge, 4);
    Ints current;
    // The reader must refuse before it resizes, so this earlier content has to come through with
    // its size and value intact.
    current.values.push_back(8);
    LogCapture capture;
    const ReadResult result = ReadMatching(bytes, tree, current, "Ints");
    EXPECT_TRUE(result.failed);
    ASSERT_EQ(current.values.size(), 1u);
    EXPECT_EQ(current.values[0], 8);
}

// The layout that data was stored with...
struct EntryOld
{
    core::string name;
    int32_t weight = 0;
    static const char* GetTypeString() { return "Entry"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "name");
        transfer.Transfer(weight, "weight");
    }
};
// Between them the members cover a plain match, a widening, a rename, a removed field and nested
// records. m_Removed lies in the middle, so the reader has to step over it to reach what follows.
struct RecordOld
{
    int32_t m_Count = 0;
    float m_Speed = 0.0f;
    core::string m_Label;
    int32_t m_Removed = 0;
    Vector3f m_Position;
    std::vector<EntryOld> m_Entries;
    static const char* GetTypeString() { return "MatchingRecord"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(m_Count, "m_Count");
        transfer.Transfer(m_Speed, "m_Speed");
        transfer.Transfer(m_Label, "m_Label");
        transfer.Transfer(m_Removed, "m_Removed");
        transfer.Transfer(m_Position, "m_Position");
        transfer.Transfer(m_Entries, "m_Entries");
    }
};

// ... and the current one: reordered, m_Label renamed, m_Removed gone, m_Speed now a double, the
// entries' weight an int64, and a new field.
struct EntryNew
{
    // These defaults are not among the stored values, so a member that stays at its default is
    // recognized. The entry type name is the same in both layouts, which lets the elements match.
    int64_t weight = -1;
    core::string name = "unnamed";
    float extra = 0.5f;
    static const char* GetTypeString() { return "Entry"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(weight, "weight");
        transfer.Transfer(name, "name");
        transfer.Transfer(extra, "extra");
    }
};
struct RecordNew
{
    core::string m_Title = "default";
    std::vector<EntryNew> m_Entries;
    Vector3f m_Position = Vector3f(9.0f, 9.0f, 9.0f);
    double m_Speed = 0.0;
    int32_t m_Count = 0;
    int32_t m_Added = 123;
    bool m_WasVersion1 = false;
    static const char* GetTypeString() { return "MatchingRecord"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The current version has to be set first because IsCurrentVersion compares the stored
        // version with it. Stored 1 against current 2 makes all three conditions below true.
        transfer.SetVersion(2);
        m_WasVersion1 =
            transfer.IsStoredVersion(1) && transfer.IsStoredVersionAtMost(1) && !transfer.IsCurrentVersion();
        transfer.Transfer(m_Title, "m_Title");
        transfer.Transfer(m_Entries, "m_Entries");
        transfer.Transfer(m_Position, "m_Position");
        transfer.Transfer(m_Speed, "m_Speed");
        transfer.Transfer(m_Count, "m_Count");
        transfer.Transfer(m_Added, "m_Added");
    }
};

TEST_F(MatchingReader, AnOldLayoutReadsIntoTheCurrentOne)
{
    // The rename is registered under the class name used for the read. m_Label would not be found
    // for m_Title under another name.
    RegisterRenamedField("MatchingRecord", "m_Label", "m_Title");

    RecordOld old;
    old.m_Count = 4;
    old.m_Speed = 1.5f;
    old.m_Label = "hello";
    old.m_Removed = 99;
    old.m_Position = Vector3f(1.0f, 2.0f, 3.0f);
    old.m_Entries.push_back(EntryOld{"first", -7});
    old.m_Entries.push_back(EntryOld{"second entry", 8});
    TypeTree tree;
    const Bytes bytes = StoreLayout(old, tree, "MatchingRecord");

    RecordNew current;
    const ReadResult result = ReadMatching(bytes, tree, current, "MatchingRecord");
    EXPECT_FALSE(result.failed);
    // The whole stream counts as consumed even though m_Removed was not asked for and the last
    // request was for a field that is not stored. Ending the root moves past whatever was left.
    EXPECT_EQ(result.consumed, bytes.size());
    EXPECT_EQ(current.m_Title, "hello");
    EXPECT_EQ(current.m_Count, 4);
    // 1.5 is exact in both float and double, so plain equality holds after the conversion.
    EXPECT_EQ(current.m_Speed, 1.5);
    EXPECT_EQ(current.m_Position.x, 1.0f);
    EXPECT_EQ(current.m_Position.z, 3.0f);
    EXPECT_EQ(current.m_Added, 123);
    EXPECT_TRUE(current.m_WasVersion1);
    ASSERT_EQ(current.m_Entries.size(), 2u);
    EXPECT_EQ(current.m_Entries[0].name, "first");
    EXPECT_EQ(current.m_Entries[0].weight, -7);
    EXPECT_EQ(current.m_Entries[0].extra, 0.5f);
    EXPECT_EQ(current.m_Entries[1].name, "second entry");
    EXPECT_EQ(current.m_Entries[1].weight, 8);

    // The same data in the other byte order reads the same.
    RecordNew swapped;
    // Each conversion, string length and entry count now runs through the swapping path, the
    // stored version included.
    ReadMatching(SwapStream(bytes, tree), tree, swapped, "MatchingRecord", kTransferSwapEndian);
    EXPECT_EQ(swapped.m_Title, "hello");
    EXPECT_EQ(swapped.m_Speed, 1.5);
    ASSERT_EQ(swapped.m_Entries.size(), 2u);
    EXPECT_EQ(swapped.m_Entries[1].weight, 8);
}

// Fixed-size records are stepped through in place.
struct PointOld
{
    int32_t x = 0;
    int32_t y = 0;
    static const char* GetTypeString() { return "Point"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
    }
};
// Reorders the members and puts a new one between them. Reading by position would give y the
// stored x.
struct PointNew
{
    int32_t y = -1;
    int32_t z = -1;
    int32_t x = -1;
    static const char* GetTypeString() { return "Point"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(y, "y");
        transfer.Transfer(z, "z");
        transfer.Transfer(x, "x");
    }
};
// The element type is a parameter, so the old and the new list share their root name and field
// name and differ just in the records.
template <class P> struct Points
{
    std::vector<P> points;
    static const char* GetTypeString() { return "Points"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(points, "points");
    }
};

TEST_F(MatchingReader, FixedSizeRecordsAreReadByMemberName)
{
    Points<PointOld> old;
    for (int32_t i = 0; i < 4; ++i)
        old.points.push_back(PointOld{i, 10 * i});
    TypeTree tree;
    const Bytes bytes = StoreLayout(old, tree, "Points");
    Points<PointNew> current;
    const ReadResult result = ReadMatching(bytes, tree, current, "Points");
    EXPECT_FALSE(result.failed);
    ASSERT_EQ(current.points.size(), 4u);
    for (int32_t i = 0; i < 4; ++i)
    {
        // Record 3 is stored as x = 3, y = 30 and must come back as those two with z still at -1.
        // A wrong step between the 8-byte records would shift all later ones.
        EXPECT_EQ(current.points[(size_t)i].x, i);
        EXPECT_EQ(current.points[(size_t)i].y, 10 * i);
        EXPECT_EQ(current.points[(size_t)i].z, -1);
    }
}
} // namespace

namespace
{
// Stores y before x under the type name Vector2, which is not the name Vector2f that the current
// type uses.
struct OldVector
{
    float y = 0.0f;
    float x = 0.0f;
    static const char* GetTypeString() { return "Vector2"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(y, "y");
        transfer.Transfer(x, "x");
    }
};

TEST_F(MatchingReader, A2DVectorIsMatchedByItsMembersWhateverItsStoredTypeName)
{
    // The initializer follows the member order, so y is 2 and x is 1. Taking the eight bytes as
    // they lie would give (2, 1) in place of the expected (1, 2).
    Holder<OldVector> old{OldVector{2.0f, 1.0f}};
    TypeTree tree;
    const Bytes bytes = StoreLayout(old, tree, "Holder");
    Holder<Vector2f> current{Vector2f(0.0f, 0.0f)};
    ReadMatching(bytes, tree, current, "Holder");
    EXPECT_EQ(current.value, Vector2f(1.0f, 2.0f));

    // Other records of another stored type keep their value.
    Holder<Vector3f> other{Vector3f(7.0f, 7.0f, 7.0f)};
    // The stored record has an x and a y that Vector3f could have taken. Since the type names
    // differ and this type gets no exception, not even those are read.
    ReadMatching(bytes, tree, other, "Holder");
    EXPECT_EQ(other.value, Vector3f(7.0f, 7.0f, 7.0f));
}
} // namespace

namespace
{
// Zero-size elements under large stored counts: each array's walk ends at its first element instead
// of counting through every element of every array.
struct Empty
{
    // Holds no data and transfers nothing but an alignment, which still gives the node its
    // alignment flag.
    static const char* GetTypeString() { return "Empty"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) { transfer.Align(); }
};
struct Nested
{
    std::vector<std::vector<Empty>> lists;
    int32_t after = 0;
    static const char* GetTypeString() { return "Nested"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(lists, "lists");
        transfer.Transfer(after, "after");
    }
};

TEST_F(MatchingReader, AFieldAfterZeroSizeElementsIsFoundInOneSkip)
{
    Nested old;
    // One inner list is enough, since just the tree is kept from this layout. The bytes are put
    // together by hand further down.
    old.lists.resize(1);
    old.after = 5;
    TypeTree tree;
    StoreLayout(old, tree, "Nested");
    // The empty element marked aligned counts as variable; give it size 0.
    for (int32_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        TypeTreeNode& n = tree.GetNode(TypeTreeIterator(&tree, i));
        if (std::strcmp(TypeTreeIterator(&tree, i).Type(), "Empty") == 0)
        {
            n.m_ByteSize = 0;
            n.m_MetaFlag |= kMetaAlignAfter;
        }
    }
    // Outer count 2000, each inner count 1000, then the field after.
    Bytes bytes;
    // The offset is taken before the resize because it is the old end, where the new value goes.
    auto put = [&](int32_t v)
    {
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        std::memcpy(&bytes[at], &v, 4);
    };
    // The stream is about 8 kB long but describes 2000 * 1000 = 2 million elements. Counting
    // through each of them would make a small input very expensive to skip.
    put(2000);
    for (int i = 0; i < 2000; ++i)
        put(1000);
    put(5);
    uint64_t walked = 0;
    ReadMatchingWith(bytes, tree, 0,
                     [&](TypeTreeMatchingReader& reader)
                     {
                         reader.BeginField("Base", "Nested", nullptr, false);
                         int32_t after = 0;
                         // The value lies behind all the inner lists, so finding it forces the
                         // reader to work out the size of the whole outer array.
                         reader.Transfer(after, "after");
                         EXPECT_EQ(after, 5);
                         walked = reader.GetWalkedNodeCount();
                         reader.EndField();
                     });
    // A few nodes per inner array (its first element only), not its 1000 elements.
    EXPECT_LE(walked, 2u + 2000u * 3u);
}
} // namespace

namespace
{
// A stored element with many members that occupy no bytes: every field asked for and not stored makes
// a search over all of them, in every element.
constexpr int kMaxEmptyMembers = 500;
// The names are built once and kept, because they are asked for again in every element and passed
// on as plain character pointers, which have to stay valid.
const std::vector<std::string>& MemberNames()
{
    static const std::vector<std::string> names = []
    {
        std::vector<std::string> made;
        for (int i = 0; i < kMaxEmptyMembers; ++i)
            made.push_back("e" + std::to_string(i));
        return made;
    }();
    return names;
}
// Transfer has no parameter for it, so the number of members is passed through this variable. It
// must be set before storing and may not exceed kMaxEmptyMembers, the length of the name list.
int gWideMembers = 0;
// A single byte of data followed by any number of members without bytes. The stream thus stays the
// same size while the stored tree grows, and one Empty object serves for all of them.
struct WideElement
{
    int8_t x = 1;
    Empty empty;
    static const char* GetTypeString() { return "Element"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        for (int i = 0; i < gWideMembers; ++i)
            transfer.Transfer(empty, MemberNames()[(size_t)i].c_str());
    }
};
struct WideList
{
    std::vector<WideElement> elements;
    static const char* GetTypeString() { return "WideList"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(elements, "elements");
    }
};
// Shares x with the stored element and asks for one field that is not there, which has to stay at
// 9.
struct AskedElement
{
    int8_t x = 0;
    int32_t missing = 9;
    static const char* GetTypeString() { return "Element"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(missing, "missing");
    }
};
struct AskedList
{
    std::vector<AskedElement> elements;
    static const char* GetTypeString() { return "WideList"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(elements, "elements");
    }
};

TEST_F(MatchingReader, TheWalkOverAStoredTreeIsBoundedByTheObjectsBytes)
{
    struct Case
    {
        int members;
        bool refused;
    };
    // With 500 members, walking 2000 elements means about a million nodes, far beyond what some
    // 8000 bytes of data allow. With 5 members the walk stays well within the limit, so the same
    // kind of layout loads.
    const Case cases[] = {{5, false}, {kMaxEmptyMembers, true}};
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.members);
        gWideMembers = test.members;
        WideList old;
        old.elements.resize(2000);
        TypeTree tree;
        const Bytes bytes = StoreLayout(old, tree, "WideList");
        for (int32_t i = 0; i < tree.GetNodeCount(); ++i)
        {
            TypeTreeNode& n = tree.GetNode(TypeTreeIterator(&tree, i));
            if (std::strcmp(TypeTreeIterator(&tree, i).Type(), "Empty") == 0)
            {
                n.m_ByteSize = 0;
                n.m_MetaFlag |= kMetaAlignAfter;
            }
            // The element holds aligned members, so its size is found by walking them.
            if (std::strcmp(TypeTreeIterator(&tree, i).Type(), "Element") == 0)
            {
                // With size -1 the reader cannot multiply a fixed element size by an index. It has
                // to add up the members of each element, which is the work the limit is meant to
                // bound.
                n.m_ByteSize = -1;
                n.m_MetaFlag |= kMetaAnyChildAligned;
            }
        }
        AskedList current;
        LogCapture capture;
        uint64_t walked = 0;
        const ReadResult result = ReadMatchingWith(bytes, tree, 0,
                                                   [&](TypeTreeMatchingReader& reader)
                                                   {
                                                       reader.TransferRoot(current, "WideList");
                                                       walked = reader.GetWalkedNodeCount();
                                                   });
        EXPECT_EQ(result.failed, test.refused);
        // The limit grows with the data, 16 nodes a byte, on top of a flat 65536 that leaves room
        // for small objects. The final 1 allows for the node whose count trips it.
        EXPECT_LE(walked, 16u * bytes.size() + 65536u + 1u);
        if (test.refused)
        {
            EXPECT_TRUE(capture.Contains("is corrupted!")) << capture.Text();
            EXPECT_TRUE(capture.Contains("stored nodes")) << capture.Text();
        }
        else
        {
            // An accepted read must be silent too. The last element is checked because an error in
            // any earlier step would have moved it.
            EXPECT_TRUE(capture.Lines().empty()) << capture.Text();
            ASSERT_EQ(current.elements.size(), 2000u);
            EXPECT_EQ(current.elements[1999].x, 1);
            EXPECT_EQ(current.elements[1999].missing, 9);
        }
    }
}
} // namespace

namespace
{
// An element type that gained fields: many elements, each asking for fields the stored tree lacks.
struct SmallElement
{
    int32_t a = 0;
    static const char* GetTypeString() { return "Small"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) { transfer.Transfer(a, "a"); }
};
constexpr int kGainedFields = 24;
// Twelve of the new fields are asked for before a and twelve after it, so failed searches start
// from both sides of the one stored member and must not lose its place.
struct GrownElement
{
    int32_t a = -1;
    int32_t gained[kGainedFields] = {};
    static const char* GetTypeString() { return "Small"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The names come from one buffer that is reused, as generated names may.
        char name[16];
        for (int i = 0; i < kGainedFields / 2; ++i)
        {
            // Different names arrive at the same address. A reader that remembers a missing name
            // has to compare the text, since by pointer it would take g1 for g0.
            snprintf(name, sizeof(name), "g%d", i);
            transfer.Transfer(gained[i], name);
        }
        transfer.Transfer(a, "a");
        for (int i = kGainedFields / 2; i < kGainedFields; ++i)
        {
            snprintf(name, sizeof(name), "g%d", i);
            transfer.Transfer(gained[i], name);
        }
    }
};
template <class E> struct SmallList
{
    std::vector<E> elements;
    static const char* GetTypeString() { return "SmallList"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(elements, "elements");
    }
};

TEST_F(MatchingReader, AnElementTypeThatGainedManyFieldsStillLoads)
{
    SmallList<SmallElement> old;
    // Each element holds its own index, so the check of the last one also confirms that no step in
    // between went wrong.
    for (int32_t i = 0; i < 8000; ++i)
        old.elements.push_back(SmallElement{i});
    TypeTree tree;
    const Bytes bytes = StoreLayout(old, tree, "SmallList");
    SmallList<GrownElement> current;
    LogCapture capture;
    uint64_t walked = 0;
    const ReadResult result = ReadMatchingWith(bytes, tree, 0,
                                               [&](TypeTreeMatchingReader& reader)
                                               {
                                                   reader.TransferRoot(current, "SmallList");
                                                   walked = reader.GetWalkedNodeCount();
                                               });
    EXPECT_FALSE(result.failed) << capture.Text();
    EXPECT_TRUE(capture.Lines().empty()) << capture.Text();
    ASSERT_EQ(current.elements.size(), 8000u);
    EXPECT_EQ(current.elements[7999].a, 7999);
    EXPECT_EQ(current.elements[7999].gained[kGainedFields - 1], 0);
    // Each missing name is searched for once for all elements: a few nodes per element.
    EXPECT_LE(walked, 4u * 8000u + 4u * kGainedFields);
}

// Damaged data or a damaged stored tree must not crash, hang or leave the stacks unbalanced; the
// field values are whatever the damage made of them.
TEST_F(MatchingReader, DamagedDataAndTreesAreReadSafely)
{
    RecordOld old;
    old.m_Label = "label";
    old.m_Entries.push_back(EntryOld{"a", 1});
    old.m_Entries.push_back(EntryOld{"bb", 2});
    TypeTree tree;
    const Bytes bytes = StoreLayout(old, tree, "MatchingRecord");
    LogCapture capture;

    // Taken as a count, these are the largest positive number, -1, a moderate 65536 that goes
    // beyond this data, and zero, which makes the following fields start too early.
    for (uint32_t value : {0x7fffffffu, 0xffffffffu, 0x10000u, 0u})
    {
        for (size_t at = 0; at + 4 <= bytes.size(); at += 4)
        {
            // Every round starts from the intact bytes, so one damaged word is tested at a time.
            // The results are not compared, as completing the read is the point.
            Bytes damaged = bytes;
            std::memcpy(&damaged[at], &value, 4);
            RecordNew current;
            ReadMatching(damaged, tree, current, "MatchingRecord");
        }
    }

    // A damaged count of variable elements is walked over (to a field after it) only up to the end.
    Nested nested;
    nested.lists.resize(3);
    nested.after = 9;
    TypeTree nestedTree;
    Bytes nestedBytes = StoreLayout(nested, nestedTree, "Nested");
    // The outer count comes first in the stream. Asking for the later field makes the reader skip
    // that many lists, although three are there.
    const int32_t hugeCount = 0x7ffffff0;
    std::memcpy(nestedBytes.data(), &hugeCount, 4);
    ReadMatchingWith(nestedBytes, nestedTree, 0,
                     [&](TypeTreeMatchingReader& reader)
                     {
                         reader.BeginField("Base", "Nested", nullptr, false);
                         int32_t after = 0;
                         reader.Transfer(after, "after");
                         reader.EndField();
                     });

    const int32_t sizes[] = {-5, -1, 0, 3, 0x7fffffff};
    const uint32_t flags[] = {0, kMetaAlignAfter, kMetaAnyChildAligned};
    // Starts at 1 so that the root stays intact. Each other node goes through all 30 combinations
    // of size, flag and array mark, many of which contradict the node's children.
    for (int32_t node = 1; node < tree.GetNodeCount(); ++node)
    {
        for (int32_t size : sizes)
        {
            for (uint32_t flag : flags)
            {
                for (uint8_t isArray : {0, 1})
                {
                    // Works on a copy because the three assignments below overwrite the node, and
                    // the next combination needs the other nodes as they were.
                    TypeTree damaged = tree;
                    TypeTreeNode& n = damaged.GetNode(TypeTreeIterator(&damaged, node));
                    n.m_ByteSize = size;
                    n.m_MetaFlag = flag;
                    n.m_IsArray = isArray;
                    RecordNew current;
                    ReadMatching(bytes, damaged, current, "MatchingRecord");
                }
            }
        }
    }
}
} // namespace

namespace
{
// A damaged count met while skipping to a later field fails the read; the later field is then not
// found at some position the damage made up.
TEST_F(MatchingReader, AFieldPastADamagedCountIsNotFound)
{
    Nested nested;
    nested.lists.resize(3);
    nested.after = 9;
    TypeTree tree;
    Bytes bytes = StoreLayout(nested, tree, "Nested");
    // A negative count cannot be caught by comparing with the bytes that remain, as a huge one
    // can, so it gets a case of its own.
    const int32_t negativeCount = -1;
    std::memcpy(bytes.data(), &negativeCount, 4);
    LogCapture capture;
    // Starts as a code other than the expected one, so the test also fails if the lambda does not
    // get as far as asking for the field.
    int found = TypeTreeMatchingReader::kMatchesFixed;
    const ReadResult result = ReadMatchingWith(bytes, tree, 0,
                                               [&](TypeTreeMatchingReader& reader)
                                               {
                                                   reader.BeginField("Base", "Nested", nullptr, false);
                                                   found = reader.BeginField("after", "int", nullptr, false);
                                                   // Only a field that was opened may be closed.
                                                   // Without this condition EndField would close the
                                                   // root, and the call after it would have nothing
                                                   // left to end.
                                                   if (found != TypeTreeMatchingReader::kNotFound)
                                                       reader.EndField();
                                                   reader.EndField();
                                               });
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(found, TypeTreeMatchingReader::kNotFound);
}
} // namespace

namespace
{
// A colour record stored without its "rgba" member.
struct ColorWithoutWord
{
    // Keeps the type name of a real colour, so the record itself matches and just the member
    // inside it is missing.
    static const char* GetTypeString() { return "ColorRGBA"; }
    template <class TransferFunction> void Transfer(TransferFunction&) {}
};
} // namespace

TEST_F(MatchingReader, APackedColourWhoseWordIsNotStoredKeepsItsValueInBothByteOrders)
{
    Holder<ColorWithoutWord> old{};
    TypeTree tree;
    const Bytes bytes = StoreLayout(old, tree, "Holder");
    // Reversing must depend on the word having been read. Otherwise the untouched 1, 2, 3, 4 would
    // come out as 4, 3, 2, 1 in the second pass.
    for (uint32_t flags : {0u, (uint32_t)kTransferSwapEndian})
    {
        Holder<PackedColorRGBA> current{PackedColorRGBA(1, 2, 3, 4)};
        ReadMatching(bytes, tree, current, "Holder", flags);
        EXPECT_EQ(current.value, PackedColorRGBA(1, 2, 3, 4)) << "flags " << flags;
    }

    // A stored word of the other byte order still reads back as r, g, b, a.
    Holder<PackedColorRGBA> stored{PackedColorRGBA(10, 20, 30, 40)};
    TypeTree colourTree;
    const Bytes native = StoreLayout(stored, colourTree, "Holder");
    Holder<PackedColorRGBA> swapped{};
    // The colour is stored as one 32-bit word, so SwapStream turns the order of its four bytes
    // around and the reader has to turn it back.
    ReadMatching(SwapStream(native, colourTree), colourTree, swapped, "Holder", kTransferSwapEndian);
    EXPECT_EQ(swapped.value, PackedColorRGBA(10, 20, 30, 40));
}
} // namespace TypeTreeMatchingReaderTesting
