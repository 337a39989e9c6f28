// Class registration, lookup and invocation through the generated invokers.
#include <cstring>

#include "Platform/Zeptoc/Tests/TestClasses.h"
#include "Platform/Zeptoc/Tests/ZeptocFixture.h"

namespace zeptoc::ClassAndInvokeTesting
{
// Gives each test the ztest classes, registered into the image inherited from the base fixture.
// Tests look methods up by name on these classes and run them through Invoke or InvokeConverting.
class ClassAndInvokeTests : public ZeptocFixture
{
protected:
    // The base set-up has to come first, because the classes are registered into m_Image, which
    // belongs to the base.
    void SetUp() override
    {
        ZeptocFixture::SetUp();
        m_Classes = ztest::RegisterTestClasses(m_Image);
    }

    // Forwards to Invoke. The arguments array holds the address of each value, but the object
    // pointer itself for a reference. An exception raised by the method arrives in error instead
    // of being thrown.
    Ref<Object> Call(const Method* method, Object* target, void** arguments, int32_t count,
                     Ref<Exception>& error)
    {
        return Invoke(method, target, arguments, count, error);
    }

    ztest::TestClasses m_Classes;
};

TEST_F(ClassAndInvokeTests, ClassesAreFoundByImageNamespaceAndName)
{
    EXPECT_EQ(ClassFromName(m_Image, "Game", "Calculator"), m_Classes.calculator);
    // A name that matches in another namespace, or in another image, gives null and raises
    // nothing.
    EXPECT_EQ(ClassFromName(m_Image, "Other", "Calculator"), nullptr);
    EXPECT_EQ(ClassFromName(GetCorlibImage(), "Game", "Calculator"), nullptr);
    EXPECT_EQ(ClassFromName(GetCorlibImage(), "System", "Int32"), GetCoreClasses().int32);
    EXPECT_EQ(FindImage("Game"), m_Image);
    // The image answers to its name with or without the extension.
    EXPECT_EQ(FindImage("Game.dll"), m_Image);
    EXPECT_TRUE(IsSubclassOf(m_Classes.square, m_Classes.shape));
    EXPECT_FALSE(IsSubclassOf(m_Classes.shape, m_Classes.square));
    EXPECT_EQ(m_Classes.square->m_Parent, m_Classes.shape);
    EXPECT_EQ(m_Classes.vec2->m_ValueSize, 8);
    // The second float starts 4 bytes into the value, so an offset of 20 shows that field offsets
    // also count the 16 bytes that precede the value in a box.
    EXPECT_EQ(m_Classes.vec2->m_Fields[1]->m_Offset, 20);
    EXPECT_EQ(m_Classes.mode->m_ValueSize, 4);
    // An enumeration has the size of its underlying integer but keeps the value type code, so code
    // that switches on m_Code must not expect an integer here.
    EXPECT_EQ(m_Classes.mode->m_Type.m_Code, kTypeValueType);
}

TEST_F(ClassAndInvokeTests, TenArgumentMethodIsInvokedAndItsResultUnboxed)
{
    const Method* sum = ztest::FindOwnMethod(m_Classes.calculator, "Sum10");
    ASSERT_NE(sum, nullptr);
    ASSERT_EQ(sum->GetParameterCount(), 10);
    EXPECT_EQ(sum->m_ParameterTypes[6]->m_Code, kTypeBoolean);
    EXPECT_EQ(sum->m_ParameterTypes[9]->m_Code, kTypeString);
    EXPECT_EQ(sum->m_ReturnType->m_Code, kTypeFloat64);
    // The display name lists full managed type names, separated by commas without spaces. The
    // stack trace checked in the failure test uses the same form.
    EXPECT_EQ(sum->m_DisplayName,
              "Game.Calculator:Sum10 (System.Int32,System.SByte,System.Int16,System.Int64,System.Single,"
              "System.Double,System.Boolean,System.Char,System.UInt32,System.String)");

    Ref<Object> calculator = NewObject(m_Classes.calculator);
    // Each input adds a distinct amount, so a shifted or misread argument changes the sum. The
    // base of 100000 proves that the target was reached.
    static_cast<ztest::Calculator*>(calculator.Get())->m_Base = 100000;
    int32_t a = 1;
    int8_t b = 2;
    int16_t c = 3;
    int64_t d = 4;
    float e = 0.5f;
    double f = 0.25;
    // A managed Boolean is passed as one byte. True adds 1000 to the sum.
    uint8_t g = 1;
    char16_t h = 5;
    uint32_t i = 6;
    Ref<String> s = NewStringFromUtf8("xy");
    // The last entry is the string pointer itself, not its address. The array holds no references,
    // so s and calculator must outlive the call.
    void* arguments[10] = {&a, &b, &c, &d, &e, &f, &g, &h, &i, s.Get()};
    Ref<Exception> error;
    Ref<Object> result = Call(sum, calculator.Get(), arguments, 10, error);
    ASSERT_FALSE(error);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->m_Class, GetCoreClasses().doubleClass);
    double value;
    memcpy(&value, UnboxChecked(result.Get(), GetCoreClasses().doubleClass), sizeof(value));
    // The total is 121021.75. The fractions 0.5 and 0.25 are exact in binary, so an exact
    // comparison works.
    EXPECT_EQ(value, 100000 + 1 + 2 + 3 + 4 + 0.5 + 0.25 + 1000 + 5 + 6 + 20000);
}

