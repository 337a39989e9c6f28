// The input manager's stored axes: the byte layout, the type tree, round trips in both byte orders,
// button names that do not name a key, and reference remapping.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Runtime/Objects/Input/InputManager.h"
#include "Runtime/Objects/Tests/ObjectTestClasses.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

using ObjectTests::ObjectSystemFixture;
using ObjectTests::RegisterAllTestClassCallbacks;
using TransferTest::BuildObjectTypeTree;
using TransferTest::BuildTree;
using TransferTest::Bytes;
using TransferTest::ReadObject;
using TransferTest::ReadObjectMatching;
using TransferTest::ReadResult;
using TransferTest::StoreLayout;
using TransferTest::SwapStream;
using TransferTest::WriteObject;

namespace
{
// Each test runs against a freshly built object system in which InputManager is registered beside
// the shared test classes.
class InputManagerSerializationTest : public ObjectSystemFixture
{
protected:
    void SetUp() override
    {
        // This override does not call the base SetUp; it tears down the object system and builds
        // it again itself, because InputManager has to be registered between the initialization
        // and the class setup.
        CleanupObjectSystem();
        InitializeObjectSystem();
        RegisterAllTestClassCallbacks();
        // Registration must come before InitializeClasses and CallClassInitCallbacks, which work
        // on the classes registered by then. The null argument leaves one of the optional
        // callbacks unset.
        RegisterClassCallbacks(ClassID::InputManager, &InputManager::RegisterClass,
                               &InputManager::InitializeClass, nullptr, &InputManager::CleanupClass);
        InitializeClasses();
        CallClassInitCallbacks();
        InstallObjectModelTransferRoutines();
    }
    void TearDown() override
    {
        ObjectSystemFixture::TearDown();
        CleanupKeyNameMap();
    }

