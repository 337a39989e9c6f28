// Script field serialization: a managed component with a field of every element type written and
// read back through each transfer kind, its type tree, conversion through a stored tree, remapping,
// and the rules that decide which fields are stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "Platform/Zeptoc/List.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/ScriptSerialization/ScriptTransferCommands.h"
#include "Runtime/Scripting/Tests/CodeManagerFixture.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"

namespace sft
{
using zeptoc::Ref;
using zeptoc::String;
using zeptoc::TypedArray;

// Only m_InstanceID is registered with the class builder, so it is the one field here that the
// scripting side knows by name. MakeTarget fills it from a native object, which is what lets a
// reference be stored as an ID and found again.
struct EngineObject : zeptoc::Object
{
    int32_t m_InstanceID;
    int32_t m_Padding;
    void* m_CachedPtr;
};
struct Vector3
{
    float x, y, z;
};
struct Color32
{
    uint8_t r, g, b, a;
};
struct Matrix4x4
{
    float m[16];
};
// Stored through its 32-bit underlying type. FilledScript uses Attack, which is 7, so an
// enumeration that is skipped and left at 0 fails the comparison.
enum class Mode : int32_t
{
    Idle = 0,
    Attack = 7,
};
// One byte wide. High is 200, above the signed 8-bit limit of 127, so a sign-extending read would
// give -56.
enum class Small : uint8_t
{
    Low = 0,
    High = 200,
};
// The 16-bit underlying type is what the serializer refuses. A field of this type is reported in
// the log and left out of the record, while the fields after it are still stored.
enum class Short : int16_t
{
    None = 0,
};
struct Point
{
    int32_t x;
    int32_t y;
};
// A nested class, not an engine object: its members are stored in place inside the owner's record,
// and SetUp marks it kTypeSerializable.
struct Inner : zeptoc::Object
{
    int32_t m_Value;
    Ref<String> m_Label;
};

// The members must keep matching the Field calls in SetUp, since those take member pointers. A
// field added here but not registered there is invisible to the serializer, and one added to both
// also needs a value in FilledScript and a check in ExpectSameStoredFields.
struct TestScript : zeptoc::Object
{
    bool m_Bool;
    char16_t m_Char;
    int8_t m_SInt8;
    uint8_t m_UInt8;
    int16_t m_SInt16;
    uint16_t m_UInt16;
    int32_t m_Int;
    uint32_t m_UInt;
    int64_t m_Long;
    uint64_t m_ULong;
    float m_Float;
    double m_Double;
    Ref<String> m_Text;
    Mode m_Mode;
    Small m_Small;
    Short m_Short;
    Vector3 m_Position;
    Color32 m_Tint;
    Matrix4x4 m_Matrix;
    Ref<EngineObject> m_Target;
    Ref<Inner> m_Inner;
    Point m_Point;
    Ref<TypedArray<int32_t>> m_Ints;
    Ref<TypedArray<uint8_t>> m_Bytes;
    Ref<TypedArray<bool>> m_Flags;
    Ref<zeptoc::List<float>> m_Floats;
    Ref<TypedArray<Ref<String>>> m_Names;
    Ref<zeptoc::List<Ref<Inner>>> m_Inners;
    Ref<TypedArray<Point>> m_Points;
    Ref<TypedArray<Ref<EngineObject>>> m_Targets;
    Ref<zeptoc::List<Vector3>> m_Path;
    // Not stored: private without the attribute, static, not serialized.
    int32_t m_Private;
    // Private as well, but SetUp attaches the SerializeField class to it, so it is stored: the 6
    // from FilledScript must come back in the copy.
    int32_t m_Kept;
    // Public, yet registered with kFieldNotSerialized. The flag wins over the visibility, so a
    // read must leave whatever value the instance already had.
    int32_t m_Skipped;
};
// Backs the static field s_Static of TestScript. It belongs to the class and not to an instance,
// so no record holds it.
inline int32_t gStatic = 0;

// The script as an object root, as a script component transfers it.
struct ScriptRoot
{
    ScriptingObjectPtr instance;
    ScriptingClassPtr klass;
    // Stays null unless a test supplies a cache. The tests read both with and without one, and
    // both ways must give the same result.
    ScriptClassCache* cache = nullptr;
    static const char* GetTypeString() { return "TestScript"; }
    // Templated on the transfer kind, so the same root serves the writer, the readers, the type
    // tree builder and the remapper. All of them therefore go through one call and see the same
    // fields in the same order.
    template <class TF> void Transfer(TF& transfer)
    {
        TransferScriptFields(transfer, instance, klass, cache);
    }
};

// The tests stay in sft: its stand-ins must not reach the test files compiled with this one.
using TransferTest::BuildObjectTypeTree;
using TransferTest::BuildTree;
using TransferTest::ByteBlob;
using TransferTest::Bytes;
using TransferTest::ExpectTree;
using TransferTest::ReadMatching;
using TransferTest::ReadObject;
using TransferTest::ReadObjectMatching;
using TransferTest::ReadResult;
using TransferTest::ReadValue;
using TransferTest::StoreLayout;
using TransferTest::SwapStream;
using TransferTest::WriteObject;
using TransferTest::WriteValue;

// SetUp registers the managed classes, tests make instances of them with NewScript or
// FilledScript, Root wraps an instance for a transfer, and ExpectSameStoredFields compares the
// outcome. Tests may still change m_Common after SetUp, and several do, to switch a rule on for
// themselves.
class ScriptFieldSerializationTest : public CodeManagerFixture
{
protected:
    void SetUp() override
    {
        // Must run first: the lines below register classes in m_Engine, which the base fixture
        // provides.
        CodeManagerFixture::SetUp();
        m_Game = zeptoc::CreateImage("Game.dll");
        // Starts from an empty table, so an entry that is not filled in below, such as
        // m_CodeBehaviour, stays unset until a test sets it.
        m_Common = WellKnownManagedClasses();
        zeptoc::ClassBuilder<EngineObject> object(m_Engine, "VexelEngine", "Object");
        object.Field("m_InstanceID", &EngineObject::m_InstanceID, zeptoc::kFieldPrivate);
        m_Common.m_Object = object.Get();
        m_Common.m_Vector3 = zeptoc::ClassBuilder<Vector3>(m_Engine, "VexelEngine", "Vector3").Get();
        m_Common.m_Color32 = zeptoc::ClassBuilder<Color32>(m_Engine, "VexelEngine", "Color32").Get();
        m_Common.m_Matrix4x4 = zeptoc::ClassBuilder<Matrix4x4>(m_Engine, "VexelEngine", "Matrix4x4").Get();
        // Has to exist before TestScript is registered, because FieldAttribute further down takes
        // this class to mark m_Kept.
        m_Common.m_SerializeField =
            zeptoc::ClassBuilder<zeptoc::Object>(m_Engine, "VexelEngine", "SerializeField").Get();
        m_Common.m_SystemObject = zeptoc::GetCoreClasses().object;
        // The enumerations, Point and Inner are registered ahead of TestScript, whose fields have
        // these types.
        zeptoc::ClassBuilder<Mode>(m_Game, "Game", "Mode");
        zeptoc::ClassBuilder<Small>(m_Game, "Game", "Small");
        zeptoc::ClassBuilder<Short>(m_Game, "Game", "Short");
        zeptoc::ClassBuilder<Point> point(m_Game, "Game", "Point");
        point.Field("x", &Point::x).Field("y", &Point::y).Flags(zeptoc::kTypeSerializable);
        zeptoc::ClassBuilder<Inner> inner(m_Game, "Game", "Inner");
        inner.Field("m_Value", &Inner::m_Value)
            .Field("m_Label", &Inner::m_Label)
            .Flags(zeptoc::kTypeSerializable);

        zeptoc::ClassBuilder<TestScript> script(m_Game, "Game", "TestScript");
        // m_Bool comes first, and AnyNonZeroStoredByteReadsAsTrue relies on it being byte 0 of the
        // record. FieldAttribute takes no field name: it applies to the Field call just before it,
        // so moving it would change which private field is stored.
        script.Field("m_Bool", &TestScript::m_Bool)
            .Field("m_Char", &TestScript::m_Char)
            .Field("m_SInt8", &TestScript::m_SInt8)
            .Field("m_UInt8", &TestScript::m_UInt8)
            .Field("m_SInt16", &TestScript::m_SInt16)
            .Field("m_UInt16", &TestScript::m_UInt16)
            .Field("m_Int", &TestScript::m_Int)
            .Field("m_UInt", &TestScript::m_UInt)
            .Field("m_Long", &TestScript::m_Long)
            .Field("m_ULong", &TestScript::m_ULong)
            .Field("m_Float", &TestScript::m_Float)
            .Field("m_Double", &TestScript::m_Double)
            .Field("m_Text", &TestScript::m_Text)
            .Field("m_Mode", &TestScript::m_Mode)
            .Field("m_Small", &TestScript::m_Small)
            .Field("m_Short", &TestScript::m_Short)
            .Field("m_Position", &TestScript::m_Position)
            .Field("m_Tint", &TestScript::m_Tint)
            .Field("m_Matrix", &TestScript::m_Matrix)
            .Field("m_Target", &TestScript::m_Target)
            .Field("m_Inner", &TestScript::m_Inner)
            .Field("m_Point", &TestScript::m_Point)
            .Field("m_Ints", &TestScript::m_Ints)
            .Field("m_Bytes", &TestScript::m_Bytes)
            .Field("m_Flags", &TestScript::m_Flags)
            .Field("m_Floats", &TestScript::m_Floats)
            .Field("m_Names", &TestScript::m_Names)
            .Field("m_Inners", &TestScript::m_Inners)
            .Field("m_Points", &TestScript::m_Points)
            .Field("m_Targets", &TestScript::m_Targets)
            .Field("m_Path", &TestScript::m_Path)
            .Field("m_Private", &TestScript::m_Private, zeptoc::kFieldPrivate)
            .Field("m_Kept", &TestScript::m_Kept, zeptoc::kFieldPrivate)
            .FieldAttribute(m_Common.m_SerializeField)
            .Field("m_Skipped", &TestScript::m_Skipped, zeptoc::kFieldPublic | zeptoc::kFieldNotSerialized)
            .StaticField("s_Static", &gStatic);
        m_Script = script.Get();
        // Hands over the address of m_Common, not a finished table: later tests assign entries
        // such as m_CodeBehaviour or m_ISerializationCallbackReceiver directly and expect the
        // change to take effect without another call here.
        SetCommonScriptingClasses(&m_Common);
    }
    void TearDown() override
    {
        // The native objects go before the base fixture is torn down, the reverse of the order in
        // which SetUp built things.
        for (Object* target : m_Targets)
            DeleteObject(target);
        CodeManagerFixture::TearDown();
    }

