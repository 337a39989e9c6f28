// Script field serialization: a managed component with a field of every element type written and
// read back through each transfer kind, its type tree, conversion through a stored tree, remapping,
// and the rules that decide which fields are stored.
#include <gtest/gtest.h>

#include <cstring>

#include "Platform/Zeptoc/List.h"
#include "Runtime/Scripting/ScriptSerialization/ScriptTransferCommands.h"
#include "Runtime/Scripting/Tests/CodeManagerFixture.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"

namespace sft
{
using zeptoc::Ref;
using zeptoc::String;
using zeptoc::TypedArray;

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
enum class Mode : int32_t
{
    Idle = 0,
    Attack = 7,
};
enum class Small : uint8_t
{
    Low = 0,
    High = 200,
};
enum class Short : int16_t
{
    None = 0,
};
struct Point
{
    int32_t x;
    int32_t y;
};
struct Inner : zeptoc::Object
{
    int32_t m_Value;
    Ref<String> m_Label;
};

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
    int32_t m_Kept;
    int32_t m_Skipped;
};
inline int32_t gStatic = 0;

// The script as an object root, as a script component transfers it.
struct ScriptRoot
{
    ScriptingObjectPtr instance;
    ScriptingClassPtr klass;
    ScriptClassCache* cache = nullptr;
    static const char* GetTypeString() { return "TestScript"; }
    template <class TF> void Transfer(TF& transfer) { TransferScriptFields(transfer, instance, klass, cache); }
};
} // namespace sft

using namespace sft;
using namespace TransferTest;

class ScriptFieldSerializationTest : public CodeManagerFixture
{
protected:
    void SetUp() override
    {
        CodeManagerFixture::SetUp();
        m_Game = zeptoc::CreateImage("Game.dll");
        m_Common = WellKnownManagedClasses();
        zeptoc::ClassBuilder<EngineObject> object(m_Engine, "VexelEngine", "Object");
        object.Field("m_InstanceID", &EngineObject::m_InstanceID, zeptoc::kFieldPrivate);
        m_Common.m_Object = object.Get();
        m_Common.m_Vector3 = zeptoc::ClassBuilder<Vector3>(m_Engine, "VexelEngine", "Vector3").Get();
        m_Common.m_Color32 = zeptoc::ClassBuilder<Color32>(m_Engine, "VexelEngine", "Color32").Get();
        m_Common.m_Matrix4x4 = zeptoc::ClassBuilder<Matrix4x4>(m_Engine, "VexelEngine", "Matrix4x4").Get();
        m_Common.m_SerializeField =
            zeptoc::ClassBuilder<zeptoc::Object>(m_Engine, "VexelEngine", "SerializeField").Get();
        m_Common.m_SystemObject = zeptoc::GetCoreClasses().object;
        zeptoc::ClassBuilder<Mode>(m_Game, "Game", "Mode");
        zeptoc::ClassBuilder<Small>(m_Game, "Game", "Small");
        zeptoc::ClassBuilder<Short>(m_Game, "Game", "Short");
        zeptoc::ClassBuilder<Point> point(m_Game, "Game", "Point");
        point.Field("x", &Point::x).Field("y", &Point::y).Flags(zeptoc::kTypeSerializable);
        zeptoc::ClassBuilder<Inner> inner(m_Game, "Game", "Inner");
        inner.Field("m_Value", &Inner::m_Value).Field("m_Label", &Inner::m_Label).Flags(zeptoc::kTypeSerializable);

        zeptoc::ClassBuilder<TestScript> script(m_Game, "Game", "TestScript");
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
        SetCommonScriptingClasses(&m_Common);
    }
    void TearDown() override
    {
        for (Object* target : m_Targets)
            DeleteObject(target);
        CodeManagerFixture::TearDown();
    }

    // A live engine object with its managed wrapper.
    ScriptingObjectPtr MakeTarget()
    {
        Object* native = Make<ObjectTests::Texture2D>();
        m_Targets.push_back(native);
        Ref<EngineObject> wrapper = zeptoc::StaticRefCast<EngineObject>(zeptoc::NewObject(m_Common.m_Object));
        wrapper->m_InstanceID = native->GetInstanceID();
        ScriptingObjectPtr pointer = ToScripting(wrapper.Get());
        native->SetCachedScriptingObject(pointer);
        return pointer;
    }