    InputManager* NewManager() { return Produce<InputManager>(); }
};

// Builds the expected stream field by field.
struct StreamBuilder
{
    // The stream grows at the end of this buffer, and alignment is counted from its start. Numbers
    // are copied in the host's byte order.
    Bytes bytes;
    void Int(int32_t value) { Raw(&value, 4); }
    void Float(float value) { Raw(&value, 4); }
    // No padding follows a single byte, so callers write the fill bytes after a run of flags
    // themselves.
    void Byte(uint8_t value) { bytes.push_back(value); }
    // Pads with zeros to the next multiple of four and adds nothing when the size is already one.
    // A size of 18 grows to 20.
    void Align()
    {
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
    }
    // A string is its length, its characters without a terminator, and padding. "Right" takes 4 +
    // 5 + 3 = 12 bytes, while an empty string is just the four zero bytes of its length.
    void String(const std::string& text)
    {
        Int((int32_t)text.size());
        Raw(text.data(), text.size());
        Align();
    }
    void Raw(const void* data, size_t size)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
};

// Compares two managers axis by axis. Floats are compared exactly, since a binary round trip must
// keep their bits.
void ExpectSameAxes(const InputManager& a, const InputManager& b)
{
    // A size mismatch returns from this helper before the loop can index past the shorter array,
    // but the calling test carries on.
    ASSERT_EQ(a.GetAxes().size(), b.GetAxes().size());
    for (size_t i = 0; i < a.GetAxes().size(); ++i)
    {
        const InputAxis& x = a.GetAxes()[i];
        const InputAxis& y = b.GetAxes()[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(x.m_Name, y.m_Name);
        // The hash has no field in the stored layout, so equality here shows that reading rebuilt
        // it from the name.
        EXPECT_EQ(x.GetNameHash(), y.GetNameHash());
        EXPECT_EQ(x.m_DescriptiveName, y.m_DescriptiveName);
        EXPECT_EQ(x.m_DescriptiveNegativeName, y.m_DescriptiveNegativeName);
        EXPECT_EQ(x.m_PositiveButton, y.m_PositiveButton);
        EXPECT_EQ(x.m_NegativeButton, y.m_NegativeButton);
        EXPECT_EQ(x.m_AltPositiveButton, y.m_AltPositiveButton);
        EXPECT_EQ(x.m_AltNegativeButton, y.m_AltNegativeButton);
        EXPECT_EQ(x.m_Gravity, y.m_Gravity);
        EXPECT_EQ(x.m_Dead, y.m_Dead);
        EXPECT_EQ(x.m_Sensitivity, y.m_Sensitivity);
        EXPECT_EQ(x.m_Snap, y.m_Snap);
        EXPECT_EQ(x.m_Invert, y.m_Invert);
        EXPECT_EQ(x.m_Type, y.m_Type);
        EXPECT_EQ(x.m_Axis, y.m_Axis);
        EXPECT_EQ(x.m_JoyNum, y.m_JoyNum);
    }
}

// An axis with four different keys and a distinct axis and joystick number, so that two swapped
// fields show up in a comparison.
InputAxis SampleAxis()
{
    InputAxis axis("Horizontal");
    axis.m_DescriptiveName = "Right";
    axis.m_DescriptiveNegativeName = "Lefty";
    // The arguments run positive, negative, alternative positive, alternative negative, which is
    // the reverse of the stored order within each pair.
    axis.MakeKeyAxis(KeyNameToCode("right"), KeyNameToCode("left"), KeyNameToCode("d"), KeyNameToCode("a"));
    axis.m_Invert = true;
    axis.m_Axis = 4;
    axis.m_JoyNum = 7;
    return axis;
}
} // namespace

TEST_F(InputManagerSerializationTest, OneAxisHasTheStoredLayout)
{
    InputManager* input = NewManager();
    // A new manager already holds default axes; they are removed so that the stream has a single
    // element.
    input->GetAxes().clear();
    input->GetAxes().push_back(SampleAxis());

    StreamBuilder expected;
    // The array's element count comes first, followed by the axes themselves.
    expected.Int(1);
    expected.String("Horizontal");
    expected.String("Right");
    expected.String("Lefty");
    // Buttons are stored as key names rather than codes, with the negative one ahead of the
    // positive one in both pairs.
    expected.String("left");
    expected.String("right");
    expected.String("a");
    expected.String("d");
    expected.Float(3.0f);
    expected.Float(0.001f);
    expected.Float(3.0f);
    // The first two bytes are the snap and invert flags. The two zeros after them are padding that
    // brings the following integers to a multiple of four, from offset 94 to 96, for a stream of
    // 108 bytes in total.
    expected.Byte(1);
    expected.Byte(1);
    expected.Byte(0);
    expected.Byte(0);
    expected.Int(0);
    expected.Int(4);
    expected.Int(7);
    EXPECT_EQ(WriteObject(*input), expected.bytes);
}

TEST_F(InputManagerSerializationTest, TheTypeTreeNamesTheStoredFields)
{
    InputManager* input = NewManager();
    TypeTree tree;
    BuildObjectTypeTree(*input, tree);
    ASSERT_GT(tree.GetNodeCount(), 2);
    const TypeTreeIterator root(&tree, 0);
    EXPECT_STREQ(root.Type(), "InputManager");
    EXPECT_EQ(root.GetNode()->m_Version, 2);
    const TypeTreeIterator axes = root.FirstChild();
    EXPECT_STREQ(axes.Name(), "m_Axes");
    EXPECT_STREQ(axes.Type(), "vector");
    EXPECT_EQ(axes.GetNode()->m_MetaFlag & 0x800u, 0x800u);
    // The axes are the root's single child, so a further serialized member of the manager would
    // fail here.
    EXPECT_TRUE(axes.Next().IsNull());

    struct Field
    {
        const char* name;
        const char* type;
        uint32_t flags;
    };
    // These are the flags each field sets for itself, listed in stored order. The loop below
    // depends on that order.
    const Field fields[] = {
        {"m_Name", "string", 0},
        {"descriptiveName", "string", 0},
        {"descriptiveNegativeName", "string", 0},
        {"negativeButton", "string", 0x800},
        {"positiveButton", "string", 0x800},
        {"altNegativeButton", "string", 0x800},
        {"altPositiveButton", "string", 0x800},
        {"gravity", "float", 0},
        {"dead", "float", 0},
        {"sensitivity", "float", 0x800},
        {"snap", "bool", 0},
        {"invert", "bool", 0},
        {"type", "int", 0x800},
        {"axis", "int", 0},
        {"joyNum", "int", 0},
    };
    TypeTreeIterator axisNode;
    // The axis element sits below the array's own nodes, so it is found by type name in a scan
    // over the whole tree.
    for (int32_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        const TypeTreeIterator it(&tree, i);
        if (std::strcmp(it.Type(), "InputAxis") == 0)
            axisNode = it;
    }
    ASSERT_FALSE(axisNode.IsNull());
    EXPECT_EQ(axisNode.GetNode()->m_Version, 3);
    TypeTreeIterator child = axisNode.FirstChild();
    // The table and the child nodes advance together, so a missing, extra or reordered field fails
    // at the first place where they differ.
    for (const Field& field : fields)
    {
        ASSERT_FALSE(child.IsNull()) << field.name;
        EXPECT_STREQ(child.Name(), field.name);
        EXPECT_STREQ(child.Type(), field.type);
        // Children inherit the array's 0x800, so every field carries it.
        EXPECT_EQ(child.GetNode()->m_MetaFlag & 0x800u, field.flags | 0x800u) << field.name;
        // The two bools end two bytes past a four-byte boundary, so the second one has to carry
        // the alignment flag for the integer that follows.
        if (std::strcmp(field.name, "invert") == 0)
        {
            EXPECT_NE(child.GetNode()->m_MetaFlag & kMetaAlignAfter, 0u);
        }
        child = child.Next();
    }
    EXPECT_TRUE(child.IsNull());
}

TEST_F(InputManagerSerializationTest, TheDefaultBlobReadsBackWithItsDefaults)
{
    InputManager* written = NewManager();
    const Bytes bytes = WriteObject(*written);

    InputManager* read = NewManager();
    // The reader starts with one unlike axis, so the comparison cannot pass merely because a new
    // manager has the same defaults.
    read->GetAxes().clear();
    read->GetAxes().push_back(SampleAxis());
    const ReadResult result = ReadObject<SequentialBinaryReader>(*read, bytes);
    EXPECT_FALSE(result.failed);
    // Leftover bytes would mean that the reader and the writer disagree about the layout even if
    // the axes matched.
    EXPECT_EQ(result.consumed, bytes.size());
    ExpectSameAxes(*written, *read);
    // Index 17 is the last of the 18 default axes, so this also checks the far end of the array.
    EXPECT_EQ(read->GetAxes()[17].m_Name, "Cancel");
    EXPECT_EQ(read->GetAxes()[17].m_PositiveButton, 27);
}

TEST_F(InputManagerSerializationTest, TheSwappedReaderReadsTheOtherByteOrder)
{
    InputManager* written = NewManager();
    // The sample axis supplies non-zero integers whose byte order matters. Its joystick number 7
    // would read as 117440512 if the bytes were left unswapped.
    written->GetAxes().push_back(SampleAxis());
    const Bytes bytes = WriteObject(*written);
    TypeTree tree;
    BuildObjectTypeTree(*written, tree);
    // The type tree tells numbers from characters: the bytes of a number are reversed, those of a
    // string's text keep their order, and the total size stays the same.
    const Bytes swapped = SwapStream(bytes, tree);
    ASSERT_EQ(swapped.size(), bytes.size());

    InputManager* read = NewManager();
    read->GetAxes().clear();
    const ReadResult result = ReadObject<SwappedBinaryReader>(*read, swapped, kTransferSwapEndian);
    EXPECT_FALSE(result.failed);
    ExpectSameAxes(*written, *read);
}

TEST_F(InputManagerSerializationTest, UnknownButtonNamesReadAsNoKey)
{
    StreamBuilder stream;
    stream.Int(1);
    stream.String("Jump");
    stream.String("");
    stream.String("");
    // Key names are case-sensitive: "Space" in the negative slot reads as 0, while "space" in the
    // positive slot below reads as 32.
    stream.String("Space");
    stream.String("space");
    // This name has the form of a joystick button but is not in the key table, so it must read as
    // 0 without failing the read.
    stream.String("joystick 12 button 0");
    stream.String("");
    stream.Float(1000.0f);
    stream.Float(0.001f);
    stream.Float(1000.0f);
    stream.Byte(0);
    stream.Byte(0);
    stream.Byte(0);
    stream.Byte(0);
    stream.Int(0);
    stream.Int(0);
    stream.Int(0);

    // The manager keeps its default axes before the read, so a size of 1 afterwards shows that the
    // stored array replaces them instead of adding to them.
    InputManager* read = NewManager();
    const ReadResult result = ReadObject<SequentialBinaryReader>(*read, stream.bytes);
    EXPECT_FALSE(result.failed);
    ASSERT_EQ(read->GetAxes().size(), 1u);
    const InputAxis& axis = read->GetAxes()[0];
    EXPECT_EQ(axis.m_NegativeButton, 0);
    EXPECT_EQ(axis.m_PositiveButton, 32);
    EXPECT_EQ(axis.m_AltNegativeButton, 0);
    EXPECT_EQ(axis.m_AltPositiveButton, 0);
    EXPECT_EQ(axis.GetNameHash(), InputAxis("Jump").GetNameHash());
}

TEST_F(InputManagerSerializationTest, CodesOutsideTheTableAreWrittenAsEmptyNames)
{
    InputManager* input = NewManager();
    input->GetAxes().clear();
    InputAxis axis("X");
    // Neither 570 nor -3 has a key name, so the codes cannot survive the round trip. Both come
    // back as 0, and the stream must still be readable.
    axis.m_PositiveButton = 570;
    axis.m_NegativeButton = -3;
    input->GetAxes().push_back(axis);
    const Bytes bytes = WriteObject(*input);

    InputManager* read = NewManager();
    EXPECT_FALSE(ReadObject<SequentialBinaryReader>(*read, bytes).failed);
    ASSERT_EQ(read->GetAxes().size(), 1u);
    EXPECT_EQ(read->GetAxes()[0].m_PositiveButton, 0);
    EXPECT_EQ(read->GetAxes()[0].m_NegativeButton, 0);
}

TEST_F(InputManagerSerializationTest, RemappingRecomputesTheNameHashesOnly)
{
    InputManager* input = NewManager();
    InputAxis& axis = input->GetAxes()[0];
    // Assigning the name directly changes the text alone; the check below expects the remapping
    // pass to bring the hash into line with it.
    axis.m_Name = "Renamed";
    PPtrRemapper remapper(0, true);
    input->TransferRemapReferences(remapper);
    EXPECT_EQ(input->GetAxes()[0].GetNameHash(), InputAxis("Renamed").GetNameHash());
    // The axis count and the button code must come through the pass unchanged.
    EXPECT_EQ(input->GetAxes().size(), 18u);
    EXPECT_EQ(input->GetAxes()[0].m_PositiveButton, 275);
}

TEST_F(InputManagerSerializationTest, ATruncatedBlobFailsTheRead)
{
    InputManager* written = NewManager();
    Bytes bytes = WriteObject(*written);
    // The element count at the front survives the cut and still promises all the axes, so the
    // reader runs out of bytes partway and must report failure.
    bytes.resize(bytes.size() / 2);
    InputManager* read = NewManager();
    const ReadResult result = ReadObject<SequentialBinaryReader>(*read, bytes);
    EXPECT_TRUE(result.failed);
}

TEST_F(InputManagerSerializationTest, AnAxisOnItsOwnCarriesItsFieldFlags)
{
    InputAxis axis = SampleAxis();
    TypeTree tree;
    // With the axis as the root there is no enclosing array to inherit from, so the nodes show the
    // flags the fields set themselves. In the manager's tree, "gravity" carries 0x800; here it
    // must not.
    BuildTree(axis, tree);
    struct Flagged
    {
        const char* name;
        bool flagged;
    };
    const Flagged expected[] = {{"m_Name", false},  {"negativeButton", true}, {"altPositiveButton", true},
                                {"gravity", false}, {"sensitivity", true},    {"invert", false},
                                {"type", true},     {"joyNum", false}};
    for (const Flagged& e : expected)
    {
        // Without this marker, a field missing from the tree would skip the flag check and pass
        // unnoticed.
        bool found = false;
        for (TypeTreeIterator it = TypeTreeIterator(&tree, 0).FirstChild(); !it.IsNull(); it = it.Next())
        {
            if (std::strcmp(it.Name(), e.name) != 0)
                continue;
            found = true;
            EXPECT_EQ((it.GetNode()->m_MetaFlag & 0x800u) != 0, e.flagged) << e.name;
        }
        EXPECT_TRUE(found) << e.name;
    }
}

namespace
{
// Version-1 data as an old build stored it: fewer fields per axis, and no submit or cancel axes.
struct OldAxisLayout
{
    core::string m_Name;
    core::string positiveButton;
    float gravity = 0.0f;
    // The type names equal those of the current classes, so the matching reader can pair the old
    // tree with them.
    static const char* GetTypeString() { return "InputAxis"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // Version 1 stands against version 3 of the current axis. The three fields keep their
        // current names, which is how they are found despite the missing ones between them.
        transfer.SetVersion(1);
        transfer.Transfer(m_Name, "m_Name");
        transfer.Transfer(positiveButton, "positiveButton");
        transfer.Transfer(gravity, "gravity");
    }
};
struct OldInputManagerLayout
{
    std::vector<OldAxisLayout> m_Axes;
    static const char* GetTypeString() { return "InputManager"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The manager's current version is 2, and this lower number marks the data as predating
        // the added axes.
        transfer.SetVersion(1);
        transfer.Transfer(m_Axes, "m_Axes");
    }
};
} // namespace

TEST_F(InputManagerSerializationTest, VersionOneDataGainsTheSubmitAndCancelAxes)
{
    OldInputManagerLayout old;
    // Fifteen stored axes plus the three added on reading make the 18 expected below.
    for (int i = 0; i < 15; ++i)
        old.m_Axes.push_back(OldAxisLayout{core::string("Axis") + std::to_string(i).c_str(), "space", 2.5f});
    // One axis gets a name with the wrong case, so the unknown-name rule is also checked on the
    // path that converts old data.
    old.m_Axes[3].positiveButton = "Space";
    TypeTree tree;
    // StoreLayout fills the tree as well as returning the bytes; the matching reader needs both,
    // since the tree describes the layout the bytes were written in.
    const Bytes bytes = StoreLayout(old, tree, "InputManager");

    // A second, untouched manager supplies the default values for the fields that the old data
    // does not contain.
    InputManager* defaults = NewManager();
    InputManager* read = NewManager();
    read->Reset();
    const ReadResult result = ReadObjectMatching(*read, bytes, tree);
    EXPECT_FALSE(result.failed);
    const dynamic_array<InputAxis>& axes = read->GetAxes();
    ASSERT_EQ(axes.size(), 18u);
    EXPECT_EQ(axes[0].m_Name, "Axis0");
    EXPECT_EQ(axes[0].GetNameHash(), InputAxis("Axis0").GetNameHash());
    EXPECT_EQ(axes[0].m_PositiveButton, 32);
    EXPECT_EQ(axes[0].m_Gravity, 2.5f);
    // An unknown button name reads as no key.
    EXPECT_EQ(axes[3].m_PositiveButton, 0);
    // Fields the old data lacks keep the values the axis had.
    EXPECT_EQ(axes[0].m_NegativeButton, defaults->GetAxes()[0].m_NegativeButton);
    // Sensitivity is absent from the old layout, unlike gravity, which was stored as 2.5 and is
    // checked above.
    EXPECT_EQ(axes[0].m_Sensitivity, defaults->GetAxes()[0].m_Sensitivity);
    // The added axes follow the stored ones at indices 15 to 17: two named "Submit" and one named
    // "Cancel".
    EXPECT_EQ(axes[15].m_Name, "Submit");
    EXPECT_EQ(axes[16].m_Name, "Submit");
    EXPECT_EQ(axes[17].m_Name, "Cancel");
}

TEST_F(InputManagerSerializationTest, CurrentDataThroughTheMatchingReaderAddsNothing)
{
    InputManager* written = NewManager();
    TypeTree tree;
    // The tree comes from the current manager, so its version is 2 and the step that adds axes
    // must not run.
    BuildObjectTypeTree(*written, tree);
    const Bytes bytes = WriteObject(*written);

    InputManager* read = NewManager();
    read->GetAxes().clear();
    const ReadResult result = ReadObjectMatching(*read, bytes, tree);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(result.consumed, bytes.size());
    // If the axes were added again, the size would be 21 instead of 18 and the helper would stop
    // at its first check.
    ExpectSameAxes(*written, *read);
}