    // A live engine object with its managed wrapper.
    ScriptingObjectPtr MakeTarget()
    {
        Object* native = Make<ObjectTests::Texture2D>();
        // Recorded so that TearDown deletes it; the caller gets the wrapper only and owns nothing
        // native.
        m_Targets.push_back(native);
        Ref<EngineObject> wrapper = zeptoc::StaticRefCast<EngineObject>(zeptoc::NewObject(m_Common.m_Object));
        wrapper->m_InstanceID = native->GetInstanceID();
        ScriptingObjectPtr pointer = ToScripting(wrapper.Get());
        // Closes the loop: the wrapper names the native object by ID, and the native object leads
        // back to this wrapper. A read that finds the object by its ID can then return the same
        // wrapper, which matters because ExpectSameStoredFields compares wrapper pointers.
        native->SetCachedScriptingObject(pointer);
        return pointer;
    }

    Ref<TestScript> NewScript()
    {
        Ref<TestScript> script = zeptoc::StaticRefCast<TestScript>(zeptoc::NewObject(m_Script));
        return script;
    }

    // Makes a managed array whose length is the number of values and copies them by assignment, so
    // reference elements go through Ref's own operator. The element class is looked up from T, so
    // a class or struct used as T must have been registered first.
    template <class T> static Ref<TypedArray<T>> Array(std::initializer_list<T> values)
    {
        Ref<TypedArray<T>> array = zeptoc::StaticRefCast<TypedArray<T>>(
            zeptoc::NewArray(zeptoc::detail::ClassOfType<T>(), (int64_t)values.size()));
        size_t i = 0;
        for (const T& value : values)
            array->Data()[i++] = value;
        return array;
    }

    // A script with a distinct value in every stored field.
    Ref<TestScript> FilledScript()
    {
        Ref<TestScript> s = NewScript();
        s->m_Bool = true;
        s->m_Char = u'\u00e9';
        // These integers expose a wrong width or sign: 250 taken as a signed byte is -6, 60000
        // taken as int16_t is -5536, 4000000000 is beyond the int32_t limit of 2147483647, and
        // -9000000000 does not fit in 32 bits at all.
        s->m_SInt8 = -5;
        s->m_UInt8 = 250;
        s->m_SInt16 = -30000;
        s->m_UInt16 = 60000;
        s->m_Int = -123456;
        s->m_UInt = 4000000000u;
        s->m_Long = -9000000000LL;
        // Above 9223372036854775807, the largest int64_t, so it survives only if all 64 bits are
        // carried through.
        s->m_ULong = 18000000000000000000ULL;
        s->m_Float = 1.5f;
        s->m_Double = -2.25;
        // Four UTF-16 code units but five UTF-8 bytes, because the accented letter takes two. A
        // length counted in the wrong unit would cut the text or shift everything stored after it.
        s->m_Text = zeptoc::NewStringFromUtf8("caf\xc3\xa9");
        s->m_Mode = Mode::Attack;
        s->m_Small = Small::High;
        // No enumerator has the value 9, and none is needed: the field is not stored, so
        // ExpectSameStoredFields does not compare it.
        s->m_Short = (Short)9;
        s->m_Position = Vector3{1, 2, 3};
        s->m_Tint = Color32{1, 2, 3, 4};
        // Sixteen different values, 0 to 15, so an element that is lost, swapped or transposed
        // changes the comparison.
        for (int i = 0; i < 16; ++i)
            s->m_Matrix.m[i] = (float)i;
        s->m_Target = Ref<EngineObject>(reinterpret_cast<EngineObject*>(MakeTarget()));
        s->m_Inner = zeptoc::StaticRefCast<Inner>(zeptoc::NewObject(zeptoc::ClassOf<Inner>::s_Class));
        s->m_Inner->m_Value = 77;
        s->m_Inner->m_Label = zeptoc::NewStringFromUtf8("inner");
        s->m_Point = Point{-1, 9};
        s->m_Ints = Array<int32_t>({4, 5, 6});
        s->m_Bytes = Array<uint8_t>({1, 2, 3, 4, 5});
        s->m_Flags = Array<bool>({true, false, true});
        s->m_Floats = zeptoc::List<float>::New();
        s->m_Floats->Add(0.5f);
        s->m_Floats->Add(-8.0f);
        // The null in the middle is written as an empty string and comes back as one, not as null.
        // The longer name after it shows that the empty entry took up the right number of bytes.
        s->m_Names = Array<Ref<String>>(
            {zeptoc::NewStringFromUtf8("a"), Ref<String>(), zeptoc::NewStringFromUtf8("long name")});
        s->m_Inners = zeptoc::List<Ref<Inner>>::New();
        // The labels of these elements stay null. They return as empty strings, so
        // ExpectSameStoredFields compares just the m_Value of each element, 10 and 11.
        for (int i = 0; i < 2; ++i)
        {
            Ref<Inner> element =
                zeptoc::StaticRefCast<Inner>(zeptoc::NewObject(zeptoc::ClassOf<Inner>::s_Class));
            element->m_Value = 10 + i;
            s->m_Inners->Add(element);
        }
        s->m_Points = Array<Point>({Point{1, 2}, Point{3, 4}});
        // One live reference and one null: the null must stay a null element, keeping the array's
        // length at 2.
        s->m_Targets = Array<Ref<EngineObject>>(
            {Ref<EngineObject>(reinterpret_cast<EngineObject*>(MakeTarget())), Ref<EngineObject>()});
        s->m_Path = zeptoc::List<Vector3>::New();
        s->m_Path->Add(Vector3{7, 8, 9});
        // Neither 5 nor the 7 in m_Skipped may reach a copy: the reading test expects 0 and its
        // own preset 99 there. The 6 in m_Kept must arrive.
        s->m_Private = 5;
        s->m_Kept = 6;
        s->m_Skipped = 7;
        return s;
    }