    Ref<TestScript> NewScript()
    {
        Ref<TestScript> script = zeptoc::StaticRefCast<TestScript>(zeptoc::NewObject(m_Script));
        return script;
    }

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
        s->m_SInt8 = -5;
        s->m_UInt8 = 250;
        s->m_SInt16 = -30000;
        s->m_UInt16 = 60000;
        s->m_Int = -123456;
        s->m_UInt = 4000000000u;
        s->m_Long = -9000000000LL;
        s->m_ULong = 18000000000000000000ULL;
        s->m_Float = 1.5f;
        s->m_Double = -2.25;
        s->m_Text = zeptoc::NewStringFromUtf8("caf\xc3\xa9");
        s->m_Mode = Mode::Attack;
        s->m_Small = Small::High;
        s->m_Short = (Short)9;
        s->m_Position = Vector3{1, 2, 3};
        s->m_Tint = Color32{1, 2, 3, 4};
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
        s->m_Names = Array<Ref<String>>({zeptoc::NewStringFromUtf8("a"), Ref<String>(),
                                          zeptoc::NewStringFromUtf8("long name")});
        s->m_Inners = zeptoc::List<Ref<Inner>>::New();
        for (int i = 0; i < 2; ++i)
        {
            Ref<Inner> element = zeptoc::StaticRefCast<Inner>(zeptoc::NewObject(zeptoc::ClassOf<Inner>::s_Class));
            element->m_Value = 10 + i;
            s->m_Inners->Add(element);
        }
        s->m_Points = Array<Point>({Point{1, 2}, Point{3, 4}});
        s->m_Targets = Array<Ref<EngineObject>>(
            {Ref<EngineObject>(reinterpret_cast<EngineObject*>(MakeTarget())), Ref<EngineObject>()});
        s->m_Path = zeptoc::List<Vector3>::New();
        s->m_Path->Add(Vector3{7, 8, 9});
        s->m_Private = 5;
        s->m_Kept = 6;
        s->m_Skipped = 7;
        return s;
    }

    static std::string Text(const Ref<String>& string)
    {
        return string ? std::string(zeptoc::StringToUtf8(string.Get()).c_str()) : std::string("<null>");
    }

    // Every stored field equal; null strings come back empty.
    static void ExpectSameStoredFields(TestScript& a, TestScript& b)
    {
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
        EXPECT_EQ(Text(a.m_Text), Text(b.m_Text));
        EXPECT_EQ(a.m_Mode, b.m_Mode);
        EXPECT_EQ(a.m_Small, b.m_Small);
        EXPECT_EQ(0, std::memcmp(&a.m_Position, &b.m_Position, sizeof(Vector3)));
        EXPECT_EQ(0, std::memcmp(&a.m_Tint, &b.m_Tint, sizeof(Color32)));
        EXPECT_EQ(0, std::memcmp(&a.m_Matrix, &b.m_Matrix, sizeof(Matrix4x4)));
        EXPECT_EQ(a.m_Target.Get(), b.m_Target.Get());
        ASSERT_TRUE(b.m_Inner);
        EXPECT_EQ(a.m_Inner->m_Value, b.m_Inner->m_Value);
        EXPECT_EQ(Text(a.m_Inner->m_Label), Text(b.m_Inner->m_Label));
        EXPECT_EQ(a.m_Point.x, b.m_Point.x);
        EXPECT_EQ(a.m_Point.y, b.m_Point.y);
        ASSERT_TRUE(b.m_Ints && b.m_Bytes && b.m_Flags && b.m_Floats && b.m_Names && b.m_Inners && b.m_Points &&
                    b.m_Targets && b.m_Path);
        ASSERT_EQ(b.m_Ints->GetLength(), a.m_Ints->GetLength());
        for (int64_t i = 0; i < (int64_t)a.m_Ints->GetLength(); ++i)
            EXPECT_EQ(a.m_Ints->Data()[i], b.m_Ints->Data()[i]);
        ASSERT_EQ(b.m_Bytes->GetLength(), a.m_Bytes->GetLength());
        EXPECT_EQ(0, std::memcmp(a.m_Bytes->Data(), b.m_Bytes->Data(), a.m_Bytes->GetLength()));
        ASSERT_EQ(b.m_Flags->GetLength(), a.m_Flags->GetLength());
        EXPECT_EQ(0, std::memcmp(a.m_Flags->Data(), b.m_Flags->Data(), a.m_Flags->GetLength()));
        ASSERT_EQ(b.m_Floats->get_Count(), a.m_Floats->get_Count());
        for (int32_t i = 0; i < a.m_Floats->get_Count(); ++i)
            EXPECT_EQ(a.m_Floats->Data()[i], b.m_Floats->Data()[i]);
        ASSERT_EQ(b.m_Names->GetLength(), a.m_Names->GetLength());
        for (int64_t i = 0; i < (int64_t)a.m_Names->GetLength(); ++i)
        {
            const std::string expected = a.m_Names->Data()[i] ? Text(a.m_Names->Data()[i]) : std::string();
            EXPECT_EQ(expected, Text(b.m_Names->Data()[i]));
        }
        ASSERT_EQ(b.m_Inners->get_Count(), a.m_Inners->get_Count());
        for (int32_t i = 0; i < a.m_Inners->get_Count(); ++i)
            EXPECT_EQ(a.m_Inners->Data()[i]->m_Value, b.m_Inners->Data()[i]->m_Value);
        ASSERT_EQ(b.m_Points->GetLength(), a.m_Points->GetLength());
        EXPECT_EQ(0, std::memcmp(a.m_Points->Data(), b.m_Points->Data(), sizeof(Point) * a.m_Points->GetLength()));
        ASSERT_EQ(b.m_Targets->GetLength(), a.m_Targets->GetLength());
        for (int64_t i = 0; i < (int64_t)a.m_Targets->GetLength(); ++i)
            EXPECT_EQ(a.m_Targets->Data()[i].Get(), b.m_Targets->Data()[i].Get());
        ASSERT_EQ(b.m_Path->get_Count(), a.m_Path->get_Count());
        EXPECT_EQ(0, std::memcmp(a.m_Path->Data(), b.m_Path->Data(), sizeof(Vector3) * a.m_Path->get_Count()));
    }

    ScriptRoot Root(const Ref<TestScript>& script)
    {
        return ScriptRoot{ToScripting(script.Get()), m_Script};
    }

    zeptoc::Image* m_Game = nullptr;
    ScriptingClassPtr m_Script = nullptr;
    std::vector<Object*> m_Targets;
};

