// Attributes with arguments, reflective calls by name and enumeration names.
#include "Platform/Zeptoc/Tests/TestClasses.h"
#include "Platform/Zeptoc/Tests/ZeptocFixture.h"

namespace zeptoc::ReflectionTesting
{
namespace
{
// The test fills these fields through initializer callbacks at registration. It leaves m_Second
// unset on purpose, to check that an argument nobody gave reads back as null.
struct RequiresAttribute : Attribute
{
    Ref<Object> m_First;
    Ref<Object> m_Second;
    int32_t m_Order;
};
struct SingleAttribute : Attribute
{
};
// Offers one method for each way of calling: Greet takes an argument and returns an object, Ping
// is registered as private and changes state, Fail raises, and Twice is static and needs no
// target.
struct Target : Object
{
    // Nothing here sets a starting value. The test expects exactly 1 after one Ping, so it relies
    // on NewObject handing out zeroed fields.
    int32_t m_Calls;
    Ref<String> Greet(Ref<String> name) { return NewStringFromUtf8(("hi " + StringToUtf8(name.Get())).c_str()); }
    void Ping() { ++m_Calls; }
    void Fail() { RaiseArgumentException("no"); }
    static int32_t Twice(int32_t value) { return value * 2; }
};
// The values are separate bits, so a sum can be split back into names: 5 is Red (1) plus Blue (4).
// 8 matches no member.
enum class Color : int32_t
{
    Red = 1,
    Green = 2,
    Blue = 4,
};
} // namespace

class ReflectionTests : public ZeptocFixture
{
protected:
    void SetUp() override
    {
        // m_Image comes from the base fixture, so its set-up has to run before anything is
        // registered in the image.
        ZeptocFixture::SetUp();
        // Must come before the Target registration below, whose attribute initializer reads
        // m_Classes.shape.
        m_Classes = ztest::RegisterTestClasses(m_Image);
        ClassBuilder<RequiresAttribute, Attribute>(m_Image, "Game", "RequiresAttribute")
            .Field("m_First", &RequiresAttribute::m_First)
            .Field("m_Second", &RequiresAttribute::m_Second)
            .Field("m_Order", &RequiresAttribute::m_Order);
        ClassBuilder<SingleAttribute, Attribute>(m_Image, "Game", "SingleAttribute");
        ClassBuilder<Target> target(m_Image, "Game", "Target");
        // The two RequiresAttribute instances have a SingleAttribute between them, so a filtered
        // query has something to leave out. The tests also depend on this order: the instance with
        // m_Order 3 is expected first, the one with 4 second.
        target.Field("m_Calls", &Target::m_Calls)
            .Method<&Target::Greet>("Greet")
            .Method<&Target::Ping>("Ping", 0x1 /* private */)
            .Method<&Target::Fail>("Fail")
            .Method<&Target::Twice>("Twice")
            .AttributeInstance<RequiresAttribute>(
                [&](RequiresAttribute* a)
                {
                    // The field holds a reflection type object, not a Class pointer, so the test
                    // converts it back with ClassFromSystemTypeObject before comparing.
                    a->m_First = GetSystemTypeObject(m_Classes.shape);
                    a->m_Order = 3;
                })
            .AttributeInstance<SingleAttribute>([](SingleAttribute*) {})
            .AttributeInstance<RequiresAttribute>([](RequiresAttribute* a) { a->m_Order = 4; });
        m_Target = target.Get();
        ClassBuilder<Color> color(m_Image, "Game", "Color");
        color.EnumMember("Red", Color::Red).EnumMember("Green", Color::Green).EnumMember("Blue", Color::Blue);
        m_Color = color.Get();
    }