    // Null and empty give different text, "<null>" against "", so a comparison through this helper
    // also tells the two apart.
    static std::string Text(const Ref<String>& string)
    {
        return string ? std::string(zeptoc::StringToUtf8(string.Get()).c_str()) : std::string("<null>");
    }

    // Every stored field equal; null strings come back empty.
    static void ExpectSameStoredFields(TestScript& a, TestScript& b)
    {
        // Expects a to be completely filled, as FilledScript does, since its references are
        // followed without a check. The ASSERT lines return from this function alone: the calling
        // test goes on after a fatal failure here.
        EXPECT_EQ(a.m_Bool, b.m_Bool);
        EXPECT_EQ(a.m_Char, b.m_Char);
        EXPECT_EQ(a.m_SInt8, b.m_SInt8);
        EXPECT_EQ(a.m_UInt8, b.m_UInt8);
        EXPECT_EQ(a.m_SInt16, b.m_SInt16);
        EXPECT_EQ(a.m_UInt16, b.m_UInt16);
        EXPECT_EQ(a.m_Int, b.m_Int);
        EXPECT_EQ(a.m_UInt, b.m_UInt);
        EXPECT_EQ(a.m_Long, b.m_Long);
        EXPECT_EQ(a.m_ULong, b.m_ULong);
        EXPECT_EQ(a.m_Float, b.m_Float);
        EXPECT_EQ(a.m_Double, b.m_Double);
        // A null string in a would appear as "<null>" against the "" read back, so this line needs
        // a non-null source. m_Names below handles null elements itself.
        EXPECT_EQ(Text(a.m_Text), Text(b.m_Text));
        EXPECT_EQ(a.m_Mode, b.m_Mode);
        EXPECT_EQ(a.m_Small, b.m_Small);
        EXPECT_EQ(0, std::memcmp(&a.m_Position, &b.m_Position, sizeof(Vector3)));
        EXPECT_EQ(0, std::memcmp(&a.m_Tint, &b.m_Tint, sizeof(Color32)));
        EXPECT_EQ(0, std::memcmp(&a.m_Matrix, &b.m_Matrix, sizeof(Matrix4x4)));
        // Identity, not content: the read must find the very wrapper that MakeTarget tied to the
        // native object.
        EXPECT_EQ(a.m_Target.Get(), b.m_Target.Get());
        ASSERT_TRUE(b.m_Inner);
        EXPECT_EQ(a.m_Inner->m_Value, b.m_Inner->m_Value);
        EXPECT_EQ(Text(a.m_Inner->m_Label), Text(b.m_Inner->m_Label));
        EXPECT_EQ(a.m_Point.x, b.m_Point.x);
        EXPECT_EQ(a.m_Point.y, b.m_Point.y);
        // The lines below dereference these, so a reference left null must stop the comparison
        // here instead of crashing the test program.
        ASSERT_TRUE(b.m_Ints && b.m_Bytes && b.m_Flags && b.m_Floats && b.m_Names && b.m_Inners &&
                    b.m_Points && b.m_Targets && b.m_Path);
        ASSERT_EQ(b.m_Ints->GetLength(), a.m_Ints->GetLength());
        for (int64_t i = 0; i < (int64_t)a.m_Ints->GetLength(); ++i)
            EXPECT_EQ(a.m_Ints->Data()[i], b.m_Ints->Data()[i]);
        ASSERT_EQ(b.m_Bytes->GetLength(), a.m_Bytes->GetLength());
        EXPECT_EQ(0, std::memcmp(a.m_Bytes->Data(), b.m_Bytes->Data(), a.m_Bytes->GetLength()));
        ASSERT_EQ(b.m_Flags->GetLength(), a.m_Flags->GetLength());
        // Compared as raw bytes, so a true stored as anything other than the source's byte counts
        // as a difference.
        EXPECT_EQ(0, std::memcmp(a.m_Flags->Data(), b.m_Flags->Data(), a.m_Flags->GetLength()));
        ASSERT_EQ(b.m_Floats->get_Count(), a.m_Floats->get_Count());
        for (int32_t i = 0; i < a.m_Floats->get_Count(); ++i)
            EXPECT_EQ(a.m_Floats->Data()[i], b.m_Floats->Data()[i]);
        ASSERT_EQ(b.m_Names->GetLength(), a.m_Names->GetLength());
        for (int64_t i = 0; i < (int64_t)a.m_Names->GetLength(); ++i)
        {
            // Maps a null name in the source to the empty string expected after a read; without it
            // Text would give "<null>" and the second element of FilledScript's array would fail.
            const std::string expected = a.m_Names->Data()[i] ? Text(a.m_Names->Data()[i]) : std::string();
            EXPECT_EQ(expected, Text(b.m_Names->Data()[i]));
        }
        ASSERT_EQ(b.m_Inners->get_Count(), a.m_Inners->get_Count());
        for (int32_t i = 0; i < a.m_Inners->get_Count(); ++i)
            EXPECT_EQ(a.m_Inners->Data()[i]->m_Value, b.m_Inners->Data()[i]->m_Value);
        ASSERT_EQ(b.m_Points->GetLength(), a.m_Points->GetLength());
        EXPECT_EQ(
            0, std::memcmp(a.m_Points->Data(), b.m_Points->Data(), sizeof(Point) * a.m_Points->GetLength()));
        ASSERT_EQ(b.m_Targets->GetLength(), a.m_Targets->GetLength());
        for (int64_t i = 0; i < (int64_t)a.m_Targets->GetLength(); ++i)
            EXPECT_EQ(a.m_Targets->Data()[i].Get(), b.m_Targets->Data()[i].Get());
        ASSERT_EQ(b.m_Path->get_Count(), a.m_Path->get_Count());
        EXPECT_EQ(0,
                  std::memcmp(a.m_Path->Data(), b.m_Path->Data(), sizeof(Vector3) * a.m_Path->get_Count()));
    }

    // Passes no cache, so the member's default of null applies. A test that wants a cache sets it
    // on the returned root.
    ScriptRoot Root(const Ref<TestScript>& script) { return ScriptRoot{ToScripting(script.Get()), m_Script}; }