TEST_F(ScriptFieldSerializationTest, EveryElementTypeComesBackInEveryReadingKind)
{
    // Every build of the class's list reports the enumeration it cannot store, and goes on.
    LogCapture log;
    Ref<TestScript> source = FilledScript();
    ScriptRoot sourceRoot = Root(source);
    const Bytes bytes = WriteValue(sourceRoot);
    TypeTree tree;
    BuildTree(sourceRoot, tree);
    EXPECT_TRUE(log.Contains("Unsupported enum type 'Game.Short' used for field 'm_Short' in class 'TestScript'"));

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
        copy->m_Skipped = 99;
        ScriptRoot root = Root(copy);
        ReadResult result;
        if (kind == kSequential)
            result = ReadValue<SequentialBinaryReader>(bytes, root);
        else if (kind == kSequentialCached)
        {
            root.cache = &cache;
            result = ReadValue<SequentialBinaryReader>(bytes, root);
        }
        else if (kind == kSwapped)
            result = ReadValue<SwappedBinaryReader>(SwapStream(bytes, tree), root, kTransferSwapEndian);
        else
            result = ReadMatching(bytes, tree, root, "TestScript");
        EXPECT_FALSE(result.failed);
        EXPECT_EQ(result.consumed, bytes.size());
        ExpectSameStoredFields(*source, *copy);
        // Private without the attribute and not-serialized fields are left alone; the attribute keeps one.
        EXPECT_EQ(copy->m_Private, 0);
        EXPECT_EQ(copy->m_Kept, 6);
        EXPECT_EQ(copy->m_Skipped, 99);
    }
}