    ztest::TestClasses m_Classes;
    Class* m_Target = nullptr;
    Class* m_Color = nullptr;
};

TEST_F(ReflectionTests, AttributeArgumentsAreReadBackAsATypedArray)
{
    Ref<TypedArray<Ref<RequiresAttribute>>> required = GetCustomAttributes<RequiresAttribute>(m_Target);
    // An ASSERT, because the lines below index elements 0 and 1 and make no sense with fewer.
    ASSERT_EQ(required->GetLength(), 2u);
    // The array's own class must be the one-dimensional array of the attribute class, not a plain
    // object array, so that the typed access is backed by the runtime type.
    EXPECT_EQ(required->m_Class, GetArrayClass(ClassOf<RequiresAttribute>::s_Class, 1));
    EXPECT_EQ(ClassFromSystemTypeObject(required->At(0)->m_First.Get()), m_Classes.shape);
    EXPECT_EQ(required->At(0)->m_Order, 3);
    EXPECT_EQ(required->At(1)->m_Order, 4);
    EXPECT_EQ(required->At(1)->m_Second, nullptr);
    // A null filter class selects every attribute: two RequiresAttribute and one SingleAttribute.
    EXPECT_EQ(GetCustomAttributes(m_Target, nullptr, false)->GetLength(), 3u);
    // Not inherited unless asked: a subclass has none of its own.
    ClassBuilder<Target> derived(m_Image, "Game", "DerivedTarget");
    // The same C++ type is registered under a second name, so the parent link has to be set by
    // hand. Inheritance is looked up through this link.
    derived.Parent(m_Target);
    EXPECT_EQ(GetCustomAttributes(derived.Get(), ClassOf<RequiresAttribute>::s_Class, false)->GetLength(), 0u);
    EXPECT_EQ(GetCustomAttributes(derived.Get(), ClassOf<RequiresAttribute>::s_Class, true)->GetLength(), 2u);
}

TEST_F(ReflectionTests, InvokeMemberByNameWithBindingFlags)
{
    // The object is created from the registered class and then cast. The cast holds because
    // m_Target was registered for the C++ type Target.
    Ref<Target> target = StaticRefCast<Target>(NewObject(m_Target));
    const uint32_t instanceFlags = kBindingInstance | kBindingPublic | kBindingNonPublic | kBindingInvokeMethod;
    // This one-element argument array serves two calls. Slot 0 first holds the string for Greet
    // and is later overwritten with the boxed number for Twice.
    Ref<Array> one = NewArray(GetCoreClasses().object, 1);
    // KeepTransient turns the temporary reference into a raw pointer that stays valid after the
    // temporary is gone, which the raw-pointer parameter needs.
    SetArrayReference(one.Get(), 0, KeepTransient(NewStringFromUtf8("you")));
    Ref<Object> greeting = InvokeMember(m_Target, "Greet", instanceFlags, target.Get(), one.Get());
    EXPECT_EQ(StringToUtf8(static_cast<String*>(greeting.Get())), "hi you");
    // No argument array: a method without parameters; private ones need NonPublic.
    InvokeMember(m_Target, "Ping", instanceFlags, target.Get(), nullptr);
    EXPECT_EQ(target->m_Calls, 1);
    // Same call as above without kBindingNonPublic. Ping is registered as private, so the lookup
    // has to refuse it.
    EXPECT_THROW(InvokeMember(m_Target, "Ping", kBindingInstance | kBindingPublic, target.Get(), nullptr),
                 ManagedException);
    // Static, with 312.
    int32_t value = 21;
    // Value types travel in an object array as boxes, so the number is boxed with the int32 class
    // first.
    SetArrayReference(one.Get(), 0, KeepTransient(BoxValue(GetCoreClasses().int32, &value)));
    Ref<Object> twice = InvokeMember(m_Target, "Twice", 312, nullptr, one.Get());
    // The result is boxed too. UnboxAddress points at the value inside the box, which reads as 21
    // * 2 = 42.
    EXPECT_EQ(*static_cast<int32_t*>(UnboxAddress(twice.Get())), 42);
    // The method's exception comes wrapped; a missing method raises MissingMethodException.
    try
    {
        InvokeMember(m_Target, "Fail", 308, target.Get(), nullptr);
        FAIL();
    }
    catch (ManagedException& raised)
    {
        // Callers see the wrapper first. The exception that Fail raised is kept in
        // m_InnerException, which is checked for null before it is dereferenced.
        EXPECT_EQ(raised.Get()->m_Class->m_Name, "TargetInvocationException");
        ASSERT_TRUE(raised.Get()->m_InnerException);
        EXPECT_EQ(raised.Get()->m_InnerException->m_Class, GetCoreClasses().argumentException);
    }
    try
    {
        InvokeMember(m_Target, "Nothing", 308, target.Get(), nullptr);
        FAIL();
    }
    catch (ManagedException& raised)
    {
        // A failed lookup is raised directly, without the TargetInvocationException wrapper,
        // because no method ever ran.
        EXPECT_EQ(raised.Get()->m_Class, GetCoreClasses().missingMethodException);
    }
}

TEST_F(ReflectionTests, EnumerationNamesBothWays)
{
    EXPECT_EQ(StringToUtf8(EnumToString(Color::Green).Get()), "Green");
    // A value without a member turns into its decimal digits instead of raising.
    EXPECT_EQ(StringToUtf8(EnumToString((Color)8).Get()), "8");
    struct Case
    {
        const char* text;
        bool ignoreCase;
        int64_t value; // -1: ArgumentException
    };
    // Surrounding spaces are dropped, digits are taken as the value, and a comma list is combined
    // bit by bit (1 | 4 = 5) even though Color is not yet marked as flags. Blank text and unknown
    // names raise.
    const Case cases[] = {
        {"Red", false, 1}, {" Blue ", false, 4}, {"blue", true, 4}, {"blue", false, -1},
        {"Red, Blue", false, 5}, {"2", false, 2}, {"", false, -1}, {"   ", false, -1}, {"Purple", true, -1},
    };
    for (const Case& c : cases)
    {
        Ref<String> text = NewStringFromUtf8(c.text);
        try
        {
            // No separate failure is needed for the -1 rows: if such a text parsed after all, its
            // value would differ from -1 and fail this comparison.
            EXPECT_EQ((int64_t)EnumParse<Color>(text.Get(), c.ignoreCase), c.value) << c.text;
        }
        catch (ManagedException& raised)
        {
            EXPECT_EQ(c.value, -1) << c.text;
            EXPECT_EQ(raised.Get()->m_Class, GetCoreClasses().argumentException) << c.text;
        }
    }
    EXPECT_THROW(EnumParse<Color>(nullptr), ManagedException);
    // A boxed value's ToString gives the name; String.Format's "D" the number.
    Color blue = Color::Blue;
    // The box carries m_Color as its class, and that is how ToString can find the name.
    Ref<Object> box = BoxValue(m_Color, &blue);
    EXPECT_EQ(StringToUtf8(box->ToString().Get()), "Blue");
    EXPECT_EQ(StringToUtf8(FormatObject(box.Get(), u"D").Get()), "4");
    // Two separate boxes of the same value are equal, so the comparison is by content, not by
    // address.
    EXPECT_TRUE(box->Equals(BoxValue(m_Color, &blue).Get()));
    // Kept until last because it changes the shared class: from here on combined values are
    // written as a list of names, 5 becoming Red (1) and Blue (4).
    SetEnumIsFlags(m_Color);
    EXPECT_EQ(StringToUtf8(EnumToString((Color)5).Get()), "Red, Blue");
}
} // namespace zeptoc::ReflectionTesting