    zeptoc::Image* m_Game = nullptr;
    ScriptingClassPtr m_Script = nullptr;
    // Native objects to delete in TearDown. Tests add the CodeScript objects they make as well,
    // not just the targets from MakeTarget.
    std::vector<Object*> m_Targets;
};

TEST_F(ScriptFieldSerializationTest, EveryElementTypeComesBackInEveryReadingKind)
{
    // Every build of the class's list reports the enumeration it cannot store, and goes on.
    LogCapture log;
    Ref<TestScript> source = FilledScript();
    ScriptRoot sourceRoot = Root(source);
    // One stream feeds all four reading kinds, so a difference between them comes from the reader
    // and not from the data.
    const Bytes bytes = WriteValue(sourceRoot);
    TypeTree tree;
    // Needed before the loop: both the byte swapping and the matching read take their knowledge of
    // the stored layout from this tree.
    BuildTree(sourceRoot, tree);
    EXPECT_TRUE(
        log.Contains("Unsupported enum type 'Game.Short' used for field 'm_Short' in class 'TestScript'"));

    // Made for the script's class and lent to the root in the cached pass, the one pass that does
    // not leave the root's cache null.
    ScriptClassCache cache(m_Script);
    enum Kind
    {
        kSequential,
        kSequentialCached,
        kSwapped,
        kMatching,
    };
    for (Kind kind : {kSequential, kSequentialCached, kSwapped, kMatching})
    {
        SCOPED_TRACE(kind);
        Ref<TestScript> copy = NewScript();
        // A preset that neither the source (7) nor a fresh instance has, so the check for 99 at
        // the end of the pass can only hold if the read left the field untouched.
        copy->m_Skipped = 99;
        ScriptRoot root = Root(copy);
        ReadResult result;
        if (kind == kSequential)
            result = ReadValue<SequentialBinaryReader>(bytes, root);
        else if (kind == kSequentialCached)
        {
            // The data and the reader are those of the first pass; the cache is the sole
            // difference, so a failure in this pass alone points at the cached command list.
            root.cache = &cache;
            result = ReadValue<SequentialBinaryReader>(bytes, root);
        }
        else if (kind == kSwapped)
            result = ReadValue<SwappedBinaryReader>(SwapStream(bytes, tree), root, kTransferSwapEndian);
        else
            result = ReadMatching(bytes, tree, root, "TestScript");
        EXPECT_FALSE(result.failed);
        // Equal values are not enough: a reader that stops early or skips padding at the end would
        // still pass the field checks, but not this one.
        EXPECT_EQ(result.consumed, bytes.size());
        ExpectSameStoredFields(*source, *copy);
        // Private without the attribute and not-serialized fields are left alone; the attribute keeps one.
        EXPECT_EQ(copy->m_Private, 0);
        EXPECT_EQ(copy->m_Kept, 6);
        EXPECT_EQ(copy->m_Skipped, 99);
    }
}

// A damaged file may store any byte for a bool: every non-zero byte reads as true (the byte 1), as
// native bools read, in a single field and in an array, in every reading kind.
TEST_F(ScriptFieldSerializationTest, AnyNonZeroStoredByteReadsAsTrue)
{
    LogCapture quiet;
    Ref<TestScript> source = FilledScript();
    ScriptRoot sourceRoot = Root(source);
    Bytes bytes = WriteValue(sourceRoot);
    TypeTree tree;
    BuildTree(sourceRoot, tree);
    // The single bool comes first; the bool array is stored as count 3 and the bytes 1, 0, 1.
    ASSERT_EQ(bytes[0], 1u);
    bytes[0] = 255;
    // The count is expected low byte first, so 3 is stored as 3, 0, 0, 0, followed by one byte for
    // each of the three bools.
    const uint8_t flags[7] = {3, 0, 0, 0, 1, 0, 1};
    const auto at = std::search(bytes.begin(), bytes.end(), flags, flags + 7);
    ASSERT_NE(at, bytes.end());
    // The pattern must occur once. If another field produced the same seven bytes, the edit below
    // could damage that field instead and the test would check nothing.
    ASSERT_EQ(std::search(at + 1, bytes.end(), flags, flags + 7), bytes.end());
    // Past the four count bytes, index 4 is the first element and index 6 the third. The elements
    // become 255, 0, 2 and must read as 1, 0, 1; the zero between them shows that false is still
    // false.
    at[4] = 255;
    at[6] = 2;

    ScriptClassCache cache(m_Script);
    for (int kind = 0; kind < 4; ++kind)
    {
        SCOPED_TRACE(kind);
        Ref<TestScript> copy = NewScript();
        ScriptRoot root = Root(copy);
        ReadResult result;
        if (kind == 0)
            result = ReadValue<SequentialBinaryReader>(bytes, root);
        else if (kind == 1)
        {
            root.cache = &cache;
            result = ReadValue<SequentialBinaryReader>(bytes, root);
        }
        else if (kind == 2)
            result = ReadValue<SwappedBinaryReader>(SwapStream(bytes, tree), root, kTransferSwapEndian);
        else
            result = ReadMatching(bytes, tree, root, "TestScript");
        EXPECT_FALSE(result.failed);
        // The stored bytes, not the bools, are compared: a bool holding 255 may not be read.
        uint8_t single = 0;
        // Copies the raw byte out of the bool: a stored 255 passed through unchanged would show up
        // here as 255, not 1.
        std::memcpy(&single, &copy->m_Bool, 1);
        EXPECT_EQ(single, 1u);
        ASSERT_TRUE(copy->m_Flags);
        ASSERT_EQ(copy->m_Flags->GetLength(), 3u);
        uint8_t elements[3] = {};
        std::memcpy(elements, copy->m_Flags->Data(), 3);
        EXPECT_EQ(elements[0], 1u);
        EXPECT_EQ(elements[1], 0u);
        EXPECT_EQ(elements[2], 1u);
    }
}

TEST_F(ScriptFieldSerializationTest, ScriptComponentStoresItsInstanceFieldsAfterItsOwn)
{
    // The object fixture stands a test class in for the component's class ID, so it is made directly.
    auto makeBehaviour = []
    {
        // The deleter passes the same memory label as Produce, so the component is released where
        // it was allocated. The pointer is local to the test, so the component is gone before
        // TearDown deletes the script it refers to.
        return std::unique_ptr<CodeBehaviour, void (*)(CodeBehaviour*)>(
            static_cast<CodeBehaviour*>(CodeBehaviour::Produce(kMemBaseObject, kCreateObjectDefault)),
            [](CodeBehaviour* b) { VexelDelete(b, kMemBaseObject); });
    };
    CodeScript* script = Make<CodeScript>();
    script->SetScriptingClass(m_Script);
    m_Targets.push_back(script);
    auto owned = makeBehaviour();
    CodeBehaviour* source = owned.get();
    // The component stores its script as an instance ID, so the script must be a registered object
    // with an ID of its own before this call.
    source->SetScript(PPtr<CodeScript>(script->GetInstanceID()));
    Ref<TestScript> filled = FilledScript();
    source->SetInstance(ToScripting(filled.Get()));
    LogCapture log;
    const Bytes bytes = WriteObject(*source);
    TypeTree tree;
    BuildObjectTypeTree(*source, tree);

    for (bool matching : {false, true})
    {
        SCOPED_TRACE(matching);
        auto ownedCopy = makeBehaviour();
        CodeBehaviour* copy = ownedCopy.get();
        copy->SetScript(PPtr<CodeScript>(script->GetInstanceID()));
        Ref<TestScript> target = NewScript();
        // Gives the copy an instance of the right class up front. The comparison below looks at
        // target, so the read has to fill this instance in place; putting the values into a new
        // one would fail.
        copy->SetInstance(ToScripting(target.Get()));
        ReadResult result = matching ? ReadObjectMatching(*copy, bytes, tree)
                                     : ReadObject<SequentialBinaryReader>(*copy, bytes);
        EXPECT_FALSE(result.failed);
        EXPECT_EQ(result.consumed, bytes.size());
        // Part of the component's own fields, which come before the script's: a wrong ID here
        // means the two parts of the record are already out of step.
        EXPECT_EQ(copy->GetScript().GetInstanceID(), script->GetInstanceID());
        ExpectSameStoredFields(*filled, *target);
    }
}

// m_FromConstructor is deliberately absent from the registered fields, so no record carries it.
// Finding 42 in an instance therefore shows that its constructor ran.
struct Constructed : zeptoc::Object
{
    int32_t m_Value;
    int32_t m_FromConstructor;
    void Construct() { m_FromConstructor = 42; }
};

TEST_F(ScriptFieldSerializationTest, AReadBindsTheScriptItReadsOrSaysWhyItCannot)
{
    auto makeBehaviour = []
    {
        return std::unique_ptr<CodeBehaviour, void (*)(CodeBehaviour*)>(
            static_cast<CodeBehaviour*>(CodeBehaviour::Produce(kMemBaseObject, kCreateObjectDefault)),
            [](CodeBehaviour* b) { VexelDelete(b, kMemBaseObject); });
    };
    zeptoc::ClassBuilder<Constructed> constructed(m_Game, "Game", "Constructed");
    // Registers Construct under the name of a managed constructor, which is how code that creates
    // an instance finds and runs it.
    constructed.Field("m_Value", &Constructed::m_Value).Method<&Constructed::Construct>(".ctor");
    // Behaviour classes derive from the engine's CodeBehaviour; this fixture's scripts do not.
    ScriptingClassPtr behaviourBase =
        zeptoc::ClassBuilder<zeptoc::Object>(m_Engine, "VexelEngine", "CodeBehaviour").Get();

    CodeScript* script = Make<CodeScript>();
    m_Targets.push_back(script);
    script->SetScriptingClass(constructed.Get());
    CodeScript* classless = Make<CodeScript>();
    m_Targets.push_back(classless);
    // Names a class that was never registered. Rebuilding the cache then finds nothing, and the
    // assertion below confirms that this script has no class before the cases use it.
    classless->SetClass("Game.dll", "Game", "Gone");
    classless->RebuildScriptCache();
    ASSERT_EQ(classless->GetScriptingClass(), nullptr);

    struct Case
    {
        const char* name;
        CodeScript* script;
        bool requireBehaviourBase;
        // Null means that binding must succeed without a message; otherwise it is the text that
        // must be logged exactly once.
        const char* warning;
    };
    const Case cases[] = {
        {"no script", nullptr, false, "The referenced script on this Behaviour is missing!"},
        {"a script whose class is not loaded", classless, false,
         "The referenced script on this Behaviour is missing!"},
        {"a class that is no behaviour", script, true,
         "The class named 'Game.Constructed' is not derived from CodeBehaviour or ScriptableObject!"},
        {"a class that may be bound", script, false, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set before the script's class is assigned again on the next statement, because the new
        // value takes effect only there. With the entry null the class is accepted; with
        // behaviourBase it is refused, since Constructed does not derive from it.
        m_Common.m_CodeBehaviour = c.requireBehaviourBase ? behaviourBase : nullptr;
        // The class's method cache records its kind when it is built.
        script->SetScriptingClass(constructed.Get());
        auto ownedSource = makeBehaviour();
        // An instance ID of 0 stands for no script, which is the first case.
        ownedSource->SetScript(PPtr<CodeScript>(c.script != nullptr ? c.script->GetInstanceID() : 0));
        Ref<Constructed> stored = zeptoc::StaticRefCast<Constructed>(zeptoc::NewObject(constructed.Get()));
        stored->m_Value = 9;
        if (c.script == script)
            ownedSource->SetInstance(ToScripting(stored.Get()));
        const Bytes bytes = WriteObject(*ownedSource);

        // The copy starts with an instance of another class: a read never keeps a mismatched one.
        auto ownedCopy = makeBehaviour();
        Ref<TestScript> other = NewScript();
        ownedCopy->SetInstance(ToScripting(other.Get()));
        LogCapture log;
        const ReadResult result = ReadObject<SequentialBinaryReader>(*ownedCopy, bytes);
        EXPECT_FALSE(result.failed);
        EXPECT_EQ(result.consumed, bytes.size());
        // The refused cases must drop the mismatched instance and not just warn. The earlier
        // checks also apply to them: the read does not fail and still consumes the whole record.
        if (c.warning != nullptr)
        {
            EXPECT_EQ(ownedCopy->GetInstance(), nullptr);
            EXPECT_EQ(CountOccurrences(log.Text(), c.warning), 1u) << log.Text();
            continue;
        }
        EXPECT_EQ(log.Text(), "");
        Constructed* read = reinterpret_cast<Constructed*>(ownedCopy->GetInstance());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->m_Class, constructed.Get());
        // The 9 comes from the record and the 42 from the constructor, so the read both
        // constructed a new instance and filled its stored field.
        EXPECT_EQ(read->m_Value, 9);
        EXPECT_EQ(read->m_FromConstructor, 42);
        // A second read keeps the instance it made.
        EXPECT_FALSE(ReadObject<SequentialBinaryReader>(*ownedCopy, bytes).failed);
        // Same pointer as before: an instance of the right class is filled again, not replaced, so
        // references to it stay valid across reads.
        EXPECT_EQ(reinterpret_cast<Constructed*>(ownedCopy->GetInstance()), read);
    }
    m_Common.m_CodeBehaviour = nullptr;
}

// A small set of fields whose record can be written out by hand: a bool and a string that need
// padding, and four references that start as null.
struct Layout : zeptoc::Object
{
    int32_t m_Int;
    bool m_Bool;
    Ref<String> m_Text;
    Ref<TypedArray<uint8_t>> m_Bytes;
    Ref<zeptoc::List<int32_t>> m_List;
    Ref<Inner> m_Inner;
    Ref<EngineObject> m_Target;
};

// Builds on the other fixture for its classes and helpers. Its Root hides the inherited one, so
// tests of this fixture can wrap a Layout but not a TestScript without naming the base.
class ScriptFieldLayoutTest : public ScriptFieldSerializationTest
{
protected:
    void SetUp() override
    {
        // Comes first because it creates m_Game and registers Inner and EngineObject, which the
        // fields below refer to.
        ScriptFieldSerializationTest::SetUp();
        zeptoc::ClassBuilder<Layout> layout(m_Game, "Game", "Layout");
        layout.Field("m_Int", &Layout::m_Int)
            .Field("m_Bool", &Layout::m_Bool)
            .Field("m_Text", &Layout::m_Text)
            .Field("m_Bytes", &Layout::m_Bytes)
            .Field("m_List", &Layout::m_List)
            .Field("m_Inner", &Layout::m_Inner)
            .Field("m_Target", &Layout::m_Target);
        m_Layout = layout.Get();
    }
    Ref<Layout> NewLayout() { return zeptoc::StaticRefCast<Layout>(zeptoc::NewObject(m_Layout)); }
    ScriptRoot Root(const Ref<Layout>& layout) { return ScriptRoot{ToScripting(layout.Get()), m_Layout}; }