TEST_F(ClassAndInvokeTests, ValueTypesEnumsAndOutParametersCrossTheCall)
{
    const Method* scale = ztest::FindOwnMethod(m_Classes.calculator, "Scale");
    ztest::Vec2 v{1.5f, -2.0f};
    float k = 2.0f;
    void* arguments[2] = {&v, &k};
    Ref<Exception> error;
    // Scale is static, so a null target is accepted here, whereas Negate below raises for it.
    Ref<Object> result = Call(scale, nullptr, arguments, 2, error);
    ASSERT_TRUE(result);
    // This points into the box held by result, so it must be read before result is reassigned for
    // the Flip call.
    const ztest::Vec2* scaled = static_cast<const ztest::Vec2*>(UnboxChecked(result.Get(), m_Classes.vec2));
    EXPECT_EQ(scaled->x, 3.0f);
    EXPECT_EQ(scaled->y, -4.0f);

    const Method* flip = ztest::FindOwnMethod(m_Classes.calculator, "Flip");
    ztest::Mode mode = ztest::Mode::On;
    void* flipArguments[1] = {&mode};
    result = Call(flip, nullptr, flipArguments, 1, error);
    ASSERT_TRUE(result);
    // An enumeration unboxes as itself and as its underlying type.
    EXPECT_EQ(*static_cast<int32_t*>(UnboxChecked(result.Get(), GetCoreClasses().int32)), 0);

    const Method* describe = ztest::FindOwnMethod(m_Classes.calculator, "Describe");
    EXPECT_TRUE(describe->m_ParameterTypes[1]->m_ByRef);
    int32_t input = 21;
    Object* textSlot = nullptr;
    int32_t doubled = 0;
    // A by-reference parameter takes the address of the caller's slot. For the text that is a
    // pointer to an object pointer, which the method fills in.
    void* describeArguments[3] = {&input, &textSlot, &doubled};
    Call(describe, nullptr, describeArguments, 3, error);
    ASSERT_FALSE(error);
    EXPECT_EQ(StringToUtf8(static_cast<String*>(textSlot)), "positive");
    EXPECT_EQ(doubled, 42);
    // textSlot is a raw pointer without a reference of its own, so the text is read before the
    // transients are released.
    ReleaseTransients();
}

TEST_F(ClassAndInvokeTests, FailuresComeBackAsManagedExceptions)
{
    Ref<Object> calculator = NewObject(m_Classes.calculator);
    Ref<Exception> error;

    Call(ztest::FindOwnMethod(m_Classes.calculator, "Fail"), calculator.Get(), nullptr, 0, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->m_Class, GetCoreClasses().argumentException);
    EXPECT_EQ(StringToUtf8(error->m_Message.Get()), "calculator failed");
    // The trace holds one line for each frame, here the display name of the only method called.
    EXPECT_EQ(StringToUtf8(error->m_StackTrace.Get()), "Game.Calculator:Fail ()\n");

    // The same error variable serves all the calls, so these checks also show that a new failure
    // replaces the earlier exception.
    Call(ztest::FindOwnMethod(m_Classes.calculator, "FailNative"), calculator.Get(), nullptr, 0, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->m_Class, GetCoreClasses().exception);
    EXPECT_EQ(StringToUtf8(error->m_Message.Get()), "native failure");

    // An instance method without a target.
    Call(ztest::FindOwnMethod(m_Classes.calculator, "Negate"), nullptr, nullptr, -1, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->m_Class, GetCoreClasses().nullReferenceException);

    // Fewer arguments than parameters are refused rather than read past.
    Call(ztest::FindOwnMethod(m_Classes.calculator, "Negate"), calculator.Get(), nullptr, 0, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->m_Class, GetCoreClasses().targetParameterCountException);
    // Calls that fail must still pop their shadow stack frames, or the depth would grow with each
    // exception.
    EXPECT_EQ(GetShadowStackDepth(), 0);
}