    ScriptingClassPtr m_Layout = nullptr;
};

TEST_F(ScriptFieldLayoutTest, WrittenBytesPadSmallValuesAndTreatNullsAsEmpty)
{
    Ref<Layout> layout = NewLayout();
    layout->m_Int = 0x01020304;
    layout->m_Bool = true;
    layout->m_Text = zeptoc::NewStringFromUtf8("abc");
    ScriptRoot root = Root(layout);
    const Bytes bytes = WriteValue(root);
    // int, bool + 3 zero bytes, "abc" + 1 zero byte, the null byte array and list as count 0, the
    // inner's int and empty label, and a null reference as instance ID 0 and path ID 0.
    const uint8_t boolAndPadding[4] = {1, 0, 0, 0};
    // The whole record is 44 bytes: 4 for the int, 4 for the padded bool, 8 for "abc" (length, 3
    // characters, 1 pad), 4 for each empty array or list, 4 and 4 for the inner class, and 12 for
    // the reference.
    const Bytes expected = ByteBlob()
                               .Int(0x01020304)
                               .Raw(boolAndPadding, 4)
                               .Text("abc")
                               .Int(0)
                               .Int(0)
                               .Int(0)
                               .Int(0)
                               .Ref(0)
                               .bytes;
    EXPECT_EQ(bytes, expected);
    // Writing leaves null arrays and lists alone, but gives a null nested class a new instance.
    EXPECT_FALSE(layout->m_Bytes);
    EXPECT_FALSE(layout->m_List);
    ASSERT_TRUE(layout->m_Inner);

    // Read back into a fresh instance: nulls come back as empty strings and arrays.
    Ref<Layout> copy = NewLayout();
    ScriptRoot copyRoot = Root(copy);
    const ReadResult result = ReadValue<SequentialBinaryReader>(bytes, copyRoot);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(result.consumed, bytes.size());
    ASSERT_TRUE(copy->m_Bytes);
    EXPECT_EQ(copy->m_Bytes->GetLength(), 0u);
    ASSERT_TRUE(copy->m_List);
    EXPECT_EQ(copy->m_List->get_Count(), 0);
    EXPECT_EQ(Text(copy->m_Inner->m_Label), "");
}

TEST_F(ScriptFieldLayoutTest, StoredCountsBeyondTheDataAreRefusedBeforeAllocating)
{
    // A stored string length, array count and list count each far beyond the bytes that follow.
    const struct
    {
        // The leading Int(1) and Int(0) fill m_Int and the padded bool. Then comes the oversized
        // count, after a zero for each earlier string or array. The list claims 536870912 ints,
        // 2147483648 bytes, while a single int follows.
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"string", ByteBlob().Int(1).Int(0).Int(0x7fffffff).bytes},
        {"array", ByteBlob().Int(1).Int(0).Int(0).Int(0x40000000).bytes},
        {"list", ByteBlob().Int(1).Int(0).Int(0).Int(0).Int(0x20000000).Int(1).bytes},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        LogCapture log;
        Ref<Layout> copy = NewLayout();
        copy->m_Text = zeptoc::NewStringFromUtf8("before");
        ScriptRoot root = Root(copy);
        const ReadResult result = ReadValue<SequentialBinaryReader>(c.bytes, root);
        EXPECT_TRUE(result.failed);
        // The refusal must be visible: failing silently would leave a maintainer with an empty
        // object and no cause.
        EXPECT_FALSE(log.Text().empty());
        // Nothing of the refused size was made.
        if (copy->m_Bytes)
        {
            EXPECT_EQ(copy->m_Bytes->GetLength(), 0u);
        }
        if (copy->m_List && copy->m_List->m_Items)
        {
            // One element is allowed because the data really holds one int after the count;
            // anything larger was sized from the false count.
            EXPECT_LE(copy->m_List->m_Items->GetLength(), 1u);
        }
    }
}

TEST_F(ScriptFieldLayoutTest, TypeTreeDescribesTheFields)
{
    Ref<Layout> layout = NewLayout();
    ScriptRoot root = Root(layout);
    TypeTree tree;
    // The expected entries below give depth, name, type, byte size and flags. A size of -1 marks a
    // node without one fixed size, and m_Target is 12 bytes, its 4-byte file ID plus its 8-byte
    // path ID. The bool keeps size 1: its padding is expressed by the flag, not the size.
    BuildTree(root, tree);
    // The builder carries a field's flags down to its children and marks parents of aligned nodes
    // (0x8000); aligned nodes carry 0x4000.
    ExpectTree(tree, {
                         {0, "Base", "TestScript", -1, 0x8000}, {1, "m_Int", "int", 4, 0x800},
                         {1, "m_Bool", "UInt8", 1, 0x4900},     {1, "m_Text", "string", -1, 0x8800},
                         {2, "Array", "Array", -1, 0x4801},     {3, "size", "int", 4, 0x801},
                         {3, "data", "char", 1, 0x801},         {1, "m_Bytes", "vector", -1, 0xC800},
                         {2, "Array", "Array", -1, 0x4800},     {3, "size", "int", 4, 0x800},
                         {3, "data", "UInt8", 1, 0x800},        {1, "m_List", "vector", -1, 0x800},
                         {2, "Array", "Array", -1, 0x800},      {3, "size", "int", 4, 0x800},
                         {3, "data", "int", 4, 0x800},          {1, "m_Inner", "Inner", -1, 0x8800},
                         {2, "m_Value", "int", 4, 0x800},       {2, "m_Label", "string", -1, 0x8800},
                         {3, "Array", "Array", -1, 0x4801},     {4, "size", "int", 4, 0x801},
                         {4, "data", "char", 1, 0x801},         {1, "m_Target", "PPtr<$Object>", 12, 0x800},
                         {2, "m_FileID", "int", 4, 0x801},      {2, "m_PathID", "SInt64", 8, 0x801},
                     });
}

// Read against NewShape field by field: m_Count is renamed to m_Amount, m_Speed goes from int to
// float, m_Wide shrinks from 64 to 32 bits, m_Gone has no counterpart and m_Text is unchanged.
struct OldShape : zeptoc::Object
{
    int32_t m_Count;
    int32_t m_Speed;
    int64_t m_Wide;
    int32_t m_Gone;
    Ref<String> m_Text;
};
struct NewShape : zeptoc::Object
{
    int32_t m_Amount;
    float m_Speed;
    int32_t m_Wide;
    int32_t m_Fresh;
    Ref<String> m_Text;
};

// The former-name attribute: its string field holds the old name.
struct FormerName : zeptoc::Attribute
{
    Ref<String> m_oldName;
};
// A script component's record: the component's own field, then its script's, all under the
// component's class name, as a script component stores them.
struct ComponentRoot
{
    ScriptingObjectPtr instance;
    ScriptingClassPtr klass;
    // The default of 1 differs from the 0 that the test stores, so a read that skips the
    // component's own field is noticed.
    int32_t m_Enabled = 1;
    static const char* GetTypeString() { return "CodeBehaviour"; }
    template <class TF> void Transfer(TF& transfer)
    {
        // The component's field precedes the script's, and the order must be the same for storing
        // and reading because one function does both.
        transfer.Transfer(m_Enabled, "m_Enabled");
        TransferScriptFields(transfer, instance, klass, nullptr);
    }
};