TEST_F(ClassAndInvokeTests, ConvertingInvocationConvertsIntegersToBooleansByValue)
{
    const Method* negate = ztest::FindOwnMethod(m_Classes.calculator, "Negate");
    Ref<Object> calculator = NewObject(m_Classes.calculator);
    struct Case
    {
        int32_t given;
        bool expected;
    };
    // 256 has a zero low byte: reinterpreting it would read false.
    const Case cases[] = {{0, true}, {1, false}, {256, false}, {-1, false}};
    for (const Case& c : cases)
    {
        Ref<Object> box = BoxValue(GetCoreClasses().int32, &c.given);
        // InvokeConverting takes objects rather than addresses of values, so the integer is boxed
        // first. The box must stay referenced while the array holds its raw pointer.
        Object* arguments[1] = {box.Get()};
        Ref<Exception> error;
        Ref<Object> result = InvokeConverting(negate, calculator.Get(), arguments, 1, error);
        ASSERT_FALSE(error) << c.given;
        EXPECT_EQ(*static_cast<uint8_t*>(UnboxChecked(result.Get(), GetCoreClasses().boolean)) != 0,
                  c.expected)
            << c.given;
    }

    // Text is not parsed as a boolean, even when it reads "true". The call is refused with a
    // message that names both types.
    Ref<Object> text = NewStringFromUtf8("true");
    Object* wrong[1] = {text.Get()};
    Ref<Exception> error;
    InvokeConverting(negate, calculator.Get(), wrong, 1, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->m_Class, GetCoreClasses().argumentException);
    EXPECT_EQ(StringToUtf8(error->m_Message.Get()),
              "Object of type 'System.String' cannot be converted to type 'System.Boolean'.");
}

TEST_F(ClassAndInvokeTests, VirtualMethodsResolveToTheNearestOverride)
{
    const Method* area = ztest::FindOwnMethod(m_Classes.shape, "Area");
    const Method* squareArea = ztest::FindOwnMethod(m_Classes.square, "Area");
    const Method* sides = ztest::FindOwnMethod(m_Classes.shape, "Sides");
    // The search starts at the object's class and moves to its parent. Square has its own Area,
    // but Sides is found on shape.
    EXPECT_EQ(ResolveVirtualMethod(m_Classes.square, area), squareArea);
    EXPECT_EQ(ResolveVirtualMethod(m_Classes.shape, area), area);
    EXPECT_EQ(ResolveVirtualMethod(m_Classes.square, sides), sides);

    Ref<Object> square = NewObject(m_Classes.square);
    static_cast<ztest::Square*>(square.Get())->m_Size = 7;
    Ref<Exception> error;
    Ref<Object> result = Invoke(squareArea, square.Get(), nullptr, 0, error);
    EXPECT_EQ(*static_cast<int32_t*>(UnboxChecked(result.Get(), GetCoreClasses().int32)), 49);
}

TEST_F(ClassAndInvokeTests, UnboxingChecksTheClass)
{
    const int32_t value = 5;
    Ref<Object> box = BoxValue(GetCoreClasses().int32, &value);
    Ref<Exception> error;
    // UnboxChecked throws directly instead of filling an error reference. A catch block is used so
    // that the class and message can be checked.
    try
    {
        // Int32 and Single are both four bytes wide, so only a comparison of classes can refuse
        // this.
        UnboxChecked(box.Get(), GetCoreClasses().single);
        FAIL() << "no exception";
    }
    catch (ManagedException& raised)
    {
        EXPECT_EQ(raised.Get()->m_Class, GetCoreClasses().invalidCastException);
        EXPECT_EQ(StringToUtf8(raised.Get()->m_Message.Get()), "Specified cast is not valid.");
    }
}

TEST_F(ClassAndInvokeTests, ObjectsAreReleasedWithTheirReferences)
{
    Ref<Object> child = NewObject(m_Classes.shape);
    {
        Ref<Object> square = NewObject(m_Classes.square);
        static_cast<ztest::Square*>(square.Get())->m_Child = child;
        // One reference is the local variable and the other is the square's field. Leaving the
        // block destroys the square, which gives its reference back.
        EXPECT_EQ(child->m_RefCount.load(), 2u);
    }
    EXPECT_EQ(child->m_RefCount.load(), 1u);

    Ref<Array> array = NewArray(m_Classes.shape, 3);
    SetArrayReference(array.Get(), 1, child.Get());
    SetArrayReference(array.Get(), 2, child.Get());
    // Each array slot counts separately, so the same child in two slots gives 1 + 2 = 3.
    EXPECT_EQ(child->m_RefCount.load(), 3u);
    SetArrayReference(array.Get(), 2, nullptr);
    EXPECT_EQ(child->m_RefCount.load(), 2u);
    // Destroying the array releases the slots still filled. Slots 0 and 2 are null by now and must
    // be passed over.
    array = nullptr;
    EXPECT_EQ(child->m_RefCount.load(), 1u);
}
} // namespace zeptoc::ClassAndInvokeTesting