TEST_F(ScriptFieldSerializationTest, StoredTreeReadsRenamedChangedAndRemovedFields)
{
    zeptoc::ClassBuilder<OldShape> oldShape(m_Game, "Game", "OldShape");
    oldShape.Field("m_Count", &OldShape::m_Count)
        .Field("m_Speed", &OldShape::m_Speed)
        .Field("m_Wide", &OldShape::m_Wide)
        .Field("m_Gone", &OldShape::m_Gone)
        .Field("m_Text", &OldShape::m_Text);
    zeptoc::ClassBuilder<FormerName, zeptoc::Attribute> former(m_Engine, "VexelEngine",
                                                               "FormerlySerializedAsAttribute");
    former.Field("m_oldName", &FormerName::m_oldName, zeptoc::kFieldPrivate);
    // Needed before the renames are registered below, since the attribute class passed there is
    // taken from this entry.
    m_Common.m_FormerlySerializedAsAttribute = former.Get();
    zeptoc::ClassBuilder<NewShape> newShape(m_Game, "Game", "NewShape");
    // The attribute instance that follows belongs to m_Amount, the field just registered. It
    // carries "m_Count", the name under which the value 11 is stored.
    newShape.Field("m_Amount", &NewShape::m_Amount)
        .FieldAttributeInstance<FormerName>([](FormerName* attribute)
                                            { attribute->m_oldName = zeptoc::NewStringFromUtf8("m_Count"); })
        .Field("m_Speed", &NewShape::m_Speed)
        .Field("m_Wide", &NewShape::m_Wide)
        .Field("m_Fresh", &NewShape::m_Fresh)
        .Field("m_Text", &NewShape::m_Text);
    // The scripting manager enters the attributes' old names when it loads its assemblies.
    dynamic_array<ScriptingImagePtr> images(kMemTempAlloc);
    images.push_back(m_Game);
    RegisterScriptFieldRenames(images, m_Common.m_FormerlySerializedAsAttribute);
    // Entered by the persistent manager in a running engine.
    RegisterNumericConversions();

    Ref<OldShape> stored = zeptoc::StaticRefCast<OldShape>(zeptoc::NewObject(oldShape.Get()));
    stored->m_Count = 11;
    stored->m_Speed = 3;
    stored->m_Wide = 5;
    // Has no place in NewShape, so the read must step over it and still find m_Text behind it.
    stored->m_Gone = 4;
    stored->m_Text = zeptoc::NewStringFromUtf8("kept");
    ComponentRoot storedRoot{ToScripting(stored.Get()), oldShape.Get()};
    storedRoot.m_Enabled = 0;
    TypeTree tree;
    // Writes the bytes and fills the tree in one step, so the two describe the same layout. The
    // old class is not used after this; the read knows it through the tree alone.
    const Bytes bytes = StoreLayout(storedRoot, tree, "CodeBehaviour");

    Ref<NewShape> current = zeptoc::StaticRefCast<NewShape>(zeptoc::NewObject(newShape.Get()));
    // Preset to a value that differs from the stored 5, so that a converted value and an untouched
    // field can be told apart.
    current->m_Wide = -1;
    current->m_Fresh = 42;
    ComponentRoot root{ToScripting(current.Get()), newShape.Get()};
    const ReadResult result = ReadMatching(bytes, tree, root, "CodeBehaviour");
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(root.m_Enabled, 0);
    EXPECT_EQ(current->m_Amount, 11);  // under its old name, looked up under the script's class
    EXPECT_EQ(current->m_Speed, 3.0f); // int converted to float
    EXPECT_EQ(current->m_Wide, -1);    // SInt64 has no conversion to int: kept
    EXPECT_EQ(current->m_Fresh, 42);   // not stored: kept
    EXPECT_EQ(Text(current->m_Text), "kept");
    // The conversions are shared beyond this test, so they are removed again; otherwise later
    // tests would run with them present.
    ClearConversions();
}

struct Holder : zeptoc::Object
{
    int32_t m_Number;
    Ref<EngineObject> m_One;
    Ref<TypedArray<Ref<EngineObject>>> m_Many;
    Ref<TypedArray<int32_t>> m_Ints;
    Ref<Inner> m_Inner;
};
// Maps one instance ID to another and records what it was shown.
struct SwapFunctor : GenerateIDFunctor
{
    int32_t from = 0;
    int32_t to = 0;
    std::vector<int32_t> seen;
    int32_t GenerateInstanceID(int32_t instanceID, uint32_t) override
    {
        // Recorded before the mapping is applied, so seen holds the IDs as they were found, in
        // visiting order.
        seen.push_back(instanceID);
        return instanceID == from ? to : instanceID;
    }
};

TEST_F(ScriptFieldSerializationTest, ReferencesAreRemappedAndOnlyReferenceFieldsAreVisited)
{
    zeptoc::ClassBuilder<Holder> holder(m_Game, "Game", "Holder");
    holder.Field("m_Number", &Holder::m_Number)
        .Field("m_One", &Holder::m_One)
        .Field("m_Many", &Holder::m_Many)
        .Field("m_Ints", &Holder::m_Ints)
        .Field("m_Inner", &Holder::m_Inner);
    ScriptingObjectPtr a = MakeTarget();
    ScriptingObjectPtr b = MakeTarget();
    Ref<Holder> h = zeptoc::StaticRefCast<Holder>(zeptoc::NewObject(holder.Get()));
    h->m_One = Ref<EngineObject>(reinterpret_cast<EngineObject*>(a));
    // The order b, then a, gives the array one element that must stay and one that must change.
    h->m_Many = Array<Ref<EngineObject>>({Ref<EngineObject>(reinterpret_cast<EngineObject*>(b)),
                                          Ref<EngineObject>(reinterpret_cast<EngineObject*>(a))});
    h->m_Ints = Array<int32_t>({1, 2});

    // The references-only list: the reference field and the reference array, not the numbers, the
    // int array or the inner class that holds no reference.
    ScriptClassCache cache(holder.Get());
    const ScriptTransferCommandList* list = cache.GetCommands<PPtrRemapper>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->commands.size(), 2u);
    // Asking again must return the same list, not an equal one: the cache builds it once for this
    // transfer kind and keeps it.
    EXPECT_EQ(cache.GetCommands<PPtrRemapper>(), list);

    SwapFunctor functor;
    functor.from = Scripting::GetInstanceIDOfManagedObject(a);
    functor.to = Scripting::GetInstanceIDOfManagedObject(b);
    ScriptRoot root{ToScripting(h.Get()), holder.Get(), &cache};
    // The pass without write-back must come first. Both passes expect the IDs a, b, a; had the
    // first one stored its results, the second would see b, b, b.
    for (bool writeBack : {false, true})
    {
        functor.seen.clear();
        PPtrRemapper remapper(0, writeBack);
        remapper.SetGenerateIDFunctor(&functor);
        remapper.TransferRoot(root, "Holder");
        EXPECT_EQ(functor.seen, (std::vector<int32_t>{functor.from, functor.to, functor.from}));
    }
    // After the write-back pass each reference points to b: a was replaced in the single field and
    // in the array's second element, and the b already in the first element was left as it was.
    EXPECT_EQ(ToScripting(h->m_One.Get()), b);
    EXPECT_EQ(ToScripting(h->m_Many->Data()[0].Get()), b);
    EXPECT_EQ(ToScripting(h->m_Many->Data()[1].Get()), b);
    EXPECT_EQ(h->m_Ints->Data()[1], 2);
}

struct RuleBase : zeptoc::Object
{
    int32_t m_BaseField;
};
// m_Before and m_After count the callbacks. They are private, so they are not stored; if they
// were, the 1 counted while writing would be read into the copy and spoil its counts.
struct RuleScript : RuleBase
{
    int32_t m_Public;
    int32_t m_Private;
    int32_t m_Attributed;
    // Registered under the name "m.Dotted", and the dot in that name is what keeps this public
    // field out of the record.
    int32_t m_Dotted;
    // A field of the class's own type. Because nested classes are stored in place and null ones
    // are filled with new instances, following it would nest without an end of its own.
    Ref<RuleScript> m_Self;
    int32_t m_Before;
    int32_t m_After;
    void OnBeforeSerialize() { ++m_Before; }
    void OnAfterDeserialize() { ++m_After; }
};

// A chain of ten distinct classes, each holding the next. Distinct types matter: a class that held
// itself would be left out by the own-class rule and never reach the depth limit.
template <int N> struct Level : zeptoc::Object
{
    int32_t m_Value;
    Ref<Level<N + 1>> m_Next;
};
// Ends the chain: without this specialization the template would refer to further levels without
// end.
template <> struct Level<10> : zeptoc::Object
{
    int32_t m_Value;
};
struct Deep : zeptoc::Object
{
    Ref<Level<1>> m_First;
};

template <int N> void RegisterLevels(zeptoc::Image* image)
{
    if constexpr (N <= 10)
    {
        // Registers the deeper level first, so the class of m_Next exists before the level that
        // holds it. The call with N equal to 11 has an empty body, which stops the recursion.
        RegisterLevels<N + 1>(image);
        const std::string name = "Level" + std::to_string(N);
        zeptoc::ClassBuilder<Level<N>> level(image, "Game", name.c_str());
        level.Field("m_Value", &Level<N>::m_Value).Flags(zeptoc::kTypeSerializable);
        // Level 10 has no m_Next member, so the line must not be compiled for it; a plain if would
        // not build.
        if constexpr (N < 10)
            level.Field("m_Next", &Level<N>::m_Next);
    }
}

TEST_F(ScriptFieldSerializationTest, FieldRulesBaseClassesAndCallbacks)
{
    zeptoc::Class* receiver =
        zeptoc::RegisterInterface(m_Engine, "VexelEngine", "ISerializationCallbackReceiver");
    zeptoc::AddInterfaceMethod(receiver, "OnBeforeSerialize", zeptoc::detail::TypeOf<void>(),
                               dynamic_array<const zeptoc::Type*>(kMemManaged));
    zeptoc::AddInterfaceMethod(receiver, "OnAfterDeserialize", zeptoc::detail::TypeOf<void>(),
                               dynamic_array<const zeptoc::Type*>(kMemManaged));
    // Set before the script class is transferred, as the callbacks are recognised through this
    // entry.
    m_Common.m_ISerializationCallbackReceiver = receiver;
    zeptoc::ClassBuilder<RuleBase> base(m_Game, "Game", "RuleBase");
    base.Field("m_BaseField", &RuleBase::m_BaseField);
    // The second template argument names the parent class, which is how the serializer reaches
    // m_BaseField without it being registered again here.
    zeptoc::ClassBuilder<RuleScript, RuleBase> rules(m_Game, "Game", "RuleScript");
    rules.Interface(receiver)
        .Field("m_Public", &RuleScript::m_Public)
        .Field("m_Private", &RuleScript::m_Private, zeptoc::kFieldPrivate)
        .Field("m_Attributed", &RuleScript::m_Attributed, zeptoc::kFieldPrivate)
        .FieldAttribute(m_Common.m_SerializeField)
        .Field("m.Dotted", &RuleScript::m_Dotted)
        .Field("m_Self", &RuleScript::m_Self)
        .Field("m_Before", &RuleScript::m_Before, zeptoc::kFieldPrivate)
        .Field("m_After", &RuleScript::m_After, zeptoc::kFieldPrivate)
        .Virtual<&RuleScript::OnBeforeSerialize>("OnBeforeSerialize")
        .Virtual<&RuleScript::OnAfterDeserialize>("OnAfterDeserialize");

    Ref<RuleScript> script = zeptoc::StaticRefCast<RuleScript>(zeptoc::NewObject(rules.Get()));
    script->m_BaseField = 1;
    script->m_Public = 2;
    script->m_Private = 3;
    script->m_Attributed = 4;
    script->m_Dotted = 5;
    ScriptRoot root{ToScripting(script.Get()), rules.Get()};
    // The base class's field first; private, dotted and own-class fields are left out.
    const Bytes bytes = WriteValue(root);
    // Twelve bytes: 1 from the base class, 2 from the public field and 4 from the private field
    // with the attribute. The 3 and the 5 must not appear.
    EXPECT_EQ(bytes, ByteBlob().Int(1).Int(2).Int(4).bytes);
    EXPECT_EQ(script->m_Before, 1);
    EXPECT_EQ(script->m_After, 0);

    Ref<RuleScript> copy = zeptoc::StaticRefCast<RuleScript>(zeptoc::NewObject(rules.Get()));
    ScriptRoot copyRoot{ToScripting(copy.Get()), rules.Get()};
    EXPECT_FALSE(ReadValue<SequentialBinaryReader>(bytes, copyRoot).failed);
    EXPECT_EQ(copy->m_BaseField, 1);
    EXPECT_EQ(copy->m_Attributed, 4);
    // Writing ran the first callback on the source and reading runs the second on the copy, once
    // each; neither touches the other's count.
    EXPECT_EQ(copy->m_Before, 0);
    EXPECT_EQ(copy->m_After, 1);

    // The type tree runs neither callback.
    TypeTree tree;
    BuildTree(copyRoot, tree);
    EXPECT_EQ(copy->m_Before, 0);
    EXPECT_EQ(copy->m_After, 1);
}

TEST_F(ScriptFieldSerializationTest, CompositionDeeperThanTheLimitIsCutOnceWithAMessage)
{
    RegisterLevels<1>(m_Game);
    zeptoc::ClassBuilder<Deep> deep(m_Game, "Game", "Deep");
    deep.Field("m_First", &Deep::m_First);
    Ref<Deep> script = zeptoc::StaticRefCast<Deep>(zeptoc::NewObject(deep.Get()));
    ScriptRoot root{ToScripting(script.Get()), deep.Get()};
    LogCapture log;
    const Bytes bytes = WriteValue(root);
    // Level 8 is where the limit is met, since its next field would open a ninth. The message must
    // appear once for the write, not once for each level left out.
    EXPECT_EQ(CountOccurrences(log.Text(), "Serialization depth limit exceeded at 'Game::Level8'"), 1u);
    // Levels 1 to 8 each store their value; level 8 loses its class field.
    EXPECT_EQ(bytes.size(), 8u * 4u);
    // Writing filled the empty nested fields down to the limit.
    Level<8>* eighth = script->m_First->m_Next->m_Next->m_Next->m_Next->m_Next->m_Next->m_Next.Get();
    // One step through m_First and seven through m_Next lead to the eighth level. Its own m_Next
    // stays null because that field was cut, so no instance was made for it.
    ASSERT_NE(eighth, nullptr);
    EXPECT_FALSE(eighth->m_Next);
}

TEST_F(ScriptFieldLayoutTest, ReadingTheSameDataAgainReusesArraysAndStrings)
{
    Ref<Layout> layout = NewLayout();
    layout->m_Text = zeptoc::NewStringFromUtf8("same");
    layout->m_Bytes = Array<uint8_t>({1, 2, 3});
    layout->m_List = zeptoc::List<int32_t>::New();
    layout->m_List->Add(5);
    ScriptRoot root = Root(layout);
    const Bytes bytes = WriteValue(root);

    Ref<Layout> copy = NewLayout();
    ScriptRoot copyRoot = Root(copy);
    ASSERT_FALSE(ReadValue<SequentialBinaryReader>(bytes, copyRoot).failed);
    // Raw addresses taken after the first read, to be compared with those after the second. Equal
    // addresses mean that the second read made no new objects.
    zeptoc::Object* text = copy->m_Text.Get();
    zeptoc::Object* array = copy->m_Bytes.Get();
    zeptoc::Object* items = copy->m_List->m_Items.Get();
    // Changes the content without changing the length, so reuse alone is not enough: the second
    // read must also write the stored 1 over this 9.
    copy->m_Bytes->Data()[0] = 9;
    ASSERT_FALSE(ReadValue<SequentialBinaryReader>(bytes, copyRoot).failed);
    EXPECT_EQ(copy->m_Text.Get(), text);
    EXPECT_EQ(copy->m_Bytes.Get(), array);
    EXPECT_EQ(copy->m_Bytes->Data()[0], 1);
    EXPECT_EQ(copy->m_List->m_Items.Get(), items);
    // Reusing the list's items must not append to them: the count stays 1 and does not become 2.
    EXPECT_EQ(copy->m_List->get_Count(), 1);

    // Another count gives a new array of exactly that length.
    layout->m_Bytes = Array<uint8_t>({7});
    root = Root(layout);
    ASSERT_FALSE(ReadValue<SequentialBinaryReader>(WriteValue(root), copyRoot).failed);
    // The length falls from 3 to 1, and a managed array cannot be resized, so the old one cannot
    // be reused here.
    EXPECT_NE(copy->m_Bytes.Get(), array);
    EXPECT_EQ(copy->m_Bytes->GetLength(), 1u);
    EXPECT_EQ(copy->m_Bytes->Data()[0], 7);
}
} // namespace sft
